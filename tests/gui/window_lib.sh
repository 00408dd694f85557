# The window tests' library, sourced by window_program_test.sh before one case of
# window_cases/: a copy of the project's Wine prefix, a display and a wineserver of the case's
# own, the installer's windows and boxes found by title, its controls by their ids (read from
# AutoUpdate/pages/resource.h) through the control probe, its texts from its own table
# (AutoUpdate/text/ui_texts.cpp), pixel probes and the checks' pass and fail.
# Set before sourcing: case_name program shipped marker_dll control probe here root.
. "$root/scripts/wine-env.sh"
. "$root/scripts/display.sh"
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
    stop_xvfb
    rm -rf "$work" "$prefix"
}
trap cleanup EXIT
start_xvfb "$work" 1280x800 || exit 1
wineserver -k >/dev/null 2>&1
wineserver -p10
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
# finish: the case's verdict as the exit code.
finish() {
    [ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
    echo "all checks passed"
    exit 0
}

# The colours the checks look for: the product's blue (buttons, bar, links), the window's
# frame and a disabled button.
blue="#1F55C2"
frame_grey="#B1B4B3"
disabled_grey="#CCCCCC"

# The windows by title: the main window and the message box.
main="Savrana"
box="Savrana Install"

# wait_until SECONDS COMMAND...: polls the command every 0.1 s. The limits are what a loaded
# machine needs to show or close a window; a passing run waits only for the window itself.
wait_until() {
    local limit=$(($1 * 10))
    shift
    for _ in $(seq "$limit"); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}
expect_pixel() {  # TITLE X Y COLOUR WHAT
    local got
    got="$(pixel "$1" "$2" "$3")"
    if [ "$got" = "$4" ]; then pass "$5 ($got)"; else fail "$5: expected $4 at ($2,$3), got $got"; fi
}
# wait_pixel TITLE X Y COLOUR WHAT: the colour appears there within 30 s (a page painted late on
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
    local got
    got="$(pixel "$1" "$2" "$3")"
    if [ "$got" != "$4" ]; then pass "$5 ($got)"; else fail "$5: unexpected $4 at ($2,$3)"; fi
}
# crop TITLE X Y W H FILE: a part of a window, in its design units.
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
# closer_to SHOT A B: true when the image SHOT is closer (RMSE) to A than to B.
closer_to() {
    local a b
    a="$(compare -metric RMSE "$1" "$2" null: 2>&1 | awk '{print $1}')"
    b="$(compare -metric RMSE "$1" "$3" null: 2>&1 | awk '{print $1}')"
    echo "RMSE to $(basename "$2"): $a, to $(basename "$3"): $b"
    awk -v a="$a" -v b="$b" 'BEGIN { exit !(a < b) }'
}

# --- the program's own tables -------------------------------------------------------------
# control_id NAME: the number of a control id of AutoUpdate/pages/resource.h (IDC_HOME_INSTALL ...).
control_id() {
    local n
    n="$(awk -v name="$1" '$1 == "#define" && $2 == name { print $3 }' "$root/AutoUpdate/pages/resource.h")"
    [ -n "$n" ] || { echo "no control id $1 in AutoUpdate/pages/resource.h" >&2; return 1; }
    echo "$n"
}
# text NAME: a fixed text of the program (a field of AutoUpdate/text/ui_texts.cpp's table).
text() {
    python3 - "$root/AutoUpdate/text/ui_texts.cpp" "$1" <<'PY'
import re, sys
source, name = open(sys.argv[1], encoding="utf-8").read(), sys.argv[2]
found = re.search(r'\bt\.' + re.escape(name) + r'\s*=\s*L"((?:[^"\\]|\\.)*)"', source)
if not found:
    sys.exit("no text %s in AutoUpdate/text/ui_texts.cpp" % name)
print(found.group(1))
PY
}

