# The finished page: the folder the workflow was handed, and its start button.
start AU_WINDOW_SCRIPT=install
press_install
sleep 1
touch "$run_dir/install" "$run_dir/finish"
wait_control_colour IDC_FINISHED_START "$blue" "start button blue"
shot finished
handed="$(tr -d '\r' <"$run_dir/install-dir.txt" 2>/dev/null)"
[ "$handed" = "$chosen_folder" ] && pass "the workflow was handed $handed" ||
    fail "the workflow was handed '$handed', expected '$chosen_folder'"
click "$main" IDC_FINISHED_START
wait_until 30 no_window "$main" && pass "start closes the installer" || fail "window still open after start"
