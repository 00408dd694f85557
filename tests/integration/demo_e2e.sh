#!/usr/bin/env bash
# The demo run headless against this build (tools/demo_server/run_demo.sh), then what it must
# have done: "SV.exe" started from the setup's target folder, nothing of the download left
# in the chosen folder, and the demo server holding the usage events of the installation.
#   demo_e2e.sh BUILD_DIR [MODE]
# MODE is "happy" (default) or a failure of run_demo.sh --fault: "running-product" and
# "server-down" (the box, "重试", then the same installation as the happy run), "wrong-md5"
# (the package downloaded again from nothing, never run), "manual-before" / "manual-after"
# ("手动下载" in the server-failure box: the shell asked to open exactly the fixed
# manual-download address / the configuration's url1) or "exit-download" (the exit confirmed
# during a slow download: nothing of the download left, no package request after it),
# "exit-stall" (the same while every package connection has stopped sending),
# "exit-product-box" (the running-product box closed: the user gives up, nothing left),
# "server-away" (the server away for 5 s in the middle of the download and back: the same
# installation as the happy run, without a box), "exit-installing" (the close pressed while the
# setup runs: the box that says there is no exit now, then the same installation as the happy
# run), "old-version", "old-serial" and "expired" (a replayed configuration refused: no package
# asked for, nothing run, the installer's log naming why), "untrusted-server" (a server whose
# certificate the machine does not trust: the server-failure box, no request reaches it,
# nothing run, the installer's log naming the refusal), or
# "proxy" (the happy run with the prefix's Internet settings naming tinyproxy on loopback:
# configuration, package and analytics all reach the server through it), or the faults of this
# machine's own folders (they need root to mount a volume; skipped with 77 otherwise):
# "disk-full" (the chosen folder on a small drive of its own, pasted into the folder field, and
# the drive filled by another process during the download: the folder box, then after the space
# is freed and "重试" the same installation as the happy run, nothing fetched from byte 0 again
# and no byte sent twice but what the connections had on their way when the disk refused it),
# "readonly-volume" and "immutable-folder" (the
# folder box at the home page, nothing asked of the server) and "readonly-start" (started from
# a read-only folder: the happy run).
set -u
build="$1"
mode="${2:-happy}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
: "${AUTOUPDATE_CACHE:=$HOME/.cache/autoupdate}"
export AU_DEMO_WINEPREFIX="${AUTOUPDATE_WINEPREFIX:-$AUTOUPDATE_CACHE/wineprefix}-demo-e2e"
fault=()
case "$mode" in
happy) ;;
proxy)
    # The proxy connects out from 127.0.0.2: the demo server tells proxied requests apart.
    proxy_dir="/tmp/au-e2e-proxy-$$"
    python3 "$root/tests/servers/proxy_server.py" --dir "$proxy_dir" --bind 127.0.0.2 --lifetime 600 \
        >/dev/null 2>&1 &
    for _ in $(seq 150); do [ -s "$proxy_dir/ready" ] && break; sleep 0.1; done
    [ -s "$proxy_dir/ready" ] || { echo "FAIL: tinyproxy did not start" >&2; exit 1; }
    exec 9<>"/dev/tcp/127.0.0.1/$(sed -n 's/^control=//p' "$proxy_dir/ready")"  # its end stops the proxy
    proxy_log="$(sed -n 's/^log=//p' "$proxy_dir/ready")"
    export AU_DEMO_PROXY="127.0.0.1:$(sed -n 's/^port=//p' "$proxy_dir/ready")"
    export AU_DEMO_RATE=0
    ;;
running-product | server-down | wrong-md5 | old-version | old-serial | expired | untrusted-server)
    fault=(--fault "$mode")
    # The failures need no progress to watch: the package comes as fast as it can.
    export AU_DEMO_RATE=0
    ;;
manual-before | manual-after)
    fault=(--fault "$mode")
    ;;
server-away)
    fault=(--fault "$mode")
    # About 10 s of download at 4 connections of 96 KiB/s; the outage comes after 1 MiB.
    export AU_DEMO_PACKAGE_SIZE=4194304
    ;;
exit-download)
    fault=(--fault "$mode")
    # Slow enough (4 connections of 16 KiB/s) that the window is closed mid-download.
    export AU_DEMO_RATE=16384
    ;;
