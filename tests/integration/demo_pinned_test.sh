#!/usr/bin/env bash
# The demo end to end with a build whose setup signer is pinned: a second build of the demo
# profile (BUILD_DIR/demo-pinned, kept for the next run) with AU_SETUP_SIGNER_PIN naming a
# throw-away publisher, its setup stand-in signed by scripts/sign.sh with that publisher's
# certificate, and its CA in the demo prefix's ROOT stores; then the plain demo run and its
# checks (demo_e2e.sh). The installer's log must show no refusal of the setup.
#   demo_pinned_test.sh BUILD_DIR WIN32_DEPS
set -uo pipefail
build="$1" deps="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
pinned="$build/demo-pinned"
subject="O=Pelio, CN=Pelio demo setup signer"
work="$(mktemp -d "${TMPDIR:-/tmp}/au-demo-pinned.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# Configured afresh when new, or when the dependencies it was configured with are not this build's.
if ! grep -qxF "AU_WIN32_DEPS:UNINITIALIZED=$deps" "$pinned/CMakeCache.txt" 2>/dev/null &&
    ! grep -qxF "AU_WIN32_DEPS:PATH=$deps" "$pinned/CMakeCache.txt" 2>/dev/null; then
    rm -rf "$pinned"
    cmake -S "$root" -B "$pinned" -G Ninja --toolchain "$root/cmake/toolchain-mingw32.cmake" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAU_SETTINGS_PROFILE=demo -DAU_WIN32_DEPS="$deps" \
        -DAU_BUILD_TESTS=OFF -DAU_BUILD_BENCH=OFF "-DAU_SETUP_SIGNER_PIN=$subject" >"$work/configure.log" 2>&1 ||
        { cat "$work/configure.log"; echo "FAIL: configuring the pinned build"; exit 1; }
fi
cmake --build "$pinned" --target AutoUpdate setup_standin product_standin cnfpack demo_trust_ca -j 6 \
    >"$work/build.log" 2>&1 || { tail -n 40 "$work/build.log"; echo "FAIL: building the pinned build"; exit 1; }
grep -qF "setup_signer_pin = \"$subject\"" "$pinned/generated/au_settings.h" ||
    { echo "FAIL: the pinned build does not pin $subject"; exit 1; }
echo "ok: $pinned pins the setup signer \"$subject\""

(
    cd "$work" || exit 1
    openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 \
        -subj "/CN=AutoUpdate throw-away demo setup CA" \
        -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" &&
    openssl x509 -in ca.pem -outform der -out ca.der &&
    openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr -subj "/O=Pelio/CN=Pelio demo setup signer" &&
    printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >ext.cnf &&
    openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile ext.cnf -out signer.pem &&
    printf 'throw-away %s' "$RANDOM" >password &&
    openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile ca.pem -passout file:password -out signer.p12
) >"$work/openssl.log" 2>&1 || { cat "$work/openssl.log"; echo "FAIL: making the test CA"; exit 1; }
# Signed afresh every run (a rebuild writes the stand-in unsigned again).
standin="$pinned/tools/setup_standin/PELIODataRecovery_WinSetup_cn.exe"
osslsigncode remove-signature -in "$standin" -out "$work/unsigned.exe" >/dev/null 2>&1 && cp "$work/unsigned.exe" "$standin"
AU_SIGN_PKCS12="$work/signer.p12" AU_SIGN_PASSWORD_FILE="$work/password" AU_SIGN_CA_FILE="$work/ca.pem" \
    bash "$root/scripts/sign.sh" --no-timestamp --file "$standin" || { echo "FAIL: signing the stand-in"; exit 1; }

export AU_DEMO_SETUP_CA="$work/ca.der"
export AUTOUPDATE_WINEPREFIX="${AUTOUPDATE_WINEPREFIX:-${AUTOUPDATE_CACHE:-$HOME/.cache/autoupdate}/wineprefix}-pinned"
bash "$here/demo_e2e.sh" "$pinned" happy
