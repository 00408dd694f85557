# The folder picker needs COM, apartment-threaded, on the window's thread.
start AU_WINDOW_SCRIPT=com
press_install
wait_until 30 test -e "$run_dir/com-ready" -o -e "$run_dir/com-missing"
[ -e "$run_dir/com-ready" ] && pass "COM initialised on the window's thread" ||
    fail "COM not initialised on the window's thread ($(ls "$run_dir" | tr '\n' ' '))"
