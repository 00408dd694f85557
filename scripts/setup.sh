#!/usr/bin/env bash
# Prepares a Debian 12 machine for building and testing AutoUpdate.
# Idempotent: a second run only checks what is there and returns in seconds.
#   1. Debian packages (native toolchain, MinGW-w64, Wine 32-bit, Xvfb, servers, fonts)
#   2. win32 dependencies cross-built from Debian's source packages into a cache
#      (scripts/deps-win32.sh), keyed by source versions, compiler and script hash
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"

log() { printf '[setup] %s\n' "$*"; }

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

packages=(
    build-essential cmake ninja-build pkg-config git ca-certificates clang-format
    clang-14 libclang-rt-14-dev lld-14
    libcurl4-openssl-dev libjsoncpp-dev libwolfssl-dev libssl-dev googletest
    autoconf automake libtool dpkg-dev
    mingw-w64 g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix
    wine wine32:i386 wine64 xvfb xauth xdotool imagemagick fonts-wqy-microhei fonts-wine
    nginx-light tinyproxy aria2 curl openssl osslsigncode bc python3 python3-cryptography time strace
    vde2 iproute2 iputils-ping
)

enable_sources() {
    local changed=0
    local src=/etc/apt/sources.list.d/debian.sources
    if [ -f "$src" ] && grep -q '^Types: deb$' "$src"; then
        as_root sed -i 's/^Types: deb$/Types: deb deb-src/' "$src"
        changed=1
    fi
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        as_root dpkg --add-architecture i386
        changed=1
    fi
    if [ "$changed" -eq 1 ] || [ ! -e /var/lib/apt/lists/.autoupdate-updated ]; then
        log "apt-get update"
        as_root apt-get update -qq
        as_root touch /var/lib/apt/lists/.autoupdate-updated
    fi
}

install_packages() {
    local missing=()
    for p in "${packages[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$p")
        fi
    done
    if [ "${#missing[@]}" -gt 0 ]; then
        log "installing: ${missing[*]}"
        enable_sources
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    fi
}

install_packages
# The tests start tinyproxy themselves on loopback; the system service the package may have
# started (on every interface) is not wanted.
if command -v systemctl >/dev/null 2>&1 && systemctl is-enabled tinyproxy >/dev/null 2>&1; then
    as_root systemctl disable --now tinyproxy >/dev/null 2>&1 || true
fi
enable_sources   # the cross-build needs deb-src even when every package is already there
bash "$here/deps-win32.sh"
log "ready"