# --- controls, through the control probe ----------------------------------------------------
# control_in TITLE NAME: "X Y WIDTH HEIGHT TEXT" of a visible control of the window (place
# relative to the window), empty when there is none.
control_in() { wine "$probe" "$1" "$(control_id "$2")" 2>/dev/null | tr -d '\r'; }
control() { control_in "$main" "$1"; }
control_text() { control "$1" | cut -d' ' -f5-; }
control_place() { control "$1" | cut -d' ' -f1-4; }
# centre_of TITLE NAME: "X Y" of the control's centre in the window.
centre_of() {
    local x y w h rest
    read -r x y w h rest < <(control_in "$1" "$2")
    [ -n "$h" ] || { echo "no visible control $2 in $1" >&2; return 1; }
    echo "$((x + w / 2)) $((y + h / 2))"
}
# click TITLE NAME: a left click at the middle of a control, found by its id.
click() {
    local at
    at="$(centre_of "$1" "$2")" || { fail "cannot click $2: not on screen"; return 1; }
    click_at "$1" $at
}
# click_after_text TITLE NAME: a click near the right end of a field, after its text, which
# puts the caret at the end (the home page swallows the End key).
click_after_text() {
    local x y w h rest
    read -r x y w h rest < <(control_in "$1" "$2")
    [ -n "$h" ] || { fail "cannot click $2: not on screen"; return 1; }
    click_at "$1" "$((x + w - 8))" "$((y + h / 2))"
}
# close_page: the close button of the page on screen, as a user presses it.
close_page() {
    local name
    for name in IDC_FINISHED_CLOSE IDC_STEP_CLOSE IDC_HOME_CLOSE; do
        [ -n "$(control "$name")" ] && { click "$main" "$name"; return; }
    done
    fail "no close button on screen"
}
# control_pixel TITLE NAME: "#RRGGBB" at the middle of a control.
control_pixel() {
    local at
    at="$(centre_of "$1" "$2")" || return 1
    pixel "$1" $at
}
# wait_control_colour NAME COLOUR WHAT: the middle of a control of the main window takes the
# colour within 30 s (a page painted late on a loaded machine).
wait_control_colour() {
    local got=""
    for _ in $(seq 150); do
        got="$(control_pixel "$main" "$1")"
        [ "$got" = "$2" ] && { pass "$3 ($got)"; return 0; }
        sleep 0.2
    done
    fail "$3: expected $2 in the middle of $1, got '$got'"
}
expect_control_colour() {  # NAME COLOUR WHAT
    local got
    got="$(control_pixel "$main" "$1")"
    if [ "$got" = "$2" ]; then pass "$3 ($got)"; else fail "$3: expected $2 in the middle of $1, got '$got'"; fi
}

# --- the message box ------------------------------------------------------------------------
box_text() { control_in "$box" IDC_BOX_TEXT | cut -d' ' -f5-; }
box_says() { [ "$(box_text)" = "$1" ]; }
expect_box() {  # TEXT_NAME WHAT: a box with exactly this text of the table comes up
    local want
    want="$(text "$1")"
    wait_until 30 box_says "$want" && pass "$2" || fail "$2: box text '$(box_text)', expected '$want'"
}
box_ok() { click "$box" IDC_BOX_OK; }
box_cancel() { click "$box" IDC_BOX_CANCEL; }

# --- the program ----------------------------------------------------------------------------
run_dir="$work/run"
mkdir -p "$run_dir"
start() {  # [ENV=VALUE...] : starts the test program in its own folder (launch_dir, else run_dir)
    local dir="${launch_dir:-$run_dir}"
    cp "$program" "$dir/AutoUpdate.exe"
    (cd "$dir" && env "$@" wine AutoUpdate.exe >"$work/program.log" 2>&1 & echo $! >"$work/program.pid")
    wait_until 60 has_window "$main" || { fail "the window did not appear"; cat "$work/program.log" >&2; exit 1; }
    sleep 1
}
stop_program() {
    wineserver -k >/dev/null 2>&1
    wineserver -p10
}
program_gone() { ! kill -0 "$(cat "$work/program.pid")" 2>/dev/null; }
WAIT_PAGE=3
# The folder as a user edits it on the keyboard: the field's key filter swallows the A key, ":", "\\"
# and "-", so the default folder's last part is rubbed out and another typed in its place.
chosen_folder='C:\Program Files (x86)\svtest7'
# edit_folder ERASED TYPED: the folder field gets the keyboard, loses ERASED characters at its
# end and gets TYPED.
edit_folder() {
    click_after_text "$main" IDC_HOME_FOLDER
    xdotool key --clearmodifiers End
    xdotool key --clearmodifiers --repeat "$1" --delay 5 BackSpace
    xdotool type --delay 20 "$2"
}
press_install() {  # edits the folder and presses the install button
    edit_folder 7 svtest7
    local got
    got="$(control_text IDC_HOME_FOLDER)"
    [ "$got" = "$chosen_folder" ] || fail "folder field holds '$got', expected '$chosen_folder'"
    click "$main" IDC_HOME_INSTALL
}