exit-stall)
    fault=(--fault "$mode")
    # Each package answer sends one 64 KiB piece of its segment and then nothing.
    export AU_DEMO_RATE=0 AU_DEMO_STALL=65536
    ;;
exit-product-box)
    fault=(--fault "$mode")
    export AU_DEMO_RATE=0
    ;;
disk-full)
    fault=(--fault "$mode")
    # 16 MiB at 4 connections of 256 KiB/s: the disk fills a few seconds into the download.
    export AU_DEMO_RATE=262144 AU_DEMO_PACKAGE_SIZE=16777216
    ;;
readonly-volume | immutable-folder)
    fault=(--fault "$mode")
    ;;
readonly-start)
    fault=(--fault "$mode")
    export AU_DEMO_RATE=0
    ;;
exit-installing)
    fault=(--fault "$mode")
    # The setup takes about 9 s, so that the close is pressed while it runs.
    export AU_DEMO_RATE=0 AU_STANDIN_STEP_MS=800
    ;;
*) echo "FAIL: unknown mode $mode" >&2; exit 2 ;;
esac
work="$(mktemp -d "${TMPDIR:-/tmp}/au-demo-e2e.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export AU_DEMO_OUT="$work/out"
export AU_DEMO_XID="e2e_7"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# A user's environment may name a TLS key-log file (on Windows it can come from
# HKCU\Environment): the elevated program must not write its TLS secrets there.
export SSLKEYLOGFILE="Z:$work/tls-keys.log"
bash "$root/tools/demo_server/run_demo.sh" "$build" --headless "${fault[@]}"
ran=$?
[ "$ran" -eq 77 ] && { echo "skipped: no volume can be mounted here"; exit 77; }
if [ "$ran" -ne 0 ]; then
    # What the installer printed (a crash's backtrace among it) goes with the failure: the run's
    # folder is removed at the end.
    echo "the installer's output:" >&2
    tr -d '\r' <"$AU_DEMO_OUT/demo-program.log" 2>/dev/null | tail -n 60 >&2
    echo "FAIL: the demo run failed" >&2
    exit 1
fi
unset SSLKEYLOGFILE
[ ! -e "$work/tls-keys.log" ] && pass "no TLS key log written" || fail "TLS secrets written to SSLKEYLOGFILE"

chosen="$AU_DEMO_WINEPREFIX/drive_c/Program Files (x86)/Savrana"
chosen_win='C:\Program Files (x86)\Savrana'
if [ "$mode" = disk-full ]; then
    # A folder of the run's own drive, whose content the run kept when the drive went.
    chosen="$AU_DEMO_OUT/volume/Savrana"
    chosen_win="$(cat "$AU_DEMO_OUT/demo-chosen-folder")"
