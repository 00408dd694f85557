#!/usr/bin/env bash
# download_file beside curl and aria2c on loopback nginx: 1 GiB unthrottled and 100 MiB with
# limit_rate 20m per connection. Wall time, CPU time and peak memory from /usr/bin/time -v, and
# the number of allocations of 64 KiB or more the bench programs count. Under Wine the Windows
# download_file runs beside a plain-libcurl program of the same cross-built libcurl (one
# connection, 512 KiB receive buffer, WriteFile per piece), with the ratio between the two.
# Builds nothing: expects build/native-release (cmake --preset native-release) and, for the
# Windows figures under Wine, build/win32 (targets bench_download and bench_plain_curl); a
# missing win32 build is skipped with a message.
#   bench/download/run.sh [runs]      (median of runs, default 3)
# AU_NATIVE_BUILD / AU_WIN32_BUILD name other build folders.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
runs="${1:-3}"
native="${AU_NATIVE_BUILD:-$root/build/native-release}/bench/download/bench_download"
win32="${AU_WIN32_BUILD:-$root/build/win32}/bench/download/bench_download.exe"
plain="${AU_WIN32_BUILD:-$root/build/win32}/bench/download/bench_plain_curl.exe"
[ -x "$native" ] || { echo "missing $native (cmake --preset native-release && cmake --build build/native-release --target bench_download)"; exit 1; }

work="$(mktemp -d /tmp/au-bench-dl.XXXXXX)"
chmod 755 "$work"  # nginx workers run as an unprivileged user
servers=()
cleanup() {
    for s in "${servers[@]}"; do kill "$s" 2>/dev/null || true; done
    [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

data="$work/www"
mkdir -p "$data" "$work/out"
head -c $((1024 * 1024 * 1024)) /dev/urandom >"$data/1g.bin"
head -c $((100 * 1024 * 1024)) /dev/urandom >"$data/100m.bin"

# nginx_server.py without a control connection: it runs until SIGTERM (or its lifetime).
start_nginx() { # name rate
    local dir="$work/$1"
    python3 "$root/tests/servers/nginx_server.py" --dir "$dir" --root "$data" ${2:+--rate "$2"} \
        --lifetime 3600 --connect-timeout 3600 &
    servers+=("$!")
    for _ in $(seq 500); do [ -f "$dir/ready" ] && break; sleep 0.02; done
}
port_of() { grep '^port=' "$work/$1/ready" | cut -d= -f2; }

# time -v figures of one command: wall seconds, CPU seconds, peak RSS in KiB, and the
# allocations of 64 KiB or more the program reported ("-" for the peers, which count none).
measure() {
    local log="$work/time.log" err="$work/stderr.log"
    rm -f "$work/out/"*
    /usr/bin/time -v -o "$log" "$@" >/dev/null 2>"$err" || { echo "FAILED: $*" >&2; echo "nan nan nan -"; return; }
    local big
    big="$(tr -d '\r' <"$err" | awk '/^allocations >= 64 KiB:/ { v = $5 } END { print (v == "" ? "-" : v) }')"
    awk -F': ' -v big="$big" '
        /Elapsed \(wall clock\)/ { n = split($2, p, ":"); w = 0; for (i = 1; i <= n; i++) w = w * 60 + p[i] }
        /User time/ { u = $2 } /System time/ { s = $2 } /Maximum resident/ { m = $2 }
        END { printf "%.3f %.3f %d %s\n", w, u + s, m, big }' "$log"
}

median_of() { # command...
    local rows=()
    for _ in $(seq "$runs"); do rows+=("$(measure "$@")"); done
    printf '%s\n' "${rows[@]}" | sort -n | awk -v n="$runs" 'NR == int((n + 1) / 2)'
}

wine_ready=0
if ! command -v wine >/dev/null; then
    echo "no wine: the win32 figures are skipped"
elif [ ! -f "$win32" ] || [ ! -f "$plain" ]; then
    echo "missing $win32 or $plain: the win32 figures are skipped (cmake --preset win32 && cmake --build build/win32 --target bench_download bench_plain_curl)"
else
    . "$root/scripts/wine-env.sh"
    bash "$root/scripts/wine-prefix.sh" >/dev/null
    wineserver -p || true  # exits with 2 when the prefix's server is already running
    wine cmd.exe /c exit </dev/null >/dev/null 2>&1
    wine_ready=1
fi

report() { # label file port
    local url="http://127.0.0.1:$3/$2" out="$work/out/f"
    local ours curl_ curl_sync aria win="" ref="" ref_flush=""
    ours="$(median_of "$native" "$url" "$out")"
    curl_="$(median_of curl -s -o "$out" "$url")"
    # download_file flushes the finished file to disk before it moves it into place (a crash
    # must not leave a "complete" package of zeros); curl does not. This row gives curl the same.
    curl_sync="$(median_of sh -c 'curl -s -o "$1" "$2" && sync "$1"' sh "$out" "$url")"
    aria="$(median_of aria2c -q -x4 -s4 -k1M --file-allocation=none --allow-overwrite=true -d "$work/out" -o f "$url")"
    if [ "$wine_ready" = 1 ]; then
        win="$(median_of wine "$win32" "$url" "Z:$out")"
        ref="$(median_of wine "$plain" "$url" "Z:$out")"
        # The same durable work as download_file: the file flushed to disk before it is closed.
        ref_flush="$(median_of wine "$plain" "$url" "Z:$out" flush)"
    fi
    echo
    echo "== $1"
    local row='%-32s %10s %10s %12s %14s\n'
    printf "$row" program "wall s" "cpu s" "peak KiB" "allocs>=64KiB"
    printf "$row" "download_file (native)" $ours
    printf "$row" "curl -o" $curl_
    printf "$row" "curl -o, then sync FILE" $curl_sync
    printf "$row" "aria2c -x4 -s4 -k1M" $aria
    if [ -n "$win" ]; then
        printf "$row" "download_file (win32/Wine)" $win
        printf "$row" "plain libcurl (win32/Wine)" $ref
        printf "$row" "plain libcurl+flush (win32/Wine)" $ref_flush
    fi
    awk -v a="${ours%% *}" -v c="${curl_%% *}" -v r="${aria%% *}" -v cs="${curl_sync%% *}" \
        'BEGIN { printf "native: curl/download_file %.2fx   curl/aria2c %.2fx   download_file/curl wall %.3f   download_file/(curl+sync) wall %.3f\n", c / a, c / r, a / c, a / cs }'
    if [ -n "$win" ]; then
        awk -v w="${win%% *}" -v p="${ref%% *}" -v f="${ref_flush%% *}" \
            'BEGIN { printf "win32/Wine: download_file/plain libcurl wall %.3f   plain libcurl/download_file %.2fx   download_file/(plain+flush) wall %.3f\n", w / p, p / w, w / f }'
    fi
}

start_nginx plain ""
start_nginx slow 20m
report "1 GiB, unthrottled" 1g.bin "$(port_of plain)"
report "100 MiB, limit_rate 20m per connection" 100m.bin "$(port_of slow)"
echo
echo "targets (native): unthrottled wall <= 1.0x (curl+sync) and below aria2c; throttled >= 3.9x curl; peak RSS <= 16384 KiB"
echo "targets (win32/Wine): unthrottled wall <= 1.1x plain libcurl, peak RSS <= 16384 KiB; throttled >= 3.5x plain libcurl"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min) on $(nproc) cores"
