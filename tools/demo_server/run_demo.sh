#!/usr/bin/env bash
# One demo run against a win32 build of the demo profile:
#   run_demo.sh BUILD_DIR [--headless] [--interactive] [--fault KIND] [--bench]
# Packs the configuration for the demo server, starts the server, trusts its throw-away CA in
# the demo's own Wine prefix and runs AutoUpdate.exe there: in a window on $DISPLAY, or on a
# private Xvfb with --headless or without a display. The script presses "立即安装" and
# "立刻开始" itself unless --interactive is given (then the person at the display does).
# Each page is saved as a screenshot. Everything started here is stopped at the end.
# Environment: AU_DEMO_OUT (screenshots and logs; default BUILD_DIR), AU_DEMO_WINEPREFIX
# (default $AUTOUPDATE_WINEPREFIX-demo, ~/.cache/autoupdate/wineprefix-demo without it), AU_DEMO_PROXY (host:port: the prefix's
# Internet settings name this proxy for the run, as Windows stores them), AU_DEMO_RATE (bytes per second per package
# connection, default 98304; 0 for no limit), AU_DEMO_XID (tracking id put into the
# program's file name, default "demo"; empty for none), AU_DEMO_PACKAGE_SIZE (bytes: the
# setup stand-in is served padded to this size; default its own size), AU_DEMO_STALL (bytes:
# each package answer stops sending after this many and holds its connection; default never),
# AU_STANDIN_STEP_MS (the setup stand-in's pause between progress steps; default its own),
# AU_DEMO_SETUP_CA (a DER certificate put into the prefix's ROOT stores for the run, beside the
# server's: the CA of a signed setup stand-in, for a build whose setup signer is pinned),
# AU_DEMO_DPI (the display's DPI for the run, e.g. 144 for scale 1.5; default the prefix's).
# --fault KIND runs one failure of the installation instead of the plain run (always clicked
# by the script, so never --interactive):
#   running-product  an "SV.exe" runs when "立即安装" is pressed: the running-product box comes,
#                    "重试" is pressed once that SV.exe has ended, and the installation goes on
#   wrong-md5        the configuration names a wrong digest: the package is downloaded again
#                    and again until the server-failure box comes; the run ends there
#   server-down      no server when "立即安装" is pressed: the server-failure box comes, the
#                    server starts, "重试" is pressed and the installation goes on
#   untrusted-server the server's certificate comes from a CA the machine does not trust (as
#                    an attacker's server on the path would be): the server-failure box comes,
#                    nothing is fetched; the run ends there
#   server-away      the server goes away for 5 s once it has sent 1 MiB of the package
#                    (AU_DEMO_OUTAGE_MS to change that) and comes back: the installation
#                    goes on without a box
#   manual-before    no server: the server-failure box comes and "手动下载" is pressed; the
#                    installer ends and the addresses the shell was asked to open are in
#                    OUT/demo-opened.txt
#   manual-after     url1 and url2 of the configuration answer 404: after the failed attempts
#                    the server-failure box comes and "手动下载" is pressed (OUT/demo-opened.txt
#                    as above)
#   exit-download    the window is closed during the download and the exit is confirmed; the
#                    time of the confirmation is in OUT/demo-closed-at
#   exit-stall       the same while every package connection has stopped sending (after
#                    AU_DEMO_STALL bytes; 65536 unless set)
#   exit-product-box as running-product, but the box is closed by its close button: the user
#                    gives up, the installer ends
#   exit-installing  the window is closed while the setup runs: the box that says there is no
#                    exit now comes, is answered, and the installation goes on to its end
#   disk-full        the chosen folder is on a small drive of its own (a 320 MiB tmpfs mapped
#                    as a drive letter of the prefix; needs root): its name is pasted into the
#                    folder field, and another process fills the drive during the download: the
#                    folder box comes (its text in OUT/demo-box-text.txt), the filler's file is
#                    removed, "重试" is pressed and the installation goes on to its end; what
#                    the drive holds at the end is copied to OUT/volume, and the folder's
#                    Windows name is in OUT/demo-chosen-folder
#   readonly-volume  the chosen folder is a read-only volume (tmpfs, needs root): the folder box
#                    comes at the home page (its text in OUT/demo-box-text.txt); the run ends there
#   immutable-folder the chosen folder is an immutable folder (chattr +i, needs root): as above
#   readonly-start   the installer is started from a read-only folder (a DVD, a read-only
#                    share: tmpfs, needs root); the installation runs as the plain run does
# The four faults of this machine's own folders end with exit code 77 when nothing can be mounted.
# Their volumes are mounted in a mount namespace of the run's own: they go with the run's last
# process, also when the run is killed.
#   old-version      a replayed configuration of an older package (ver=0.9.0, below the build's
#                    lowest version): refused as if unsigned, no package is asked for, the
#                    server-failure box comes after the failed attempts; the run ends there
#   old-serial       the same for a configuration whose serial (1) is below the machine's mark
#                    (2, put into the prefix's HKLM before the run)
#   expired          the same for a configuration whose expires= lies in the past
# The plain run's configuration carries every signed key (md5, sha256 and size of the served
# package, serial 2, an expiry 30 days ahead); wrong-md5 names only the wrong md5.
# --bench takes no screenshots between "立即安装" and the finished page and prints the time
# between the two, the installer's peak memory, and the time curl alone takes to fetch the
# package from the same server (the figures of bench/install/run.sh).
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
. "$root/scripts/display.sh"

