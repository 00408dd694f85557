#!/usr/bin/env bash
# The Wine prefixes of the Windows test suite. The test programs run in AU_WINE_SLOTS prefixes
# (scripts/wine-run.sh spreads them over the slots), each with a persistent wineserver of its
# own. With one slot (the default) that is the project's prefix itself; with more, the slots
# are copies of it (scripts/wine-copy-prefix.sh) and the project's prefix is only their source.
# Measured with ctest -j 32 over the test programs' cases on 15 cores: four or eight servers
# finished no sooner than one (which stays at about two thirds of a core) and cost more CPU
# in all, so one it is. Tests that change the prefix copy it for themselves.
#   wine-suite.sh prepare   makes the prefix and the slots, starts each slot's server
#   wine-suite.sh slot N    prints slot N's prefix, made first when missing or out of date, and
#                           starts its server when none runs
#   wine-suite.sh stop      stops the slots' servers
# prepare runs as the first test of the suite (the fixture every Windows test requires), so no
# test waits for a prefix while its own time limit runs.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/wine-env.sh"
base="$WINEPREFIX"
slots="${AU_WINE_SLOTS:-1}"
# A slot's server stays this long after its last program ended, then stops by itself.
linger="${AU_WINE_LINGER:-60}"

slot_prefix() {  # N
    if [ "$slots" -le 1 ]; then echo "$base"; else echo "$base.slot-$1"; fi
}
slot_ready() {  # PREFIX: a complete copy of the current source
    [ -f "$base/.autoupdate-ready" ] && [ "$(cat "$1/.autoupdate-ready" 2>/dev/null)" = "$(cat "$base/.autoupdate-ready")" ]
}
ensure_slot() {  # N
    local prefix lock
    prefix="$(slot_prefix "$1")"
    [ "$prefix" = "$base" ] && return 0
    slot_ready "$prefix" && return 0
    exec {lock}>"$prefix.lock"
    flock "$lock"
    if ! slot_ready "$prefix"; then
        WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 {lock}>&- || true
        rm -rf "$prefix"
        bash "$here/wine-copy-prefix.sh" "$base" "$prefix" {lock}>&-
    fi
    exec {lock}>&-
}

boot_slot() {  # N: the slot's server running, with its background services
    local lock
    export WINEPREFIX
    WINEPREFIX="$(slot_prefix "$1")"
    # One caller boots; the others wait the second that takes, so that no program of theirs
    # becomes the first of the server and starts the services itself.
    exec {lock}>"$WINEPREFIX.boot.lock"
    flock "$lock"
    # The server and the services live on: they get neither the lock (it would be held for
    # their whole life) nor any pipe (services started by a test program would inherit its
    # output and keep the test runner waiting for their end).
    if wineserver -p"$linger" </dev/null >/dev/null 2>&1 {lock}>&-; then
        wine cmd.exe /c exit </dev/null >/dev/null 2>&1 {lock}>&- || true
    fi
    exec {lock}>&-
}

case "${1:-}" in
prepare)
    bash "$here/wine-prefix.sh"
    bash "$here/wine-copy-prefix.sh" --sweep "$base"
    for ((n = 0; n < slots; n++)); do
        (ensure_slot "$n" && boot_slot "$n") &
    done
    wait
    echo "[wine] $slots slot(s) of $base ready"
    ;;
slot)
    n="$2"
    [ "$slots" -gt 1 ] && n=$((n % slots))
    ensure_slot "$n"
    boot_slot "$n"
    slot_prefix "$n"
    ;;
stop)
    for ((n = 0; n < slots; n++)); do
        WINEPREFIX="$(slot_prefix "$n")" wineserver -k >/dev/null 2>&1 || true
    done
    ;;
*)
    echo "usage: wine-suite.sh prepare | slot N | stop" >&2
    exit 2
    ;;
esac
