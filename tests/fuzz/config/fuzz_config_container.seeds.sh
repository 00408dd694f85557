#!/usr/bin/env bash
# Seeds of fuzz_config_container: containers packed with the fuzz build's own keys, so that
# the fuzzer starts from inputs that pass every check. usage: SCRIPT CORPUS_DIR BUILD_DIR
set -euo pipefail
corpus="$1" build="$2"
packer="$build/tools/cnfpack/cnfpack"
keys="$build/keys"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
printf '[config]\nurl1 = https://127.0.0.1/a.exe\nurl2 = https://127.0.0.1/b.exe\nmd5 = 0123456789abcdef0123456789abcdef\nver = 1.0\n' >"$work/a.ini"
: >"$work/empty.ini"
for ini in a empty; do
    "$packer" pack --unwrap-key "$keys/unwrap_public.blob" --signer-key "$keys/signer_private.blob" \
        "$work/$ini.ini" "$corpus/seed-$ini.cnf" >/dev/null
done
head -c 28 "$corpus/seed-a.cnf" >"$corpus/seed-header.cnf"
# Content-mode seeds (first byte odd): a content with the right layout but a bad digest.
{ printf '\x01'; head -c 32 /dev/zero; printf '\x00\x01\x00\x00'; head -c 256 /dev/zero; printf '[config]\nurl1 = x\n'; } \
    >"$corpus/seed-content.bin"