fi
package="$build/tools/setup_standin/PELIODataRecovery_WinSetup_cn.exe"
base="$(sed -n 's/.*download_base = "\([^"]*\)".*/\1/p' "$build/generated/au_settings.h")"
collected="$AU_DEMO_OUT/demo-collected.jsonl"
no_download_left() {
    local f
    for f in PELIODataRecovery_WinSetup_cn.exe PELIODataRecovery_WinSetup_cn.exe.temp \
        PELIODataRecovery_WinSetup_cn.exe.meta PELIODataRecovery_WinSetup_cn.exe.meta.temp SV_CN_install.cnf; do
        [ ! -e "$chosen/$f" ] || fail "$f left in the chosen folder"
    done
    ran="$(find "$chosen" -name setup-standin.log -o -name InstallProgress.log 2>/dev/null)"
    [ -z "$ran" ] && pass "the setup was never started" || fail "the setup ran: $ran"
}
finish() {
    if [ "$failures" -ne 0 ]; then
        # What the installer itself said, for the failure's cause.
        echo "the program log ($program_log):" >&2
        tr -d '\r' <"$program_log" 2>/dev/null | tail -n 40 >&2
        echo "$failures check(s) failed" >&2
        exit 1
    fi
    echo "all checks passed"
    exit 0
}

# The program's log, as a user would send it: this run's, in the prefix's application-data folder.
program_log="$AU_DEMO_WINEPREFIX/drive_c/ProgramData/Savrana/Logs/AutoUpdate.log"
stamp='[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} \[[0-9]+\] '
if [ ! -s "$program_log" ]; then
    fail "no program log at $program_log"
else
    grep -qE "^${stamp}AutoUpdate started"$'\r'"\$" "$program_log" && pass "the program log has this run's start" ||
        fail "the program log has no stamped start line"
    grep -qF "$AU_DEMO_XID" "$program_log" && fail "the program log shows the tracking id $AU_DEMO_XID in full"
fi
if [ "$mode" = manual-after ]; then
    # The box says only that the server failed; the log says why: each attempt's address and
    # the engine's "not found" (97).
    grep -qE "^${stamp}Package download [0-9]+ from [^ ]*/dl/gone/1/PELIODataRecovery_WinSetup_cn.exe failed: .* \(97\)"$'\r'"\$" \
        "$program_log" && pass "the program log says the package address was not found" ||
        fail "no stamped not-found line in the program log: $(tail -n 5 "$program_log" 2>/dev/null)"
fi

case "$mode" in
untrusted-server)
    # Refused in the handshake: no request is ever sent (the server logs each one it reads).
    # The box says only that the server failed; the log says why, for support.
    requests="$(grep -c . "$collected" 2>/dev/null)"
    [ "${requests:-0}" = 0 ] && pass "no request reached the untrusted server" ||
        fail "$requests request(s) reached the untrusted server: $(head -c 1000 "$collected")"
    grep -qE "^${stamp}Configuration fetch from $base/[^ ]* failed: TLS refused: unknown issuer"$'\r'"\$" "$program_log" &&
        pass "the program log names the refused certificate" ||
        fail "no stamped TLS refusal in the program log: $(tail -n 5 "$program_log" 2>/dev/null)"
    # The run ends with the box on screen; no package was ever written or run.
    for f in PELIODataRecovery_WinSetup_cn.exe PELIODataRecovery_WinSetup_cn.exe.temp; do
        [ ! -e "$chosen/$f" ] || fail "$f in the chosen folder"
    done
    ran="$(find "$chosen" -name setup-standin.log -o -name InstallProgress.log 2>/dev/null)"
    [ -z "$ran" ] && pass "the setup was never started" || fail "the setup ran: $ran"
    finish
    ;;
manual-before | manual-after)
    # The shell was asked once, for exactly the address the box's row names: before the
    # configuration is known the fixed manual-download address, afterwards its url1.
    want="$base/sv/ot/VIZizodOd.exe"
    [ "$mode" = manual-after ] && want="$base/dl/gone/1/PELIODataRecovery_WinSetup_cn.exe"
    got="$(tr -d '\r' <"$AU_DEMO_OUT/demo-opened.txt" 2>/dev/null)"
    [ "$got" = "$want" ] && pass "the shell was asked to open $want" ||
        fail "the shell was asked to open [${got//$'\n'/, }], expected [$want]"
    if [ "$mode" = manual-after ]; then
        configs="$(grep -c '"kind": "config"' "$collected")"
        [ "$configs" = 1 ] && pass "configuration fetched once" || fail "configuration fetched $configs times"
        failed="$(grep '"kind": "unknown"' "$collected" | grep -c '"path": "/dl/gone/')"
        [ "$failed" -ge 4 ] && pass "$failed failed package requests before the box" ||
            fail "$failed failed package requests before the box, expected 4 or more"
    fi
    no_download_left
    finish
    ;;
exit-download | exit-stall)
    python3 - "$collected" "$(cat "$AU_DEMO_OUT/demo-closed-at")" "$(stat -c %s "$package")" "${AU_DEMO_STALL:-0}" <<'PY' || failures=$((failures + 1))
import json, sys
entries = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8") if line.strip()]
closed = float(sys.argv[2])
size = int(sys.argv[3])
stall = int(sys.argv[4])
package = [e for e in entries if e["kind"] == "package"]
problems = []
before = [e for e in package if e["started"] <= closed]
after = [e for e in package if e["started"] > closed]
if not before:
    problems.append("no package request before the exit was confirmed")
if after:
    problems.append(f"{len(after)} package request(s) started after the exit was confirmed: {after}")
sent = sum(e["bytes"] for e in package)
if sent >= size:
    problems.append(f"the whole package ({sent} of {size} bytes) was sent: the close came too late")
