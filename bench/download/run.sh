#!/usr/bin/env bash
# download_file beside curl and aria2c, in one run:
#   - 1 GiB from loopback nginx, unthrottled;
#   - 100 MiB from a server that paces every connection from its first byte at 20 MiB/s
#     (tests/servers/paced_server.py; nginx's limit_rate lets the first second of each answer
#     through, so 256 KiB ranged requests were never slowed);
#   - 16 MiB over a long, lossy link: two network namespaces of this run's own joined by
#     vde_switch and wirefilter, 50 ms each way and 0.5 % loss each way, the server's
#     connections with cubic congestion control (loss-bound: one connection is window-bound,
#     several are not), with download_file also at 8 workers (not the installer's setting:
#     what more connections buy there). Needs root (ip netns) and vde2; skipped otherwise.
# Wall time, CPU time and peak memory from /usr/bin/time -v, and the number of allocations of
# 64 KiB or more the bench programs count. Under Wine the Windows download_file runs beside a
# plain-libcurl program of the same cross-built libcurl (one connection, 512 KiB receive
# buffer, WriteFile per piece), with the ratio between the two; on the lossy link it runs with
# a wineserver of its own started inside the client's namespace (Wine makes its sockets there).
# Builds nothing: expects build/native-release (cmake --preset native-release) and, for the
# Windows figures under Wine, build/win32 (targets bench_download and bench_plain_curl); a
# missing win32 build is skipped with a message.
#   bench/download/run.sh [runs]      (median of runs, default 3)
# AU_NATIVE_BUILD / AU_WIN32_BUILD name other build folders; AU_LINK_MIB (16), AU_LINK_DELAY_MS
# (50, each way) and AU_LINK_LOSS (0.5, percent each way) shape the lossy link; AU_BENCH_CASES
# picks cases out of "plain paced link" (all by default).
# Everything the run makes (namespaces, switches, wirefilter, servers, the Wine prefix copy,
# files) is named after the run and removed at its end, also when it fails or is interrupted;
# the host's own interfaces, routes and /etc/hosts are not touched.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
runs="${1:-3}"
native="${AU_NATIVE_BUILD:-$root/build/native-release}/bench/download/bench_download"
win32="${AU_WIN32_BUILD:-$root/build/win32}/bench/download/bench_download.exe"
plain="${AU_WIN32_BUILD:-$root/build/win32}/bench/download/bench_plain_curl.exe"
[ -x "$native" ] || { echo "missing $native (cmake --preset native-release && cmake --build build/native-release --target bench_download)"; exit 1; }

link_mib="${AU_LINK_MIB:-16}"
link_delay="${AU_LINK_DELAY_MS:-50}"
link_loss="${AU_LINK_LOSS:-0.5}"
paced_rate=$((20 * 1024 * 1024))
cases="${AU_BENCH_CASES:-plain paced link}"

work="$(mktemp -d /tmp/au-bench-dl.XXXXXX)"
chmod 755 "$work"  # nginx workers run as an unprivileged user
run_id="au-dl-$$-$(od -An -N3 -tx1 /dev/urandom | tr -d ' \n')"
servers=()      # process ids of this run's servers
pidfiles=()     # pid files of this run's daemons (vde_switch, wirefilter)
namespaces=()   # this run's network namespaces
link_prefix=""  # this run's Wine prefix copy for the lossy link
cleanup() {
    set +e
    for s in "${servers[@]}"; do kill "$s" 2>/dev/null; done
    for f in "${pidfiles[@]}"; do [ -s "$f" ] && kill "$(cat "$f")" 2>/dev/null; done
    if [ -n "$link_prefix" ]; then
        WINEPREFIX="$link_prefix" wineserver -k 2>/dev/null
        rm -rf "$link_prefix"
    fi
    # Whatever still runs inside this run's namespaces was started by this run.
    for ns in "${namespaces[@]}"; do
        ip netns pids "$ns" 2>/dev/null | xargs -r kill -9 2>/dev/null
        ip netns del "$ns" 2>/dev/null
    done
    [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

data="$work/www"
mkdir -p "$data" "$work/out"
case " $cases " in *" plain "*) head -c $((1024 * 1024 * 1024)) /dev/urandom >"$data/1g.bin" ;; esac
case " $cases " in *" paced "*) head -c $((100 * 1024 * 1024)) /dev/urandom >"$data/100m.bin" ;; esac
case " $cases " in *" link "*) head -c $((link_mib * 1024 * 1024)) /dev/urandom >"$data/link.bin" ;; esac

