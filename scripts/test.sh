#!/usr/bin/env bash
# Builds and runs every test: the native suite, then the Windows suite under Wine.
# Sets up the machine first (scripts/setup.sh is idempotent and fast when nothing is missing).
#   scripts/test.sh            everything
#   scripts/test.sh native     only the native suite (also: format, win32, asan, tsan, fuzz)
#   scripts/test.sh setup      two dependency set-ups at once on an empty cache (a cold
#                              cross-build, 3-5 minutes; not part of "everything")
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
    # The suite's prefix slots and their servers (scripts/wine-suite.sh), ready before ctest
    # lists the test programs' cases; each server stops a minute after its last program, and
    # is stopped however the run ends.
    bash "$here/wine-suite.sh" prepare
    trap 'bash "$here/wine-suite.sh" stop' EXIT
    log "ctest: win32 (under Wine)"
    ctest --preset win32 -j "$jobs"
}

# Every C and C++ source of the tree as .clang-format lays it out (clang-format -i FILE mends one).
run_format() {
    log "format: clang-format --dry-run over every tracked C and C++ source"
    local unformatted=() checked=0
    while IFS= read -r f; do
        checked=$((checked + 1))
        clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || unformatted+=("$f")
    done < <(git ls-files -- '*.c' '*.cpp' '*.h')
    echo "format: $((checked - ${#unformatted[@]})) passed, ${#unformatted[@]} failed"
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
    cmake --build --preset native-tsan -j "$jobs" --target download_tests workflow_tests
    log "ctest: native-tsan"
    for dir in tests/download tests/AutoUpdate/workflow; do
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
            echo "fuzz target failed: $(basename "$target")"
        fi
    done
    echo "fuzz smoke: $ran passed, $failed failed"
    [ "$failed" -eq 0 ]
}

# Two set-ups of the win32 dependencies on one throw-away empty cache, the second started
# while the first builds.
run_setup() {
    log "setup: two dependency set-ups at once on an empty cache"
    if bash tests/scripts/deps_win32_test.sh; then
        echo "setup: 1 passed, 0 failed"
    else
        echo "setup: 0 passed, 1 failed"
        return 1
    fi
}

# Each suite runs to its end whatever the others did; its output goes to the terminal and to
# a log, from which the summary takes its counts: ctest's "N tests failed out of M" lines and
# failed names, and the format and fuzz suites' "N passed, N failed" lines.
logs="$(mktemp -d "${TMPDIR:-/tmp}/autoupdate-test.XXXXXX")"
trap 'rm -rf "$logs"' EXIT
rows=()
failed_names=()
total_passed=0
total_failed=0
for suite in "${suites[@]}"; do
    case "$suite" in
        format | native | asan | tsan | fuzz | win32 | setup) ;;
        *) echo "unknown suite: $suite" >&2; exit 2 ;;
    esac
done
for suite in "${suites[@]}"; do
    suite_log="$logs/$suite.log"
    suite_started=$SECONDS
    set +e
    (
        set -e
        case "$suite" in
            format) run_format ;;
            native) run_native native ;;
            asan) run_native native-asan ;;
            tsan) run_tsan ;;
            fuzz) run_fuzz ;;
            win32) run_win32 ;;
            setup) run_setup ;;
        esac
    ) 2>&1 | tee "$suite_log"
    status=${PIPESTATUS[0]}
    set -e
    seconds=$((SECONDS - suite_started))
    # ctest: "100% tests passed, 0 tests failed out of 12"; format and fuzz: "N passed, N failed".
    read -r count failed < <(awk '
        / tests failed out of / { for (i = 1; i <= NF; i++) { if ($i == "failed") f += $(i - 2); if ($i == "of") n += $(i + 1) } }
        /^(format|fuzz smoke|setup): [0-9]+ passed, [0-9]+ failed$/ { p = $(NF - 3); q = $(NF - 1); n += p + q; f += q }
        END { print n + 0, f + 0 }' "$suite_log")
    while IFS= read -r name; do
        failed_names+=("$suite: $name")
    done < <(awk '
        /^The following tests FAILED:/ { listing = 1; next }
        listing && /^[[:space:]]+[0-9]+ - / { sub(/^[[:space:]]+[0-9]+ - /, ""); sub(/ \([^)]*\)$/, ""); print; next }
        { listing = 0 }
        sub(/^not formatted \(clang-format -i FILE\): /, "") || sub(/^fuzz target failed: /, "") { print }' "$suite_log")
    if [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then
        # Failed before or outside its tests (setup, configure, build).
        failed_names+=("$suite: exited $status before its tests ended (see its output above)")
        result="FAILED"
    elif [ "$status" -ne 0 ]; then
        result="FAILED"
    else
        result="passed"
    fi
    total_passed=$((total_passed + count - failed))
    total_failed=$((total_failed + failed))
    rows+=("$(printf '%-8s %7d %7d %7d %6ds  %s' "$suite" "$count" "$((count - failed))" "$failed" "$seconds" "$result")")
done

printf '\n[test] summary (%ds in all)\n' "$((SECONDS - started))"
printf '%-8s %7s %7s %7s %7s  %s\n' suite tests passed failed time result
printf '%s\n' "${rows[@]}"
echo "tests: $total_passed passed, $total_failed failed"
if [ "${#failed_names[@]}" -gt 0 ]; then
    printf '\n[test] FAILED:\n'
    printf '  %s\n' "${failed_names[@]}"
    exit 1
fi
