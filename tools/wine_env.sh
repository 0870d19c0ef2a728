# Sourced by every script that starts Wine. Sets the environment of a sealed prefix
# rooted at $KESTRELON_WINE_ROOT: the prefix itself, a throwaway HOME, no menu or
# desktop integration and no download prompts. Never uses the real home folder.
: "${KESTRELON_WINE_ROOT:?KESTRELON_WINE_ROOT must name the folder of the sealed prefix}"
export WINEPREFIX="$KESTRELON_WINE_ROOT/prefix"
export HOME="$KESTRELON_WINE_ROOT/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
export XDG_DESKTOP_DIR="$HOME/Desktop" XDG_RUNTIME_DIR="$KESTRELON_WINE_ROOT/run"
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko install prompts, no .desktop files written for shortcuts.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset WINELOADER WINESERVER
# The 64-bit loader is called directly: Debian's "wine" wrapper starts the
# 32-bit loader, which cannot run on a kernel without 32-bit support.
# A system with 32-bit Wine only (the emulated x86 system) gets a 32-bit prefix.
if [ -x /usr/lib/wine/wine64 ]; then
  KESTRELON_WINE=/usr/lib/wine/wine64; WINEARCH=win64
elif [ -x /usr/lib/wine/wine ]; then
  KESTRELON_WINE=/usr/lib/wine/wine; WINEARCH=win32
else
  KESTRELON_WINE="$(command -v wine64 || command -v wine)"; WINEARCH=win64
fi
export KESTRELON_WINE WINEARCH
# Can this machine run 32-bit Windows programs (the 32-bit Wine loader)?
kestrelon_wine_runs_32bit() {
  [ -x /usr/lib/wine/wine ] && /usr/lib/wine/wine --version >/dev/null 2>&1
}
if [ -z "${KESTRELON_KEEP_DISPLAY:-}" ]; then unset DISPLAY WAYLAND_DISPLAY; fi