wait_ready() { # dir
    for _ in $(seq 500); do [ -f "$1/ready" ] && return 0; sleep 0.02; done
    echo "no $1/ready" >&2
    return 1
}
# nginx_server.py without a control connection: it runs until SIGTERM (or its lifetime).
start_nginx() { # name
    python3 "$root/tests/servers/nginx_server.py" --dir "$work/$1" --root "$data" \
        --lifetime 3600 --connect-timeout 3600 &
    servers+=("$!")
    wait_ready "$work/$1"
}
start_paced() { # name rate [ip netns exec NS ...] -- extra arguments
    local name="$1" rate="$2" in=()
    shift 2
    while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do in+=("$1"); shift; done
    shift
    "${in[@]}" python3 "$root/tests/servers/paced_server.py" --dir "$work/$name" --root "$data" \
        --rate "$rate" --lifetime 3600 --connect-timeout 3600 "$@" &
    servers+=("$!")
    wait_ready "$work/$name"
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

median_row() { # rows... : the row of the median wall time
    printf '%s\n' "$@" | sort -n | awk -v n="$#" 'NR == int((n + 1) / 2)'
}
median_of() { # command...
    local rows=()
    for _ in $(seq "$runs"); do rows+=("$(measure "$@")"); done
    median_row "${rows[@]}"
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
    ours_wall="${ours%% *}" win_wall="${win%% *}"
    awk -v a="${ours%% *}" -v c="${curl_%% *}" -v r="${aria%% *}" -v cs="${curl_sync%% *}" \
        'BEGIN { printf "native: curl/download_file %.2fx   curl/aria2c %.2fx   download_file/curl wall %.3f   download_file/(curl+sync) wall %.3f\n", c / a, c / r, a / c, a / cs }'
    if [ -n "$win" ]; then
        awk -v w="${win%% *}" -v p="${ref%% *}" -v f="${ref_flush%% *}" \
            'BEGIN { printf "win32/Wine: download_file/plain libcurl wall %.3f   plain libcurl/download_file %.2fx   download_file/(plain+flush) wall %.3f\n", w / p, p / w, w / f }'
    fi
}

# The lossy link: client namespace (10.213.0.1) and server namespace (10.213.0.2), each with a
# tap on a switch of its own, the two switches joined by wirefilter. Returns 1 (with the
# reason on stderr) where this machine cannot make it.
client_ns="$run_id-c"
server_ns="$run_id-s"
link_host=10.213.0.2
make_link() {
    command -v vde_switch >/dev/null && command -v wirefilter >/dev/null ||
        { echo "no vde_switch/wirefilter (Debian package vde2; scripts/setup.sh installs it)" >&2; return 1; }
    ip netns add "$client_ns" || { echo "ip netns add failed (needs root)" >&2; return 1; }
    namespaces+=("$client_ns")
    ip netns add "$server_ns" || return 1
    namespaces+=("$server_ns")
    local ns side address
    for side in c s; do
        ns="$run_id-$side"
        address=10.213.0.1
        [ "$side" = s ] && address="$link_host"
        ip netns exec "$ns" ip link set lo up
        pidfiles+=("$work/switch-$side.pid")
        # The tap is made inside the namespace: the switch opens it from there.
        ip netns exec "$ns" vde_switch -s "$work/switch-$side" -t tap0 -d -p "$work/switch-$side.pid" >/dev/null
        for _ in $(seq 250); do ip netns exec "$ns" ip link show tap0 >/dev/null 2>&1 && break; sleep 0.02; done
        ip netns exec "$ns" ip addr add "$address/24" dev tap0
        ip netns exec "$ns" ip link set tap0 up
    done
    pidfiles+=("$work/wirefilter.pid")
    wirefilter -v "$work/switch-c:$work/switch-s" -d "$link_delay" -l "$link_loss" \
        --daemon --pidfile "$work/wirefilter.pid" </dev/null >/dev/null
    local up=0
    for _ in $(seq 20); do
        ip netns exec "$client_ns" ping -c 1 -W 1 "$link_host" >/dev/null 2>&1 && { up=1; break; }
    done
    [ "$up" = 1 ] || { echo "the link does not answer" >&2; return 1; }
    # The machine's default congestion control may be one that ignores random loss (bbr); a
    # namespace may not make cubic its default, but the server may ask for it per socket.
    start_paced link 0 ip netns exec "$server_ns" -- --host "$link_host" --congestion cubic
}
client=(ip netns exec "$client_ns")  # a command, not a function: /usr/bin/time runs it

report_link() { # label file port
    local url="http://$link_host:$3/$2" out="$work/out/f"
    local ours curl_ aria win="" wide r all_ours=() all_curl=() all_aria=() all_win=() all_wide=()
    # Random loss makes single runs vary by a third: the programs take turns within each
    # round, so that a bad stretch of the link falls on all of them alike.
    for r in $(seq "$runs"); do
        all_ours+=("$(measure "${client[@]}" "$native" "$url" "$out")")
        all_curl+=("$(measure "${client[@]}" curl -s -o "$out" "$url")")
        all_aria+=("$(measure "${client[@]}" aria2c -q -x4 -s4 -k1M --file-allocation=none --allow-overwrite=true -d "$work/out" -o f "$url")")
        if [ -n "$link_prefix" ]; then
            all_win+=("$(measure "${client[@]}" env WINEPREFIX="$link_prefix" wine "$win32" "$url" "Z:$out")")
        fi
        # Not the installer's setting: what more connections buy where each is loss-bound.
        all_wide+=("$(measure "${client[@]}" env AU_BENCH_THREADS=8 "$native" "$url" "$out")")
        echo "lossy link, round $r: download_file ${all_ours[-1]%% *} s, curl ${all_curl[-1]%% *} s, aria2c -x4 ${all_aria[-1]%% *} s${link_prefix:+, download_file under Wine ${all_win[-1]%% *} s}, download_file with 8 workers ${all_wide[-1]%% *} s"
    done
    wide="$(median_row "${all_wide[@]}")"
    ours="$(median_row "${all_ours[@]}")"
    curl_="$(median_row "${all_curl[@]}")"
    aria="$(median_row "${all_aria[@]}")"
    [ -n "$link_prefix" ] && win="$(median_row "${all_win[@]}")"
    echo
    echo "== $1"
    local row='%-32s %10s %10s %12s %14s\n'
    printf "$row" program "wall s" "cpu s" "peak KiB" "allocs>=64KiB"
    printf "$row" "download_file (native)" $ours
    printf "$row" "curl -o" $curl_
    printf "$row" "aria2c -x4 -s4 -k1M" $aria
    [ -n "$win" ] && printf "$row" "download_file (win32/Wine)" $win
    printf "$row" "download_file, 8 workers" $wide
    awk -v a="${ours%% *}" -v c="${curl_%% *}" -v r="${aria%% *}" \
        'BEGIN { printf "lossy link, native: download_file/aria2c -x4 wall %.3f   curl/download_file %.2fx   curl/aria2c -x4 %.2fx\n", a / r, c / a, c / r }'
    if [ -n "$win" ]; then
        awk -v w="${win%% *}" -v c="${curl_%% *}" -v r="${aria%% *}" \
            'BEGIN { printf "lossy link, win32/Wine: download_file/aria2c -x4 wall %.3f   curl/download_file %.2fx\n", w / r, c / w }'
    fi
    awk -v w="${wide%% *}" -v c="${curl_%% *}" -v r="${aria%% *}" \
        'BEGIN { printf "lossy link, 8 workers (native, not the installer'"'"'s 4): download_file/aria2c -x4 wall %.3f   curl/download_file %.2fx\n", w / r, c / w }'
}

echo "load at start: $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min) on $(nproc) cores"
case " $cases " in *" plain "*)
    start_nginx plain
    report "1 GiB, unthrottled (nginx)" 1g.bin "$(port_of plain)" ;;
