#!/usr/bin/env bash
# Builds and runs every test: the native suite, then the Windows suite under Wine.
# Sets up the machine first (scripts/setup.sh is idempotent and fast when nothing is missing).
#   scripts/test.sh            everything
#   scripts/test.sh native     only the native suite (also: format, win32, asan, tsan, fuzz)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
cd "$root"

suites=("$@")
[ "${#suites[@]}" -eq 0 ] && suites=(format native asan tsan win32 fuzz)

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
    wineserver -p 2>/dev/null || true  # one left running for this prefix serves as well
    trap 'wineserver -k 2>/dev/null || true' EXIT
    # Start Wine's background services now, detached from any pipe: started by the first test
    # they would inherit its output pipe and keep ctest waiting for its end.
    wine cmd.exe /c exit </dev/null >/dev/null 2>&1
    log "ctest: win32 (under Wine)"
    ctest --preset win32 -j "$jobs"
    wineserver -k 2>/dev/null || true
    trap - EXIT
}

# Every C and C++ source of the tree as .clang-format lays it out (clang-format -i FILE mends one).
run_format() {
    log "format: clang-format --dry-run over every tracked C and C++ source"
    local unformatted=()
    while IFS= read -r f; do
        clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || unformatted+=("$f")
    done < <(git ls-files -- '*.c' '*.cpp' '*.h')
    if [ "${#unformatted[@]}" -gt 0 ]; then
        printf 'not formatted (clang-format -i FILE): %s\n' "${unformatted[@]}" >&2
        return 1
    fi
}

# The download engine is the threaded part: its tests and the workflow's run under the
# thread sanitizer.
run_tsan() {
    log "configure and build: native-tsan (engine and workflow tests)"
    cmake --preset native-tsan >/dev/null
    cmake --build --preset native-tsan -j "$jobs" --target download_tests integration_tests
    log "ctest: native-tsan"
    for dir in tests/download tests/integration; do
        ctest --test-dir "build/native-tsan/$dir" -j "$jobs" --output-on-failure
    done
}

# Every fuzz target for a short smoke run on its seeds; long runs are tests/fuzz/run.sh's.
run_fuzz() {
    log "configure and build: fuzz"
    cmake --preset fuzz >/dev/null
    cmake --build --preset fuzz -j "$jobs"
    log "fuzz smoke (${AU_FUZZ_SECONDS:-20} s each)"
    local ran=0 failed=0 target
    for target in $(find build/fuzz/tests/fuzz -maxdepth 2 -type f -name '*fuzz*' -executable | sort); do
        local out
        if out="$(bash tests/fuzz/run.sh "$(basename "$target")" "${AU_FUZZ_SECONDS:-20}" build/fuzz 2>&1)"; then
            ran=$((ran + 1))
            echo "$out" | tail -n 1
        else
            failed=$((failed + 1))
            echo "$out"
        fi
    done
    echo "fuzz smoke: $ran passed, $failed failed"
    [ "$failed" -eq 0 ]
}

for suite in "${suites[@]}"; do
    case "$suite" in
        format) run_format ;;
        native) run_native native ;;
        asan) run_native native-asan ;;
        tsan) run_tsan ;;
        fuzz) run_fuzz ;;
        win32) run_win32 ;;
        *) echo "unknown suite: $suite" >&2; exit 2 ;;
    esac
done
log "all suites passed: ${suites[*]}"
