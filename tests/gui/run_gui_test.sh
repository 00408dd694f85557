#!/usr/bin/env bash
# Runs one Windows GUI test program under Wine on a private Xvfb display.
# The program gets a Wine prefix of its own (the project prefix's name with "-gui"), whose
# wineserver is started with this display and stopped afterwards, so that no server started
# without a display is reused. Programs sharing that prefix take turns through a lock.
set -u
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
: "${AUTOUPDATE_CACHE:=$HOME/.cache/autoupdate}"
: "${AUTOUPDATE_WINEPREFIX:=$AUTOUPDATE_CACHE/wineprefix}"
export AUTOUPDATE_WINEPREFIX="${AUTOUPDATE_WINEPREFIX%-gui}-gui"
. "$root/scripts/wine-env.sh"
bash "$root/scripts/wine-prefix.sh" >&2 || exit 1

exec 9>"$WINEPREFIX.lock"
flock -w 900 9 || { echo "gui prefix busy" >&2; exit 1; }

work="$(mktemp -d)"
xvfb=""
cleanup() {
    wineserver -k >/dev/null 2>&1
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    rm -rf "$work"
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