esac
# The paced row means something only when short ranged answers are slowed too (nginx's
# limit_rate let each answer's first second through): eight 256 KiB answers on one connection
# may not take less than their share of the rate.
check_pace() { # port
    local url="http://127.0.0.1:$1/100m.bin" args=() i
    for i in $(seq 8); do args+=(-o /dev/null "$url"); done
    curl -s -r 0-262143 -w '%{time_total} %{num_connects}\n' "${args[@]}" |
        awk -v r="$paced_rate" '{ t += $1; c += $2 } END {
            least = 8 * 262144 / r
            printf "pace check: 8 answers of 256 KiB on %d connection(s) in %.3f s, the pace allows no less than %.3f s: %s\n", c, t, least, (t >= 0.9 * least ? "paced" : "NOT PACED")
            exit (t >= 0.9 * least ? 0 : 1) }'
}
case " $cases " in *" paced "*)
    start_paced paced "$paced_rate" --
    check_pace "$(port_of paced)"
    report "100 MiB, each connection paced at 20 MiB/s from its first byte" 100m.bin "$(port_of paced)"
    awk -v r="$paced_rate" -v a="$ours_wall" -v w="$win_wall" 'BEGIN {
        limit = 100 * 1048576 / (4 * r)
        printf "paced: the limit of 4 connections is %.3f s; download_file/limit native %.2f", limit, a / limit
        if (w != "") printf ", win32/Wine %.2f", w / limit
        printf "\n" }' ;;
