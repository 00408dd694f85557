# The start-up gates: a second copy's box, and systems without SetDefaultDllDirectories.
start
cp "$program" "$run_dir/Second.exe"
(cd "$run_dir" && wine Second.exe >"$work/second.log" 2>&1 &)
wait_until 30 has_window "$box"
expect_box alreadyRunning "second copy shows its box"
shot box_already_running
[ "$(xdotool search --onlyvisible --name "^$main\$" | wc -l)" = 1 ] && pass "second copy made no window" \
    || fail "second copy made a window"
box_ok
wait_until 30 no_window "$box" || fail "gate box did not close"
has_window "$main" && pass "first copy unaffected" || fail "first copy gone"
stop_program
# Systems without SetDefaultDllDirectories (Vista, Windows 7 before KB2533623): the program
# still starts and reaches its version gate. Wine reports the version set for this program.
version_set=1
for system in vista win7; do
    wine reg add 'HKCU\Software\Wine\AppDefaults\AutoUpdate.exe' /v Version /t REG_SZ /d "$system" /f \
        >/dev/null 2>&1
    cp "$program" "$run_dir/AutoUpdate.exe"
    (cd "$run_dir" && AU_WINDOW_NO_DEFAULT_DLL_DIRECTORIES=1 wine AutoUpdate.exe >"$work/program.log" 2>&1 &
        echo $! >"$work/program.pid")
    if [ "$system" = vista ]; then
        expect_box unsupportedSystem "$system without SetDefaultDllDirectories: the version box"
        shot box_unsupported_system
        box_ok
        wait_until 10 program_gone && pass "$system: the program ends after the box" || fail "$system: still running"
    else
        wait_until 30 has_window "$main" && pass "$system without SetDefaultDllDirectories: the window" ||
            fail "$system without SetDefaultDllDirectories: no window"
    fi
    stop_program
done
