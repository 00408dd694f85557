# The home page: its button and frame, the agreement box and its consent file, and closing at once.
# The partition product "installed" in the run folder: the consent file goes there.
win_run="Z:${run_dir//\//\\}"
wine reg add 'HKLM\SOFTWARE\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall\Pelio Diskwright_is1' \
    /v UninstallString /t REG_SZ /d "$win_run\\unins000.exe" /f /reg:64 >/dev/null 2>&1
# Started from a folder of drive C (this case's own prefix copy), beside files that bear the
# run's names at the root of that drive: nothing has been installed when the page closes, so
# nothing of them may go.
launch_dir="$WINEPREFIX/drive_c/home-run"
mkdir -p "$launch_dir"
kept="$WINEPREFIX/drive_c/PELIODataRecovery_WinSetup_cn.exe $WINEPREFIX/drive_c/SV_CN_install.cnf"
for f in $kept; do echo "the user's own" >"$f"; done
start
launch_dir=""
wait_control_colour IDC_HOME_INSTALL "$blue" "install button blue"
shot home
expect_pixel "$main" 0 0 "$frame_grey" "frame colour top-left"
expect_pixel "$main" 801 501 "$frame_grey" "frame colour bottom-right"
# Unchecking the agreement disables the button (grey) and writes "0".
click "$main" IDC_HOME_AGREE
wait_control_colour IDC_HOME_INSTALL "$disabled_grey" "install button disabled after unchecking"
other="$run_dir/other.ini"
if wait_until 30 grep -q "ExperienceValue=0" "$other" 2>/dev/null; then pass "consent 0 written"; else fail "consent 0 not written to $other"; fi
click "$main" IDC_HOME_AGREE
wait_control_colour IDC_HOME_INSTALL "$blue" "install button enabled again"
wait_until 30 grep -q "ExperienceValue=1" "$other" 2>/dev/null && pass "consent 1 written" || fail "consent 1 not written"
# Closing on the home page closes at once, without a question.
close_page
wait_until 30 no_window "$main" && pass "closed at once from the home page" || fail "window still open"
wait_until 30 program_gone || fail "the program still runs"
for f in $kept; do
    [ -e "$f" ] && pass "$(basename "$f") at the drive's root kept" || fail "closing the home page deleted $f"
done
wine reg delete 'HKLM\SOFTWARE\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall\Pelio Diskwright_is1' \
    /f /reg:64 >/dev/null 2>&1
