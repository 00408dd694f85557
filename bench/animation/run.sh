#!/usr/bin/env bash
# The progress page's cost: CPU time of the real installer under Wine while its carousel runs
# (the download going slowly underneath), at 96, 144 and 192 DPI (scale 1.0, 1.5 and 2.0), in
# one run. Each row is one headless demo run (tools/demo_server/run_demo.sh) on a private Xvfb;
# once the download has started, the installer's process is sampled twice: over the carousel's
# first round (three slides of 5.1 s held and 2.1 s of fades, 21.6 s: each slide's pictures are
# made when it first shows) and over the SECONDS after it (default one more round: a window of
# whole rounds holds the same share of fades, which cost most, whatever phase it starts at; a
# 10 s window gave 4.8 to 14.5 % at 2.0 scale for the same program). Figures are shares of one
# core: the window thread (the one that paints) and the whole process (the download's workers).
#   bench/animation/run.sh [seconds]      (default 21.6)
# Builds nothing: expects the win32 demo profile in build/win32 (cmake --preset win32; targets
# AutoUpdate setup_standin product_standin cnfpack demo_trust_ca); AU_WIN32_BUILD names another.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
seconds="${1:-21.6}"
build="${AU_WIN32_BUILD:-$root/build/win32}"
[ -f "$build/AutoUpdate/app/AutoUpdate.exe" ] || { echo "missing $build/AutoUpdate/app/AutoUpdate.exe"; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/au-bench-animation.XXXXXX")"
demo=""
cleanup() {
    [ -n "$demo" ] && kill "$demo" 2>/dev/null && wait "$demo" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
: "${AUTOUPDATE_CACHE:=$HOME/.cache/autoupdate}"
export AU_DEMO_WINEPREFIX="${AUTOUPDATE_WINEPREFIX:-$AUTOUPDATE_CACHE/wineprefix}-bench-animation"
# 64 MiB at 256 KiB/s per connection: the carousel runs for about a minute, longer than both
# samples; the run is ended once they are taken.
export AU_DEMO_PACKAGE_SIZE=$((64 * 1024 * 1024)) AU_DEMO_RATE=$((256 * 1024)) AU_DEMO_XID=bench
ticks="$(getconf CLK_TCK)"

# cpu_ticks STAT_FILE: user + system time in clock ticks (fields 14 and 15 after the name).
cpu_ticks() { sed 's/^.*) //' "$1" | awk '{ print $12 + $13 }'; }

first_round=21.6
printf '%-6s %-6s %22s %22s %22s\n' dpi scale "window, first round" "window, afterwards" "process, afterwards"
for dpi in 96 144 192; do
    export AU_DEMO_OUT="$work/$dpi" AU_DEMO_DPI="$dpi"
    log="$work/$dpi.log"
    bash "$root/tools/demo_server/run_demo.sh" "$build" --headless --bench >"$log" 2>&1 &
    demo=$!
    for _ in $(seq 1200); do
        grep -q "downloading .* bytes from url1" "$log" 2>/dev/null && break
        kill -0 "$demo" 2>/dev/null || { echo "the demo run ended early:"; tail -n 20 "$log"; exit 1; }
        sleep 0.1
    done
    sleep 2  # the first round of segments and the page's first frames
    pid=""
    for p in /proc/[0-9]*; do
        { tr '\0' '\n' <"$p/cmdline" | grep -qF "AutoUpdate.bench.exe"; } 2>/dev/null || continue
        { tr '\0' '\n' <"$p/environ" | grep -qxF "WINEPREFIX=$AU_DEMO_WINEPREFIX"; } 2>/dev/null || continue
        pid="${p#/proc/}"
    done
    [ -n "$pid" ] || { echo "the installer's process was not found"; tail -n 20 "$log"; exit 1; }
    t0="$(date +%s.%N)" ui0="$(cpu_ticks "/proc/$pid/task/$pid/stat")"
    sleep "$first_round"
    t1="$(date +%s.%N)" ui1="$(cpu_ticks "/proc/$pid/task/$pid/stat")" all1="$(cpu_ticks "/proc/$pid/stat")"
    sleep "$seconds"
    t2="$(date +%s.%N)" ui2="$(cpu_ticks "/proc/$pid/task/$pid/stat")" all2="$(cpu_ticks "/proc/$pid/stat")"
    grep -q "FAILED" "$log" && { echo "the demo run failed:"; tail -n 20 "$log"; exit 1; }
    awk -v d="$dpi" -v u0="$ui0" -v u1="$ui1" -v u2="$ui2" -v a1="$all1" -v a2="$all2" \
        -v t0="$t0" -v t1="$t1" -v t2="$t2" -v k="$ticks" 'BEGIN {
            share = "%21.1f%%"
            printf "%-6s %-6.1f " share " " share " " share "\n", d, d / 96, 100 * (u1 - u0) / k / (t1 - t0),
                100 * (u2 - u1) / k / (t2 - t1), 100 * (a2 - a1) / k / (t2 - t1) }'
    kill "$demo" 2>/dev/null
    wait "$demo" 2>/dev/null || true
    demo=""
done
