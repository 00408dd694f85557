#!/usr/bin/env bash
# Runs one Windows program in the project's Wine prefix (the CMake emulator of the win32 build).
# The program's exit code is passed through.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/wine-env.sh"
bash "$here/wine-prefix.sh" >&2 || exit 1
exec wine "$@"
