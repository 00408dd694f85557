#!/usr/bin/env bash
# The demo: the real AutoUpdate.exe under Wine installs the product from a local HTTPS demo
# server (tools/demo_server), from "立即安装" to the started "SV.exe".
#   scripts/demo.sh [--headless] [--interactive]
# Sets the machine up (scripts/setup.sh), builds the win32 demo profile in build/demo, then
# runs tools/demo_server/run_demo.sh: in a window when $DISPLAY is set (the script clicks;
# --interactive leaves the clicks to you), otherwise on a private Xvfb. Screenshots of every
# page go to build/demo/screenshots, the server's record of requests to
# build/demo/demo-collected.jsonl.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
build="$root/build/demo"
step() { printf '[demo] %s\n' "$*"; }

step "setting the machine up (scripts/setup.sh)"
bash "$here/setup.sh"

# The stand-in setup takes a second per tenth, so that its progress can be watched.
step "configuring and building the demo profile for win32 in $build"
mkdir -p "$build"
cmake --preset win32 -B "$build" -DAU_SETTINGS_PROFILE=demo -DAU_SETUP_STANDIN_STEP_MS=1000 \
    >"$build/demo-configure.log" 2>&1 || { cat "$build/demo-configure.log" >&2; exit 1; }
build_targets="$(cmake --build "$build" --target help)"
if ! grep -q '^AutoUpdate: ' <<<"$build_targets"; then
    printf '[demo] FAILED: AutoUpdate.exe does not exist in this build yet (no AutoUpdate target in AutoUpdate/app)\n' >&2
    exit 1
fi
cmake --build "$build" --target AutoUpdate setup_standin product_standin cnfpack demo_trust_ca -j"$(nproc)" \
    >"$build/demo-build.log" 2>&1 || { tail -n 40 "$build/demo-build.log" >&2; exit 1; }

exec bash "$root/tools/demo_server/run_demo.sh" "$build" "$@"
