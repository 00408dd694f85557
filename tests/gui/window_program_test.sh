#!/usr/bin/env bash
# The installer's window under Wine on a private Xvfb display, one case per run:
#   window_program_test.sh CASE TEST_PROGRAM SHIPPED_PROGRAM MARKER_DLL PLANTING_CONTROL CONTROL_PROBE
# TEST_PROGRAM is the real window with a test-only workflow; screenshots go to $AU_ARTEFACTS.
# Each case runs in a copy of the project's Wine prefix of its own (scripts/wine-copy-prefix.sh)
# with its own display and wineserver, so the cases run side by side.
set -u
case_name="$1" program="$2" shipped="$3" marker_dll="$4" control="$5" probe="$6"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
. "$root/scripts/wine-env.sh"
artefacts="${AU_ARTEFACTS:-$PWD/artefacts/window}"
mkdir -p "$artefacts"
bash "$root/scripts/wine-prefix.sh" >&2 || exit 1
prefix="$WINEPREFIX.copy-$$-window-$case_name"
bash "$root/scripts/wine-copy-prefix.sh" "$WINEPREFIX" "$prefix" || exit 1
export WINEPREFIX="$prefix"

# Folders are edited in the field with keys that its filter lets through (press_install).
work="/tmp/au-window-$$-$RANDOM"
mkdir -p "$work"
xvfb=""
dpi_set=""
version_set=""
collector=""
cleanup() {
    wineserver -k >/dev/null 2>&1
    [ -n "$collector" ] && kill "$collector" 2>/dev/null && wait "$collector" 2>/dev/null
    # The prefix is shared by the cases: a changed DPI must not outlive this one.
    [ -n "$dpi_set" ] && wine reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1 && wineserver -w
    [ -n "$version_set" ] && wine reg delete 'HKCU\Software\Wine\AppDefaults\AutoUpdate.exe' /f >/dev/null 2>&1 &&
        wineserver -w
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    rm -rf "$work" "$prefix"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
wineserver -k >/dev/null 2>&1
wineserver -p10
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# wait_until SECONDS COMMAND...: polls the command every 0.1 s. The limits are what a loaded
# machine needs to show or close a window; a passing run waits only for the window itself.
wait_until() {
    local limit=$(($1 * 10)); shift
    for _ in $(seq "$limit"); do "$@" && return 0; sleep 0.1; done
    return 1
}
window_id() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1; }
has_window() { [ -n "$(window_id "$1")" ]; }
no_window() { [ -z "$(window_id "$1")" ]; }
# origin NAME: "X Y" of the window's top-left corner on the screen.
origin() {
    xdotool getwindowgeometry --shell "$(window_id "$1")" | awk -F= '/^X=/{x=$2} /^Y=/{y=$2} END{print x, y}'
}
# pixel NAME X Y: "#RRGGBB" at window-relative coordinates.
pixel() {
    local ox oy
    read -r ox oy < <(origin "$1")
    import -window root -crop "1x1+$((ox + $2))+$((oy + $3))" -depth 8 txt:- | awk 'NR==2 {print $3}' | cut -c1-7
}
expect_pixel() {  # NAME X Y COLOUR WHAT
    local got; got="$(pixel "$1" "$2" "$3")"
    if [ "$got" = "$4" ]; then pass "$5 ($got)"; else fail "$5: expected $4 at ($2,$3), got $got"; fi
}
# wait_pixel NAME X Y COLOUR WHAT: the colour appears there within 30 s (a page painted late on
# a loaded machine); the last colour seen is reported otherwise.
wait_pixel() {
    local got=""
    for _ in $(seq 150); do
        got="$(pixel "$1" "$2" "$3")"
        [ "$got" = "$4" ] && { pass "$5 ($got)"; return 0; }
        sleep 0.2
    done
    fail "$5: expected $4 at ($2,$3), got $got"
}
expect_not_pixel() {
    local got; got="$(pixel "$1" "$2" "$3")"
    if [ "$got" != "$4" ]; then pass "$5 ($got)"; else fail "$5: unexpected $4 at ($2,$3)"; fi
}
# crop NAME X Y W H FILE: a part of a window, in its design units.
crop() {
    local ox oy
    read -r ox oy < <(origin "$1")
    import -window root -crop "$4x$5+$((ox + $2))+$((oy + $3))" +repage "$6"
}
has_ink() { [ "$(convert "$1" -format %k info:)" -gt 1 ]; }  # more than one colour: something drawn
pixels_apart() { compare -metric AE "$1" "$2" null: 2>&1 | cut -d' ' -f1; }
differ() { [ "$(pixels_apart "$1" "$2")" != 0 ]; }
same() { [ "$(pixels_apart "$1" "$2")" = 0 ]; }
shot() { import -window root "$artefacts/$1.png" && echo "screenshot $artefacts/$1.png"; }
click() {  # NAME X Y
    local ox oy
    read -r ox oy < <(origin "$1")
    xdotool mousemove "$((ox + $2))" "$((oy + $3))" click 1
}
# Box buttons in a box of 500 x 200 (scale 1): OK and cancel at their fixed places.
box_ok() { click "$1" 416 163; }
box_cancel() { click "$1" 302 163; }

