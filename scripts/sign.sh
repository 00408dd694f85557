#!/usr/bin/env bash
# Signs the release's program with Authenticode (osslsigncode, SHA-256), verifies the result
# and only then renews the release's SHA256SUMS. The certificate and key are the release
# engineer's, never in the tree:
#   AU_SIGN_PKCS12          the PKCS#12 file with the code-signing certificate, its chain and key
#   AU_SIGN_PASSWORD_FILE   a file holding its password, or
#   AU_SIGN_PASSWORD        the password itself (written to a private file; osslsigncode
#                           never sees it in its environment or on its command line)
#   AU_SIGN_TIMESTAMP_URL   an RFC 3161 time-stamp server; required: without a time-stamp the
#                           signature stops verifying when the certificate expires
#   AU_SIGN_CA_FILE         the CA bundle the signature is verified against (default: the
#                           system's, /etc/ssl/certs/ca-certificates.crt)
#   AU_SIGN_TSA_CA_FILE     the CA bundle the time-stamp is verified against (default: the same)
#   scripts/sign.sh [--no-timestamp] [DIST]   (default DIST: dist/ of the checkout; run
#                           scripts/release.sh first)
#   scripts/sign.sh [--no-timestamp] --file PROGRAM   signs one other program in place (the
#                           setup package, say), without SHA256SUMS
# --no-timestamp signs without a time-stamp on purpose (a test, a build that never ships).
# Only a build of the production settings profile is signed: the profile is read from the
# program's own version information (value SettingsProfile), which DIST's AutoUpdate.exe must
# carry; a --file program that names another profile is refused too.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
timestamp=1
dist=""
file=""
while [ $# -gt 0 ]; do
    case "$1" in
    --no-timestamp) timestamp=0 ;;
    --file) file="${2:-}"; [ -n "$file" ] || { echo "sign: --file needs a program" >&2; exit 2; }; shift ;;
    -*) echo "sign: unknown option $1 (see the head of $0)" >&2; exit 2 ;;
    *) [ -z "$dist" ] || { echo "sign: one DIST folder only" >&2; exit 2; }; dist="$1" ;;
    esac
    shift
done
fail() { echo "sign: $*" >&2; exit 1; }
if [ -n "$file" ]; then
    [ -z "$dist" ] || fail "give either --file PROGRAM or DIST"
    program="$file"
else
    dist="${dist:-$here/../dist}"
    program="$dist/AutoUpdate.exe"
fi

command -v osslsigncode >/dev/null || fail "osslsigncode is not installed (scripts/setup.sh installs it)"
command -v python3 >/dev/null || fail "python3 is needed to read the program's version information"
[ -f "$program" ] || fail "no $program to sign${dist:+: run scripts/release.sh first}"

# The settings profile the program was built with, from its version information (UTF-16 strings
# of the VS_VERSIONINFO resource: the key, padding, then the value).
profile="$(python3 - "$program" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
key = "SettingsProfile\0".encode("utf-16-le")
at = data.find(key)
if at < 0:
    sys.exit(0)
at += len(key)
while data[at:at + 2] == b"\0\0":
    at += 2
end = at
while data[end:end + 2] != b"\0\0" and end - at < 128:
    end += 2
print(data[at:end].decode("utf-16-le", "replace"))
PY
)"
[ -n "$profile" ] || [ -n "$file" ] ||
    fail "$program names no settings profile in its version information (SettingsProfile): not a release build of this checkout"
[ -z "$profile" ] || [ "$profile" = production ] ||
    fail "$program is a build of the \"$profile\" settings profile; only production builds are signed"

[ -n "${AU_SIGN_PKCS12:-}" ] || fail "no signing certificate: set AU_SIGN_PKCS12 to the PKCS#12 file and AU_SIGN_PASSWORD_FILE (or AU_SIGN_PASSWORD) to its password"
[ -f "$AU_SIGN_PKCS12" ] || fail "AU_SIGN_PKCS12 names $AU_SIGN_PKCS12, which does not exist"
if [ -n "${AU_SIGN_PASSWORD_FILE:-}" ]; then
    [ -f "$AU_SIGN_PASSWORD_FILE" ] || fail "AU_SIGN_PASSWORD_FILE names $AU_SIGN_PASSWORD_FILE, which does not exist"
elif [ -z "${AU_SIGN_PASSWORD+set}" ]; then
    fail "no password for $AU_SIGN_PKCS12: set AU_SIGN_PASSWORD_FILE (a file holding it) or AU_SIGN_PASSWORD"
fi
if [ "$timestamp" = 1 ] && [ -z "${AU_SIGN_TIMESTAMP_URL:-}" ]; then
    fail "no time-stamp server: set AU_SIGN_TIMESTAMP_URL to an RFC 3161 server (or give --no-timestamp to sign without one on purpose)"
fi
ca_file="${AU_SIGN_CA_FILE:-/etc/ssl/certs/ca-certificates.crt}"
[ -f "$ca_file" ] || fail "no CA bundle to verify the signature against: $ca_file does not exist (set AU_SIGN_CA_FILE)"
tsa_ca_file="${AU_SIGN_TSA_CA_FILE:-$ca_file}"
[ -f "$tsa_ca_file" ] || fail "AU_SIGN_TSA_CA_FILE names $tsa_ca_file, which does not exist"

work="$(mktemp -d "${TMPDIR:-/tmp}/au-sign.XXXXXX")"
trap 'rm -rf "$work"' EXIT
chmod 700 "$work"
password_file="${AU_SIGN_PASSWORD_FILE:-$work/password}"
# The password reaches osslsigncode through a file, never its command line or environment.
[ -n "${AU_SIGN_PASSWORD_FILE:-}" ] || (umask 077 && printf '%s' "$AU_SIGN_PASSWORD" >"$password_file")
unset AU_SIGN_PASSWORD

signed="$work/signed.exe"
args=(sign -pkcs12 "$AU_SIGN_PKCS12" -readpass "$password_file" -h sha256 -n "Savrana"
      -in "$program" -out "$signed")
if [ "$timestamp" = 1 ]; then
    args+=(-ts "$AU_SIGN_TIMESTAMP_URL")
else
    echo "sign: --no-timestamp: the signature is not time-stamped and stops verifying when the certificate expires" >&2
fi
osslsigncode "${args[@]}" >"$work/log" 2>&1 || { cat "$work/log" >&2; fail "osslsigncode could not sign $program"; }
# Nothing replaces the program, and SHA256SUMS is not renewed, unless the signed file verifies.
osslsigncode verify -CAfile "$ca_file" -TSA-CAfile "$tsa_ca_file" -in "$signed" >"$work/verify" 2>&1 &&
    grep -q "^Signature verification: ok" "$work/verify" ||
    { cat "$work/verify" >&2; fail "the signed program does not verify against $ca_file; $program is left unsigned"; }
if [ "$timestamp" = 1 ] && ! grep -q "^Timestamp Server Signature verification: ok" "$work/verify"; then
    cat "$work/verify" >&2
    fail "the signed program carries no verified time-stamp; $program is left unsigned"
fi
# Renamed over the program from beside it: a crash leaves the old file or the new, never half.
cp "$signed" "$program.signed.tmp" && mv -f "$program.signed.tmp" "$program" || fail "cannot replace $program"
if [ -n "$file" ]; then
    echo "sign: signed and verified $program"
    exit 0
fi
files=(AutoUpdate.exe)
[ -f "$dist/AutoUpdate.exe.debug" ] && files+=(AutoUpdate.exe.debug)
(cd "$dist" && sha256sum "${files[@]}" >SHA256SUMS)
echo "sign: signed and verified $program"
