#!/usr/bin/env bash
# MD5 throughput of FileDigestHex beside openssl md5 and md5sum, on the same 1 GiB file
# (from the page cache, best of three runs each), natively and, for the Windows build, under
# Wine. Expects the builds:
#   cmake --preset native-release && cmake --build --preset native-release --target bench_md5
#   cmake --preset win32 && cmake --build --preset win32 --target bench_md5
# A missing win32 build or Wine is reported on the win32 line, not passed over in silence.
# AU_NATIVE_BUILD / AU_WIN32_BUILD name other build folders; MD5_BENCH_MIB another size.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
native="${AU_NATIVE_BUILD:-$root/build/native-release}/bench/md5/bench_md5"
win="${AU_WIN32_BUILD:-$root/build/win32}/bench/md5/bench_md5.exe"
[ -x "$native" ] || { echo "missing $native (cmake --preset native-release && cmake --build build/native-release --target bench_md5)"; exit 1; }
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
ours=$("$native" "$file" 3)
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
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
printf '%-28s %10s\n' "ratio to openssl" "$(ratio "$ours_mbps" "$(mbps "$openssl_s")")"
# The workflow's check: MD5 and SHA-256 in one pass over the held package, beside openssl's
# two passes (one per digest).
both=$("$native" "$file" 3 both)
ref_sha256=$(sha256sum "$file" | cut -d' ' -f1)
[ "$(echo "$both" | awk '{print $1, $2}')" = "$ref_digest $ref_sha256" ] || { echo "digest mismatch: $both" >&2; exit 1; }
sha_s=$(best_of_3 openssl sha256 "$file")
printf '%-28s %10s\n' "MD5+SHA-256, one pass" "$(echo "$both" | awk '{print $5}')"
printf '%-28s %10s\n' "openssl md5, then sha256" "$(mbps "$(echo "$openssl_s + $sha_s" | bc -l)")"

if ! command -v wine >/dev/null; then
    printf '%-28s %10s\n' "FileDigestHex (win32, Wine)" "skipped: no wine"
elif [ ! -f "$win" ]; then
    printf '%-28s %10s\n' "FileDigestHex (win32, Wine)" "skipped: missing $win (cmake --preset win32 && cmake --build build/win32 --target bench_md5)"
else
    . "$root/scripts/wine-env.sh"
    bash "$root/scripts/wine-prefix.sh" >/dev/null
    winpath="Z:$(echo "$file" | tr / '\\')"
    # The first Wine start of a prefix is slow; the program times its own runs, so only the
    # digest runs count.
    if ! wine_out=$(wine "$win" "$winpath" 3 </dev/null 2>"$work/wine.err" | tr -d '\r'); then
        echo "win32 bench_md5 failed under Wine:" >&2
        cat "$work/wine.err" >&2
        exit 1
    fi
    [ "${wine_out%% *}" = "$ref_digest" ] || { echo "win32 digest mismatch: ${wine_out%% *} vs $ref_digest" >&2; exit 1; }
    wine_mbps=$(echo "$wine_out" | awk '{print $4}')
    printf '%-28s %10s\n' "FileDigestHex (win32, Wine)" "$wine_mbps"
    printf '%-28s %10s\n' "win32 ratio to native" "$(ratio "$wine_mbps" "$ours_mbps")"
fi