step() { printf '[demo] %s\n' "$*"; }
die() { printf '[demo] FAILED: %s\n' "$*" >&2; exit 1; }

usage="run_demo.sh BUILD_DIR [--headless] [--interactive] [--fault running-product|wrong-md5|server-down|untrusted-server|server-away|manual-before|manual-after|exit-download|exit-stall|exit-installing|exit-product-box|disk-full|readonly-volume|immutable-folder|readonly-start|old-version|old-serial|expired] [--bench]"
[ $# -ge 1 ] || die "usage: $usage"
args=("$@")
build="$(cd "$1" 2>/dev/null && pwd)" || die "no build folder $1"
shift
headless=0 interactive=0 fault="" bench=0
while [ $# -gt 0 ]; do
    case "$1" in
    --headless) headless=1 ;;
    --interactive) interactive=1 ;;
    --bench) bench=1 ;;
    --fault)
        fault="${2:-}"
        shift
        case "$fault" in
        running-product | wrong-md5 | server-down | untrusted-server | server-away | manual-before | manual-after | exit-download | exit-stall | exit-installing | exit-product-box) ;;
        disk-full | readonly-volume | immutable-folder | readonly-start) ;;
        old-version | old-serial | expired) ;;
        *) die "unknown fault \"$fault\" (usage: $usage)" ;;
        esac
        ;;
    *) die "unknown option $1 (usage: $usage)" ;;
    esac
    shift
done
[ -n "${DISPLAY:-}" ] || headless=1
[ "$headless" = 1 ] && interactive=0
[ -n "$fault" ] && interactive=0
# The faults of this machine's own folders run in a mount namespace of their own (the script
# again, under unshare): what they mount is seen by this run alone and is gone once its last
# process has ended, whatever ended the run.
case "$fault" in
disk-full | readonly-volume | immutable-folder | readonly-start)
    if [ -z "${AU_DEMO_OWN_MOUNTS:-}" ]; then
        unshare --mount --propagation private true 2>/dev/null || {
            step "no mount namespace can be made here (needs root): $fault skipped"
            exit 77
        }
        AU_DEMO_OWN_MOUNTS=1 exec unshare --mount --propagation private bash "$0" "${args[@]}"
    fi
    ;;
esac
# A stall needs a point to stall at: the mode brings its own unless one is given.
[ "$fault" = exit-stall ] && export AU_DEMO_STALL="${AU_DEMO_STALL:-65536}"

