#!/usr/bin/env bash
# One case of the installer's window under Wine on a private Xvfb display:
#   window_program_test.sh CASE_FILE TEST_PROGRAM SHIPPED_PROGRAM MARKER_DLL PLANTING_CONTROL CONTROL_PROBE
# CASE_FILE is one of window_cases/*.sh (window_tests.cmake makes a test of each), run after
# window_lib.sh. TEST_PROGRAM is the real window with a test-only workflow; screenshots go to
# $AU_ARTEFACTS. Each case runs in a copy of the project's Wine prefix of its own
# (scripts/wine-copy-prefix.sh) with its own display and wineserver, so the cases run side by side.
set -u
case_file="$1" program="$2" shipped="$3" marker_dll="$4" planting_control="$5" probe="$6"
case_name="$(basename "$case_file" .sh)"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
. "$here/window_lib.sh"
. "$case_file"
finish
