#!/usr/bin/env bash
# What the engine's retries do to a failing server: one download_file call with the installer's
# settings against the fault server, fault by fault (bench_failing_server, natively and under
# Wine when the win32 build is there), and the fleet model of an outage (fleet_model, driving
# the engine's own retry policy). Builds nothing: expects build/native (or AU_NATIVE_BUILD)
# and, for the figures under Wine, build/win32 (or AU_WIN32_BUILD).
#   bench/fleet/run.sh [clients] [outage_s]       (fleet model; defaults 1000000 and 180)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
native="${AU_NATIVE_BUILD:-$root/build/native}/bench/fleet"
win32="${AU_WIN32_BUILD:-$root/build/win32}/bench/fleet"
[ -x "$native/bench_failing_server" ] || { echo "missing $native/bench_failing_server (cmake --build --preset native)"; exit 1; }
work="$(mktemp -d /tmp/au-bench-fleet.XXXXXX)"
trap 'rm -rf "$work"' EXIT
echo "== one call (4 threads, 3000 ms budget) against a failing server, natively"
(cd "$work" && "$native/bench_failing_server" "$root/tests/servers" | grep -v '^Request Error')
if [ -x "$win32/bench_failing_server.exe" ]; then
    echo "== the same, the Windows program under Wine"
    (cd "$work" && bash "$root/scripts/wine-run.sh" "$win32/bench_failing_server.exe" "$root/tests/servers" 2>/dev/null |
        grep -v '^Request Error')
else
    echo "== (no win32 build: the figures under Wine are skipped)"
fi
echo "== fleet model"
"$native/fleet_model" "${1:-1000000}" "${2:-180}"