esac
case " $cases " in *" link "*) ;; *) link_off=1 ;; esac

link_label="$link_mib MiB over a link of ${link_delay} ms each way and $link_loss % loss each way (server: cubic)"
if [ -n "${link_off:-}" ]; then
    :
elif make_link 2>"$work/link.err"; then
    if [ "$wine_ready" = 1 ]; then
        # Wine makes its sockets in the wineserver: it must be started inside the namespace, on
        # a prefix of its own (the sweep convention of wine-copy-prefix.sh: PREFIX.copy-PID-*).
        link_prefix="$WINEPREFIX.copy-$$-link"
        bash "$root/scripts/wine-copy-prefix.sh" "$WINEPREFIX" "$link_prefix"
        "${client[@]}" env WINEPREFIX="$link_prefix" wineserver -p
        "${client[@]}" env WINEPREFIX="$link_prefix" wine cmd.exe /c exit </dev/null >/dev/null 2>&1
    fi
    report_link "$link_label" link.bin "$(port_of link)"
else
    echo
    echo "== $link_label: skipped: $(tr '\n' ' ' <"$work/link.err")"
fi
echo
echo "targets (native): unthrottled wall <= 1.0x (curl+sync) and below aria2c; paced >= 3.9x curl; peak RSS <= 16384 KiB"
echo "targets (win32/Wine): unthrottled wall <= 1.1x plain libcurl, peak RSS <= 16384 KiB; paced >= 3.5x plain libcurl"
echo "targets (lossy link, native and win32/Wine): download_file/aria2c -x4 wall < 1.0; curl/download_file >= 3.0x"
echo "load at end: $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min) on $(nproc) cores"
