# Two copies started at the same moment from one folder, twenty times: one window and one
# "already running" box every time, never a copy that ends silently.
cp "$program" "$run_dir/First.exe"
cp "$program" "$run_dir/Second.exe"
running_text="$(text alreadyRunning)"
rounds_ok=0
for round in $(seq 20); do
    (cd "$run_dir" && wine First.exe >"$work/first.log" 2>&1 &)
    (cd "$run_dir" && wine Second.exe >"$work/second.log" 2>&1 &)
    wait_until 60 has_window "$main" || fail "round $round: no window"
    wait_until 60 box_says "$running_text" || fail "round $round: no \"already running\" box ('$(box_text)')"
    sleep 0.5
    windows="$(xdotool search --onlyvisible --name "^$main\$" 2>/dev/null | wc -l)"
    boxes="$(xdotool search --onlyvisible --name "^$box\$" 2>/dev/null | wc -l)"
    if [ "$windows" = 1 ] && [ "$boxes" = 1 ]; then
        rounds_ok=$((rounds_ok + 1))
    else
        fail "round $round: $windows window(s) and $boxes box(es)"
        shot "gates_race_round_$round"
    fi
    stop_program
done
[ "$rounds_ok" = 20 ] && pass "20 of 20 rounds: one window and one box"