if stall and any(e["bytes"] > stall for e in package):
    problems.append(f"a package answer sent more than the {stall} bytes of the stall: {package}")
for p in problems:
    print("FAIL:", p, file=sys.stderr)
if not problems:
    print(f"ok: {len(before)} package request(s), all before the exit; {sent} of {size} bytes sent")
sys.exit(1 if problems else 0)
PY
    no_download_left
    finish
    ;;
exit-product-box)
    no_download_left
    finish
    ;;
readonly-volume | immutable-folder)
    # The folder box of the home page, with its own text, and nothing asked of the server.
    folder_text="安装路径异常或目标空间不足，请检查路径或更换路径。"
    got="$(cat "$AU_DEMO_OUT/demo-box-text.txt" 2>/dev/null)"
    [ "$got" = "$folder_text" ] && pass "the folder box: $got" || fail "the box said '$got', expected the folder box"
    asked="$(grep -c '"kind": "\(config\|package\)"' "$collected")"
    [ "$asked" = 0 ] && pass "nothing downloaded" || fail "$asked configuration or package request(s)"
    finish
    ;;
old-version | old-serial | expired)
    configs="$(grep '"kind": "config"' "$collected" | grep -c '"status": 200')"
    [ "$configs" = 1 ] && pass "configuration fetched once" || fail "configuration fetched $configs times"
    packages="$(grep -c '"kind": "package"' "$collected")"
    [ "$packages" = 0 ] && pass "no package requested" || fail "$packages package request(s) after a refused configuration"
    case "$mode" in
    old-version) want="Configuration Error: ver 0.9.0 is older than the lowest accepted version 2.0.0" ;;
    old-serial) want="Configuration Error: serial 1 is lower than the highest accepted serial 2" ;;
    expired) want="Configuration Error: the configuration expired at " ;;
    esac
    grep -aqF "$want" "$AU_DEMO_OUT/demo-program.log" && pass "the installer's log: $want" ||
        fail "the installer's log lacks \"$want\": $(tr -d '\r' <"$AU_DEMO_OUT/demo-program.log" | head -c 2000)"
    # The run ends with the box on screen (the installer is stopped there, so its fetched
    # configuration may stay); no package was ever written or run.
    for f in PELIODataRecovery_WinSetup_cn.exe PELIODataRecovery_WinSetup_cn.exe.temp; do
        [ ! -e "$chosen/$f" ] || fail "$f in the chosen folder"
    done
    ran="$(find "$chosen" -name setup-standin.log -o -name InstallProgress.log 2>/dev/null)"
    [ -z "$ran" ] && pass "the setup was never started" || fail "the setup ran: $ran"
    finish
    ;;
esac
if [ "$mode" = disk-full ]; then
    folder_text="安装路径异常或目标空间不足，请检查路径或更换路径。"
    got="$(cat "$AU_DEMO_OUT/demo-box-text.txt" 2>/dev/null)"
    [ "$got" = "$folder_text" ] && pass "the disk that filled up is told as the folder's: $got" ||
        fail "the box said '$got', expected the folder box"
    # After 重试 the download goes on from what was written: no request from byte 0 again, and
    # the only bytes sent twice are what the connections had on their way when the disk refused
    # it: of each connection's last answer before 重试 at most, a segment of 256 KiB each.
    python3 - "$collected" "$AU_DEMO_PACKAGE_SIZE" "$(cat "$AU_DEMO_OUT/demo-retry-at")" <<'PY' || failures=$((failures + 1))
import json, re, sys
entries = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8") if line.strip()]
size = int(sys.argv[2])
retry_at = float(sys.argv[3])
connections, segment = 4, 262144
gets = [e for e in entries if e["kind"] == "package" and e["method"] == "GET" and e["bytes"] > 0]
def span(e):
    found = re.fullmatch(r"bytes=(\d+)-(\d*)", e.get("range", ""))
    first = int(found.group(1)) if found else 0
    return first, first + e["bytes"]
before_answers = [e for e in gets if e["started"] < retry_at]
before = [span(e) for e in before_answers]
after = [span(e) for e in gets if e["started"] >= retry_at]
# The last answer of each connection (client address and port) before 重试.
last_of_connection = {}
for i, e in enumerate(before_answers):
    key = (e["peer"], e.get("port"))
    if key not in last_of_connection or e["started"] >= before_answers[last_of_connection[key]]["started"]:
        last_of_connection[key] = i
