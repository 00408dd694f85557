#!/usr/bin/env bash
# The whole installation under Wine: from pressing "立即安装" to the finished page, for a
# 100 MiB package served by the demo server at 20 MiB/s per connection, beside the same
# package fetched by curl alone from the same server; and the installer's peak memory
# (VmHWM of its wine process at the finished page), and the program's own count of libcurl's
# allocations through the request layer (blocks of 64 KiB or more should stay a few per
# connection: the receive buffers are reused). Each run is one headless demo run
# (tools/demo_server/run_demo.sh --bench) on a private Xvfb.
#   bench/install/run.sh [runs]      (median of runs, default 3)
# Builds nothing: expects the win32 demo profile in build/win32 (cmake --preset win32; targets
# AutoUpdate setup_standin product_standin cnfpack demo_trust_ca); AU_WIN32_BUILD names another.
# AU_BENCH_MIB and AU_BENCH_RATE change the package size (MiB) and the rate (bytes/s).
# The time includes the setup stand-in's own run (11 steps of AU_SETUP_STANDIN_STEP_MS).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
runs="${1:-3}"
build="${AU_WIN32_BUILD:-$root/build/win32}"
mib="${AU_BENCH_MIB:-100}"
rate="${AU_BENCH_RATE:-$((20 * 1024 * 1024))}"
[ -f "$build/AutoUpdate/app/AutoUpdate.exe" ] ||
    { echo "missing $build/AutoUpdate/app/AutoUpdate.exe (cmake --preset win32 && cmake --build build/win32 --target AutoUpdate setup_standin product_standin cnfpack demo_trust_ca)"; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/au-bench-install.XXXXXX")"
trap 'rm -rf "$work"' EXIT
: "${AUTOUPDATE_CACHE:=$HOME/.cache/autoupdate}"
export AU_DEMO_WINEPREFIX="${AUTOUPDATE_WINEPREFIX:-$AUTOUPDATE_CACHE/wineprefix}-bench-install"
export AU_DEMO_PACKAGE_SIZE=$((mib * 1024 * 1024)) AU_DEMO_RATE="$rate" AU_DEMO_XID=bench

rows="$work/rows"
for i in $(seq "$runs"); do
    export AU_DEMO_OUT="$work/run$i"
    log="$work/run$i.log"
    if ! bash "$root/tools/demo_server/run_demo.sh" "$build" --headless --bench >"$log" 2>&1; then
        echo "run $i FAILED:" >&2
        tail -n 20 "$log" >&2
        exit 1
    fi
    install_s="$(sed -n 's/.*pressed 立即安装 to finished page \([0-9.]*\) s.*/\1/p' "$log")"
    dl_s="$(sed -n 's/.*configuration fetched to last package block \([0-9.]*\) s.*/\1/p' "$log")"
    curl_s="$(sed -n 's/.*curl alone fetched the package in \([0-9.]*\) s.*/\1/p' "$log")"
    peak="$(sed -n 's/.*peak memory: \([0-9]*\) KiB.*/\1/p' "$log" | sort -n | tail -n1)"
    # The program's own count: libcurl's allocations through the request layer, and how many
    # became blocks of 64 KiB or more from the heap (the receive buffers and request copies
    # that the layer keeps for reuse).
    read -r calls large < <(tr -d '\r' <"$AU_DEMO_OUT/demo-program.log" |
        sed -n 's/^libcurl allocations: \([0-9]*\) through the request layer, \([0-9]*\) of .*/\1 \2/p' | tail -n1)
    readings="$(tr -d '\r' <"$AU_DEMO_OUT/demo-program.log" | sed -n 's/^certificate stores read \([0-9]*\) times$/\1/p' | tail -n1)"
    sed -n 's/.*timing: breakdown: /  download: /p' "$log"
    echo "run $i: install ${install_s} s (download ${dl_s} s), curl ${curl_s} s, peak ${peak} KiB," \
        "libcurl ${calls:-?} allocations, ${large:-?} of 64 KiB or more, certificate stores read ${readings:-?} times"
    echo "$install_s $curl_s $peak $dl_s ${calls:-0} ${large:-0}" >>"$rows"
done

median() { sort -n | awk -v n="$runs" 'NR == int((n + 1) / 2)'; }
install_m="$(cut -d' ' -f1 "$rows" | median)"
curl_m="$(cut -d' ' -f2 "$rows" | median)"
peak_m="$(cut -d' ' -f3 "$rows" | median)"
dl_m="$(cut -d' ' -f4 "$rows" | median)"
calls_m="$(cut -d' ' -f5 "$rows" | median)"
large_m="$(cut -d' ' -f6 "$rows" | median)"
# Four connections at the per-connection rate: the least time the download can take.
limit_s="$(awk -v m="$mib" -v r="$rate" 'BEGIN { printf "%.2f", m * 1048576 / (4 * r) }')"
step_ms="$(sed -n 's/^AU_SETUP_STANDIN_STEP_MS:STRING=//p' "$build/CMakeCache.txt")"
echo
echo "== ${mib} MiB package, $((rate / 1024 / 1024)) MiB/s per connection, median of $runs (setup stand-in step ${step_ms:-?} ms)"
printf '%-52s %10s\n' "pressed 立即安装 to finished page (AutoUpdate.exe)" "$install_m s"
printf '%-52s %10s\n' "  of which: configuration to last package block" "$dl_m s"
printf '%-52s %10s\n' "  four connections' limit at this rate" "$limit_s s"
printf '%-52s %10s\n' "curl alone, one connection, same server" "$curl_m s"
printf '%-52s %10s\n' "installer peak memory (VmHWM of its wine process)" "$peak_m KiB"
printf '%-52s %10s\n' "libcurl allocations through the request layer" "$calls_m"
printf '%-52s %10s\n' "  of which blocks of 64 KiB or more from the heap" "$large_m"
awk -v d="$dl_m" -v l="$limit_s" 'BEGIN { printf "download / four-connection limit %.2fx\n", d / l }'
awk -v a="$install_m" -v c="$curl_m" -v d="$dl_m" 'BEGIN { printf "curl / installer (whole installation) %.2fx   curl / installer download %.2fx\n", c / a, c / d }'
