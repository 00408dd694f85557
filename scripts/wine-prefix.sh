#!/usr/bin/env bash
# Creates the project's test Wine prefix: headless, with fonts that render the product's
# Chinese texts. Idempotent; a prefix that is ready is left as it is.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/wine-env.sh"

# The stamp holds this script's hash: a prefix made by an older version is made again.
stamp="$WINEPREFIX/.autoupdate-ready"
version="$(sha256sum "${BASH_SOURCE[0]}" | cut -c1-16)"
[ "$(cat "$stamp" 2>/dev/null)" = "$version" ] && exit 0

# Parallel test programs may all find the prefix missing; one makes it, the others wait.
mkdir -p "$(dirname "$WINEPREFIX")"
exec 9>"$WINEPREFIX.lock"
flock 9
[ "$(cat "$stamp" 2>/dev/null)" = "$version" ] && exit 0

echo "[wine] creating prefix $WINEPREFIX"
if [ -d "$WINEPREFIX" ]; then
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
fi
wineboot -i >/dev/null 2>&1
wineserver -w

# A fresh prefix resolves every face to a Latin-only font: give it Wine's own fonts, map the
# product's faces to ones that exist, and link a CJK font behind Tahoma. "Segoe UI" goes to the
# CJK font itself, not to Tahoma: the pages draw their Chinese texts in it through GDI+, which
# does no font linking under Wine (with Tahoma they come out as boxes).
fonts="$WINEPREFIX/drive_c/windows/Fonts"
mkdir -p "$fonts"
cp -n /usr/share/wine/fonts/* "$fonts/" 2>/dev/null || true
cjk=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
[ -f "$cjk" ] && cp -n "$cjk" "$fonts/"

reg="$(mktemp --suffix=.reg)"
trap 'rm -f "$reg"' EXIT
cat >"$reg" <<'REG'
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes]
"Microsoft YaHei"="WenQuanYi Micro Hei"
"微软雅黑"="WenQuanYi Micro Hei"
"Segoe UI"="WenQuanYi Micro Hei"

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink]
"Tahoma"=hex(7):77,00,71,00,79,00,2d,00,6d,00,69,00,63,00,72,00,6f,00,68,00,65,00,69,00,2e,00,74,00,74,00,63,00,2c,00,57,00,65,00,6e,00,51,00,75,00,61,00,6e,00,59,00,69,00,20,00,4d,00,69,00,63,00,72,00,6f,00,20,00,48,00,65,00,69,00,00,00,00,00
REG
# regedit reads a version-5 file as UTF-16 LE with a byte-order mark and CR LF lines.
{ printf '\xff\xfe'; sed 's/$/\r/' "$reg" | iconv -f utf-8 -t utf-16le; } >"$reg.u16"
wine regedit /S "$reg.u16" >/dev/null 2>&1
wineserver -w
rm -f "$reg.u16"
echo "$version" >"$stamp"
echo "[wine] prefix ready"
