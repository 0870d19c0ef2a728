#!/usr/bin/env bash
# Makes docs/setup-window.png: the setup window as Wine draws it on a virtual
# X display (Xvfb), captured with ImageMagick. Uses a sealed prefix of its own
# under build/screenshot with the X11 driver instead of the null driver, and
# Wine's own fonts (fonts-wine: Tahoma, and Marlett for the caption buttons).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root="$PWD"
tools/install_deps.sh xvfb imagemagick fonts-wine
tools/build.sh x64
export KESTRELON_WINE_ROOT="$root/build/screenshot"
tools/make_prefix.sh "$KESTRELON_WINE_ROOT"
export KESTRELON_KEEP_DISPLAY=1
. tools/wine_env.sh
# Wine draws the caption buttons with Marlett and the controls here with
# Tahoma; it loads them from the Windows fonts folder, as Windows has them.
cp /usr/share/wine/fonts/marlett.ttf /usr/share/wine/fonts/tahoma.ttf /usr/share/wine/fonts/tahomabd.ttf \
  "$WINEPREFIX/drive_c/windows/Fonts/"
display=":$((90 + RANDOM % 9))"
Xvfb "$display" -screen 0 640x640x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; wineserver -k 2>/dev/null || true' EXIT
export DISPLAY="$display"
sleep 1
"$KESTRELON_WINE" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d x11 /f >/dev/null 2>&1
# No window manager runs: Wine draws the caption itself.
"$KESTRELON_WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
"$KESTRELON_WINE" reg add 'HKCU\Software\Wine\AppDefaults\kestrelon_setup.exe' /v Version /d win7 /f >/dev/null 2>&1
work="$WINEPREFIX/drive_c/Screenshot"
rm -rf "$work"; mkdir -p "$work/Kestrelon"
printf 'MZ' > "$work/Kestrelon/quarlix.exe"
cp build/x64/bin/kestrelon_setup.exe "$work/"
(cd "$work" && "$KESTRELON_WINE" 'C:\Screenshot\kestrelon_setup.exe' >/dev/null 2>&1 &)
sleep 6
mkdir -p docs
import -display "$display" -window root -crop 400x480+100+100 +repage docs/setup-window.png
echo "wrote docs/setup-window.png"
