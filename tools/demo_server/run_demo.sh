#!/usr/bin/env bash
# One demo run against a win32 build of the demo profile:
#   run_demo.sh BUILD_DIR [--headless] [--interactive]
# Packs the configuration for the demo server, starts the server, trusts its throw-away CA in
# the demo's own Wine prefix and runs AutoUpdate.exe there: in a window on $DISPLAY, or on a
# private Xvfb with --headless or without a display. The script presses "立即安装" and
# "立刻开始" itself unless --interactive is given (then the person at the display does).
# Each page is saved as a screenshot. Everything started here is stopped at the end.
# Environment: AU_DEMO_OUT (screenshots and logs; default BUILD_DIR), AU_DEMO_WINEPREFIX
# (default ~/.cache/autoupdate/wineprefix-demo), AU_DEMO_RATE (bytes per second per package
# connection, default 98304; 0 for no limit), AU_DEMO_XID (tracking id put into the
# program's file name, default "demo"; empty for none).
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"

step() { printf '[demo] %s\n' "$*"; }
die() { printf '[demo] FAILED: %s\n' "$*" >&2; exit 1; }

[ $# -ge 1 ] || die "usage: run_demo.sh BUILD_DIR [--headless] [--interactive]"
build="$(cd "$1" 2>/dev/null && pwd)" || die "no build folder $1"
shift
headless=0 interactive=0
for arg in "$@"; do
    case "$arg" in
    --headless) headless=1 ;;
    --interactive) interactive=1 ;;
    *) die "unknown option $arg" ;;
    esac
done
[ -n "${DISPLAY:-}" ] || headless=1
[ "$headless" = 1 ] && interactive=0

exe="$build/AutoUpdate/pages/AutoUpdate.exe"
package="$build/tools/setup_standin/PELIODataRecovery_WinSetup_cn.exe"
cnfpack="$build/tools/cnfpack/cnfpack.exe"
trust="$build/tools/demo_server/trust_ca.exe"
keys="$build/keys"
[ -f "$exe" ] || die "AutoUpdate.exe is not built yet ($exe): the installer's window program does not exist in this build"
for f in "$package" "$cnfpack" "$trust" "$keys/unwrap_public.blob" "$keys/signer_private.blob"; do
    [ -f "$f" ] || die "missing $f (build the targets setup_standin cnfpack demo_trust_ca of the demo profile)"
done

