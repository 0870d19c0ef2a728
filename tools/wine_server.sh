#!/usr/bin/env bash
# start FOLDER: make the sealed prefix (once) and keep its Wine server running,
# so that each test program starts quickly; with BINFOLDER, copy the built
# programs into C:\kestrelon_build of the prefix, where end-to-end tests
# find them (the prefix has no drive that reaches the build folder).
# The tests' link maker (tools/link_maker.sh) runs while the server does.
# stop FOLDER: end the server and the link maker.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
action="$1"
export KESTRELON_WINE_ROOT="$2"
case "$action" in
  start)
    . "$here/wine_env.sh"
    if [ -n "${3:-}" ] && [ "$(od -An -tx1 -j"$(( $(od -An -tu4 -j60 -N4 "$3/kestrelon_setup.exe") + 4 ))" -N2 "$3/kestrelon_setup.exe" | tr -d ' ')" = "4c01" ] \
       && ! kestrelon_wine_runs_32bit; then
      echo "SKIPPED: this machine cannot run 32-bit Wine (no 32-bit support in the kernel); no prefix made"
      exit 77
    fi
    "$here/make_prefix.sh" "$KESTRELON_WINE_ROOT"
    . "$here/wine_env.sh"
    if [ -n "${3:-}" ]; then
      rm -rf "$WINEPREFIX/drive_c/kestrelon_build"
      mkdir -p "$WINEPREFIX/drive_c/kestrelon_build"
      cp "$3"/kestrelon_setup.exe "$3"/uninstall.exe "$WINEPREFIX/drive_c/kestrelon_build/"
      for extra in kestrelon_bundle.exe planted.dll import_probe.exe library_probe.exe uninstall_unit_tests.exe; do
        [ -f "$3/$extra" ] && cp "$3/$extra" "$WINEPREFIX/drive_c/kestrelon_build/"
      done
      if [ -d "$3/bundles" ]; then cp -r "$3/bundles" "$WINEPREFIX/drive_c/kestrelon_build/"; fi
    fi
    (wineserver -p </dev/null >/dev/null 2>&1 &)
    # The tests' link maker (Unix symbolic links that Wine honours), detached
    # like the server so that ctest does not wait for it.
    ("$here/link_maker.sh" "$WINEPREFIX" </dev/null >/dev/null 2>&1 &)
    # Start the prefix's own services now, with no output attached: started by
    # a test they would hold its output open after it ended.
    "$KESTRELON_WINE" wineboot </dev/null >/dev/null 2>&1 || true
    # The desktop too, kept up until the server ends: Wine starts it from the
    # first program that needs one and closes it when the last one ends, so a
    # test that started it would have its output held open while the desktop
    # lives (two tests starting at once could each start one).
    if [ -n "${3:-}" ] && [ -f "$3/desktop_holder.exe" ]; then
      ("$KESTRELON_WINE" "$3/desktop_holder.exe" --hold </dev/null >/dev/null 2>&1 &)
      "$KESTRELON_WINE" "$3/desktop_holder.exe" </dev/null >/dev/null 2>&1 \
        || { echo "the prefix's desktop did not come up within a minute" >&2; exit 1; }
    else
      ("$KESTRELON_WINE" explorer.exe /desktop </dev/null >/dev/null 2>&1 &)
    fi ;;
  stop)
    . "$here/wine_env.sh"
    rm -f "$KESTRELON_WINE_ROOT/link_maker.pid"
    [ -d "$WINEPREFIX" ] && wineserver -k >/dev/null 2>&1 || true ;;
  *) echo "usage: wine_server.sh start FOLDER [BINFOLDER] | stop FOLDER" >&2; exit 2 ;;
esac