problems = []
if not before or not after:
    problems.append(f"{len(before)} package answers before 重试 and {len(after)} after it")
again = [a for a in after if a[0] == 0]
if again:
    problems.append(f"the package was fetched from byte 0 again after 重试: {again}")
twice = 0
answers_twice = set()
for i, (b0, b1) in enumerate(before):
    for a0, a1 in after:
        overlap = min(a1, b1) - max(a0, b0)
        if overlap > 0:
            twice += overlap
            answers_twice.add(i)
if twice > connections * segment or len(answers_twice) > connections:
    problems.append(f"{twice} bytes of {len(answers_twice)} answers before 重试 sent again after it")
earlier = sorted(answers_twice - set(last_of_connection.values()))
if earlier:
    problems.append("answers sent again that were not the last of their connection when the disk filled: "
                    + ", ".join(before_answers[i].get("range", "") for i in earlier))
at = 0
for a0, a1 in sorted(before + after):
    if a0 > at:
        break
    at = max(at, a1)
if at < size:
    problems.append(f"the answers cover the package only up to byte {at} of {size}")
sent = sum(e["bytes"] for e in gets)
for p in problems:
    print("FAIL:", p, file=sys.stderr)
if not problems:
    print(f"ok: {sent} package bytes sent for {size}: {len(before)} answers before 重试, {len(after)} after it, "
          f"none from byte 0; {twice} bytes sent twice (of {len(answers_twice)} answers on their way at the fault)")
sys.exit(1 if problems else 0)
PY
fi

if [ "$mode" = wrong-md5 ]; then
    # Every attempt starts from nothing (its first block is byte 0 again), alternates url1
    # and url2, and fetches the whole package; the setup never runs.
    python3 - "$AU_DEMO_OUT/demo-collected.jsonl" "$(stat -c %s "$package")" <<'PY' || failures=$((failures + 1))
import json, sys
entries = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8") if line.strip()]
size = int(sys.argv[2])
attempts = []
for e in entries:
    if e["kind"] != "package":
        continue
    if not attempts or attempts[-1]["path"] != e["path"]:
        attempts.append({"path": e["path"], "bytes": 0, "from_zero": False})
    attempts[-1]["bytes"] += e["bytes"]
    if e.get("range", "").startswith("bytes=0-") and e["bytes"] > 0:
        attempts[-1]["from_zero"] = True
problems = []
if [e["status"] for e in entries if e["kind"] == "config"] != [200]:
    problems.append("the configuration was not fetched exactly once")
done = attempts[:4]
if len(done) < 4:
    problems.append(f"{len(attempts)} download attempt(s) before the failure box, expected 4 or more")
for i, a in enumerate(done):
    want = "/dl/%d/" % (i % 2 + 1)
    if not a["path"].startswith(want):
        problems.append(f"attempt {i} fetched {a['path']}, expected {want}")
    if a["bytes"] != size or not a["from_zero"]:
        problems.append(f"attempt {i} sent {a['bytes']} of {size} bytes (from byte 0: {a['from_zero']})")
for p in problems:
    print("FAIL:", p, file=sys.stderr)
if not problems:
    print(f"ok: {len(attempts)} full downloads from nothing, alternating url1 and url2")
