#!/usr/bin/env bash
# Two set-ups of the Windows dependencies on one empty cache at once (two checkouts, or CI
# beside a developer's own run): the second starts while the first is building (its wolfSSL
# installed, libcurl next). Both must succeed and leave one complete cache that a program
# links against; nothing of a private build folder may be left.
#   tests/scripts/deps_win32_test.sh [SCRIPT]   (default: scripts/deps-win32.sh of this tree)
# Takes one cold cross-build (2-3 minutes) and a throw-away cache folder of its own.
set -u
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
script="${1:-$here/../../scripts/deps-win32.sh}"
work="$(mktemp -d "${TMPDIR:-/tmp}/au-deps-test.XXXXXX")"
cache="$work/cache"
pids=()
cleanup() {
    local p
    for p in "${pids[@]}"; do kill -- "-$p" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

start() {  # start NAME: the script in a process group of its own, output in $work/NAME.log
    setsid env AUTOUPDATE_CACHE="$cache" bash "$script" >"$work/$1.log" 2>&1 &
    pids+=($!)
}

start first
for _ in $(seq 1200); do
    grep -q '^\[deps\] curl' "$work/first.log" && break
    kill -0 "${pids[0]}" 2>/dev/null || break
    sleep 0.5
done
grep -q '^\[deps\] curl' "$work/first.log" || { cat "$work/first.log" >&2; echo "FAIL: the first set-up never reached libcurl" >&2; exit 1; }
start second
wait "${pids[0]}"; first=$?
wait "${pids[1]}"; second=$?
pids=()
[ "$first" -eq 0 ] && pass "the first set-up succeeded" || { fail "the first set-up failed ($first)"; tail -n 20 "$work/first.log" >&2; }
[ "$second" -eq 0 ] && pass "the second set-up succeeded" || { fail "the second set-up failed ($second)"; tail -n 20 "$work/second.log" >&2; }

base="$cache/deps-win32"
mapfile -t keys < <(find "$base" -mindepth 1 -maxdepth 1 -type d -printf '%f\n')
if [ "${#keys[@]}" -ne 1 ]; then
    fail "expected one folder in the cache, found: ${keys[*]:-none}"
else
    prefix="$base/${keys[0]}"
    [ "$(readlink "$base/current")" = "${keys[0]}" ] && pass "current names the one key" || fail "current -> $(readlink "$base/current")"
    [ -f "$prefix/.complete" ] && pass "the cache is marked complete" || fail "no .complete in $prefix"
    for f in include/wolfssl/options.h include/curl/curl.h include/json/json.h \
        lib/libwolfssl.a lib/libcurl.a lib/libjsoncpp.a; do
        [ -s "$prefix/$f" ] || fail "$f missing from the cache"
    done
    grep -rqIF "$base/.build-" "$prefix" && fail "a private build folder is named in $(grep -rlIF "$base/.build-" "$prefix" | head -n1)"
    # A program builds against it the way the win32 build finds it.
    printf '#include <curl/curl.h>\n#include <wolfssl/options.h>\nint main(void){return curl_global_init(CURL_GLOBAL_ALL);}\n' >"$work/t.c"
    # shellcheck disable=SC2046
    if i686-w64-mingw32-gcc-posix -static -DCURL_STATICLIB "$work/t.c" -o "$work/t.exe" \
        $(PKG_CONFIG_LIBDIR="$base/current/lib/pkgconfig" PKG_CONFIG_PATH='' pkg-config --static --cflags --libs libcurl) \
        2>"$work/link.log"; then
        pass "a program links against the cache"
    else
        fail "a program does not link against the cache: $(head -n 5 "$work/link.log")"
    fi
fi
left="$(find "$base" -mindepth 1 -maxdepth 1 -name '.build-*' -o -mindepth 1 -maxdepth 1 -name '.current.*')"
[ -z "$left" ] && pass "no private folder left" || fail "left in the cache: $left"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "all checks passed"
