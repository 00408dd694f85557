# The installer's window seen from outside, for the scripts that drive it under Wine (the demo,
# the window tests): a private Xvfb display, the windows by title, their places and pixels.
# Sourced, never run; it defines functions and changes nothing until one is called.

# start_xvfb FOLDER [SIZE]: an Xvfb display of its own (SIZE as 1280x800, the default), ready
# on return, with DISPLAY exported and its process in $xvfb; its log is FOLDER/xvfb.log. False
# when it did not start. -displayfd picks a free display number and reports it once the server
# is ready.
start_xvfb() {
    local folder="$1" size="${2:-1280x800}"
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$folder/display" 2>"$folder/xvfb.log" &
    xvfb=$!
    for _ in $(seq 100); do
        [ -s "$folder/display" ] && break
        sleep 0.1
    done
    if ! [ -s "$folder/display" ]; then
        echo "Xvfb did not start" >&2
        cat "$folder/xvfb.log" >&2
        return 1
    fi
    export DISPLAY=":$(head -n1 "$folder/display")"
}
# stop_xvfb: ends the display start_xvfb started, if any.
stop_xvfb() {
    if [ -n "${xvfb:-}" ]; then
        kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
        xvfb=""
    fi
    return 0
}

# window_id TITLE: the visible window of exactly this title (the first), empty when none.
window_id() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1; }
has_window() { [ -n "$(window_id "$1")" ]; }
no_window() { [ -z "$(window_id "$1")" ]; }
# origin TITLE: "X Y" of the window's top-left corner on the screen.
origin() {
    xdotool getwindowgeometry --shell "$(window_id "$1")" | awk -F= '/^X=/{x=$2} /^Y=/{y=$2} END{print x, y}'
}
# window_size TITLE: "WIDTHxHEIGHT" of the window.
window_size() {
    xdotool getwindowgeometry --shell "$(window_id "$1")" | awk -F= '/^WIDTH=/{w=$2} /^HEIGHT=/{h=$2} END{print w "x" h}'
}
# pixel TITLE X Y: "#RRGGBB" at a point of the window (window-relative pixels).
pixel() {
    local ox oy
    read -r ox oy < <(origin "$1")
    import -window root -crop "1x1+$((ox + $2))+$((oy + $3))" -depth 8 txt:- 2>/dev/null | awk 'NR==2 {print $3}' |
        cut -c1-7
}
# click_at TITLE X Y: a left click at a point of the window.
click_at() {
    local ox oy
    read -r ox oy < <(origin "$1")
    xdotool mousemove "$((ox + $2))" "$((oy + $3))" click 1
}