exe="$build/AutoUpdate/app/AutoUpdate.exe"
package="$build/tools/setup_standin/PELIODataRecovery_WinSetup_cn.exe"
cnfpack="$build/tools/cnfpack/cnfpack.exe"
trust="$build/tools/demo_server/trust_ca.exe"
product="$build/tools/product_standin/SV.exe"
keys="$build/keys"
[ -f "$exe" ] || die "AutoUpdate.exe is not built yet ($exe): build the demo profile's AutoUpdate target"
for f in "$package" "$cnfpack" "$trust" "$product" "$keys/unwrap_public.blob" "$keys/signer_private.blob"; do
    [ -f "$f" ] || die "missing $f (build the targets setup_standin product_standin cnfpack demo_trust_ca of the demo profile)"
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
# The demo's prefix follows the checkout's own (AUTOUPDATE_WINEPREFIX), so that one checkout's
# demo never stops another's: its end runs wineserver -k for this prefix.
export AUTOUPDATE_WINEPREFIX="${AU_DEMO_WINEPREFIX:-${AUTOUPDATE_WINEPREFIX:-$AUTOUPDATE_CACHE/wineprefix}-demo}"
mkdir -p "$shots"
rm -f "$shots"/*.png "$collected" "$out/demo-chosen-folder" "$out/demo-retry-at"
rm -rf "$out/volume"

work="$(mktemp -d "${TMPDIR:-/tmp}/au-demo.XXXXXX")"
xvfb="" server="" program="" trusted="" running="" handlers="" proxied="" dpi_set="" volumes="" immutable=""
mapped="" chosen_win=""
inet='HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings'
cleanup() {
    set +e
    [ -n "$dpi_set" ] && wine reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1
    if [ -n "$proxied" ]; then
        wine reg add "$inet" /v ProxyEnable /t REG_DWORD /d 0 /f >/dev/null 2>&1
        wine reg delete "$inet" /v ProxyServer /f >/dev/null 2>&1
        wine reg delete "$inet\Connections" /v DefaultConnectionSettings /f >/dev/null 2>&1
    fi
    if [ -n "$handlers" ]; then
        for proto in $handlers; do
            wine reg delete "HKLM\\Software\\Classes\\$proto\\shell\\open\\command" /f >/dev/null 2>&1
            [ -s "$work/$proto-open.reg" ] && wine reg import "$(winpath "$work/$proto-open.reg")" >/dev/null 2>&1
        done
    fi
    [ -n "$trusted" ] && untrust "$trusted"
    [ -n "${AU_DEMO_SETUP_CA:-}" ] && untrust "$AU_DEMO_SETUP_CA"
    [ -n "$server" ] && exec 8>&-   # closing the control connection stops the server
    wineserver -k >/dev/null 2>&1   # only the demo prefix's
    for pid in $server $program $running; do
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill "$pid" 2>/dev/null
    done
    stop_xvfb
    [ -n "$immutable" ] && chattr -i "$immutable" 2>/dev/null
    # The drive letter goes; what the drive holds (but the filler) is kept in OUT/volume for the
    # checks after the run.
    if [ -n "$mapped" ]; then
        rm -f "$mapped"
        rm -f "$work/volume/filler.bin"
        rm -rf "$out/volume"
        mkdir -p "$out/volume" && cp -a "$work/volume/." "$out/volume/" 2>/dev/null
    fi
    # A volume of a fault goes; what the run left on it is copied back onto the plain folder,
    # so that it can be checked after the run.
    for v in $volumes; do
        v="${v//|/ }"
        mkdir -p "$work/kept" && cp -a "$v/." "$work/kept/" 2>/dev/null
        umount -l "$v" 2>/dev/null
        cp -a "$work/kept/." "$v/" 2>/dev/null
        rm -rf "$work/kept"
    done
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
        if [ "$boxes_expected" = 0 ] && [ -n "$(box)" ]; then
            shoot box "$(box)"
            die "the installer shows a message box while waiting for: $what (screenshot in $shots)"
        fi
        sleep 0.2
    done
    die "timed out waiting for: $what"
}
box() { window_id "Savrana Install"; }
has_box() { [ -n "$(box)" ]; }
no_box() { [ -z "$(box)" ]; }
boxes_expected=0
has_main() { has_window Savrana; }
no_main() { no_window Savrana; }
shots_taken=0
shoot() {  # NAME [WINDOW]
    local id="${2:-$(window_id Savrana)}" file
    shots_taken=$((shots_taken + 1))
    file="$shots/$(printf '%02d' "$shots_taken")-$1.png"
    import -window "${id:-root}" "$file" 2>/dev/null && step "screenshot $file"
}
# colour_at X Y: "#RRGGBB" at a point of the main window (design units; the demo runs at 96 DPI).
colour_at() { pixel Savrana "$1" "$2"; }
# Waits that follow a press allow a person ten minutes.
user_wait=60
[ "$interactive" = 1 ] && user_wait=600
press() {  # X Y WHAT (X and Y at 96 DPI: the window's layout scales with the display's DPI)
    if [ "$interactive" = 1 ]; then
        step "now press $3 in the window (keep the default folder)"
        return
    fi
    local dpi="${AU_DEMO_DPI:-96}"
    click_at Savrana "$(($1 * dpi / 96))" "$(($2 * dpi / 96))"
    step "pressed $3"
}
logged() { grep -q "\"kind\": \"$1\"" "$collected" 2>/dev/null; }
# press_box X Y WHAT: a button of the message box (its own design units).
press_box() {
    click_at "Savrana Install" "$1" "$2"
    step "pressed $3 in the box"
}
# The box's buttons: "重试" is the right-hand one of the running-product box, the left-hand one
# of the server-failure box (whose right-hand one is "手动下载").
box_right="416 163" box_left="302 163"
wait_box() {  # SECONDS WHAT SCREENSHOT
    boxes_expected=1
    until_true "$1" "$2" has_box
    sleep 0.5
    shoot "$3" "$(box)"
    step "$2 is on screen"
}
now() { date +%s.%N; }

# --- the prefix, the display --------------------------------------------------------------
step "Wine prefix $AUTOUPDATE_WINEPREFIX"
bash "$root/scripts/wine-prefix.sh" || die "the demo's Wine prefix could not be made"
. "$root/scripts/wine-env.sh"
wineserver -k >/dev/null 2>&1
# Each CA a run trusts is noted in the prefix until the run has removed it again: a run that was
# killed leaves its CA behind, and a CA of the same name but another key in the ROOT store makes
# WinINet (the analytics) refuse the next run's server (12045, invalid CA).
trust_notes="$WINEPREFIX/au-demo-trusted"
trust_for_the_run() {  # CA.der
    mkdir -p "$trust_notes" && cp "$1" "$trust_notes/$(sha256sum "$1" | cut -c1-16).der" &&
        wine "$trust" add "$(winpath "$1")"
}
untrust() {  # CA.der
    wine "$trust" remove "$(winpath "$1")" >/dev/null 2>&1 &&
        rm -f "$trust_notes/$(sha256sum "$1" | cut -c1-16).der"
}
for left in "$trust_notes"/*.der; do
    [ -e "$left" ] || continue
    untrust "$left" && step "removed the CA an earlier, interrupted run left trusted ($(basename "$left"))"
    # The prefix's desktop process was started with it, before the run's display exists.
    wineserver -k >/dev/null 2>&1
done
install_dir="$WINEPREFIX/drive_c/Program Files (x86)/Savrana"
# Every run starts as a first installation on a new machine.
rm -rf "$install_dir" "$WINEPREFIX/drive_c/ProgramData/PelioBR"
# mount_volume FOLDER SIZE [OPTIONS]: a tmpfs of its own at FOLDER, unmounted at the end;
# ends the run with 77 (skipped) where this machine does not allow it.
mount_volume() {
    mkdir -p "$1"
    mount -t tmpfs -o "size=$2${3:+,$3}" tmpfs "$1" 2>/dev/null || {
        step "no tmpfs can be mounted here (needs root): $fault skipped"
        exit 77
    }
    volumes="$volumes ${1// /|}"
}
# A drive letter an earlier run could not remove (it was killed) goes: it names a folder of
# that run's, whose volume went with it.
for link in "$WINEPREFIX"/dosdevices/?:; do
    [[ "$(readlink "$link" 2>/dev/null)" == */au-demo.*/volume ]] && rm -f "$link"
