#!/usr/bin/env bash
# Runs one suite of the private-prefix checks (system_private_prefix.exe) in a throw-away copy
# of the test Wine prefix, with a wineserver of its own. The suites change what the system
# reports (version, registry) or depend on nothing else running there (process names, the
# single-instance mutex, the analytics cache lock), so they never touch the shared prefix.
#   private_prefix.sh versions|processes|partition|cache-lock PROGRAM.exe [AutoUpdate.exe PROBE.exe]
# With the installer and the window probe, the versions suite also starts the real installer
# on a private Xvfb for each prepared system: its version box, or its window.
set -euo pipefail
suite="$1"
program="$2"
installer="${3:-}"
probe="${4:-}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
. "$root/scripts/wine-env.sh"
. "$root/scripts/display.sh"
source_prefix="$WINEPREFIX"
bash "$root/scripts/wine-prefix.sh" >&2

# A copy of its own (scripts/wine-copy-prefix.sh: the DLL folders are hard links, the registry
# and the drive are the copy's), removed at the end.
copy="$source_prefix.copy-$$-$suite"
xvfb=""
cleanup() {
    WINEPREFIX="$copy" wineserver -k >/dev/null 2>&1 || true
    stop_xvfb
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
    [ "$suite" = versions ] && [ -n "$installer" ] && real_gate "$1"
    return 0
}

# The real installer on the prepared system: before Windows 7 SP1 the version box with its
# exact text and no window, else the window. Every program of the copy ends afterwards.
unsupported="目前Savrana仅支持 Windows 7 sp1 或更高版本系统。"
if [ "$suite" = versions ] && [ -n "$installer" ]; then
    start_xvfb "$copy" 1280x800 || exit 1
    mkdir -p "$copy/run"
    cp "$installer" "$copy/run/AutoUpdate.exe"
fi
box_text() { wine "$probe" "Savrana Install" 1032 2>/dev/null | tr -d '\r' | cut -d' ' -f5-; }
has_main() { has_window Savrana; }
real_gate() {  # case-name
    local seen="" i
    (cd "$copy/run" && exec wine AutoUpdate.exe >/dev/null 2>&1 &)
    for i in $(seq 150); do
        [ -n "$(box_text)" ] && seen="box: $(box_text)" && break
        has_main && seen=window && break
        sleep 0.2
    done
    # A window that comes with or right after a box still counts against the gate.
    sleep 1
    [ "$seen" != window ] && has_main && seen="$seen + window"
    local want=window
    case "$1" in win7rtm | vista) want="box: $unsupported" ;; esac
    if [ "$seen" = "$want" ]; then
        echo "ok: $1: the real installer shows ${want}"
    else
        echo "FAIL: $1: the real installer shows [${seen:-nothing}], expected [$want]" >&2
        status=1
    fi
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w 2>/dev/null || true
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
cache-lock)
    run squatted 'SquattedLock.*'
    ;;
*)
    echo "unknown suite $suite" >&2
    exit 2
    ;;
esac
exit $status