sys.exit(1 if problems else 0)
PY
    ran="$(find "$chosen" -name setup-standin.log -o -name InstallProgress.log 2>/dev/null)"
    [ -z "$ran" ] && pass "the setup was never started" || fail "the setup ran: $ran"
    [ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
    echo "all checks passed"
    exit 0
fi
mapfile -t started < <(compgen -G "$chosen/*/SV-started.log")
if [ "${#started[@]}" -ne 1 ]; then
    fail "expected SV-started.log in one target folder under $chosen, found: ${started[*]:-none}"
else
    target="$(dirname "${started[0]}")"
    win_target="$chosen_win\\$(basename "$target")"
    grep -qF "$win_target\\SV.exe" "${started[0]}" && pass "SV.exe started from $win_target" ||
        fail "SV.exe's start was not from $win_target: $(cat "${started[0]}")"
    # The setup was told that same folder and the tracking id of the program's file name.
    grep -qF "\"/dir=$win_target\" xid=e2e_7" "$target/setup-standin.log" && pass "setup command line" ||
        fail "setup command line: $(grep cmdline= "$target/setup-standin.log")"
    [ ! -e "$target/InstallProgress.log" ] && pass "progress log removed" || fail "InstallProgress.log left in $target"
fi
for f in PELIODataRecovery_WinSetup_cn.exe PELIODataRecovery_WinSetup_cn.exe.temp \
    PELIODataRecovery_WinSetup_cn.exe.meta PELIODataRecovery_WinSetup_cn.exe.meta.temp SV_CN_install.cnf; do
    [ ! -e "$chosen/$f" ] || fail "$f left in the chosen folder"
done
pass "package, side files and configuration checked"

# The throw-away CA is trusted only while the demo runs.
roots="$(
    AUTOUPDATE_WINEPREFIX="$AU_DEMO_WINEPREFIX"
    . "$root/scripts/wine-env.sh"
    wine reg query 'HKCU\Software\Microsoft\SystemCertificates\Root\Certificates' 2>/dev/null |
        tr -d '\r' | grep -c 'Certificates\\'
    wineserver -w
)"
[ "$roots" = 0 ] && pass "demo CA no longer trusted" || fail "$roots certificate(s) left in the user's ROOT store"

if [ "$mode" = readonly-start ]; then
    # The usage report is not looked at: the analytics hand-off writes its settings file into
    # the program's folder, which a read-only folder refuses.
    finish
fi
python3 - "$AU_DEMO_OUT/demo-collected.jsonl" "$mode" <<'PY' || failures=$((failures + 1))
import json, sys
mode = sys.argv[2]
entries = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8") if line.strip()]
def of(kind):
    return [e for e in entries if e["kind"] == kind]
problems = []
if [e["status"] for e in of("config")] != [200]:
    problems.append("the configuration was not fetched exactly once")
ranged = [e for e in of("package") if e["method"] == "GET" and e["status"] == 206]
if not ranged or any(not e.get("referer", "").startswith("https://127.0.0.1:")
                     or not e["referer"].endswith("/download.html?ref=inner-software") for e in ranged):
    problems.append("no ranged package GETs, or one without the download page as Referer")
records = [e["body"][0] for e in of("collect")
           if e["status"] == 200 and isinstance(e.get("body"), list) and len(e["body"]) == 1]
if len(records) != len(of("collect")):
    problems.append("a usage post was not one record in an array")
usage = sorted(r.get("n") for r in records if r.get("l") == 6)
# The run's events: started (1), install pressed (3), downloaded (4), installed (5), product
# started (8); with the server down at first also its failure box (10), once or more.
plain = [n for n in usage if n != 10]
if plain != [1, 3, 4, 5, 8]:
    problems.append(f"usage events (group 6) {usage}, expected [1, 3, 4, 5, 8]")
if mode != "server-down" and 10 in usage:
    problems.append(f"a failure-box event without a failure: {usage}")
# The start-up properties every record carries.
fixed = {"m": "3d7a9e21-6b4f-3c8d-a5e2-71f0c4b9d6a8", "w": 71, "v": 0, "s": 6, "la": 8, "id": 0, "r": 0,
         "c": "guanwang"}
for r in records:
    wrong = {k: r.get(k) for k, v in fixed.items() if r.get(k) != v}
    if wrong or not r.get("o") or not isinstance(r.get("i"), int) or r.get("i") <= 0:
        problems.append(f"record {r.get('l')}.{r.get('n')} start-up properties wrong: {wrong}, o={r.get('o')!r}, i={r.get('i')!r}")
        break
# The device identifier the tracking service handed out is the one every record carries
# (with the server down at start-up there is no answer to compare with).
answers = {"dev_id_" + e.get("answer", "") for e in of("tracking")}
device = {r.get("u") for r in records}
if mode != "server-down" and (len(answers) != 1 or device != answers):
    problems.append(f"records carry {device}, the tracking service answered {answers}")
if mode == "server-down" and 10 not in usage:
    problems.append(f"no usage event for the failure box (10): {usage}")
if any(r.get("re") != 2 for r in records):
    problems.append("records without the configuration's version (re=2)")
for p in problems:
    print("FAIL:", p, file=sys.stderr)