# The demo only ever talks to this machine: every address of the build must be the loopback
# demo server, and its port is the one the server takes.
settings_h="$build/generated/au_settings.h"
bases="$(sed -n 's/.*_base = "\([^"]*\)".*/\1/p' "$settings_h" 2>/dev/null | sort -u)"
[ "$(printf '%s\n' "$bases" | wc -l)" = 1 ] && [[ "$bases" =~ ^https://127\.0\.0\.1:([0-9]+)$ ]] ||
    die "$build is not a demo build: its servers are $(echo $bases)"
port="${BASH_REMATCH[1]}"
base="https://127.0.0.1:$port"

out="${AU_DEMO_OUT:-$build}"
shots="$out/screenshots"
collected="$out/demo-collected.jsonl"
rate="${AU_DEMO_RATE:-98304}"
xid="${AU_DEMO_XID-demo}"
: "${AUTOUPDATE_CACHE:=$HOME/.cache/autoupdate}"
export AUTOUPDATE_WINEPREFIX="${AU_DEMO_WINEPREFIX:-$AUTOUPDATE_CACHE/wineprefix-demo}"
mkdir -p "$shots"
rm -f "$shots"/*.png "$collected"

work="$(mktemp -d "${TMPDIR:-/tmp}/au-demo.XXXXXX")"
xvfb="" server="" program="" trusted=""
cleanup() {
    set +e
    if [ -n "$trusted" ]; then
        wine "$trust" remove "$(winpath "$trusted")" >/dev/null 2>&1
    fi
    [ -n "$server" ] && exec 8>&-   # closing the control connection stops the server
    wineserver -k >/dev/null 2>&1   # only the demo prefix's
    for pid in $server $program; do
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill "$pid" 2>/dev/null
    done
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

winpath() { printf 'Z:%s' "${1//\//\\}"; }
# until SECONDS WHAT COMMAND...: polls every 0.2 s; a box of the installer on screen is a
# failure of the demo, shown in a screenshot.
until_true() {
    local limit=$(($1 * 5)) what="$2"
    shift 2
    for _ in $(seq "$limit"); do
        "$@" && return 0
        if [ -n "$(window Savrana\ Install)" ]; then
            shoot box "$(window Savrana\ Install)"
            die "the installer shows a message box while waiting for: $what (screenshot in $shots)"
        fi
        sleep 0.2
    done
    die "timed out waiting for: $what"
}
window() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1; }
has_main() { [ -n "$(window Savrana)" ]; }
no_main() { [ -z "$(window Savrana)" ]; }
shots_taken=0
shoot() {  # NAME [WINDOW]
    local id="${2:-$(window Savrana)}" file
    shots_taken=$((shots_taken + 1))
    file="$shots/$(printf '%02d' "$shots_taken")-$1.png"
    import -window "${id:-root}" "$file" 2>/dev/null && step "screenshot $file"
}
# at X Y: "#RRGGBB" at a point of the main window (design units; the demo runs at 96 DPI).
main_origin() { xdotool getwindowgeometry --shell "$(window Savrana)" | awk -F= '/^X=/{x=$2} /^Y=/{y=$2} END{print x, y}'; }
colour_at() {
    local x y
    read -r x y < <(main_origin)
    import -window root -crop "1x1+$((x + $1))+$((y + $2))" -depth 8 txt:- 2>/dev/null | awk 'NR==2 {print $3}' | cut -c1-7
}
# Waits that follow a press allow a person ten minutes.
user_wait=60
[ "$interactive" = 1 ] && user_wait=600
press() {  # X Y WHAT
    if [ "$interactive" = 1 ]; then
        step "now press $3 in the window (keep the default folder)"
        return
    fi
    local x y
    read -r x y < <(main_origin)
    xdotool mousemove "$((x + $1))" "$((y + $2))" click 1
    step "pressed $3"
}
logged() { grep -q "\"kind\": \"$1\"" "$collected" 2>/dev/null; }

# --- the prefix, the display --------------------------------------------------------------
step "Wine prefix $AUTOUPDATE_WINEPREFIX"
bash "$root/scripts/wine-prefix.sh" || die "the demo's Wine prefix could not be made"
. "$root/scripts/wine-env.sh"
wineserver -k >/dev/null 2>&1
install_dir="$WINEPREFIX/drive_c/Program Files (x86)/Savrana"
# Every run starts as a first installation on a new machine.
rm -rf "$install_dir" "$WINEPREFIX/drive_c/ProgramData/PelioBR"
if [ "$headless" = 1 ]; then
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    xvfb=$!
    for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
    [ -s "$work/display" ] || die "Xvfb did not start"
    DISPLAY=":$(head -n1 "$work/display")"
    export DISPLAY
    step "headless: Xvfb on display $DISPLAY"
else
    step "window on display $DISPLAY"
fi
wineserver -p10
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1

# --- the configuration -----------------------------------------------------------------------
md5="$(md5sum "$package" | cut -c1-32)"
size="$(stat -c %s "$package")"
cat >"$work/config.ini" <<EOF
[config]
url1=$base/dl/1/PELIODataRecovery_WinSetup_cn.exe
url2=$base/dl/2/PELIODataRecovery_WinSetup_cn.exe
md5=$md5
ver=2.1.0
EOF
wine "$cnfpack" pack --unwrap-key "$(winpath "$keys/unwrap_public.blob")" \
    --signer-key "$(winpath "$keys/signer_private.blob")" \
    "$(winpath "$work/config.ini")" "$(winpath "$work/config.cnf")" >"$work/pack.log" 2>&1 ||
    die "packing the configuration failed: $(cat "$work/pack.log")"
step "configuration packed with the build's test-only keys: url1/url2 on $base, md5 $md5 ($size bytes), ver 2.1.0"

# --- the server ------------------------------------------------------------------------------
if (exec 7<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    die "port $port is taken (is another demo running?)"
fi
python3 "$here/demo_server.py" --dir "$work/server" --port "$port" --config "$work/config.cnf" \
    --package "$package" --rate "$rate" --log "$collected" --lifetime 900 --connect-timeout 30 \
    >"$out/demo-server.log" 2>&1 &
server=$!
for _ in $(seq 150); do [ -s "$work/server/ready" ] && break; sleep 0.1; done
ready="$(cat "$work/server/ready" 2>/dev/null)"
if [ -z "$ready" ] || grep -q '^error=' <<<"$ready"; then
    server=""
    die "the demo server did not start: $(cat "$out/demo-server.log")"
fi
exec 8<>"/dev/tcp/127.0.0.1/$(sed -n 's/^control=//p' <<<"$ready")"
cp "$(sed -n 's/^ca_der=//p' <<<"$ready")" "$work/demo-ca.der"
step "demo server on $base (package limited to $rate bytes/s per connection; log $collected)"
wine "$trust" add "$(winpath "$work/demo-ca.der")" || die "the demo CA could not be trusted in the prefix"
trusted="$work/demo-ca.der"
step "demo CA trusted in the prefix's ROOT stores (removed again at the end)"

# --- the installer ---------------------------------------------------------------------------
name="AutoUpdate.exe"
[ -n "$xid" ] && name="AutoUpdate.$xid.exe"
mkdir -p "$work/app"
cp "$exe" "$work/app/$name"
(cd "$work/app" && exec wine "$name") >"$out/demo-program.log" 2>&1 &
program=$!
step "started $name (tracking id \"$xid\")"
until_true 60 "the installer's window" has_main
sleep 1
shoot home
press 400 324 "立即安装"

until_true "$user_wait" "the configuration fetch" logged config
step "configuration fetched from $base/sv/ol/etc/PVOL_DRWinSetup.cnf"
temp="$install_dir/PELIODataRecovery_WinSetup_cn.exe.temp"
downloading() { test -e "$temp" || logged package; }
until_true 60 "the package download" downloading
step "downloading $size bytes from url1 with 4 connections"
# A segment counts once it is complete: the page shows megabytes after the first round of four.
ranges_done() { [ "$(grep -c '"kind": "package", "method": "GET"' "$collected")" -ge "$1" ]; }
until_true 120 "the first segments of the package" ranges_done 4
sleep 0.5
shoot downloading
installing() { compgen -G "$install_dir/*/InstallProgress.log" >/dev/null || test -e "$install_dir/InstallProgress.log"; }
until_true 300 "the setup package to start" installing
requests="$(grep -c '"kind": "package"' "$collected")"
step "package downloaded ($requests requests) and its MD5 verified; the setup runs silently"
sleep 3.5
shoot installing
step "the setup reports $(compgen -G "$install_dir/*/InstallProgress.log" | head -n1 | xargs -r -d '\n' cat | tr -d '\r') %"
finished() { [ ! -e "$install_dir/SV_CN_install.cnf" ] && [ "$(colour_at 400 380)" = "#1F55C2" ]; }
until_true 120 "the finished page" finished
sleep 0.5
shoot finished
step "finished page: Savrana已安装完成"
press 400 380 "立刻开始"
until_true "$user_wait" "the installer's window to close" no_main
started() { compgen -G "$install_dir/*/SV-started.log" >/dev/null || test -e "$install_dir/SV-started.log"; }
until_true 30 "SV.exe to start" started
sv_log="$(compgen -G "$install_dir/*/SV-started.log" || echo "$install_dir/SV-started.log")"
step "SV.exe started in $(dirname "$sv_log"): $(tr -d '\r' <"$sv_log" | head -n1)"
# The usage report is sent while the program ends.
for _ in $(seq 300); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
kill -0 "$program" 2>/dev/null && die "the installer did not end after closing its window"
left="$(cd "$install_dir" && ls -A PELIODataRecovery_WinSetup_cn.exe* SV_CN_install.cnf */InstallProgress.log 2>/dev/null)"
[ -z "$left" ] && step "the package, its side files and the configuration are gone" ||
    step "left in the folder: $left"
step "the demo server collected:"
python3 "$here/demo_server.py" summary "$collected"
step "done; screenshots in $shots"
