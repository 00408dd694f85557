#!/usr/bin/env bash
# Runs one suite of the private-prefix checks (system_private_prefix.exe) in a throw-away copy
# of the test Wine prefix, with a wineserver of its own. The suites change what the system
# reports (version, registry) or depend on nothing else running there (process names, the
# single-instance mutex), so they never touch the shared prefix.
#   private_prefix.sh versions|processes|partition PROGRAM.exe
set -euo pipefail
suite="$1"
program="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
. "$root/scripts/wine-env.sh"
source_prefix="$WINEPREFIX"
bash "$root/scripts/wine-prefix.sh" >&2

# A copy of its own (scripts/wine-copy-prefix.sh: the DLL folders are hard links, the registry
# and the drive are the copy's), removed at the end.
copy="$source_prefix.copy-$$-$suite"
cleanup() {
    WINEPREFIX="$copy" wineserver -k >/dev/null 2>&1 || true
    rm -rf "$copy"
}
trap cleanup EXIT
trap "exit 1" INT TERM
bash "$root/scripts/wine-copy-prefix.sh" "$source_prefix" "$copy"
export WINEPREFIX="$copy"
wineserver -p 30

# Ask the registry in both views: the 32-bit program reads the WOW64 one by default.
reg_both() {  # reg add arguments
    wine reg add "$@" /f /reg:32 >/dev/null
    wine reg add "$@" /f /reg:64 >/dev/null
}
current_version='HKLM\Software\Microsoft\Windows NT\CurrentVersion'
status=0
run() {  # case-name gtest-filter
    echo "=== $suite: $1"
    AU_PRIVATE_PREFIX=1 AU_PREFIX_CASE="$1" wine "$program" --gtest_filter="$2" || status=1
}

case "$suite" in
versions)
    run win7sp1 'WindowsVersion.*'
    wine winecfg -v win10 >/dev/null 2>&1
    run win10 'WindowsVersion.*'
    reg_both "$current_version" /v ProductName /t REG_SZ /d 'Windows Server 2022 Datacenter'
    run server2022 'WindowsVersion.*'
    # Windows 11 keeps the product name "Windows 10 Pro"; only the build tells.
    reg_both "$current_version" /v ProductName /t REG_SZ /d 'Windows 10 Pro'
    reg_both "$current_version" /v CurrentBuildNumber /t REG_SZ /d 22631
    reg_both "$current_version" /v CurrentBuild /t REG_SZ /d 22631
    run win11 'WindowsVersion.*'
    wine winecfg -v win7 >/dev/null 2>&1
    reg_both "$current_version" /v CurrentBuildNumber /t REG_SZ /d 7600
    reg_both "$current_version" /v CurrentBuild /t REG_SZ /d 7600
    reg_both "$current_version" /v CSDVersion /t REG_SZ /d ''
    wine reg add 'HKLM\System\CurrentControlSet\Control\Windows' /v CSDVersion /t REG_DWORD /d 0 /f >/dev/null
    run win7rtm 'WindowsVersion.*'
    wine winecfg -v vista >/dev/null 2>&1
    run vista 'WindowsVersion.*'
    ;;
processes)
    run none 'RunningProduct.*:SingleInstance.*:AnalyticsPath.*'
    ;;
partition)
    uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Pelio Diskwright_is1'
    run no-product 'PartitionProduct.*'
    # Where a 32-bit Inno Setup installer registers itself: the WOW64 view.
    wine reg add "$uninstall" /v UninstallString /t REG_SZ \
        /d 'C:\Program Files (x86)\Pelio Diskwright\unins000.exe' /f /reg:32 >/dev/null
    run product-plain 'PartitionProduct.*'
    wine reg add "$uninstall" /v UninstallString /t REG_SZ \
        /d '"C:\Program Files (x86)\Pelio Diskwright\unins000.exe"' /f /reg:32 >/dev/null
    run product-quoted 'PartitionProduct.*'
    ;;
*)
    echo "unknown suite $suite" >&2
    exit 2
    ;;
esac
exit $status
