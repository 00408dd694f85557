#!/usr/bin/env bash
# The release as a user downloads it: two release builds of this checkout from two clean
# folders (scripts/release.sh, production settings with keys made for the test) must give the
# same bytes; the program is stripped, small enough, carries its version information, a debug
# link to its symbols, whole delay-load tables and no build path; SHA256SUMS checks. Then
# scripts/sign.sh signs it with a throw-away code-signing CA: osslsigncode verifies the
# signature against that CA, a copy with one changed byte fails, and the signature is the only
# difference from the build.
#   release_test.sh VERSION_FIELDS_EXE WIN32_DEPS PROJECT_VERSION THIS_BUILDS_EXE
# (THIS_BUILDS_EXE: the program of the build running the test, a demo build: sign.sh refuses it.)
set -uo pipefail
reader="$1" deps="$2" version="$3" this_build="$4"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
python="${AU_PYTHON:-/usr/bin/python3}"
# The stripped program stays within 3.0 MB: 2,984,477 bytes before the round that added the
# program's log, paced retries, elevation checks and the setup's Authenticode check (3,109,902
# with them), 2,982,926 once the code that runs at a user's pace is compiled for size and libcurl
# is built with only what the program uses.
max_size=3000000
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
keys=(-DAU_UNWRAP_PRIVATE_BLOB_FILE="$work/keys/unwrap_private.b64" -DAU_SIGNER_PUBLIC_BLOB_FILE="$work/keys/signer_public.blob"
      "-DAU_SETUP_SIGNER_PIN=O=Pelio, CN=Pelio test signer")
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
check "version information of the release" bash "$here/version_test.sh" "$reader" "$exe" "$version" production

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
    openssl req -newkey rsa:2048 -nodes -keyout tsa.key -out tsa.csr -subj "/CN=AutoUpdate test time-stamps" &&
    printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=critical,timeStamping\n' >tsa.cnf &&
    openssl x509 -req -in tsa.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile tsa.cnf -out tsa.pem &&
    openssl req -x509 -newkey rsa:2048 -nodes -keyout other.key -out other.pem -days 2 -subj "/CN=Another CA" &&
    printf 'throw-away %s' "$RANDOM" >password &&
    openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile ca.pem -passout file:password -out signer.p12
) >/dev/null 2>&1 || { echo "FAIL: making the test CA"; exit 1; }
# A time-stamp server of the test's own on loopback (it stops by itself).
"$python" "$here/tsa_server.py" --dir "$work/tsa" --cert "$ca/tsa.pem" --key "$ca/tsa.key" --chain "$ca/ca.pem" \
    --lifetime 600 >/dev/null 2>&1 &
for _ in $(seq 100); do [ -s "$work/tsa/ready" ] && break; sleep 0.1; done
tsa_url="http://127.0.0.1:$(sed -n 's/^port=//p' "$work/tsa/ready" 2>/dev/null)"
# osslsigncode as sign.sh starts it, with its environment and command line written down.
mkdir -p "$work/bin"
printf '#!/usr/bin/env bash\nenv >>"%s"\nprintf "%%s\\n" "$*" >>"%s"\nexec "%s" "$@"\n' \
    "$work/osslsigncode.env" "$work/osslsigncode.args" "$(command -v osslsigncode)" >"$work/bin/osslsigncode"
chmod +x "$work/bin/osslsigncode"
sums_before="$(cat "$dist/SHA256SUMS")"
signing=(AU_SIGN_PKCS12="$ca/signer.p12" AU_SIGN_PASSWORD_FILE="$ca/password" AU_SIGN_CA_FILE="$ca/ca.pem")
# refused_sign WHAT MESSAGE [VAR=VALUE...] -- [SIGN.SH ARGS...]: fails, says MESSAGE, changes nothing.
refused_sign() {
    local what="$1" message="$2" vars=() out rc
    shift 2
    while [ "$1" != -- ]; do vars+=("$1"); shift; done
    shift
    out="$(env "${vars[@]}" bash "$root/scripts/sign.sh" "$@" 2>&1)"
    rc=$?
    echo "$out" | tail -n 3
    check "sign.sh refuses $what" eval '[ "$rc" -ne 0 ] && grep -qF -- "$message" <<<"$out"'
    check "  and leaves the program and SHA256SUMS alone" \
        eval 'cmp -s "$exe" "$unsigned" && [ "$(cat "$dist/SHA256SUMS")" = "$sums_before" ]'
}
refused_sign "a build of another settings profile (this demo build)" 'the "demo" settings profile' \
    "${signing[@]}" AU_SIGN_TIMESTAMP_URL="$tsa_url" -- "$(dirname "$this_build")"
refused_sign "to sign without a time-stamp server" "AU_SIGN_TIMESTAMP_URL" "${signing[@]}" -- "$dist"
refused_sign "a time-stamp server that does not answer" "could not sign" \
    "${signing[@]}" AU_SIGN_TIMESTAMP_URL="http://127.0.0.1:9/" -- "$dist"
refused_sign "a signature that does not verify against the CA bundle" "does not verify" \
    "${signing[@]}" AU_SIGN_CA_FILE="$ca/other.pem" -- --no-timestamp "$dist"
PATH="$work/bin:$PATH" AU_SIGN_PKCS12="$ca/signer.p12" AU_SIGN_PASSWORD="$(cat "$ca/password")" \
    AU_SIGN_CA_FILE="$ca/ca.pem" AU_SIGN_TIMESTAMP_URL="$tsa_url" bash "$root/scripts/sign.sh" "$dist" ||
    fail "sign.sh with the test certificate and time-stamp server"
check "osslsigncode ran (signing and verifying)" [ "$(wc -l <"$work/osslsigncode.args" 2>/dev/null)" -ge 2 ]
check "the password is in neither osslsigncode's environment nor its command line" \
    eval '! grep -qF -- "$(cat "$ca/password")" "$work/osslsigncode.env" "$work/osslsigncode.args"'
verify="$(osslsigncode verify -CAfile "$ca/ca.pem" -TSA-CAfile "$ca/ca.pem" -in "$exe" 2>&1)"
verify_rc=$?
echo "$verify" | grep -E "Subject|Issuer|digest|Signature verification|Succeeded|Failed"
check "osslsigncode verifies the signed program against the test CA" \
    eval '[ "$verify_rc" -eq 0 ] && grep -q "^Signature verification: ok" <<<"$verify"'
check "the signature carries a verified time-stamp" \
    eval 'grep -q "^Timestamp Server Signature verification: ok" <<<"$verify"'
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
