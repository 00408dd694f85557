#!/usr/bin/env bash
# Cross-builds the win32 dependencies (wolfSSL, libcurl over wolfSSL, JsonCpp) from Debian's
# source packages into a cache. The cache key covers the source versions, the compiler
# version and this script, so a second run with nothing changed returns at once.
#
# Result: $AUTOUPDATE_CACHE/deps-win32/current -> <key>/  (include/, lib/, lib/pkgconfig/)
#
# Several checkouts may share one cache and run this at once: a build goes into a private
# folder beside the cache's and is moved into place in one step when it is complete, under a
# lock; a run that finds another one building waits for it and then uses its result. A
# finished <key>/ is never changed again, so a build folder that links against it never sees
# its headers go away.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cache="${AUTOUPDATE_CACHE:-$HOME/.cache/autoupdate}"
host=i686-w64-mingw32
cc="$host-gcc-posix"
cxx="$host-g++-posix"
jobs="$(nproc)"
# The C libraries for size: each function and datum in a section of its own without unwind
# tables (no C++ exception passes through them), so the program's link drops what it does not
# call; curl also -Os, wolfSSL keeps -O2 for its ciphers' speed. -g keeps their symbols for the
# release's separate debug file.
size_cflags="-g -ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables -fno-unwind-tables"

log() { printf '[deps] %s\n' "$*"; }

# Source versions as the package lists name them, without downloading anything.
dsc_of() { apt-get source --print-uris "$1" 2>/dev/null | awk '$2 ~ /\.dsc$/ {print $2; exit}'; }
curl_dsc="$(dsc_of curl)"
wolfssl_dsc="$(dsc_of wolfssl)"
jsoncpp_dsc="$(dsc_of libjsoncpp)"
if [ -z "$curl_dsc" ] || [ -z "$wolfssl_dsc" ] || [ -z "$jsoncpp_dsc" ]; then
    echo "[deps] cannot resolve Debian source packages (deb-src enabled? apt-get update run?)" >&2
    exit 1
fi

key="$( { echo "$curl_dsc $wolfssl_dsc $jsoncpp_dsc"; "$cxx" --version | head -n1; sha256sum "$0" | cut -d' ' -f1; } \
        | sha256sum | cut -c1-16)"
base="$cache/deps-win32"
prefix="$base/$key"

# current names the key in one step (a new link renamed over the old one), so that a reader
# never finds it missing.
point_current() {
    ln -sfn "$key" "$base/.current.$$"
    mv -T "$base/.current.$$" "$base/current"
}
# The key's folder is complete (its mark is written last, before the folder is moved into place).
use_cached() {
    touch "$prefix/.complete"
    point_current
    log "cached: $prefix ($curl_dsc, $wolfssl_dsc, $jsoncpp_dsc)"
    exit 0
}

mkdir -p "$base"
[ -f "$prefix/.complete" ] && use_cached

exec 9>"$base/.lock"
if ! flock -n 9; then
    log "another set-up is building into $base; waiting for it"
    flock 9
fi
# The run we waited for may have built this very key.
[ -f "$prefix/.complete" ] && use_cached

# Under the lock nobody else builds: what a killed run left behind goes.
rm -rf "$base"/.build-* "$base"/.current.*
# A folder of this key without its mark was left by an older version of this script.
rm -rf "$prefix"
stage="$(mktemp -d "$base/.build-$key.XXXXXX")"
work="$(mktemp -d "${TMPDIR:-/tmp}/autoupdate-deps.XXXXXX")"
trap 'rm -rf "$work" "$stage"' EXIT
log "building into $stage for $prefix ($curl_dsc, $wolfssl_dsc, $jsoncpp_dsc)"

cd "$work"
apt-get source --download-only curl wolfssl libjsoncpp >/dev/null 2>&1
dpkg-source -x --skip-patches "$curl_dsc" curl >/dev/null
dpkg-source -x "$wolfssl_dsc" wolfssl >/dev/null
dpkg-source -x "$jsoncpp_dsc" jsoncpp >/dev/null

