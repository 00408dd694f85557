# The progress page's carousel: each slide's background is shown whole while it holds, in its
# turn, at 96 DPI and (from the high-resolution pictures, scaled) at 144 DPI, and a fade shows a
# mix of the two slides. The page keeps only what it needs of its pictures (at 96 DPI the third
# background goes and is decoded again in its turn), so a slide that was let go and not made
# again, a slide's background with another's caption, or another slide's picture shows here.
pics="$root/resources/pictures/png"
# The part of the page compared, in design units: the caption and the background beneath it,
# clear of the logo, the title buttons and the status band.
cx=60 cy=150 cw=720 ch=240
# px SCALE UNITS: design units in pixels, rounded as the program rounds them.
px() { awk -v s="$1" -v v="$2" 'BEGIN { printf "%d", int(v * s + 0.5) }'; }
# reference SCALE BACKGROUND CAPTION OUT: the compared part of a slide as the page shows it while
# the slide holds: its background at the page's corner (design 1,1) and its caption at design
# (60,150), both at their placed sizes (the normal pictures' sizes in design units).
reference() {
    local s="$1" one cap_w cap_h
    one="$(px "$s" 1)"
    read -r cap_w cap_h < <(identify -format '%w %h' "$pics/$((321 + 2 * ${4}))".png)
    convert "$pics/$2.png" -resize "$(px "$s" 800)x$(px "$s" 500)!" \
        \( "$pics/$3.png" -resize "$(px "$s" "$cap_w")x$(px "$s" "$cap_h")!" \) \
        -geometry "+$(($(px "$s" 60) - one))+$(($(px "$s" 150) - one))" -composite \
        -crop "$(px "$s" $cw)x$(px "$s" $ch)+$(($(px "$s" $cx) - one))+$(($(px "$s" $cy) - one))" +repage "$5"
}
# rmse A B: the root-mean-square difference of two pictures (0 to 1).
rmse() { compare -metric RMSE "$1" "$2" null: 2>&1 | sed 's/.*(\(.*\))/\1/'; }
# shown SCALE OUT: the compared part of the page now.
shown() { crop "$main" "$(px "$1" $cx)" "$(px "$1" $cy)" "$(px "$1" $cw)" "$(px "$1" $ch)" "$2"; }
# slide_shown SCALE N: the page shows slide N's background (within a rounding of the scaling).
slide_shown() {
    shown "$1" "$work/now.png"
    awk -v d="$(rmse "$work/now.png" "$work/slide$2.png")" -v l="$tolerance" 'BEGIN { exit !(d < l) }'
}
# between SCALE: the page shows neither slide 0 nor slide 1 but a mix no further from either
# than the two are from each other.
between() {
    shown "$1" "$work/now.png"
    local a b apart
    a="$(rmse "$work/now.png" "$work/slide0.png")"
    b="$(rmse "$work/now.png" "$work/slide1.png")"
    apart="$(rmse "$work/slide0.png" "$work/slide1.png")"
    awk -v a="$a" -v b="$b" -v l="$tolerance" -v d="$apart" 'BEGIN { exit !(a > l && b > l && a < d && b < d) }'
}
carousel() {  # SCALE FIRST_BACKGROUND FIRST_CAPTION WHAT (the pictures of the scale's set)
    local s="$1" first="$2" caption="$3" what="$4" n
    for n in 0 1 2; do reference "$s" $((first + n)) $((caption + 2 * n)) $n "$work/slide$n.png"; done
    start AU_WINDOW_SCRIPT=percent:1
    press_install
    wait_until 30 slide_shown "$s" 0 && pass "$what: the first slide (RMSE $(rmse "$work/now.png" "$work/slide0.png"))" ||
        fail "$what: the first slide is not shown (RMSE $(rmse "$work/now.png" "$work/slide0.png"))"
    shot "carousel_${what}_slide0"
    wait_until 30 between "$s" && pass "$what: the fade shows a mix of the first two slides" ||
        fail "$what: no mix of the first two slides during the fade"
    for n in 1 2 0; do
        # The second round shows the first slide again (at 96 DPI made again from its picture).
        wait_until 30 slide_shown "$s" "$n" &&
            pass "$what: slide $n in its turn (RMSE $(rmse "$work/now.png" "$work/slide$n.png"))" ||
            fail "$what: slide $n is not shown (RMSE $(rmse "$work/now.png" "$work/slide$n.png"))"
        shot "carousel_${what}_slide$n"
    done
    stop_program
}
# (The tolerance is not called limit: wait_until has a local of that name.) The page shows the
# 96 DPI pictures pixel for pixel; at 144 DPI its scaling differs a little
# from ImageMagick's.
tolerance=0.01 carousel 1 224 321 96dpi
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
dpi_set=1
tolerance=0.03 carousel 1.5 272 322 144dpi
finish
