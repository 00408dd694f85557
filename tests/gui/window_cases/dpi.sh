# 144 DPI in this case's prefix: scale 1.5 and the high-resolution pictures.
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
start
shot home_144dpi
size="$(window_size "$main")"
[ "$size" = 1203x753 ] && pass "window 802 x 502 scaled to $size" || fail "window is $size, not 1203x753"
for c in "IDC_HOME_INSTALL 420 450 360 72 install button" "IDC_HOME_BROWSE 966 633 36 36 browse button"; do
    set -- $c
    got="$(control_place "$1")"
    [ "$got" = "$2 $3 $4 $5" ] && pass "${*:6} at $got" || fail "${*:6} at '$got', expected '$2 $3 $4 $5'"
done
wait_control_colour IDC_HOME_INSTALL "$blue" "install button blue at the scaled place"
expect_pixel "$main" 1202 752 "$frame_grey" "frame colour at the scaled bottom-right"
# The logo (72 x 72 design units, 108 x 108 pixels here) drawn from the 144-pixel picture is
# sharper than the 72-pixel one blown up; both references sit on the same page background.
read -r ox oy < <(origin "$main")
pics="$root/resources/pictures/png"
import -window root -crop "108x108+$((ox + 546))+$((oy + 123))" +repage "$work/logo.png"
background() { convert "$pics/264.png" -resize 1200x750! -crop 108x108+545+122 +repage "$@"; }
background \( "$pics/268.png" -resize 108x108! \) -composite "$work/logo_high.png"
background \( "$pics/228.png" -resize 108x108! \) -composite "$work/logo_normal.png"
closer_to "$work/logo.png" "$work/logo_high.png" "$work/logo_normal.png" \
    && pass "logo drawn from the high-resolution picture" || fail "logo looks like the normal picture scaled up"
stop_program