run_dir="$work/run"
mkdir -p "$run_dir"
start() {  # [ENV=VALUE...] : starts the test program in its own folder (launch_dir, else run_dir)
    local dir="${launch_dir:-$run_dir}"
    cp "$program" "$dir/AutoUpdate.exe"
    (cd "$dir" && env "$@" wine AutoUpdate.exe >"$work/program.log" 2>&1 & echo $! >"$work/program.pid")
    wait_until 60 has_window Savrana || { fail "the window did not appear"; cat "$work/program.log" >&2; exit 1; }
    sleep 1
}
stop_program() {
    wineserver -k >/dev/null 2>&1
    wineserver -p10
}
# The folder as a user edits it on the keyboard: the field's key filter swallows the A key, ":", "\\"
# and "-", so the default folder's last part is rubbed out and another typed in its place.
chosen_folder='C:\Program Files (x86)\svtest7'
press_install() {  # edits the folder and presses the install button
    click Savrana 500 437
    xdotool key --clearmodifiers End
    xdotool key --clearmodifiers --repeat 7 --delay 5 BackSpace
    xdotool type --delay 20 "svtest7"
    local got
    got="$(control 1009 | cut -d' ' -f5-)"
    [ "$got" = "$chosen_folder" ] || fail "folder field holds '$got', expected '$chosen_folder'"
    click Savrana 400 324
}
WAIT_PAGE=3
program_gone() { ! kill -0 "$(cat "$work/program.pid")" 2>/dev/null; }
# box_text: the text of the box on screen (control 1032), read from the window.
box_text() { wine "$probe" "Savrana Install" 1032 2>/dev/null | tr -d '\r' | cut -d' ' -f5-; }
box_says() { [ "$(box_text)" = "$1" ]; }
expect_box() {  # TEXT WHAT: a box with exactly this text comes up
    wait_until 30 box_says "$1" && pass "$2" || fail "$2: box text '$(box_text)', expected '$1'"
}
# control ID: "X Y WIDTH HEIGHT TEXT" of a control of the main window.
control() { wine "$probe" Savrana "$1" 2>/dev/null | tr -d '\r'; }
# closer_to SHOT A B: true when the image SHOT is closer (RMSE) to A than to B.
closer_to() {
    local a b
    a="$(compare -metric RMSE "$1" "$2" null: 2>&1 | awk '{print $1}')"
    b="$(compare -metric RMSE "$1" "$3" null: 2>&1 | awk '{print $1}')"
    echo "RMSE to $(basename "$2"): $a, to $(basename "$3"): $b"
    awk -v a="$a" -v b="$b" 'BEGIN { exit !(a < b) }'
}

