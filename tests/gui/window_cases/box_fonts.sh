# A message box run again and again (the workflow's boxes are): no run leaves its font.
start AU_WINDOW_SCRIPT=box-fonts
press_install
wait_until 30 test -e "$run_dir/box-fonts-kept" -o -e "$run_dir/box-fonts-freed"
[ -e "$run_dir/box-fonts-freed" ] && pass "seven runs of one box leave no font" ||
    fail "a box run left its font ($(ls "$run_dir" | tr '\n' ' '))"
