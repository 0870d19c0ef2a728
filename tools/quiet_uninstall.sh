#!/usr/bin/env bash
# Runs the quiet removal command of an installed-programs entry exactly as a
# fleet tool or winget does: the entry's QuietUninstallString, read from the
# registry of the sealed Wine prefix (KESTRELON_WINE_ROOT), split into the
# program and its arguments by Windows' own rules (CommandLineToArgvW: blanks
# outside quotes split, "" quotes, backslashes before a quote), and started
# with exactly those arguments. The registry's text is never handed to a
# shell. Prints the command, the exit code and its meaning in the README's
# standard exit code table, and exits with the program's exit status.
#   tools/quiet_uninstall.sh [KEY]           (default: the per-user entry)
#   tools/quiet_uninstall.sh --print [KEY]   only prints the program and each
#                                            argument, one a line; runs nothing
# Exit codes: the program's; 2 when the entry holds no usable command (then
# nothing is run).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
me="quiet_uninstall.sh"
print_only=no
if [ "${1:-}" = --print ]; then print_only=yes; shift; fi
case "${1:-}" in -*) echo "usage: tools/quiet_uninstall.sh [--print] [KEY]" >&2; exit 2 ;; esac
key="${1:-HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kestrelon}"
. "$here/wine_env.sh"
drive_c="$WINEPREFIX/drive_c"

# split_command TEXT: fills the array words with TEXT's program and arguments,
# as CommandLineToArgvW does: the program runs to the next quote when it
# starts with one, else to the first blank; in the arguments 2n backslashes
# before a quote are n backslashes and the quote opens or closes quoting,
# 2n+1 are n backslashes and a literal quote; "" inside quotes is a literal
# quote. Fails on an empty program or an unclosed quote.
split_command() {
  local text="$1" i=0 n=${#1} c word="" quoted=no have=no slashes
  words=()
  if [ "${text:0:1}" = '"' ]; then
    local rest="${text:1}"
    [[ "$rest" == *'"'* ]] || { echo "$me: the program's quote is not closed" >&2; return 1; }
    words+=("${rest%%\"*}")
    i=$(( ${#words[0]} + 2 ))
  else
    words+=("${text%%[ 	]*}")
    i=${#words[0]}
  fi
  [ -n "${words[0]}" ] || { echo "$me: no program" >&2; return 1; }
  while [ $i -lt $n ]; do
    c="${text:$i:1}"
    if [ "$c" = '\' ]; then
      slashes=0
      while [ $i -lt $n ] && [ "${text:$i:1}" = '\' ]; do slashes=$((slashes + 1)); i=$((i + 1)); done
      if [ $i -lt $n ] && [ "${text:$i:1}" = '"' ]; then
        word+="$(printf '%*s' $((slashes / 2)) '' | tr ' ' '\\')"
        if [ $((slashes % 2)) = 1 ]; then word+='"'; i=$((i + 1)); fi
      else
        word+="$(printf '%*s' "$slashes" '' | tr ' ' '\\')"
      fi
      have=yes
      continue
    fi
    if [ "$c" = '"' ]; then
      if [ $quoted = yes ] && [ "${text:$((i + 1)):1}" = '"' ]; then
        word+='"'; i=$((i + 2))
      else
        [ $quoted = yes ] && quoted=no || quoted=yes
        i=$((i + 1))
      fi
      have=yes
      continue
    fi
    if [ $quoted = no ] && { [ "$c" = ' ' ] || [ "$c" = $'\t' ]; }; then
      [ $have = no ] || words+=("$word")
      word="" have=no
    else
      word+="$c" have=yes
    fi
    i=$((i + 1))
  done
  [ $quoted = no ] || { echo "$me: a quote in the arguments is not closed" >&2; return 1; }
  [ $have = no ] || words+=("$word")
}

# meaning CODE: the row of the README's standard exit code table.
meaning() {
  local readme="$here/../README.md"
  if [ "$1" = 0 ]; then echo "removed"; return; fi
  [ -f "$readme" ] || { echo "(the README's table is not here)"; return; }
  local row
  row="$(sed -n '/<!-- standard exit codes -->/,/<!-- end of standard exit codes -->/p' "$readme" |
         awk -F' [|] ' -v code="$1" '$1 == "| " code { print $3; exit }')"
  row="${row//\`/}"
  echo "${row:-not a code of the standard table}"
}

raw="$("$KESTRELON_WINE" reg query "$key" /v QuietUninstallString 2>/dev/null | tr -d '\r' || true)"
line="$(printf '%s\n' "$raw" | grep -m1 '^ *QuietUninstallString ' || true)"
if [ -z "$line" ]; then
  echo "$me: $key holds no QuietUninstallString: nothing run" >&2; exit 2
fi
if [[ "$line" != *" REG_SZ "* ]]; then
  echo "$me: the QuietUninstallString of $key is not a plain string (REG_SZ): nothing run" >&2; exit 2
fi
command_text="${line#*REG_SZ    }"
echo "QuietUninstallString: $command_text"
if [[ "$command_text" == *[[:cntrl:]]* ]]; then
  echo "$me: the command holds control characters: nothing run" >&2; exit 2
fi
split_command "$command_text" || { echo "$me: nothing run" >&2; exit 2; }
if [ "$print_only" = yes ]; then
  printf '%s\n' "${words[@]}"
  exit 0
fi
printf 'running: [%s]' "${words[0]}"
[ ${#words[@]} -lt 2 ] || printf ' [%s]' "${words[@]:1}"
echo
code=0
(cd "$drive_c" && timeout 600 "$KESTRELON_WINE" "${words[@]}") </dev/null || code=$?
# A Unix exit status holds the low 8 bits of the Windows exit code: 1602 and
# 1618 come back as 66 and 82, which the table does not use otherwise.
full="$code"
case "$code" in 66) full=1602 ;; 82) full=1618 ;; esac
if [ "$full" != "$code" ]; then
  echo "exit code: $code, the low 8 bits of $full: $(meaning "$full")"
else
  echo "exit code: $code: $(meaning "$code")"
fi
exit "$code"