case "$case_name" in
home)
    # The partition product "installed" in the run folder: the consent file goes there.
    win_run="Z:${run_dir//\//\\}"
    wine reg add 'HKLM\SOFTWARE\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall\Pelio Diskwright_is1' \
        /v UninstallString /t REG_SZ /d "$win_run\\unins000.exe" /f /reg:64 >/dev/null 2>&1
    # Started from a folder of drive C (this case's own prefix copy), beside files that bear the
    # run's names at the root of that drive: nothing has been installed when the page closes, so
    # nothing of them may go.
    launch_dir="$WINEPREFIX/drive_c/home-run"
    mkdir -p "$launch_dir"
    kept="$WINEPREFIX/drive_c/PELIODataRecovery_WinSetup_cn.exe $WINEPREFIX/drive_c/SV_CN_install.cnf"
    for f in $kept; do echo "the user's own" >"$f"; done
    start
    launch_dir=""
    wait_pixel Savrana 400 324 "#1F55C2" "install button blue"
    shot home
    expect_pixel Savrana 0 0 "#B1B4B3" "frame colour top-left"
    expect_pixel Savrana 801 501 "#B1B4B3" "frame colour bottom-right"
    # Unchecking the agreement disables the button (grey) and writes "0".
    click Savrana 179 371
    wait_pixel Savrana 400 324 "#CCCCCC" "install button disabled after unchecking"
    other="$run_dir/other.ini"
    if wait_until 30 grep -q "ExperienceValue=0" "$other" 2>/dev/null; then pass "consent 0 written"; else fail "consent 0 not written to $other"; fi
    click Savrana 179 371
    wait_pixel Savrana 400 324 "#1F55C2" "install button enabled again"
    wait_until 30 grep -q "ExperienceValue=1" "$other" 2>/dev/null && pass "consent 1 written" || fail "consent 1 not written"
    # Closing on the home page closes at once, without a question.
    click Savrana 776 24
    wait_until 30 no_window Savrana && pass "closed at once from the home page" || fail "window still open"
    wait_until 30 program_gone || fail "the program still runs"
    for f in $kept; do
        [ -e "$f" ] && pass "$(basename "$f") at the drive's root kept" || fail "closing the home page deleted $f"
    done
    wine reg delete 'HKLM\SOFTWARE\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall\Pelio Diskwright_is1' \
        /f /reg:64 >/dev/null 2>&1
    ;;
progress)
    # The status line (design y 401-423): the word from x 60 (its first two characters tell
    # "下载中" from "安装中"), the figures from x 135 on, read as pixels where they are drawn.
    word_at() { crop Savrana 60 401 32 22 "$work/word-$1.png"; }
    figures_at() { crop Savrana 135 401 400 22 "$work/figures-$1.png"; }
    for p in 0 1 100; do
        start AU_WINDOW_SCRIPT="percent:$p"
        press_install
        case $p in
        0) sleep $WAIT_PAGE
           shot "progress_percent_$p"
           expect_not_pixel Savrana 62 434 "#1F55C2" "0 %: no fill";;
        1) wait_pixel Savrana 63 434 "#1F55C2" "1 %: 6-pixel fill"
           shot "progress_percent_$p"
           expect_not_pixel Savrana 70 434 "#1F55C2" "1 %: fill ends at 6 pixels";;
        100) wait_pixel Savrana 735 434 "#1F55C2" "100 %: full fill"
           shot "progress_percent_$p";;
        esac
        word_at "$p"
        figures_at "$p"
        stop_program
    done
    has_ink "$work/figures-1.png" && pass "the MB figures are drawn" || fail "no MB figures on the status line"
    differ "$work/figures-1.png" "$work/figures-100.png" && pass "the MB figures follow the download" ||
        fail "the MB figures are the same at 1 % and at 100 %"
    same "$work/word-1.png" "$work/word-100.png" && pass "the status word stays while downloading" ||
        fail "the status word changed between 1 % and 100 %"
    start AU_WINDOW_SCRIPT=install
    press_install
    sleep $WAIT_PAGE
    shot progress_downloading
    touch "$run_dir/install"
    sleep $WAIT_PAGE
    shot progress_installing
    word_at installing
    figures_at installing
    differ "$work/word-1.png" "$work/word-installing.png" && pass "the status word changes for the installation" ||
        fail "the status word is the same while downloading and while installing"
    has_ink "$work/figures-installing.png" && pass "a percentage is drawn while installing" ||
        fail "nothing drawn after the word while installing"
    differ "$work/figures-100.png" "$work/figures-installing.png" &&
        pass "the percentage replaces the MB figures while installing" ||
        fail "the same figures while downloading and while installing"
    # Closing while installing shows the cannot-exit box and keeps the window.
    click Savrana 776 24
    expect_box "程序正在安装中，无法退出" "cannot-exit box shown"
    shot box_cannot_exit
    box_ok "Savrana Install"
    wait_until 30 no_window "Savrana Install" || fail "cannot-exit box did not close"
    has_window Savrana && pass "window kept while installing" || fail "window closed while installing"
    stop_program
    ;;
