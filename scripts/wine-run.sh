#!/usr/bin/env bash
# Runs one Windows program under Wine (the CMake emulator of the win32 build), in one of the
# suite's prefix slots (scripts/wine-suite.sh): the slot follows from the command line, so the
# cases of one program spread over the slots and a given case always runs in the same one.
# The program's exit code is passed through.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/wine-env.sh"
bash "$here/wine-prefix.sh" >&2 || exit 1
slot=$(($(printf '%s\n' "$@" | cksum | cut -d' ' -f1) % 65536))
WINEPREFIX="$(bash "$here/wine-suite.sh" slot "$slot")" || exit 1
export WINEPREFIX
exec wine "$@"
