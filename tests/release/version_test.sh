#!/usr/bin/env bash
# The program file's version information as Windows reads it (GetFileVersionInfoW and
# VerQueryValueW under Wine), field by field.
#   version_test.sh VERSION_FIELDS_EXE PROGRAM PROJECT_VERSION SETTINGS_PROFILE
set -uo pipefail
reader="$1" program="$2" version="$3" profile="$4"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
four="$version"
while [ "$(echo "$four" | tr -cd . | wc -c)" -lt 3 ]; do four="$four.0"; done

program_path="$(cd "$(dirname "$program")" && pwd)/$(basename "$program")"
fields="$(bash "$root/scripts/wine-run.sh" "$reader" "Z:${program_path//\//\\}" | tr -d '\r')" || {
    echo "FAIL: no version information in $program"
    exit 1
}
echo "$fields"
failures=0
while IFS= read -r expected; do
    if grep -qxF -- "$expected" <<<"$fields"; then
        echo "ok: $expected"
    else
        echo "FAIL: expected $expected"
        failures=$((failures + 1))
    fi
done <<EXPECTED
FixedFileVersion=$four
FixedProductVersion=$four
Translation=080404b0
CompanyName=Pelio
ProductName=Savrana
FileDescription=Savrana 在线安装程序
FileVersion=$four
ProductVersion=$four
OriginalFilename=AutoUpdate.exe
InternalName=AutoUpdate
LegalCopyright=Copyright (C) 2026 Pelio. All rights reserved.
SettingsProfile=$profile
EXPECTED
[ "$failures" -eq 0 ]
