#!/usr/bin/env bash
# Authenticode of the setup before it runs, under Wine, in a throw-away copy of the test prefix
# whose ROOT stores hold a throw-away CA: the setup stand-in signed by scripts/sign.sh with the
# pinned publisher's certificate, with another publisher's of the same CA, unsigned, and
# signed with one byte changed afterwards; then the workflow test's Authenticode table on them
# (workflow_install_workflow_test.exe, the real setup run by the real launcher).
#   setup_signature_win32_test.sh WORKFLOW_TEST.exe SETUP_STANDIN.exe TRUST_CA.exe
set -uo pipefail
program="$1" standin="$2" trust="$3"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
. "$root/scripts/wine-env.sh"
source_prefix="$WINEPREFIX"
bash "$root/scripts/wine-prefix.sh" >&2 || exit 1

work="$(mktemp -d "${TMPDIR:-/tmp}/au-setup-signature.XXXXXX")"
copy="$source_prefix.copy-$$-signature"
cleanup() {
    WINEPREFIX="$copy" wineserver -k >/dev/null 2>&1 || true
    rm -rf "$copy" "$work"
}
trap cleanup EXIT
trap "exit 1" INT TERM

pinned_subject="O=Pelio, CN=Pelio setup test signer"
(
    cd "$work" || exit 1
    openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 \
        -subj "/CN=AutoUpdate throw-away setup CA" \
        -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" &&
    openssl x509 -in ca.pem -outform der -out ca.der &&
    printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >ext.cnf &&
    for who in pinned other; do
        subject="/O=Pelio/CN=Pelio setup test signer"
        [ "$who" = other ] && subject="/O=Stranger/CN=Another publisher"
        openssl req -newkey rsa:2048 -nodes -keyout "$who.key" -out "$who.csr" -subj "$subject" &&
        openssl x509 -req -in "$who.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile ext.cnf \
            -out "$who.pem" &&
        printf 'throw-away %s' "$RANDOM" >"$who.password" &&
        openssl pkcs12 -export -inkey "$who.key" -in "$who.pem" -certfile ca.pem -passout "file:$who.password" \
            -out "$who.p12" || exit 1
    done
) >"$work/openssl.log" 2>&1 || { cat "$work/openssl.log"; echo "FAIL: making the test CA"; exit 1; }
pinned_sha256="$(openssl x509 -in "$work/pinned.pem" -outform der | sha256sum | cut -c1-64)"
# Certificates of the pinned subject that Windows does not accept for code: one from a CA that
# is not trusted, one without the code-signing purpose, one that expired before it signed.
(
    cd "$work" || exit 1
    openssl req -x509 -newkey rsa:2048 -nodes -keyout stranger_ca.key -out stranger_ca.pem -days 2 \
        -subj "/CN=An untrusted CA" -addext "basicConstraints=critical,CA:TRUE" &&
    openssl x509 -req -in pinned.csr -CA stranger_ca.pem -CAkey stranger_ca.key -CAcreateserial -days 2 \
        -extfile ext.cnf -out untrusted.pem &&
    printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n' >tls.cnf &&
    openssl x509 -req -in pinned.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile tls.cnf \
        -out no_code_purpose.pem &&
    mkdir -p ca_db && : >ca_db/index.txt && echo 1000 >ca_db/serial &&
    printf '[ca]\ndefault_ca=d\n[d]\ndatabase=ca_db/index.txt\nserial=ca_db/serial\nnew_certs_dir=ca_db\ndefault_md=sha256\npolicy=p\ncopy_extensions=none\nx509_extensions=e\n[p]\ncommonName=supplied\norganizationName=optional\n[e]\nbasicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >ca.cnf &&
    openssl ca -batch -config ca.cnf -cert ca.pem -keyfile ca.key -in pinned.csr -startdate 20200101000000Z \
        -enddate 20200201000000Z -out expired.pem -notext
) >>"$work/openssl.log" 2>&1 || { cat "$work/openssl.log"; echo "FAIL: making the refused certificates"; exit 1; }

setups="$work/setups"
mkdir -p "$setups"
for who in pinned other; do
    cp "$standin" "$setups/signed_$who.exe"
    AU_SIGN_PKCS12="$work/$who.p12" AU_SIGN_PASSWORD_FILE="$work/$who.password" AU_SIGN_CA_FILE="$work/ca.pem" \
        bash "$root/scripts/sign.sh" --no-timestamp --file "$setups/signed_$who.exe" 2>/dev/null ||
        { echo "FAIL: sign.sh could not sign the stand-in for $who"; exit 1; }
done
cp "$standin" "$setups/unsigned.exe"
for kind in untrusted no_code_purpose expired; do
    chain="$work/ca.pem"
    [ "$kind" = untrusted ] && chain="$work/stranger_ca.pem"
    cat "$work/$kind.pem" "$chain" >"$work/$kind.chain.pem"
    osslsigncode sign -certs "$work/$kind.chain.pem" -key "$work/pinned.key" -h sha256 -n Savrana \
        -in "$standin" -out "$setups/$kind.exe" >>"$work/openssl.log" 2>&1 ||
        { cat "$work/openssl.log"; echo "FAIL: signing the $kind stand-in"; exit 1; }
done
cp "$setups/signed_pinned.exe" "$setups/changed_pinned.exe"
offset=$((0x800))  # inside the code, far from the signature
byte="$(od -An -tu1 -j "$offset" -N1 "$setups/changed_pinned.exe" | tr -d ' ')"
printf "$(printf '\\%03o' $(((byte + 1) % 256)))" |
    dd of="$setups/changed_pinned.exe" bs=1 seek="$offset" conv=notrunc 2>/dev/null
osslsigncode verify -CAfile "$work/ca.pem" -in "$setups/signed_pinned.exe" >/dev/null 2>&1 ||
    { echo "FAIL: the signed stand-in does not verify with osslsigncode"; exit 1; }
! osslsigncode verify -CAfile "$work/ca.pem" -in "$setups/changed_pinned.exe" >/dev/null 2>&1 ||
    { echo "FAIL: the changed stand-in still verifies with osslsigncode"; exit 1; }
echo "ok: stand-ins signed by sign.sh (pinned: $pinned_subject, certificate SHA-256 $pinned_sha256)"

bash "$root/scripts/wine-copy-prefix.sh" "$source_prefix" "$copy"
export WINEPREFIX="$copy"
wineserver -p 30
wine "$trust" add "Z:${work//\//\\}\\ca.der" || { echo "FAIL: the test CA could not be put into the ROOT stores"; exit 1; }
echo "ok: the throw-away CA is in the prefix copy's ROOT stores"
AU_TEST_SERVERS="$root/tests/servers" AU_SIGNED_SETUPS="Z:${setups//\//\\}" AU_PINNED_SUBJECT="$pinned_subject" AU_PINNED_SHA256="$pinned_sha256" \
    wine "$program" --gtest_filter='*Authenticode*'