finished)
    start AU_WINDOW_SCRIPT=install
    press_install
    sleep 1
    touch "$run_dir/install" "$run_dir/finish"
    wait_pixel Savrana 400 380 "#1F55C2" "start button blue"
    shot finished
    handed="$(tr -d '\r' <"$run_dir/install-dir.txt" 2>/dev/null)"
    [ "$handed" = "$chosen_folder" ] && pass "the workflow was handed $handed" ||
        fail "the workflow was handed '$handed', expected '$chosen_folder'"
    click Savrana 400 380
    wait_until 30 no_window Savrana && pass "start closes the installer" || fail "window still open after start"
    ;;
boxes)
    # A volume with too little space: the folder box, and the page stays.
    start AU_WINDOW_FREE_BYTES=314572799
    press_install
    expect_box "安装路径异常或目标空间不足，请检查路径或更换路径。" "folder box for 314572799 free bytes"
    shot box_folder
    box_ok "Savrana Install"
    wait_until 30 no_window "Savrana Install" || fail "folder box did not close"
    wait_pixel Savrana 400 324 "#1F55C2" "home page still shown"
    stop_program
    # Closing while downloading asks; cancel keeps going.
    start AU_WINDOW_SCRIPT=download
    press_install
    sleep 2
    click Savrana 776 24
    expect_box "确认要停止安装并退出程序么？" "exit confirmation asked"
    shot box_exit_confirm
    box_cancel "Savrana Install"
    wait_until 30 no_window "Savrana Install" || fail "exit box did not close"
    has_window Savrana && pass "cancel keeps the installer running" || fail "window closed after cancel"
    click Savrana 776 24
    wait_until 30 has_window "Savrana Install" || fail "no exit confirmation the second time"
    box_ok "Savrana Install"
    wait_until 30 no_window Savrana && pass "OK closes the installer" || fail "window still open after OK"
    stop_program
    # The server-failure box.
    start AU_WINDOW_SCRIPT=failure
    press_install
    expect_box "服务器连接失败，请尝试手动下载并安装" "server-failure box"
    shot box_server_failure
    stop_program
    # A stall of a full 18 s period brings the box up; new bytes close it.
    start AU_WINDOW_SCRIPT=stall
    press_install
    wait_until 45 has_window "Savrana Install"
    expect_box "服务器连接失败，请尝试手动下载并安装" "stall shows the server-failure box"
    touch "$run_dir/resume"
    wait_until 30 no_window "Savrana Install" && pass "box closes itself when bytes arrive" || fail "box stayed"
    stop_program
    ;;
exit_race)
    # The exit box stays open while the workflow goes on: the answer counts for the run as it
    # is when the user gives it.
    for moment in before-setup setup-started; do
        rm -f "$run_dir"/install "$run_dir"/launch "$run_dir"/installing "$run_dir"/setup-started
        start AU_WINDOW_SCRIPT=setup
        press_install
        sleep 2
        click Savrana 776 24
        expect_box "确认要停止安装并退出程序么？" "$moment: exit confirmation asked"
        touch "$run_dir/install"
        wait_until 30 test -e "$run_dir/installing" || fail "$moment: the download did not end"
        if [ "$moment" = setup-started ]; then
            touch "$run_dir/launch"
            wait_until 30 test -e "$run_dir/setup-started" || fail "the setup did not start"
        fi
        box_ok "Savrana Install"
        if [ "$moment" = before-setup ]; then
            wait_until 30 no_window Savrana && pass "exit before the setup: the window closes" ||
                fail "exit before the setup: the window stayed"
            wait_until 10 program_gone && pass "exit before the setup: the program ends" ||
                fail "exit before the setup: the program still runs"
            [ ! -e "$run_dir/setup-started" ] && pass "no setup started after the exit" ||
                fail "a setup was started after the exit"
        else
            expect_box "程序正在安装中，无法退出" "exit once the setup has started: the cannot-exit box"
            shot exit_race_cannot_exit
            box_ok "Savrana Install"
            wait_until 30 no_window "Savrana Install" || fail "cannot-exit box did not close"
            has_window Savrana && pass "window kept while the setup runs" || fail "window closed while the setup runs"
        fi
        stop_program
    done
    ;;