done
case "$fault" in
disk-full)
    # A drive of its own, as a USB disk or a second partition is: room for the home page's
    # 300 MiB and little more (another program takes the rest), mapped as the prefix's first
    # free drive letter. The user chooses a folder on it, as the browse button gives it.
    mount_volume "$work/volume" 320m
    for letter in d e f g h i j k l m n o p q r s t u v w x y; do
        [ -e "$WINEPREFIX/dosdevices/$letter:" ] || [ -L "$WINEPREFIX/dosdevices/$letter:" ] || break
    done
    mapped="$WINEPREFIX/dosdevices/$letter:"
    ln -s "$work/volume" "$mapped" || die "the drive $letter: could not be mapped"
    chosen_win="${letter^^}:\\Savrana"
    install_dir="$work/volume/Savrana"
    printf '%s\n' "$chosen_win" >"$out/demo-chosen-folder"
    step "the drive ${letter^^}: is a 320 MiB volume of its own; the chosen folder is $chosen_win"
    ;;
readonly-volume)
    mount_volume "$install_dir" 400m ro
    step "the chosen folder is a read-only volume"
    ;;
immutable-folder)
    mount_volume "$install_dir" 400m
    chattr +i "$install_dir" 2>/dev/null || { step "chattr +i refused: $fault skipped"; exit 77; }
    immutable="$install_dir"
    step "the chosen folder is immutable (chattr +i)"
    ;;
esac
serial_mark_key='HKLM\SOFTWARE\Pelio\Savrana\AutoUpdate'
if [ "$headless" = 1 ]; then
    start_xvfb "$work" 1280x800 || die "Xvfb did not start"
    step "headless: Xvfb on display $DISPLAY"
else
    step "window on display $DISPLAY"
fi
wineserver -p10
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
# The configuration serial's mark of an earlier run goes (the 32-bit program's view).
wine reg delete "$serial_mark_key" /f /reg:32 >/dev/null 2>&1
if [ "$fault" = old-serial ]; then
    wine reg add "$serial_mark_key" /v ConfigSerial /t REG_QWORD /d 2 /f /reg:32 >/dev/null 2>&1 ||
        die "the serial mark could not be put into the prefix"
    step "the machine's configuration serial mark is 2 ($serial_mark_key, 32-bit view)"
fi
if [ -n "${AU_DEMO_DPI:-}" ]; then
    dpi_set=1
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$AU_DEMO_DPI" /f >/dev/null 2>&1 ||
        die "the display's DPI could not be set in the prefix"
    step "the prefix's display has $AU_DEMO_DPI DPI (removed at the end)"
fi
if [ -n "${AU_DEMO_PROXY:-}" ]; then
    # Where Windows keeps them: the values WinInet reads and the current connection's record
    # (version, counter, flags 3 = direct or proxy, then length-prefixed proxy, bypass and
    # script address) that WinHTTP reads.
    proxied=1
    record="$(python3 -c 'import struct,sys; p=sys.argv[1].encode()
