#!/usr/bin/env bash
# Builds and runs every test: the native suite, then the Windows suite under Wine.
# Sets up the machine first (scripts/setup.sh is idempotent and fast when nothing is missing).
#   scripts/test.sh            everything
#   scripts/test.sh native     only the native suite (also: win32, asan, tsan)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
cd "$root"

suites=("$@")
[ "${#suites[@]}" -eq 0 ] && suites=(native asan win32)

jobs="$(nproc)"
started=$SECONDS
log() { printf '\n[test] %s (%ds)\n' "$*" "$((SECONDS - started))"; }

log "setup"
bash "$here/setup.sh"

run_native() {
    local preset="$1"
    log "configure and build: $preset"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    log "ctest: $preset"
    ctest --preset "$preset" -j "$jobs"
}

run_win32() {
    . "$here/wine-env.sh"
    bash "$here/wine-prefix.sh"
    log "configure and build: win32"
    cmake --preset win32 >/dev/null
    cmake --build --preset win32 -j "$jobs"
    # One persistent wineserver for the whole run; each program then starts in a fraction
    # of a second. It is stopped however the run ends.
    wineserver -p
    trap 'wineserver -k 2>/dev/null || true' EXIT
    # Start Wine's background services now, detached from any pipe: started by the first test
    # they would inherit its output pipe and keep ctest waiting for its end.
    wine cmd.exe /c exit </dev/null >/dev/null 2>&1
    log "ctest: win32 (under Wine)"
    ctest --preset win32 -j "$jobs"
    wineserver -k 2>/dev/null || true
    trap - EXIT
}

for suite in "${suites[@]}"; do
    case "$suite" in
        native) run_native native ;;
        asan) run_native native-asan ;;
        tsan) run_native native-tsan ;;
        win32) run_win32 ;;
        *) echo "unknown suite: $suite" >&2; exit 2 ;;
    esac
done
log "all suites passed: ${suites[*]}"
