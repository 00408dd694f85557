# The usage report of a run closed on the home page: one post, event 1 of group 6.
collected="$work/collector"
mkdir -p "$collected"
python3 "$root/tests/servers/collector.py" --dir "$collected" --lifetime 120 &
collector=$!
wait_until 30 test -s "$collected/port" || fail "collector did not start"
start AU_WINDOW_COLLECTOR="http://127.0.0.1:$(cat "$collected/port")"
close_page
wait_until 30 no_window "$main" || fail "window still open"
wait_until 20 program_gone || fail "the program still runs"
[ ! -e "$run_dir/PvAnacfg.ini" ] && pass "PvAnacfg.ini removed at exit" || fail "PvAnacfg.ini left at exit"
posted() { grep -q '"/api/v2/soft/collect' "$collected/requests.jsonl" 2>/dev/null; }
wait_until 30 posted || fail "nothing posted to the collection address"
touch "$collected/stop"
wait "$collector" 2>/dev/null
collector=""
cp "$collected/requests.jsonl" "$artefacts/report_home_requests.jsonl"
events="$(python3 - "$collected/requests.jsonl" <<'PY'
import json, sys
found = []
for line in open(sys.argv[1], encoding="utf-8"):
    request = json.loads(line)
    if request["path"].split("?")[0] != "/api/v2/soft/collect" or not request["body"]:
        continue
    for record in json.loads(bytes.fromhex(request["body"]).decode("utf-8")):
        found.append("%s.%s" % (record.get("l"), record.get("n")))
print(" ".join(found))
PY
)"
[ "$events" = "6.1" ] && pass "collector received event 6.1 only" || fail "collector received '$events', expected '6.1'"
