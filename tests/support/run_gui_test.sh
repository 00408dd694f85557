#!/usr/bin/env bash
# Runs one Windows GUI test program under Wine on a private Xvfb display.
# The program gets a copy of the project's Wine prefix of its own (scripts/wine-copy-prefix.sh),
# whose wineserver is started with this display and stopped afterwards, so that no server
# started without a display is reused and programs on other displays run beside it.
set -u
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
. "$root/scripts/wine-env.sh"
bash "$root/scripts/wine-prefix.sh" >&2 || exit 1
prefix="$WINEPREFIX.copy-$$-gui"
bash "$root/scripts/wine-copy-prefix.sh" "$WINEPREFIX" "$prefix" || exit 1
export WINEPREFIX="$prefix"

work="$(mktemp -d)"
xvfb=""
cleanup() {
    wineserver -k >/dev/null 2>&1
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    rm -rf "$work" "$prefix"
}
trap cleanup EXIT

# -displayfd picks a free display number and reports it once the server is ready.
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

wineserver -k >/dev/null 2>&1
wineserver -p5
timeout 600 wine "$@"