com)
    # The folder picker needs COM, apartment-threaded, on the window's thread.
    start AU_WINDOW_SCRIPT=com
    press_install
    wait_until 30 test -e "$run_dir/com-ready" -o -e "$run_dir/com-missing"
    [ -e "$run_dir/com-ready" ] && pass "COM initialised on the window's thread" ||
        fail "COM not initialised on the window's thread ($(ls "$run_dir" | tr '\n' ' '))"
    ;;
slow_hint)
    # Less than 1 MiB between two of the page's 10 s checks: the slow-download hint with its
    # manual-download link comes up (a control: read from the window, not photographed).
    hint_shown() { [ -n "$(control 1027)" ]; }
    start AU_WINDOW_SCRIPT=download
    press_install
    sleep 12
    hint_shown && fail "hint shown for a fast download" || pass "no hint for a fast download"
    stop_program
    start AU_WINDOW_SCRIPT=slow
    press_install
    wait_until 30 hint_shown && pass "slow-download hint shown: $(control 1027 | cut -d' ' -f5-)" ||
        fail "no slow-download hint"
    shot progress_slow_hint
    ;;
box_fonts)
    # A message box run again and again (the workflow's boxes are): no run leaves its font.
    start AU_WINDOW_SCRIPT=box-fonts
    press_install
    wait_until 30 test -e "$run_dir/box-fonts-kept" -o -e "$run_dir/box-fonts-freed"
    [ -e "$run_dir/box-fonts-freed" ] && pass "seven runs of one box leave no font" ||
        fail "a box run left its font ($(ls "$run_dir" | tr '\n' ' '))"
    ;;
folder_probe)
    # A folder that cannot be created (a relative name): the folder box, and no file of that
    # name left by the check (the program runs in the run folder).
    start
    click Savrana 500 437
    xdotool key --clearmodifiers End
    xdotool key --clearmodifiers --repeat 80 --delay 5 BackSpace
    xdotool type --delay 20 "probe7"
    got="$(control 1009 | cut -d' ' -f5-)"
    [ "$got" = probe7 ] && pass "folder field holds probe7" || fail "folder field holds '$got'"
    click Savrana 400 324
    expect_box "安装路径异常或目标空间不足，请检查路径或更换路径。" "folder box for a folder that cannot be made"
    box_ok "Savrana Install"
    wait_until 30 no_window "Savrana Install" || fail "folder box did not close"
    [ ! -e "$run_dir/probe7" ] && pass "nothing named probe7 left" || fail "the check left $(ls -ld "$run_dir/probe7")"
    ;;
keys)
    start
    click Savrana 500 437
    before="$(control 1009 | cut -d' ' -f5-)"
    [ -n "$before" ] || fail "folder field not read"
    xdotool key --clearmodifiers End
    xdotool type --delay 20 "aAbB"
    # Wherever the caret was, the field gained "bB" and nothing else. The keys arrive in order,
    # so once "bB" is there the "aA" before it has been handled (polled: a loaded machine may
    # take a while; each look asks the probe program).
    gained_only_bB() {
        after="$(control 1009 | cut -d' ' -f5-)"
        python3 -c 'import sys; b, a = sys.argv[1], sys.argv[2]
sys.exit(not any(a[i:i + 2] == "bB" and a[:i] + a[i + 2:] == b for i in range(len(a))))' "$before" "$after"
    }
    after=""
    wait_until 10 gained_only_bB
    ok=$?
    shot keys_typed
    if [ "$ok" -eq 0 ]; then
        pass "A swallowed, B typed on the home page ('$before' -> '$after')"
    else
        fail "typing aAbB into '$before' gave '$after'"
    fi
    xdotool key --clearmodifiers Return
    sleep 1
    expect_pixel Savrana 400 324 "#1F55C2" "Enter does not install (home page stays)"
    stop_program
    ;;
