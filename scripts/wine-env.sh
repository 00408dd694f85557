# Sourced by the scripts that run Windows programs: the project's own Wine prefix, never ~/.wine.
: "${AUTOUPDATE_CACHE:=$HOME/.cache/autoupdate}"
: "${AUTOUPDATE_WINEPREFIX:=$AUTOUPDATE_CACHE/wineprefix}"
export WINEPREFIX="$AUTOUPDATE_WINEPREFIX"
export WINEARCH=win64
export WINEDEBUG="${WINEDEBUG:--all}"
# Mono and Gecko cannot be fetched here and nothing of ours needs them.
export WINEDLLOVERRIDES="mscoree=;mshtml="
