#!/usr/bin/env bash
# link_maker.sh PREFIX: makes Unix symbolic links inside a sealed Wine prefix
# on behalf of the tests. Wine cannot make a link that it then honours
# (CreateSymbolicLinkW returns success and makes nothing), but it follows a
# Unix symbolic link made from this side. A test writes a request file into
# C:\kestrelon_links\requests (see tests/harness/unix_link.cpp):
#   link <TAB> C:\path\of\link <TAB> C:\path\it\leads\to
#   unlink <TAB> C:\path\of\link
# and waits for the answer file beside it. Both paths must lie inside the
# prefix's drive C:, and unlink removes only a symbolic link. The loop ends
# when its pid file goes (tools/wine_server.sh stop) or after three hours.
set -uo pipefail
prefix="$1"
drive="$prefix/drive_c"
queue="$drive/kestrelon_links/requests"
pidfile="$prefix/../link_maker.pid"
mkdir -p "$queue"
echo $$ > "$pidfile"
deadline=$((SECONDS + 3 * 3600))

# C:\a\b -> $drive/a/b; fails for anything outside drive C: or with ".." parts.
unix_path() {
  local windows="$1"
  case "$windows" in [Cc]:\\*) ;; *) return 1 ;; esac
  local rest="${windows:3}"
  rest="${rest//\\//}"
  case "/$rest/" in */../*|*/./*) return 1 ;; esac
  printf '%s/%s' "$drive" "$rest"
}

answer() { printf '%s\n' "$2" > "$1.tmp" && mv "$1.tmp" "$1"; }

serve() {
  local request="$1" done="${1%.req}.done" verb link target unix_link unix_target
  IFS=$'\t' read -r verb link target < <(tr -d '\r' < "$request")
  rm -f "$request"
  unix_link="$(unix_path "$link")" || { answer "$done" "bad link path"; return; }
  case "$verb" in
    link)
      unix_target="$(unix_path "$target")" || { answer "$done" "bad target path"; return; }
      if ln -s "$unix_target" "$unix_link" 2>/dev/null; then answer "$done" ok; else answer "$done" "ln failed"; fi ;;
    unlink)
      if [ -L "$unix_link" ] && rm -f "$unix_link"; then answer "$done" ok; else answer "$done" "not a link"; fi ;;
    *) answer "$done" "unknown request" ;;
  esac
}

# Builtins only in the loop (but the pause): it runs beside every test.
running() {
  local owner=""
  read -r owner < "$pidfile" 2>/dev/null || true
  [ "$owner" = "$$" ] && [ "$SECONDS" -lt "$deadline" ]
}
while running; do
  for request in "$queue"/*.req; do
    [ -e "$request" ] && serve "$request"
  done
  sleep 0.05
done