print((struct.pack("<IIII",0x46,1,3,len(p))+p+bytes(40)).hex())' "$AU_DEMO_PROXY")"
    wine reg add "$inet" /v ProxyEnable /t REG_DWORD /d 1 /f >/dev/null 2>&1 &&
        wine reg add "$inet" /v ProxyServer /t REG_SZ /d "$AU_DEMO_PROXY" /f >/dev/null 2>&1 &&
        wine reg add "$inet\Connections" /v DefaultConnectionSettings /t REG_BINARY /d "$record" /f >/dev/null 2>&1 ||
        die "the proxy could not be set in the prefix"
    step "the prefix's Internet settings name the proxy $AU_DEMO_PROXY (removed at the end)"
fi
opened="$out/demo-opened.txt"
rm -f "$opened" "$out/demo-closed-at"
if [[ "$fault" == manual-* ]]; then
    # What the shell is asked to open goes, instead of to a browser, into a file: the prefix's
    # open command of the URL protocols (HKCR is HKLM's classes under Wine; HKCU's are not
    # consulted) becomes an echo, and the saved command comes back at the end.
    for proto in https http; do
        key="HKLM\\Software\\Classes\\$proto\\shell\\open\\command"
        wine reg export "$key" "$(winpath "$work/$proto-open.reg")" /y >/dev/null 2>&1
        handlers="$handlers $proto"
        wine reg add "$key" /ve /d "cmd.exe /c echo %1>>\"$(winpath "$opened")\"" /f >/dev/null 2>&1 ||
            die "the $proto open command could not be set in the prefix"
    done
    step "the prefix's http/https open command records into $opened (restored at the end)"
fi

# --- the configuration -----------------------------------------------------------------------
if [ -n "${AU_DEMO_PACKAGE_SIZE:-}" ] && [ "$AU_DEMO_PACKAGE_SIZE" -gt "$(stat -c %s "$package")" ]; then
    # Bytes after the end of a program's image are no part of what it runs: the stand-in still
    # installs, only its download is as large as a real package.
    mkdir -p "$work/package"
    cp "$package" "$work/package/"
    package="$work/package/$(basename "$package")"
    head -c "$((AU_DEMO_PACKAGE_SIZE - $(stat -c %s "$package")))" /dev/urandom >>"$package"
fi
md5="$(md5sum "$package" | cut -c1-32)"
served_md5="$md5"
[ "$fault" = wrong-md5 ] && served_md5="0123456789abcdef0123456789abcdef"
size="$(stat -c %s "$package")"
dl1="$base/dl/1" dl2="$base/dl/2"
# Paths the server does not serve: every download attempt ends in a 404.
[ "$fault" = manual-after ] && dl1="$base/dl/gone/1" dl2="$base/dl/gone/2"
ver=2.1.0
serial=2
expires="$(date -u -d '+30 days' +%Y-%m-%dT%H:%M:%SZ)"
case "$fault" in
old-version) ver=0.9.0 ;;
old-serial) serial=1 ;;
expired) expires="$(date -u -d '-1 day' +%Y-%m-%dT%H:%M:%SZ)" ;;
esac
cat >"$work/config.ini" <<EOF
[config]
url1=$dl1/PELIODataRecovery_WinSetup_cn.exe
url2=$dl2/PELIODataRecovery_WinSetup_cn.exe
md5=$served_md5
ver=$ver
EOF
# The signed keys of the package (md5, sha256, size), the serial and the expiry.
signed_keys=(--package "$(winpath "$package")" --serial "$serial" --expires "$expires")
[ "$fault" = wrong-md5 ] && signed_keys=()
wine "$cnfpack" pack --unwrap-key "$(winpath "$keys/unwrap_public.blob")" \
    --signer-key "$(winpath "$keys/signer_private.blob")" "${signed_keys[@]}" \
    "$(winpath "$work/config.ini")" "$(winpath "$work/config.cnf")" >"$work/pack.log" 2>&1 ||
    die "packing the configuration failed: $(cat "$work/pack.log")"
if [ "${#signed_keys[@]}" -gt 0 ]; then
    step "configuration packed with the build's test-only keys: url1/url2 on $base, md5 $served_md5, sha256 and size of the package ($size bytes), ver $ver, serial $serial, expires $expires"
else
    step "configuration packed with the build's test-only keys: url1/url2 on $base, md5 $served_md5 ($size bytes), ver $ver"
fi

