#!/usr/bin/env bash
# Makes a delay-load import library for one system DLL from MinGW's ordinary import library:
# the same functions, resolved at first call through LoadLibrary (which then only searches
# System32) instead of by the loader at start, when a planted copy beside the program would win.
#   make_delay_import.sh DLLTOOL NM OBJCOPY AR IMPORT_LIB DLL_NAME OUTPUT
#
# GNU ld 2.40 treats the .idata$N sections of dlltool's delay-load members as ordinary imports
# and leaves their address slots empty (the first call jumps to 0). Moved to .didat$N, they are
# plain data that the delay-load helper reads and fills. The suffixes a/b/c keep each table's
# head before the entries and the terminator after them, which ld orders by section name.
set -euo pipefail
dlltool="$1" nm="$2" objcopy="$3" ar="$4" import_lib="$5" dll="$6" out="$7"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
{
    echo "LIBRARY $dll"
    echo "EXPORTS"
    "$nm" -g "$import_lib" | awk '$2 == "I" && $3 ~ /^__imp__/ { sub(/^__imp__/, "", $3); print $3 }' | sort -u
} >"$work/exports.def"
# dlltool names the library's internal symbols after the output path: a fixed relative name
# keeps the temporary folder out of the program (reproducible builds).
lib_name="${dll%.*}_delay.a"
(cd "$work" && "$dlltool" -k --input-def exports.def --dllname "$dll" --output-delaylib "$lib_name")
mkdir "$work/members"
(cd "$work/members" && "$ar" x "../$lib_name")
flags=alloc,load,data,contents
members=()
for member in "$work"/members/*.o; do
    case "$member" in
    *_h.o) part=a ;;
    *_t.o) part=c ;;
    *) part=b ;;
    esac
    args=()
    for n in 4 5 6 7; do
        args+=(--rename-section ".idata\$$n=.didat\$$n$part,$flags")
    done
    "$objcopy" "${args[@]}" "$member"
    members+=("$member")
done
rm -f "$out.tmp"
"$ar" rcs "$out.tmp" "${members[@]}"
mv "$out.tmp" "$out"
