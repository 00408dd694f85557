# A folder that cannot be created (a relative name): the folder box, and no file of that
# name left by the check (the program runs in the run folder).
start
edit_folder 80 probe7
got="$(control_text IDC_HOME_FOLDER)"
[ "$got" = probe7 ] && pass "folder field holds probe7" || fail "folder field holds '$got'"
click "$main" IDC_HOME_INSTALL
expect_box folderError "folder box for a folder that cannot be made"
box_ok
wait_until 30 no_window "$box" || fail "folder box did not close"
[ ! -e "$run_dir/probe7" ] && pass "nothing named probe7 left" || fail "the check left $(ls -ld "$run_dir/probe7")"
