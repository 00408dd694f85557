# Folders as a user types them (the default folder's last part replaced: the field's filter
# swallows "\"): 214 characters is the longest whose every path of the run fits (the package's
# spare side file, folder + 45 characters, is the longest); longer ones are refused at the home
# page before anything is made, and never cut.
unix_base="$WINEPREFIX/drive_c/Program Files (x86)"
for length in 214 215 225 226 300; do
    name="$(python3 -c "import sys; n = int(sys.argv[1]) - 23; print(('svlong' * 60)[:n])" "$length")"
    folder="C:\\Program Files (x86)\\$name"
    rm -f "$run_dir/install-dir.txt"
    start
    edit_folder 7 "$name"
    got="$(control_text IDC_HOME_FOLDER)"
    [ "$got" = "$folder" ] || fail "$length: the field holds ${#got} characters, expected $length"
    click "$main" IDC_HOME_INSTALL
    if [ "$length" = 214 ]; then
        handed_whole() { [ "$(tr -d '\r' <"$run_dir/install-dir.txt" 2>/dev/null)" = "$folder" ]; }
        wait_until 30 handed_whole && pass "214 characters: the run starts with the whole folder" ||
            fail "214 characters: the workflow was handed '$(cat "$run_dir/install-dir.txt" 2>/dev/null)'"
    else
        expect_box folderError "$length characters: the folder box at the home page"
        box_ok
        wait_until 30 no_window "$box" || fail "$length: folder box did not close"
        has_window "$main" && pass "$length characters: the home page stays" || fail "$length: the window closed"
        made="$(cd "$unix_base" && ls -d svlong* 2>/dev/null | awk 'length($0) != 191')"
        [ -z "$made" ] && pass "$length characters: nothing created, no cut name" ||
            fail "$length characters: the check made $made"
        [ ! -e "$run_dir/install-dir.txt" ] || fail "$length characters: a run was started"
    fi
    stop_program
done
# A folder the check creates and then refuses (too little free space): it is removed again.
start AU_WINDOW_FREE_BYTES=314572799
edit_folder 7 svempty7
click "$main" IDC_HOME_INSTALL
expect_box folderError "folder box for 314572799 free bytes"
box_ok
wait_until 30 no_window "$box" || fail "folder box did not close"
[ ! -e "$unix_base/svempty7" ] && pass "the folder the check created is removed" ||
    fail "the refused folder was left: $(ls -ld "$unix_base/svempty7")"
stop_program
