#!/usr/bin/env bash
# Makes (once) a sealed Wine prefix in the folder given as $1 (or $KESTRELON_WINE_ROOT):
#  - no Z: drive and no other drive than C:, so nothing in the prefix reaches the Linux root;
#  - real folders in place of the links that Wine makes from the user's shell folders into $HOME;
#  - HOME in a folder of its own inside the sealed folder;
#  - the null graphics driver, so windows and message boxes work without an X server;
#  - with KESTRELON_WINDOWS_VERSION (winxp, win7, win10...), that Windows version as
#    the default that every program poses as, unless a test sets its own.
# Safe to call again and from parallel jobs: the work is done once, under a lock.
set -euo pipefail
root="${1:-${KESTRELON_WINE_ROOT:-}}"
[ -n "$root" ] || { echo "usage: make_prefix.sh FOLDER" >&2; exit 2; }
mkdir -p "$root"
root="$(cd "$root" && pwd)"
export KESTRELON_WINE_ROOT="$root"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/wine_env.sh"
exec 9>"$root/.lock"
flock 9
if [ -f "$root/.sealed" ]; then exit 0; fi
rm -rf "$WINEPREFIX" "$HOME" "$XDG_RUNTIME_DIR"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
"$KESTRELON_WINE" wineboot --init >/dev/null 2>&1 || true
wineserver -w || true
[ -f "$WINEPREFIX/system.reg" ] || { echo "make_prefix: wineboot did not create $WINEPREFIX" >&2; exit 1; }

seal() {
  # Drives: keep only C:.
  local d
  for d in "$WINEPREFIX"/dosdevices/*; do
    [ "$(basename "$d")" = "c:" ] || rm -f "$d"
  done
  # Shell folders that Wine links into $HOME become real folders.
  local link
  while IFS= read -r link; do
    rm -f "$link"; mkdir -p "$link"
  done < <(find "$WINEPREFIX/drive_c/users" -maxdepth 3 -type l)
}
seal
# Settings go in with reg.exe: with no Z: drive Wine cannot open a file outside the prefix.
reg() { "$KESTRELON_WINE" reg add "$@" /f >/dev/null 2>&1; }
reg 'HKCU\Software\Wine\Drivers' /v Graphics /d null
reg 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0
reg 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Auto /d 0
if [ -n "${KESTRELON_WINDOWS_VERSION:-}" ]; then
  reg 'HKCU\Software\Wine' /v Version /d "$KESTRELON_WINDOWS_VERSION"
fi
wineserver -w || true
seal
# The check that matters: nothing but C: is mapped and no user folder leaves the prefix.
if ! grep -q '"Graphics"="null"' "$WINEPREFIX/user.reg"; then
  echo "make_prefix: the null graphics driver could not be set" >&2; exit 1
fi
if [ -n "${KESTRELON_WINDOWS_VERSION:-}" ] && ! grep -q "\"Version\"=\"$KESTRELON_WINDOWS_VERSION\"" "$WINEPREFIX/user.reg"; then
  echo "make_prefix: the Windows version could not be set" >&2; exit 1
fi
if [ -e "$WINEPREFIX/dosdevices/z:" ] || [ -n "$(find "$WINEPREFIX/drive_c/users" -maxdepth 3 -type l)" ]; then
  echo "make_prefix: the prefix is not sealed" >&2; exit 1
fi
touch "$root/.sealed"