# DES only because libcurl 7.88 compiles its own NTLM code against wolfSSL's DES whenever it
# builds for Windows; with SSPI the NTLM answers come from Windows and that code stays unused.
# Alternate chains: a chain that leads to a trusted root is accepted even when the server sends
# more than that path (a cross-signed copy of the root, an unrelated certificate at the end), as
# browsers and curl with OpenSSL accept it. IP alt names: an https address with an IP is checked
# against the certificate's IP entries. The small session cache (6 sessions instead of 33) is
# plenty for one host's few connections; MinGW's gcc keeps the zeroed cache in .data, so it
# costs its size in the program file.
build_wolfssl() {
    cd "$work/wolfssl"
    # MinGW's header is lower case; the source names it as on a case-insensitive disk.
    grep -rl '<Wincrypt.h>' src wolfssl 2>/dev/null | xargs -r sed -i 's/<Wincrypt.h>/<wincrypt.h>/'
    ./autogen.sh >/dev/null 2>&1
    ./configure --host="$host" CC="$cc" CFLAGS="-O2 $size_cflags" --prefix="$stage" \
        --enable-static --disable-shared --enable-tls13 --enable-sni --disable-oldtls \
        --enable-aesgcm --enable-oaep --enable-rsapss --enable-sys-ca-certs --enable-opensslextra \
        --enable-keygen --enable-des3 --enable-reproducible-build --enable-altcertchains --enable-ip-alt-name --enable-smallcache \
        --disable-examples --disable-crypttests --disable-benchmark >/dev/null
    make -j"$jobs" >/dev/null
    make install >/dev/null
    # wolfSSL's .pc misses the Windows libraries it needs when linked statically.
    sed -i 's/^Libs.private:.*/& -lws2_32 -lcrypt32 -ladvapi32/' "$stage/lib/pkgconfig/wolfssl.pc"
    grep -q '^Libs.private' "$stage/lib/pkgconfig/wolfssl.pc" ||
        echo 'Libs.private: -lws2_32 -lcrypt32 -ladvapi32' >>"$stage/lib/pkgconfig/wolfssl.pc"
}

# Only what the program asks of libcurl is built: no cookies, forms, HSTS or Alt-Svc caches, netrc,
# DNS over HTTPS, date parsing (Retry-After is read by the engine) or verbose texts; the error
# texts stay. SSPI lets libcurl answer a proxy's Negotiate or NTLM challenge with the logged-on user's own
# credentials, as WinInet does; libcurl loads secur32.dll itself when it first needs it.
build_curl() {
    cd "$work/curl"
    # Debian's patches, less the two that rename the library for its GnuTLS and NSS flavours.
    while read -r p; do
        case "$p" in ''|'#'*|*90_gnutls.patch|*99_nss.patch) continue ;; esac
        patch -p1 -s <"debian/patches/$p"
    done <debian/patches/series
    autoreconf -fi >/dev/null 2>&1
    PKG_CONFIG_LIBDIR="$stage/lib/pkgconfig" PKG_CONFIG_PATH= \
    ./configure --host="$host" CC="$cc" CFLAGS="-Os $size_cflags" --prefix="$stage" \
        --enable-static --disable-shared --with-wolfssl="$stage" \
        --disable-ftp --disable-file --disable-ldap --disable-ldaps --disable-rtsp --disable-dict \
        --disable-telnet --disable-tftp --disable-pop3 --disable-imap --disable-smb --disable-smtp \
        --disable-gopher --disable-mqtt --disable-manual \
        --disable-alt-svc --disable-hsts --disable-cookies --disable-doh --disable-mime --disable-netrc \
        --disable-progress-meter --disable-get-easy-options --disable-headers-api --disable-dateparse \
        --disable-verbose --disable-aws \
        --enable-sspi --disable-ntlm-wb \
        --enable-threaded-resolver --disable-pthreads \
        --without-ca-bundle --without-ca-path --without-zlib --without-brotli --without-zstd \
        --without-libidn2 --without-nghttp2 --without-libpsl --without-librtmp --without-libssh2 \
        LIBS="-lcrypt32" >/dev/null
    make -j"$jobs" -C lib >/dev/null
    make -C lib install >/dev/null
    make -C include install >/dev/null
    make install-pkgconfigDATA >/dev/null
}

build_jsoncpp() {
    cd "$work/jsoncpp"
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
        -DCMAKE_INSTALL_PREFIX="$stage" -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON \
        -DBUILD_OBJECT_LIBS=OFF -DJSONCPP_WITH_TESTS=OFF -DJSONCPP_WITH_POST_BUILD_UNITTEST=OFF \
        -DJSONCPP_WITH_PKGCONFIG_SUPPORT=ON -DJSONCPP_WITH_CMAKE_PACKAGE=ON >/dev/null
    cmake --build build >/dev/null
    cmake --install build >/dev/null
}

log "wolfSSL";  build_wolfssl
log "curl";     build_curl
log "JsonCpp";  build_jsoncpp

# The files that name their folder (pkg-config, curl-config, libtool, CMake) name the final one.
grep -rlIZF -- "$stage" "$stage" | xargs -0 -r sed -i "s|$stage|$prefix|g"
if grep -rqIF -- "$stage" "$stage"; then
    echo "[deps] the private folder's path is left in $(grep -rlIF -- "$stage" "$stage" | head -n1)" >&2
    exit 1
fi
touch "$stage/.complete"
chmod 755 "$stage"
mv -T "$stage" "$prefix"
point_current
# Other keys stay: a build folder of another checkout (another version of this script, other
# source versions) links against its own key's folder by name, and a few megabytes per key are
# cheaper than a broken build elsewhere on the machine.
log "done: $prefix"
