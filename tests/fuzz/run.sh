#!/usr/bin/env bash
# Runs one libFuzzer target for a set time and reports its executions.
#   tests/fuzz/run.sh TARGET SECONDS [BUILD_DIR]
# BUILD_DIR is a build of the fuzz preset (default build/fuzz: cmake --preset fuzz). Seeds come
# from tests/fuzz/*/TARGET.seeds.sh (called with the corpus and build folders) and from files in
# tests/fuzz/*/seeds/TARGET/. The corpus grows in BUILD_DIR/fuzz-corpus/TARGET across runs;
# a crashing input is kept in BUILD_DIR/fuzz-artifacts/TARGET/. Exit status 0 only without a crash.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
target="${1:?usage: run.sh TARGET SECONDS [BUILD_DIR]}"
seconds="${2:?usage: run.sh TARGET SECONDS [BUILD_DIR]}"
build="$(cd "${3:-$root/build/fuzz}" && pwd)"

binary="$(find "$build/tests/fuzz" -type f -name "$target" -perm -u+x | head -n 1)"
if [ -z "$binary" ]; then
    echo "run.sh: $target not built in $build (cmake --build $build --target $target)" >&2
    exit 2
fi
corpus="$build/fuzz-corpus/$target"
artifacts="$build/fuzz-artifacts/$target"
mkdir -p "$corpus" "$artifacts"
for seeds in "$here"/*/"$target.seeds.sh"; do
    [ -f "$seeds" ] && bash "$seeds" "$corpus" "$build"
done
for dir in "$here"/*/seeds/"$target"; do
    [ -d "$dir" ] && cp -n "$dir"/* "$corpus"/ 2>/dev/null || true
done

log="$artifacts/last-run.log"
set +e
"$binary" -max_total_time="$seconds" -print_final_stats=1 -timeout=30 -rss_limit_mb=2560 \
    -artifact_prefix="$artifacts/" "$corpus" >"$log" 2>&1
status=$?
set -e
runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)"
echo "$target: ${runs:-?} executions in ${seconds} s, exit status $status, corpus $(ls "$corpus" | wc -l) inputs"
if [ "$status" -ne 0 ]; then
    grep -E 'ERROR|SUMMARY|Test unit written' "$log" >&2 || true
    echo "$target: crashed; full log in $log" >&2
fi
exit "$status"
