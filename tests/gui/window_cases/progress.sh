# The progress page: the bar's fill, the status line's word and figures, and no exit while installing.
# The status line (design y 401-423): the word from x 60 (its first two characters tell
# "下载中" from "安装中"), the figures from x 135 on, read as pixels where they are drawn.
word_at() { crop "$main" 60 401 32 22 "$work/word-$1.png"; }
figures_at() { crop "$main" 135 401 400 22 "$work/figures-$1.png"; }
for p in 0 1 100; do
    start AU_WINDOW_SCRIPT="percent:$p"
    press_install
    case $p in
    0) sleep $WAIT_PAGE
       shot "progress_percent_$p"
       expect_not_pixel "$main" 62 434 "$blue" "0 %: no fill";;
    1) wait_pixel "$main" 63 434 "$blue" "1 %: 6-pixel fill"
       shot "progress_percent_$p"
       expect_not_pixel "$main" 70 434 "$blue" "1 %: fill ends at 6 pixels";;
    100) wait_pixel "$main" 735 434 "$blue" "100 %: full fill"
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
close_page
expect_box cannotExit "cannot-exit box shown"
shot box_cannot_exit
box_ok
wait_until 30 no_window "$box" || fail "cannot-exit box did not close"
has_window "$main" && pass "window kept while installing" || fail "window closed while installing"
stop_program
