#!/usr/bin/env bash
# Runs one Windows GUI test program under Wine on a private Xvfb display.
# The program gets a copy of the project's Wine prefix of its own (scripts/wine-copy-prefix.sh),
# whose wineserver is started with this display and stopped afterwards, so that no server
# started without a display is reused and programs on other displays run beside it.
set -u
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
. "$root/scripts/wine-env.sh"
. "$root/scripts/display.sh"
bash "$root/scripts/wine-prefix.sh" >&2 || exit 1
prefix="$WINEPREFIX.copy-$$-gui"
bash "$root/scripts/wine-copy-prefix.sh" "$WINEPREFIX" "$prefix" || exit 1
export WINEPREFIX="$prefix"

work="$(mktemp -d)"
xvfb=""
cleanup() {
    wineserver -k >/dev/null 2>&1
    stop_xvfb
    rm -rf "$work" "$prefix"
}
trap cleanup EXIT

start_xvfb "$work" 1600x1200 || exit 1

wineserver -k >/dev/null 2>&1
wineserver -p5
timeout 600 wine "$@"
