# The folder field's key filter and the home page's keys: A swallowed, B typed, Enter does not install.
start
click_after_text "$main" IDC_HOME_FOLDER
before="$(control_text IDC_HOME_FOLDER)"
[ -n "$before" ] || fail "folder field not read"
xdotool key --clearmodifiers End
xdotool type --delay 20 "aAbB"
# Wherever the caret was, the field gained "bB" and nothing else. The keys arrive in order,
# so once "bB" is there the "aA" before it has been handled (polled: a loaded machine may
# take a while; each look asks the probe program).
gained_only_bB() {
    after="$(control_text IDC_HOME_FOLDER)"
    python3 -c 'import sys; b, a = sys.argv[1], sys.argv[2]
sys.exit(not any(a[i:i + 2] == "bB" and a[:i] + a[i + 2:] == b for i in range(len(a))))' "$before" "$after"
}
after=""
wait_until 10 gained_only_bB
ok=$?
shot keys_typed
if [ "$ok" -eq 0 ]; then
    pass "A swallowed, B typed on the home page ('$before' -> '$after')"
else
    fail "typing aAbB into '$before' gave '$after'"
fi
xdotool key --clearmodifiers Return
sleep 1
expect_control_colour IDC_HOME_INSTALL "$blue" "Enter does not install (home page stays)"
stop_program