if not problems:
    print(f"ok: collector holds {len(records)} usage events {usage}, one device id, {len(ranged)} ranged GETs")
sys.exit(1 if problems else 0)
PY

# The receive-buffer pool reaches the shipped program only when the request layer sets libcurl
# up before anything else calls it: then libcurl allocates through it, and its large blocks are
# a few per handle, not a few per request.
if [ "$mode" = happy ] || [ "$mode" = proxy ]; then
    read -r heap_calls heap_large < <(tr -d '\r' <"$AU_DEMO_OUT/demo-program.log" |
        sed -n 's/^libcurl allocations: \([0-9]*\) through the request layer, \([0-9]*\) of .*/\1 \2/p' | tail -n1)
    if [ -z "${heap_calls:-}" ]; then
        fail "the program reported no libcurl allocation figures"
    elif [ "$heap_calls" -gt 0 ] && [ "$heap_large" -le 16 ]; then
        pass "libcurl allocated through the request layer ($heap_calls calls, $heap_large blocks of 64 KiB or more)"
    else
        fail "libcurl allocations: $heap_calls through the request layer, $heap_large blocks of 64 KiB or more"
    fi
    # One installation without a failure reads the certificate stores once: the configuration,
    # the probe and the four workers trust the same reading.
    readings="$(tr -d '\r' <"$AU_DEMO_OUT/demo-program.log" | sed -n 's/^certificate stores read \([0-9]*\) times$/\1/p' | tail -n1)"
    if [ "${readings:-}" = 1 ]; then
        pass "the certificate stores were read once for the whole installation"
    else
        fail "the certificate stores were read ${readings:-an unknown number of} times (once expected)"
    fi
fi
if [ "$mode" = server-away ]; then
    # The server was away once, in the middle of the package, and the same download went on
    # after it: package bytes before and after, and the rest of the package not fetched again.
    python3 - "$collected" "$AU_DEMO_PACKAGE_SIZE" <<'PY' || failures=$((failures + 1))
import json, sys
entries = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8") if line.strip()]
size = int(sys.argv[2])  # as served, padded
outages = [e for e in entries if e["kind"] == "outage"]
problems = []
if len(outages) != 1:
    problems.append(f"{len(outages)} outages, expected 1")
else:
    o = outages[0]
    package = [e for e in entries if e["kind"] == "package" and e["method"] == "GET"]
    before = sum(e["bytes"] for e in package if e["started"] < o["started"])
    after = [e for e in package if e["started"] >= o["ended"] and e["bytes"] > 0]
    sent = sum(e["bytes"] for e in package)
    if before < 1048576:
        problems.append(f"only {before} package bytes before the outage")
    if not after:
        problems.append("no package bytes after the outage")
    # What a cut connection had sent of its segment is kept; at most a segment per connection
    # is asked again.
    if sent > size + 4 * 262144:
        problems.append(f"{sent} package bytes sent for a package of {size}: the download started again")
    if not problems:
        print(f"ok: away {o['ended'] - o['started']:.1f} s after {before} bytes; {len(after)} package answers after it, "
              f"{sent} bytes in all for {size}")
for p in problems:
    print("FAIL:", p, file=sys.stderr)
sys.exit(1 if problems else 0)
PY
fi

if [ "$mode" = proxy ]; then
    python3 - "$collected" <<'PY' || failures=$((failures + 1))
import json, sys
entries = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8") if line.strip()]
problems = [f"{e['kind']} {e['method']} {e['path']} came from {e['peer']}, not through the proxy"
            for e in entries if e.get("peer") != "127.0.0.2"]
kinds = {e["kind"] for e in entries}
for kind in ("config", "package", "collect", "tracking"):
    if kind not in kinds:
        problems.append(f"no {kind} request at all")
for p in problems:
    print("FAIL:", p, file=sys.stderr)
if not problems:
    print(f"ok: all {len(entries)} requests ({', '.join(sorted(kinds))}) came through the proxy")
sys.exit(1 if problems else 0)
PY
    tunnels="$(grep -c "Request (file descriptor [0-9]*): CONNECT 127.0.0.1:" "$proxy_log")"
    [ "$tunnels" -ge 2 ] && pass "$tunnels CONNECT tunnels in the proxy's log" ||
        fail "$tunnels CONNECT tunnels in the proxy's log"
    exec 9>&-
fi

finish
