#!/usr/bin/env bash
# MD5 throughput of FileDigestHex beside openssl md5 and md5sum, on the same 1 GiB file
# (from the page cache, best of three runs each). Expects the builds:
#   cmake --preset native-release && cmake --build --preset native-release --target bench_md5
#   cmake --preset win32 && cmake --build --preset win32 --target bench_md5   (optional)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
size_mib="${MD5_BENCH_MIB:-1024}"
work="$(mktemp -d "${TMPDIR:-/tmp}/md5-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
file="$work/data.bin"
head -c "$((size_mib * 1048576))" /dev/urandom >"$file"
bytes=$(stat -c %s "$file")

best_of_3() {  # command... -> best wall seconds
    local best=""
    for _ in 1 2 3; do
        local t0 t1 s
        t0=$(date +%s.%N); "$@" >/dev/null; t1=$(date +%s.%N)
        s=$(echo "$t1 - $t0" | bc -l)
        if [ -z "$best" ] || [ "$(echo "$s < $best" | bc -l)" = 1 ]; then best=$s; fi
    done
    echo "$best"
}
mbps() { echo "scale=1; $bytes / $1 / 1000000" | bc -l; }

cat "$file" >/dev/null  # into the page cache
ours=$("$root/build/native-release/bench/md5/bench_md5" "$file" 3)
ours_digest=${ours%% *}
ours_mbps=$(echo "$ours" | awk '{print $4}')
openssl_s=$(best_of_3 openssl md5 "$file")
md5sum_s=$(best_of_3 md5sum "$file")
ref_digest=$(md5sum "$file" | cut -d' ' -f1)
[ "$ours_digest" = "$ref_digest" ] || { echo "digest mismatch: $ours_digest vs $ref_digest" >&2; exit 1; }

printf '%-28s %10s\n' "tool ($size_mib MiB)" "MB/s"
printf '%-28s %10s\n' "FileDigestHex (native)" "$ours_mbps"
printf '%-28s %10s\n' "openssl md5" "$(mbps "$openssl_s")"
printf '%-28s %10s\n' "md5sum" "$(mbps "$md5sum_s")"
printf '%-28s %10s\n' "ratio to openssl" "$(echo "scale=3; $ours_mbps / $(mbps "$openssl_s")" | bc -l)"

win="$root/build/win32/bench/md5/bench_md5.exe"
if [ -x "$win" ] || [ -f "$win" ]; then
    . "$root/scripts/wine-env.sh"
    winpath="Z:$(echo "$file" | tr / '\\')"
    wine_out=$("$root/scripts/wine-run.sh" "$win" "$winpath" 3 | tr -d '\r')
    [ "${wine_out%% *}" = "$ref_digest" ] || { echo "win32 digest mismatch" >&2; exit 1; }
    printf '%-28s %10s\n' "FileDigestHex (win32, Wine)" "$(echo "$wine_out" | awk '{print $4}')"
fi
