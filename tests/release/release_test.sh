#!/usr/bin/env bash
# The release as a user downloads it: two release builds of this checkout from two clean
# folders (scripts/release.sh, production settings with keys made for the test) must give the
# same bytes; the program is stripped, small enough, carries its version information, a debug
# link to its symbols, whole delay-load tables and no build path; SHA256SUMS checks. Then
# scripts/sign.sh signs it with a throw-away code-signing CA: osslsigncode verifies the
# signature against that CA, a copy with one changed byte fails, and the signature is the only
# difference from the build.
#   release_test.sh VERSION_FIELDS_EXE WIN32_DEPS PROJECT_VERSION
set -uo pipefail
reader="$1" deps="$2" version="$3"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
python="${AU_PYTHON:-/usr/bin/python3}"
# The stripped program: 2,984,477 bytes before this round; the program's log, the paced retries
# with their redirects and proxy lists, and the elevation checks added about 25 KB each.
max_size=3100000
objdump=i686-w64-mingw32-objdump

work="$(mktemp -d "${TMPDIR:-/tmp}/au-release.XXXXXX")"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
check() {  # WHAT COMMAND...
    local what="$1"; shift
    if "$@"; then pass "$what"; else fail "$what"; fi
}

"$python" "$root/tools/cnfpack/make_keys.py" "$work/keys" >/dev/null || { echo "FAIL: making the test keys"; exit 1; }
keys=(-DAU_UNWRAP_PRIVATE_BLOB_FILE="$work/keys/unwrap_private.b64" -DAU_SIGNER_PUBLIC_BLOB_FILE="$work/keys/signer_public.blob")
for n in 1 2; do
    bash "$root/scripts/release.sh" --profile production --build "$work/build-$n" --dist "$work/dist-$n" \
        -- -DAU_WIN32_DEPS="$deps" "${keys[@]}" || { echo "FAIL: release build $n"; exit 1; }
done
dist="$work/dist-1"
exe="$dist/AutoUpdate.exe"

# ---- the same bytes from two folders ----
for f in AutoUpdate.exe AutoUpdate.exe.debug SHA256SUMS; do
    check "$f identical from two clean build folders ($(sha256sum <"$dist/$f" | cut -c1-16))" \
        cmp "$dist/$f" "$work/dist-2/$f"
done
epoch="${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct)}"
stamp="$("$objdump" -p "$exe" | awk -F'\t+' '/^Time\/Date/ {print $2}')"
check "PE time stamp is the commit's time ($stamp)" [ "$(date -u -d "$stamp" +%s 2>/dev/null)" = "$epoch" ]
no_path() {  # FILE PATH: the file does not hold the path
    ! grep -qaF -- "$2" "$1"
}
check "no build, work or source folder in the program" \
    eval 'no_path "$exe" "$work" && no_path "$exe" "$root" && no_path "$exe" "$HOME"'
check "no build, work or source folder in its symbols" \
    eval 'no_path "$exe.debug" "$work" && no_path "$exe.debug" "$root"'

# ---- stripped, small, with its symbols beside it ----
size="$(stat -c %s "$exe")"
check "stripped program is $size bytes (at most $max_size)" [ "$size" -le "$max_size" ]
sections="$("$objdump" -h "$exe")"
check "program has no debug sections" eval '! grep -q "\.debug_" <<<"$sections"'
check "program links its symbols as AutoUpdate.exe.debug" \
    eval '"$objdump" -s -j .gnu_debuglink "$exe" | grep -q "AutoUpdate.exe.d"'
entry="$(i686-w64-mingw32-nm "$exe.debug" | awk '$3 == "_wWinMain@16" {print $1}')"
line="$(i686-w64-mingw32-addr2line -e "$exe.debug" "0x$entry")"
check "symbols place wWinMain at $line" eval '[[ "$line" == /src/AutoUpdate/app/entry.cpp:* ]]'
delay="$("$python" "$here/delay_imports.py" "$exe" "$exe.debug")"
delay_rc=$?
grep FAULT <<<"$delay"
check "delay-load tables are whole ($(grep -vc FAULT <<<"$delay") functions)" [ "$delay_rc" -eq 0 ]
check "SHA256SUMS checks" eval '(cd "$dist" && sha256sum --quiet -c SHA256SUMS)'
check "version information of the release" bash "$here/version_test.sh" "$reader" "$exe" "$version"

