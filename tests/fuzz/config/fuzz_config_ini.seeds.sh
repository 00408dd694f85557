#!/usr/bin/env bash
# Seeds of fuzz_config_ini: small INI texts covering each rule. usage: SCRIPT CORPUS_DIR BUILD_DIR
set -euo pipefail
corpus="$1"
printf '\xef\xbb\xbf[Config]\r\nURL1 = https://127.0.0.1/a.exe\r\nmd5: abc ; note\r\n' >"$corpus/seed-config.ini"
printf 'top = level\n[a]\nk = "quoted"\nj = '"'"'single'"'"'\n# c\n; c\n[b] tail\nx=y:z\n' >"$corpus/seed-rules.ini"
printf '[a]\n= v\n[broken\nno separator\n' >"$corpus/seed-errors.ini"
