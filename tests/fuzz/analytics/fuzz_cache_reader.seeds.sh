#!/usr/bin/env bash
# Seeds of fuzz_cache_reader in its record mode (first byte odd): records, one nesting past the
# JSON reader's limit, an empty object and text that is not JSON, separated by zero bytes.
# usage: SCRIPT CORPUS_DIR BUILD_DIR
set -euo pipefail
corpus="$1"
{ printf '\x01\x07{"l":3,"n":1}\n\x00{"l":3,"n":2,"p":{"k":"v"}}\n\x00'; head -c 1500 /dev/zero | tr '\0' '['
  printf '\n\x00{}\n\x00not json\x00{"l":6,"n":8,"u":"dev_id_x"}\n'; } >"$corpus/seed-records.bin"
printf '\x03\x02{"k":1}\n\x00{"k":2}\n' >"$corpus/seed-two.bin"
