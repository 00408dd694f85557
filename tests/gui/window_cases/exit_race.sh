# The exit box stays open while the workflow goes on: the answer counts for the run as it
# is when the user gives it.
for moment in before-setup setup-started; do
    rm -f "$run_dir"/install "$run_dir"/launch "$run_dir"/installing "$run_dir"/setup-started
    start AU_WINDOW_SCRIPT=setup
    press_install
    sleep 2
    close_page
    expect_box confirmExit "$moment: exit confirmation asked"
    touch "$run_dir/install"
    wait_until 30 test -e "$run_dir/installing" || fail "$moment: the download did not end"
    if [ "$moment" = setup-started ]; then
        touch "$run_dir/launch"
        wait_until 30 test -e "$run_dir/setup-started" || fail "the setup did not start"
    fi
    box_ok
    if [ "$moment" = before-setup ]; then
        wait_until 30 no_window "$main" && pass "exit before the setup: the window closes" ||
            fail "exit before the setup: the window stayed"
        wait_until 10 program_gone && pass "exit before the setup: the program ends" ||
            fail "exit before the setup: the program still runs"
        [ ! -e "$run_dir/setup-started" ] && pass "no setup started after the exit" ||
            fail "a setup was started after the exit"
    else
        expect_box cannotExit "exit once the setup has started: the cannot-exit box"
        shot exit_race_cannot_exit
        box_ok
        wait_until 30 no_window "$box" || fail "cannot-exit box did not close"
        has_window "$main" && pass "window kept while the setup runs" || fail "window closed while the setup runs"
    fi
    stop_program
done
