# The workflow's boxes: the folder box, the exit confirmation, the server failure, and the stall's box.
# A volume with too little space: the folder box, and the page stays.
start AU_WINDOW_FREE_BYTES=314572799
press_install
expect_box folderError "folder box for 314572799 free bytes"
shot box_folder
box_ok
wait_until 30 no_window "$box" || fail "folder box did not close"
wait_control_colour IDC_HOME_INSTALL "$blue" "home page still shown"
stop_program
# Closing while downloading asks; cancel keeps going.
start AU_WINDOW_SCRIPT=download
press_install
sleep 2
close_page
expect_box confirmExit "exit confirmation asked"
shot box_exit_confirm
box_cancel
wait_until 30 no_window "$box" || fail "exit box did not close"
has_window "$main" && pass "cancel keeps the installer running" || fail "window closed after cancel"
close_page
wait_until 30 has_window "$box" || fail "no exit confirmation the second time"
box_ok
wait_until 30 no_window "$main" && pass "OK closes the installer" || fail "window still open after OK"
stop_program
# The server-failure box.
start AU_WINDOW_SCRIPT=failure
press_install
expect_box serverFailed "server-failure box"
shot box_server_failure
stop_program
# A stall of a full 18 s period brings the box up; new bytes close it.
start AU_WINDOW_SCRIPT=stall
press_install
wait_until 45 has_window "$box"
expect_box serverFailed "stall shows the server-failure box"
touch "$run_dir/resume"
wait_until 30 no_window "$box" && pass "box closes itself when bytes arrive" || fail "box stayed"
stop_program
