#!/usr/bin/env bash
# start FOLDER: make the sealed prefix (once) and keep its Wine server running,
# so that each test program starts quickly. stop FOLDER: end the server.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
action="$1"
export KESTRELON_WINE_ROOT="$2"
case "$action" in
  start)
    "$here/make_prefix.sh" "$KESTRELON_WINE_ROOT"
    . "$here/wine_env.sh"
    (wineserver -p </dev/null >/dev/null 2>&1 &)
    # Start the prefix's own services now, with no output attached: started by
    # a test they would hold its output open after it ended.
    "$KESTRELON_WINE" wineboot </dev/null >/dev/null 2>&1 || true ;;
  stop)
    . "$here/wine_env.sh"
    [ -d "$WINEPREFIX" ] && wineserver -k >/dev/null 2>&1 || true ;;
  *) echo "usage: wine_server.sh start|stop FOLDER" >&2; exit 2 ;;
esac