dpi)
    # 144 DPI in this case's prefix: scale 1.5 and the high-resolution pictures.
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
    start
    shot home_144dpi
    size="$(xdotool getwindowgeometry --shell "$(window_id Savrana)" | awk -F= '/^WIDTH=/{w=$2} /^HEIGHT=/{h=$2} END{print w "x" h}')"
    [ "$size" = 1203x753 ] && pass "window 802 x 502 scaled to $size" || fail "window is $size, not 1203x753"
    for c in "1011 420 450 360 72 install button" "1018 966 633 36 36 browse button"; do
        set -- $c
        got="$(control "$1" | cut -d' ' -f1-4)"
        [ "$got" = "$2 $3 $4 $5" ] && pass "${*:6} at $got" || fail "${*:6} at '$got', expected '$2 $3 $4 $5'"
    done
    wait_pixel Savrana 600 486 "#1F55C2" "install button blue at the scaled place"
    expect_pixel Savrana 1202 752 "#B1B4B3" "frame colour at the scaled bottom-right"
    # The logo (72 x 72 design units, 108 x 108 pixels here) drawn from the 144-pixel picture is
    # sharper than the 72-pixel one blown up; both references sit on the same page background.
    read -r ox oy < <(origin Savrana)
    pics="$root/resources/pictures/png"
    import -window root -crop "108x108+$((ox + 546))+$((oy + 123))" +repage "$work/logo.png"
    background() { convert "$pics/264.png" -resize 1200x750! -crop 108x108+545+122 +repage "$@"; }
    background \( "$pics/268.png" -resize 108x108! \) -composite "$work/logo_high.png"
    background \( "$pics/228.png" -resize 108x108! \) -composite "$work/logo_normal.png"
    closer_to "$work/logo.png" "$work/logo_high.png" "$work/logo_normal.png" \
        && pass "logo drawn from the high-resolution picture" || fail "logo looks like the normal picture scaled up"
    stop_program
    ;;
report)
    # The usage report of a run closed on the home page: one post, event 1 of group 6.
    collected="$work/collector"
    mkdir -p "$collected"
    python3 "$root/tests/analytics/collector.py" --dir "$collected" --lifetime 120 &
    collector=$!
    wait_until 30 test -s "$collected/port" || fail "collector did not start"
    start AU_WINDOW_COLLECTOR="http://127.0.0.1:$(cat "$collected/port")"
    click Savrana 776 24
    wait_until 30 no_window Savrana || fail "window still open"
    wait_until 20 program_gone || fail "the program still runs"
    [ ! -e "$run_dir/PvAnacfg.ini" ] && pass "PvAnacfg.ini removed at exit" || fail "PvAnacfg.ini left at exit"
    posted() { grep -q '"/api/v2/soft/collect' "$collected/requests.jsonl" 2>/dev/null; }
    wait_until 30 posted || fail "nothing posted to the collection address"
    touch "$collected/stop"
    wait "$collector" 2>/dev/null
    collector=""
    cp "$collected/requests.jsonl" "$artefacts/report_home_requests.jsonl"
    events="$(python3 - "$collected/requests.jsonl" <<'PY'
import json, sys
found = []
for line in open(sys.argv[1], encoding="utf-8"):
    request = json.loads(line)
    if request["path"].split("?")[0] != "/api/v2/soft/collect" or not request["body"]:
        continue
    for record in json.loads(bytes.fromhex(request["body"]).decode("utf-8")):
        found.append("%s.%s" % (record.get("l"), record.get("n")))
print(" ".join(found))
PY
)"
    [ "$events" = "6.1" ] && pass "collector received event 6.1 only" || fail "collector received '$events', expected '6.1'"
    ;;
