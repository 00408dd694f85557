# What the loader resolves at start: only KnownDLLs and the manifest's side-by-side comctl32.
allowed=" advapi32.dll comctl32.dll gdi32.dll kernel32.dll msvcrt.dll ole32.dll shell32.dll shlwapi.dll user32.dll ws2_32.dll "
objdump="$(command -v i686-w64-mingw32-objdump || command -v objdump)"
for dll in $("$objdump" -p "$shipped" | awk '/DLL Name:/ {print tolower($3)}'); do
    case "$allowed" in *" $dll "*) ;; *) fail "imported at start: $dll" ;; esac
done
[ "$failures" -eq 0 ] && pass "static imports are KnownDLLs and comctl32 only"
plant="$work/plant"
mkdir -p "$plant"
names="gdiplus wininet bcrypt crypt32 version uxtheme dwmapi"
for n in $names; do cp "$marker_dll" "$plant/$n.dll"; done
cp "$planting_control" "$plant/control.exe"
(cd "$plant" && timeout 20 wine control.exe >/dev/null 2>&1)
if [ -e "$plant/version.dll.loaded" ]; then
    pass "control: a planted version.dll is loaded by a program that imports it plainly"
else
    echo "note: Wine does not load planted DLLs here, so only the import table was checked"
    [ "$failures" -eq 0 ] && { echo "all checks passed"; exit 0; }
    exit 1
fi
rm -f "$plant"/*.loaded
cp "$shipped" "$plant/AutoUpdate.exe"
(cd "$plant" && wine AutoUpdate.exe >"$work/program.log" 2>&1 &)
wait_until 30 has_window "$main" || fail "the shipped program did not show its window"
sleep 2
shot planting_home
close_page
wait_until 30 no_window "$main" || fail "window did not close"
sleep 1
loaded="$(cd "$plant" && ls *.loaded 2>/dev/null | tr '\n' ' ')"
[ -z "$loaded" ] && pass "no planted DLL loaded ($names)" || fail "planted DLLs loaded: $loaded"
