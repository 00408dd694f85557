#!/usr/bin/env bash
# Signs the release's program with Authenticode (osslsigncode, SHA-256) and renews the
# release's SHA256SUMS. The certificate and key are the release engineer's, never in the tree:
#   AU_SIGN_PKCS12          the PKCS#12 file with the code-signing certificate, its chain and key
#   AU_SIGN_PASSWORD_FILE   a file holding its password, or
#   AU_SIGN_PASSWORD        the password itself
#   AU_SIGN_TIMESTAMP_URL   an RFC 3161 time-stamp server (without one the signature is not
#                           time-stamped and stops verifying when the certificate expires)
#   scripts/sign.sh [DIST]  (default: dist/ of the checkout; run scripts/release.sh first)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
dist="${1:-$here/../dist}"
program="$dist/AutoUpdate.exe"
fail() { echo "sign: $*" >&2; exit 1; }

command -v osslsigncode >/dev/null || fail "osslsigncode is not installed (scripts/setup.sh installs it)"
[ -f "$program" ] || fail "no $program to sign: run scripts/release.sh first"
[ -n "${AU_SIGN_PKCS12:-}" ] || fail "no signing certificate: set AU_SIGN_PKCS12 to the PKCS#12 file and AU_SIGN_PASSWORD_FILE (or AU_SIGN_PASSWORD) to its password"
[ -f "$AU_SIGN_PKCS12" ] || fail "AU_SIGN_PKCS12 names $AU_SIGN_PKCS12, which does not exist"
if [ -n "${AU_SIGN_PASSWORD_FILE:-}" ]; then
    [ -f "$AU_SIGN_PASSWORD_FILE" ] || fail "AU_SIGN_PASSWORD_FILE names $AU_SIGN_PASSWORD_FILE, which does not exist"
elif [ -z "${AU_SIGN_PASSWORD+set}" ]; then
    fail "no password for $AU_SIGN_PKCS12: set AU_SIGN_PASSWORD_FILE (a file holding it) or AU_SIGN_PASSWORD"
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/au-sign.XXXXXX")"
trap 'rm -rf "$work"' EXIT
chmod 700 "$work"
password_file="${AU_SIGN_PASSWORD_FILE:-$work/password}"
# The password reaches osslsigncode through a file, never its command line.
[ -n "${AU_SIGN_PASSWORD_FILE:-}" ] || (umask 077 && printf '%s' "$AU_SIGN_PASSWORD" >"$password_file")

args=(sign -pkcs12 "$AU_SIGN_PKCS12" -readpass "$password_file" -h sha256 -n "Savrana"
      -in "$program" -out "$work/AutoUpdate.exe")
if [ -n "${AU_SIGN_TIMESTAMP_URL:-}" ]; then
    args+=(-ts "$AU_SIGN_TIMESTAMP_URL")
else
    echo "sign: no AU_SIGN_TIMESTAMP_URL: the signature is not time-stamped" >&2
fi
osslsigncode "${args[@]}" >"$work/log" 2>&1 || { cat "$work/log" >&2; fail "osslsigncode could not sign $program"; }
mv "$work/AutoUpdate.exe" "$program"
files=(AutoUpdate.exe)
[ -f "$dist/AutoUpdate.exe.debug" ] && files+=(AutoUpdate.exe.debug)
(cd "$dist" && sha256sum "${files[@]}" >SHA256SUMS)
echo "sign: signed $program"
