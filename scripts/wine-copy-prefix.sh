#!/usr/bin/env bash
# Makes a Wine prefix of its own for one test or one group of tests from the project's prefix,
# in well under a second: the DLL and font folders (over a gigabyte, which Wine only reads) are
# hard links, everything else (registry, users, drive) is copied, so that what a test changes
# stays in its copy.
#   wine-copy-prefix.sh SOURCE TARGET   copies SOURCE to TARGET (TARGET must not exist)
#   wine-copy-prefix.sh --sweep SOURCE  removes copies beside SOURCE left by ended processes
# Copies made for one process are named SOURCE.copy-PID-*: --sweep removes those whose process
# is gone (a test killed by its time limit cannot clean up after itself).
set -euo pipefail

if [ "${1:-}" = "--sweep" ]; then
    for copy in "$2".copy-*; do
        [ -d "$copy" ] || continue
        pid="${copy#"$2".copy-}"
        pid="${pid%%-*}"
        kill -0 "$pid" 2>/dev/null && continue
        WINEPREFIX="$copy" wineserver -k >/dev/null 2>&1 || true
        rm -rf "$copy"
    done
    exit 0
fi

source_prefix="$1"
target="$2"
[ -f "$source_prefix/.autoupdate-ready" ] || { echo "no ready prefix at $source_prefix" >&2; exit 1; }

link_or_copy() {  # source target
    cp -al "$1" "$2" 2>/dev/null || { rm -rf "$2" && cp -a "$1" "$2"; }
}
copy_tree() {  # source target: hard-link the read-only trees, copy the rest
    local entry name
    mkdir -p "$2"
    for entry in "$1"/* "$1"/.[!.]*; do
        [ -e "$entry" ] || [ -L "$entry" ] || continue
        name="$(basename "$entry")"
        case "$1/$name" in
        "$source_prefix/drive_c" | "$source_prefix/drive_c/windows") copy_tree "$entry" "$2/$name" ;;
        "$source_prefix/drive_c/windows/system32" | "$source_prefix/drive_c/windows/syswow64" | \
            "$source_prefix/drive_c/windows/winsxs" | "$source_prefix/drive_c/windows/Fonts")
            link_or_copy "$entry" "$2/$name" ;;
        "$source_prefix/drive_c/users")
            # Programs may still be working in the source's temporary folders while this copies:
            # leave their contents out, and let files that vanish on the way go.
            mkdir -p "$2/$name"
            { tar -C "$entry" --exclude='./*/Temp/*' --ignore-failed-read -cf - . 2>/dev/null || true; } |
                tar -C "$2/$name" -xf - ;;
        # The name of the source's server directory: the copy's server makes its own.
        "$source_prefix/wineserver") ;;
        *) cp -a "$entry" "$2/$name" ;;
        esac
    done
}
# Made under a temporary name and renamed: a copy that exists is complete.
partial="$target.partial-$$"
rm -rf "$partial"
copy_tree "$source_prefix" "$partial"
mv -T "$partial" "$target"
