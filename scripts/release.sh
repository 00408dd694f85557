#!/usr/bin/env bash
# Builds the program as it ships, for one settings profile, from a clean build folder:
#   DIST/AutoUpdate.exe        stripped, with a debug link to its symbols
#   DIST/AutoUpdate.exe.debug  the symbols (for symbolising a crash dump)
#   DIST/SHA256SUMS            sha256sum -c checks both
# Two runs on the same commit give the same bytes: the PE time stamp is the commit's time
# (SOURCE_DATE_EPOCH, unless set already) and no build path reaches the output.
#   scripts/release.sh [--profile NAME] [--build DIR] [--dist DIR] [-- CMAKE_ARGS...]
# The production profile needs its two key files and the setup's Authenticode signer:
#   scripts/release.sh --profile production -- -DAU_UNWRAP_PRIVATE_BLOB_FILE=... -DAU_SIGNER_PUBLIC_BLOB_FILE=... \
#       "-DAU_SETUP_SIGNER_PIN=O=Pelio, CN=..."
# Signing is a separate step after this one (scripts/sign.sh).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"

profile=production
build="$root/build/release"
dist="$root/dist"
while [ $# -gt 0 ]; do
    case "$1" in
        --profile) profile="$2"; shift 2 ;;
        --build) build="$2"; shift 2 ;;
        --dist) dist="$2"; shift 2 ;;
        --) shift; break ;;
        *) echo "release: unknown argument $1 (see the head of $0)" >&2; exit 2 ;;
    esac
done
log() { printf '[release] %s\n' "$*"; }

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH="$(git -C "$root" log -1 --format=%ct 2>/dev/null)" ||
        { echo "release: set SOURCE_DATE_EPOCH (no git commit to take it from)" >&2; exit 1; }
fi
export SOURCE_DATE_EPOCH

# A clean folder every time; only one that is empty or a CMake build folder is removed.
if [ -e "$build" ]; then
    if [ -n "$(ls -A "$build")" ] && [ ! -f "$build/CMakeCache.txt" ]; then
        echo "release: $build is neither empty nor a build folder; not removing it" >&2
        exit 1
    fi
    rm -rf "$build"
fi

mkdir -p "$build"
log "configure $profile in $build (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH)"
cmake -S "$root" -B "$build" -G Ninja --toolchain "$root/cmake/toolchain-mingw32.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAU_SETTINGS_PROFILE="$profile" \
    -DAU_BUILD_TESTS=OFF -DAU_BUILD_BENCH=OFF "$@" >"$build/configure.log" 2>&1 ||
    { cat "$build/configure.log" >&2; exit 1; }
log "build AutoUpdate"
cmake --build "$build" --target AutoUpdate -j "${AU_RELEASE_JOBS:-6}" >/dev/null

program="$build/AutoUpdate/app/AutoUpdate.exe"
objcopy=i686-w64-mingw32-objcopy
mkdir -p "$dist"
rm -f "$dist/AutoUpdate.exe" "$dist/AutoUpdate.exe.debug" "$dist/SHA256SUMS"
"$objcopy" --only-keep-debug "$program" "$dist/AutoUpdate.exe.debug"
"$objcopy" --strip-all "$program" "$dist/AutoUpdate.exe.stripped"
# The link names the debug file without its folder and holds its CRC.
(cd "$dist" && "$objcopy" --add-gnu-debuglink=AutoUpdate.exe.debug AutoUpdate.exe.stripped AutoUpdate.exe)
rm -f "$dist/AutoUpdate.exe.stripped"
(cd "$dist" && sha256sum AutoUpdate.exe AutoUpdate.exe.debug >SHA256SUMS)
log "$(stat -c '%s bytes' "$dist/AutoUpdate.exe"): $dist/AutoUpdate.exe"
