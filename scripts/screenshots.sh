#!/usr/bin/env bash
# Refreshes the README's pictures (docs/screenshots/) from the window tests' screenshots: the
# home page, downloading, installing, the finished page and each message box, cut to the
# window from the test display.
#   scripts/screenshots.sh          copies from the last run (build/win32/artefacts/window)
#   scripts/screenshots.sh --run    runs those window tests first (win32 build; their own
#                                   Wine prefix and Xvfb display)
# AU_ARTEFACTS names another folder of screenshots.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
build="$root/build/win32"
artefacts="${AU_ARTEFACTS:-$build/artefacts/window}"
out="$root/docs/screenshots"
# Screenshot name in the tests -> picture in the README.
pictures=(
    home:home
    progress_downloading:downloading
    progress_installing:installing
    finished:finished
    box_folder:box_folder
    box_exit_confirm:box_exit_confirm
    box_cannot_exit:box_cannot_exit
    box_server_failure:box_server_failure
)

if [ "${1:-}" = "--run" ]; then
    [ -f "$build/CTestTestfile.cmake" ] || { echo "screenshots: no win32 build in $build (cmake --preset win32)" >&2; exit 1; }
    cmake --build "$build" --target AutoUpdate window_autoupdate window_marker_dll window_planting_control \
        window_control_probe -j 6 >/dev/null
    . "$here/wine-env.sh"
    bash "$here/wine-prefix.sh"
    ctest --test-dir "$build" -R '^gui_window_(home|progress|finished|boxes|gates)$' --output-on-failure
fi

mkdir -p "$out"
missing=0
for entry in "${pictures[@]}"; do
    shot="$artefacts/${entry%%:*}.png"
    if [ ! -f "$shot" ]; then
        echo "screenshots: missing $shot (run with --run)" >&2
        missing=1
        continue
    fi
    # The display is the window on a plain background: trim leaves the window; no time
    # stamps in the file, so an unchanged picture gives an unchanged file.
    convert "$shot" -trim +repage -strip "$out/${entry#*:}.png"
    echo "$out/${entry#*:}.png"
done
exit "$missing"