# ---- signing ----
unsigned="$work/unsigned.exe"
cp "$exe" "$unsigned"
sign_out="$(env -u AU_SIGN_PKCS12 -u AU_SIGN_PASSWORD -u AU_SIGN_PASSWORD_FILE bash "$root/scripts/sign.sh" "$dist" 2>&1)"
sign_rc=$?
echo "$sign_out"
check "sign.sh without a certificate fails and says what is missing" \
    eval '[ "$sign_rc" -ne 0 ] && grep -q "AU_SIGN_PKCS12" <<<"$sign_out"'
check "sign.sh without a certificate leaves the program alone" cmp "$exe" "$unsigned"

ca="$work/ca"
mkdir -p "$ca"
(
    cd "$ca" || exit 1
    openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 \
        -subj "/CN=AutoUpdate throw-away test CA" \
        -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" &&
    openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr -subj "/O=Pelio/CN=Pelio test signer" &&
    printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >ext.cnf &&
    openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile ext.cnf -out signer.pem &&
    printf 'throw-away %s' "$RANDOM" >password &&
    openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile ca.pem -passout file:password -out signer.p12
) >/dev/null 2>&1 || { echo "FAIL: making the test CA"; exit 1; }
AU_SIGN_PKCS12="$ca/signer.p12" AU_SIGN_PASSWORD_FILE="$ca/password" bash "$root/scripts/sign.sh" "$dist" ||
    fail "sign.sh with the test certificate"
verify="$(osslsigncode verify -CAfile "$ca/ca.pem" -in "$exe" 2>&1)"
verify_rc=$?
echo "$verify" | grep -E "Subject|Issuer|digest|Signature verification|Succeeded|Failed"
check "osslsigncode verifies the signed program against the test CA" \
    eval '[ "$verify_rc" -eq 0 ] && grep -q "^Signature verification: ok" <<<"$verify"'
check "SHA256SUMS checks the signed program" eval '(cd "$dist" && sha256sum --quiet -c SHA256SUMS)'

tampered="$work/tampered.exe"
cp "$exe" "$tampered"
offset=$((0x2000))  # inside .text
byte="$(od -An -tu1 -j "$offset" -N1 "$tampered" | tr -d ' ')"
printf "$(printf '\\%03o' $(((byte + 1) % 256)))" | dd of="$tampered" bs=1 seek="$offset" conv=notrunc 2>/dev/null
tamper_out="$(osslsigncode verify -CAfile "$ca/ca.pem" -in "$tampered" 2>&1)"
tamper_rc=$?
echo "$tamper_out" | grep -E "digest|Signature verification|Succeeded|Failed"
check "a copy with one changed byte fails verification" \
    eval '[ "$tamper_rc" -ne 0 ] && ! grep -q "^Signature verification: ok" <<<"$tamper_out"'

# The signed file is the unsigned one plus its signature: only the PE check sum and the
# certificate-table entry change, and the signature is appended.
check "the signature is the only difference from the build" \
    "$python" - "$unsigned" "$exe" <<'PY'
import struct, sys
old = open(sys.argv[1], "rb").read()
new = open(sys.argv[2], "rb").read()
pe = struct.unpack_from("<I", old, 0x3C)[0]
allowed = set(range(pe + 24 + 64, pe + 24 + 68)) | set(range(pe + 24 + 128, pe + 24 + 136))
changed = [i for i in range(len(old)) if old[i] != new[i] and i not in allowed]
sys.exit(1 if changed or len(new) <= len(old) or new[len(old):].strip(b"\0") == b"" else 0)
PY

[ "$failures" -eq 0 ] && echo "release: all checks passed" || echo "release: $failures checks failed"
[ "$failures" -eq 0 ]