gates)
    start
    cp "$program" "$run_dir/Second.exe"
    (cd "$run_dir" && wine Second.exe >"$work/second.log" 2>&1 &)
    wait_until 30 has_window "Savrana Install"
    expect_box "安装程序正在运行中" "second copy shows its box"
    shot box_already_running
    [ "$(xdotool search --onlyvisible --name '^Savrana$' | wc -l)" = 1 ] && pass "second copy made no window" \
        || fail "second copy made a window"
    box_ok "Savrana Install"
    wait_until 30 no_window "Savrana Install" || fail "gate box did not close"
    has_window Savrana && pass "first copy unaffected" || fail "first copy gone"
    stop_program
    # Systems without SetDefaultDllDirectories (Vista, Windows 7 before KB2533623): the program
    # still starts and reaches its version gate. Wine reports the version set for this program.
    version_set=1
    for system in vista win7; do
        wine reg add 'HKCU\Software\Wine\AppDefaults\AutoUpdate.exe' /v Version /t REG_SZ /d "$system" /f \
            >/dev/null 2>&1
        cp "$program" "$run_dir/AutoUpdate.exe"
        (cd "$run_dir" && AU_WINDOW_NO_DEFAULT_DLL_DIRECTORIES=1 wine AutoUpdate.exe >"$work/program.log" 2>&1 &
            echo $! >"$work/program.pid")
        if [ "$system" = vista ]; then
            expect_box "目前Savrana仅支持 Windows 7 sp1 或更高版本系统。" "$system without SetDefaultDllDirectories: the version box"
            shot box_unsupported_system
            box_ok "Savrana Install"
            wait_until 10 program_gone && pass "$system: the program ends after the box" || fail "$system: still running"
        else
            wait_until 30 has_window Savrana && pass "$system without SetDefaultDllDirectories: the window" ||
                fail "$system without SetDefaultDllDirectories: no window"
        fi
        stop_program
    done
    ;;
planting)
    # What the loader resolves at start: only KnownDLLs and the manifest's side-by-side comctl32.
    allowed=" advapi32.dll comctl32.dll gdi32.dll kernel32.dll msvcrt.dll ole32.dll shell32.dll shlwapi.dll user32.dll ws2_32.dll "
    objdump="$(command -v i686-w64-mingw32-objdump || command -v objdump)"
    for dll in $("$objdump" -p "$shipped" | awk '/DLL Name:/ {print tolower($3)}'); do
        case "$allowed" in *" $dll "*) ;; *) fail "imported at start: $dll" ;; esac
    done
    [ "$failures" -eq 0 ] && pass "static imports are KnownDLLs and comctl32 only"
    plant="$work/plant"
    mkdir -p "$plant"
    names="gdiplus wininet bcrypt crypt32 wintrust version uxtheme dwmapi"
    for n in $names; do cp "$marker_dll" "$plant/$n.dll"; done
    cp "$control" "$plant/control.exe"
    (cd "$plant" && timeout 20 wine control.exe >/dev/null 2>&1)
    if [ -e "$plant/version.dll.loaded" ]; then
        pass "control: a planted version.dll is loaded by a program that imports it plainly"
    else
        echo "note: Wine does not load planted DLLs here, so only the import table was checked"
        [ "$failures" -eq 0 ] && { echo "all checks passed"; exit 0; }
        exit 1
    fi
    rm -f "$plant"/*.loaded
    cp "$shipped" "$plant/AutoUpdate.exe"
    (cd "$plant" && wine AutoUpdate.exe >"$work/program.log" 2>&1 &)
    wait_until 30 has_window Savrana || fail "the shipped program did not show its window"
    sleep 2
    shot planting_home
    click Savrana 776 24
    wait_until 30 no_window Savrana || fail "window did not close"
    sleep 1
    loaded="$(cd "$plant" && ls *.loaded 2>/dev/null | tr '\n' ' ')"
    [ -z "$loaded" ] && pass "no planted DLL loaded ($names)" || fail "planted DLLs loaded: $loaded"
    ;;
*)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac
[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "all checks passed"