# --- the server ------------------------------------------------------------------------------
if (exec 7<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    die "port $port is taken (is another demo running?)"
fi
outage=()
[ "$fault" = server-away ] && outage=(--outage-after 1048576 --outage-ms "${AU_DEMO_OUTAGE_MS:-5000}")
start_server() {
python3 "$here/demo_server.py" --dir "$work/server" --port "$port" --config "$work/config.cnf" \
    --package "$package" --rate "$rate" --stall-after "${AU_DEMO_STALL:-0}" --log "$collected" --lifetime 900 --connect-timeout 30 \
    "${outage[@]}" >"$out/demo-server.log" 2>&1 &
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
if [ "$fault" = untrusted-server ]; then
    step "the demo CA is not trusted in the prefix: the server stands for one the installer must refuse"
else
    trust_for_the_run "$work/demo-ca.der" || die "the demo CA could not be trusted in the prefix"
    trusted="$work/demo-ca.der"
    step "demo CA trusted in the prefix's ROOT stores (removed again at the end)"
fi
if [ -n "${AU_DEMO_SETUP_CA:-}" ]; then
    trust_for_the_run "$AU_DEMO_SETUP_CA" || die "the setup's CA could not be trusted in the prefix"
    step "the setup signer's CA trusted in the prefix's ROOT stores (removed again at the end)"
fi
}
if [ "$fault" = server-down ] || [ "$fault" = manual-before ]; then
    step "no server on $base yet"
    : >"$collected"
else
    start_server
fi

# --- the installer ---------------------------------------------------------------------------
name="AutoUpdate.exe"
[ -n "$xid" ] && name="AutoUpdate.$xid.exe"
mkdir -p "$work/app"
if [ "$fault" = readonly-start ]; then
    mount_volume "$work/app" 256m
    cp "$exe" "$work/app/$name"
    mount -o remount,ro "$work/app" || die "the program's folder could not be made read-only"
    step "the program's folder is read-only"
elif [ "$bench" = 1 ]; then
    # Measured as it ships: without its symbols (scripts/release.sh strips them), which Wine
    # would otherwise read into the process with the rest of the image.
    i686-w64-mingw32-objcopy --strip-all "$exe" "$work/app/$name"
else
    cp "$exe" "$work/app/$name"
fi
(cd "$work/app" && exec wine "$name") >"$out/demo-program.log" 2>&1 &
program=$!
step "started $name (tracking id \"$xid\")"
until_true 60 "the installer's window" has_main
sleep 1
shoot home
if [ "$fault" = running-product ] || [ "$fault" = exit-product-box ]; then
    mkdir -p "$work/running"
    cp "$product" "$work/running/SV.exe"
    # Bounded, so that it goes away by itself should this script be killed.
    (cd "$work/running" && exec wine SV.exe --stay 600000) >"$out/demo-running-product.log" 2>&1 &
    running=$!
    sv_running() { test -s "$work/running/SV-started.log"; }
    until_true 60 "the running SV.exe" sv_running
    step "SV.exe runs from $work/running"
fi
# The texts of the windows on screen, read by the window tests' probe program.
probe_exe="$build/tests/gui/window_control_probe.exe"
box_text() { wine "$probe_exe" "Savrana Install" 1032 2>/dev/null | tr -d '\r' | cut -d' ' -f5-; }
if [ -n "$chosen_win" ]; then
    # The folder is another drive's: the field's key filter swallows ":" and "\", so the user
    # copies the folder's name elsewhere (here a small program puts it on the clipboard) and
    # pastes it over the field's text with Ctrl+V, after rubbing the text out with Backspace.
    folder_id="$(awk '$1 == "#define" && $2 == "IDC_HOME_FOLDER" { print $3 }' "$root/AutoUpdate/pages/resource.h")"
    field() { wine "$probe_exe" Savrana "$folder_id" 2>/dev/null | tr -d '\r'; }
    wine "$build/tests/gui/window_clipboard.exe" "$chosen_win" || die "the folder's name could not be put on the clipboard"
    read -r fx fy fw fh ftext < <(field)
    [ -n "${fh:-}" ] || die "the folder field is not on screen"
    click_at Savrana "$((fx + fw - 8))" "$((fy + fh / 2))"
    xdotool key --clearmodifiers --repeat "$((${#ftext} + 4))" --delay 5 BackSpace
    xdotool key --clearmodifiers ctrl+v
    field_holds() { [ "$(field | cut -d' ' -f5-)" = "$chosen_win" ]; }
    until_true 30 "the pasted folder in the field" field_holds
    step "pasted $chosen_win into the folder field"
    shoot home-folder-pasted
fi
press 400 324 "立即安装"
pressed_at="$(now)"
if [ "$fault" = readonly-volume ] || [ "$fault" = immutable-folder ]; then
    wait_box 60 "the folder box at the home page" folder-refused
    box_text >"$out/demo-box-text.txt"
    step "the box says: $(cat "$out/demo-box-text.txt")"
    press_box $box_right "确定"
    until_true 10 "the box to close" no_box
    boxes_expected=0
    sleep 1
    shoot home-after-folder-box
    has_main || die "the window closed after the folder box"
    step "the home page stays; requests logged: $(grep -c . "$collected")"
    exit 0
fi

if [ "$fault" = untrusted-server ]; then
    wait_box 60 "the server-failure box" server-failure
    step "requests the server read: $(cat "$collected" 2>/dev/null | grep -c .)"
    exit 0
fi
if [ "$fault" = server-down ]; then
    wait_box 60 "the server-failure box" server-failure
    start_server
    press_box $box_left "重试"
    until_true 10 "the box to close" no_box
    boxes_expected=0
fi
# manual_download SECONDS WHAT: the server-failure box, "手动下载", the installer ends and
# the shell has been asked to open something; the run ends there.
manual_download() {
    wait_box "$1" "$2" server-failure
    press_box $box_right "手动下载"
    until_true 30 "the installer's window to close" no_main
    for _ in $(seq 300); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$program" 2>/dev/null && die "the installer did not end after \"手动下载\""
    step "the installer has ended"
    has_opened() { test -s "$opened"; }
    until_true 30 "the shell's open command" has_opened
    sleep 1
    step "the shell was asked to open: $(tr -d '\r' <"$opened" | paste -sd ' ')"
    exit 0
}
[ "$fault" = manual-before ] && manual_download 60 "the server-failure box"
until_true "$user_wait" "the configuration fetch" logged config
step "configuration fetched from $base/sv/ol/etc/PVOL_DRWinSetup.cnf"
if [ "$fault" = old-version ] || [ "$fault" = old-serial ] || [ "$fault" = expired ]; then
    # Refused as if unsigned: no address is known, the attempts fail at once, and the fifth
    # brings the server-failure box.
    wait_box 120 "the server-failure box after the refused configuration" refused-configuration
    step "package requests: $(grep -c '"kind": "package"' "$collected"); the installer's log says: $(grep -a 'Configuration Error' "$out/demo-program.log" | tr -d '\r' | head -n1)"
    exit 0
fi
temp="$install_dir/PELIODataRecovery_WinSetup_cn.exe.temp"
downloading() { test -e "$temp" || logged package; }
[ "$fault" = manual-after ] && manual_download 300 "the server-failure box after repeated failed downloads"
until_true 60 "the package download" downloading
step "downloading $size bytes from url1 with 4 connections"
# After an exit: the window goes, and the process soon after it (a generous bound, so that it
# holds under load); the run ends there.
ended_after_exit() {
    boxes_expected=1
    until_true 30 "the installer's window to close" no_main
    local gone_at
    gone_at="$(now)"
    for _ in $(seq 100); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$program" 2>/dev/null && die "the installer still runs 10 s after its window closed"
    awk -v a="$gone_at" -v b="$(now)" 'BEGIN { printf "[demo] the installer ended %.1f s after its window\n", b - a }'
    step "the installer has ended; package requests logged: $(grep -c '"kind": "package"' "$collected")"
    exit 0
}
# A segment counts once it is complete: the page shows megabytes after the first round of four.
ranges_done() { [ "$(grep -c '"kind": "package", "method": "GET"' "$collected")" -ge "$1" ]; }
if [ "$fault" = disk-full ]; then
    # A few segments in, another program takes every free byte of the volume.
    until_true 120 "the first segments of the package" ranges_done 8
    ranges_done_before=$(grep -c '"kind": "package", "method": "GET"' "$collected")
    dd if=/dev/zero of="$work/volume/filler.bin" bs=1M 2>/dev/null
    step "another program filled the drive ($(du -m "$work/volume/filler.bin" | cut -f1) MiB) after $ranges_done_before package requests"
    wait_box 60 "the folder box after the disk filled up" folder-disk-full
    box_text >"$out/demo-box-text.txt"
    step "the box says: $(cat "$out/demo-box-text.txt")"
    # Another box (the server-failure box's "重试" is on the left) ends the run here.
    [ "$(cat "$out/demo-box-text.txt")" = "安装路径异常或目标空间不足，请检查路径或更换路径。" ] ||
        die "the box after the disk filled up is not the folder box"
    rm -f "$work/volume/filler.bin"
    step "the filler's file removed: the drive has room again"
    now >"$out/demo-retry-at"
    press_box $box_right "重试"
    until_true 10 "the box to close" no_box
    boxes_expected=0
fi
if [ "$fault" = exit-download ] || [ "$fault" = exit-stall ]; then
    # With a stall, every connection has sent its part by now and waits.
    sleep 2
    shoot downloading
    press 776 25 "the close button"
    wait_box 10 "the exit confirmation box" exit-confirmation
    date +%s.%N >"$out/demo-closed-at"
    press_box $box_right "确定"
    ended_after_exit
fi
if [ "$fault" = wrong-md5 ]; then
    # Each mismatch removes the package; from the fourth on the server-failure box comes too.
    wait_box 300 "the server-failure box after repeated digest mismatches" digest-mismatch
    step "package requests so far: $(grep -c '"kind": "package"' "$collected"); the run ends here, the installer with it"
    exit 0
fi
if [ "$bench" = 0 ]; then
    until_true 120 "the first segments of the package" ranges_done 4
    sleep 0.5
    shoot downloading
fi
if [ "$fault" = exit-product-box ]; then
    wait_box 300 "the running-product box" running-product
    read -r box_width < <(xdotool getwindowgeometry --shell "$(box)" | sed -n 's/^WIDTH=//p')
    date +%s.%N >"$out/demo-closed-at"
    press_box "$((box_width - 16))" 16 "the close button"
    ended_after_exit
fi
if [ "$fault" = running-product ]; then
    wait_box 300 "the running-product box" running-product
    installing_early() { compgen -G "$install_dir/*/InstallProgress.log" >/dev/null; }
    installing_early && die "the setup started while SV.exe runs"
    kill "$running"
    for _ in $(seq 100); do kill -0 "$running" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$running" 2>/dev/null && die "the running SV.exe did not end"
    running=""
    step "the running SV.exe has ended"
    press_box $box_right "重试"
    until_true 10 "the box to close" no_box
    boxes_expected=0
fi
installing() { compgen -G "$install_dir/*/InstallProgress.log" >/dev/null || test -e "$install_dir/InstallProgress.log"; }
until_true 300 "the setup package to start" installing
requests="$(grep -c '"kind": "package"' "$collected")"
step "package downloaded ($requests requests) and its MD5 verified; the setup runs silently"
if [ "$fault" = exit-installing ]; then
    press 776 25 "the close button"
    wait_box 10 "the box that says there is no exit now" cannot-exit
    date +%s.%N >"$out/demo-closed-at"
    press_box $box_right "确定"
    until_true 10 "the box to close" no_box
    boxes_expected=0
    has_main || die "the window closed while the setup runs"
    step "the window stays while the setup runs"
fi
if [ "$bench" = 0 ]; then
    sleep 3.5
    shoot installing
fi
step "the setup reports $(compgen -G "$install_dir/*/InstallProgress.log" | head -n1 | xargs -r -d '\n' cat | tr -d '\r') %"
finished() { [ ! -e "$install_dir/SV_CN_install.cnf" ] && [ "$(colour_at 400 380)" = "#1F55C2" ]; }
until_true 120 "the finished page" finished
finished_at="$(now)"
if [ "$bench" = 1 ]; then
    awk -v a="$pressed_at" -v b="$finished_at" 'BEGIN { printf "[demo] timing: pressed 立即安装 to finished page %.2f s\n", b - a }'
    # The installer's process: its program's name, in this run's prefix.
    for p in /proc/[0-9]*; do
        { tr '\0' '\n' <"$p/cmdline" | grep -qF "$name"; } 2>/dev/null || continue
        { tr '\0' '\n' <"$p/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX"; } 2>/dev/null || continue
        step "peak memory: $(awk '/^VmHWM/ {print $2}' "$p/status" 2>/dev/null) KiB VmHWM (pid ${p#/proc/})"
        # What the memory is, for bench/install/memory_breakdown.py.
        cat "$p/smaps" >"$out/smaps-finished.txt" 2>/dev/null || true
    done
    # The server notes each request when it ends: from the configuration's arrival to the
    # last block of the package.
    python3 - "$collected" <<'PY2'
import json, sys
entries = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8") if line.strip()]
config = min(e["time"] for e in entries if e["kind"] == "config" and e["status"] == 200)
last = max(e["time"] for e in entries if e["kind"] == "package")
print("[demo] timing: configuration fetched to last package block %.2f s" % (last - config))
# Where that time went: up to the probe's answer, up to the first segment, the segments; and
# per connection, the pauses between the end of one answer and the next request.
package = sorted((e for e in entries if e["kind"] == "package" and e["started"] >= config), key=lambda e: e["started"])
segments = [e for e in package[1:] if e["status"] == 206]
if package and segments:
    probe = package[0]
    connections = {}
    for e in segments:
        connections.setdefault((e["peer"], e.get("port")), []).append(e)
    pauses = sorted(b["started"] - a["time"] for c in connections.values() for a, b in zip(c, c[1:]))
    served = sorted(e["time"] - e["started"] for e in segments)
    median = lambda v: v[len(v) // 2] if v else 0.0
    print("[demo] timing: breakdown: to the probe's answer %.2f s, to the first segment %.2f s, segments %.2f s"
          " (%d answers on %d connections: %s; each served in %.1f ms each, pauses between answers %.1f ms median,"
          " %d of 20 ms or more)" % (
              probe["time"] - config, max(0.0, segments[0]["started"] - probe["time"]), last - segments[0]["started"],
              len(segments), len(connections), "/".join(str(len(c)) for c in connections.values()),
              1e3 * median(served), 1e3 * median(pauses), sum(1 for p in pauses if p >= 0.02)))
PY2
fi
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
if [ "$bench" = 1 ]; then
    t0="$(now)"
    curl -s --fail --cacert "$work/server/tls/ca.pem" -o "$work/curl.bin" "$base/dl/1/$(basename "$package")" ||
        die "curl could not fetch the package"
    t1="$(now)"
    cmp -s "$work/curl.bin" "$package" || die "curl fetched something else than the package"
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "[demo] timing: curl alone fetched the package in %.2f s\n", b - a }'
fi
step "the demo server collected:"
python3 "$here/demo_server.py" summary "$collected"
step "done; screenshots in $shots"
