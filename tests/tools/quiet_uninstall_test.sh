#!/usr/bin/env bash
# tools/quiet_uninstall.sh, the demo's removal step, in the sealed prefix
# (KESTRELON_WINE_ROOT): the registry's QuietUninstallString is split by
# Windows' rules and nothing in it reaches a shell; an entry with no usable
# command runs nothing; a stand-in program (cmd.exe /c exit N) gets exactly
# the arguments and its exit code is explained with the README's table (1618
# arrives as its low 8 bits); and after a real per-user installation the
# uninstaller runs with exactly the registry's command (its log's first line
# holds the command line it was given), removes the browser and exits 0.
#   quiet_uninstall_test.sh SETUP_EXE UNINSTALL_EXE
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
setup_exe="${1:?usage: quiet_uninstall_test.sh SETUP_EXE UNINSTALL_EXE}"
uninstall_exe="${2:?usage: quiet_uninstall_test.sh SETUP_EXE UNINSTALL_EXE}"
: "${KESTRELON_WINE_ROOT:?}"
. "$root/tools/wine_env.sh"
if [ "$(od -An -tx1 -j"$(( $(od -An -tu4 -j60 -N4 "$setup_exe") + 4 ))" -N2 "$setup_exe" | tr -d ' ')" = "4c01" ] &&
   ! kestrelon_wine_runs_32bit; then
  echo "SKIPPED: no 32-bit Wine here"; exit 77
fi
quiet="$root/tools/quiet_uninstall.sh"
drive="$WINEPREFIX/drive_c"
work="$(mktemp -d)"
scratch='HKCU\Software\Kestrelon Quiet Test'
entry='HKCU\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Kestrelon'
wine_run() { timeout 300 "$KESTRELON_WINE" "$@"; }
cleanup() {
  wine_run reg delete "$scratch" /f >/dev/null 2>&1 || true
  wine_run reg delete "$entry" /f >/dev/null 2>&1 || true
  for p in kestrelon_setup.exe uninstall.exe; do
    wine_run reg delete "HKCU\\Software\\Wine\\AppDefaults\\$p" /f >/dev/null 2>&1 || true
  done
  for k in 'HKCU\Software\Classes\KestrelonHTM' 'HKCU\SOFTWARE\Clients\StartMenuInternet\Kestelon'; do
    wine_run reg delete "$k" /f >/dev/null 2>&1 || true
  done
  rm -rf "$drive/quiet_test" "$drive/Quiet Test" "$drive/quiet_marker.txt" "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ok() { echo "ok: $*"; }
mkdir -p "$work" "$drive/quiet_test"

# set_value TEXT [TYPE]: the scratch key's QuietUninstallString, through a .reg
# file (its only escapes: \\ and \"), so that TEXT arrives byte for byte.
set_value() {
  wine_run reg delete "$scratch" /f >/dev/null 2>&1 || true
  if [ "${2:-}" = expand ]; then
    wine_run reg add "$scratch" /v QuietUninstallString /t REG_EXPAND_SZ /d "$1" /f >/dev/null 2>&1
    return
  fi
  local escaped="${1//\\/\\\\}"
  escaped="${escaped//\"/\\\"}"
  printf 'Windows Registry Editor Version 5.00\r\n\r\n[%s]\r\n"QuietUninstallString"="%s"\r\n' \
    "HKEY_CURRENT_USER\\Software\\Kestrelon Quiet Test" "$escaped" > "$drive/quiet_test/value.reg"
  (cd "$drive" && wine_run reg import 'C:\quiet_test\value.reg') >/dev/null 2>&1
}
# splits TEXT WORD...: --print gives exactly these words for TEXT.
splits() {
  local text="$1"; shift
  set_value "$text"
  local got=0
  "$quiet" --print "$scratch" > "$work/print.log" 2>&1 || got=$?
  local stored words
  stored="$(sed -n 's/^QuietUninstallString: //p' "$work/print.log")"
  words="$(sed 1d "$work/print.log")"
  if [ "$stored" != "$text" ]; then
    fail "the registry holds [$stored], not [$text]: the test could not set the value"
  elif [ "$got" = 0 ] && [ "$words" = "$(printf '%s\n' "$@")" ]; then
    ok "$label: $(printf '[%s] ' "$@")"
  else
    fail "$label: exit $got, words: $(printf '[%s] ' $words)"; cat "$work/print.log"
  fi
}
# refused WORDS: the scratch key's value is refused (exit 2, WORDS said) and
# nothing runs.
refused() {
  local got=0
  "$quiet" "$scratch" > "$work/refused.log" 2>&1 || got=$?
  if [ "$got" = 2 ] && grep -q -- "$1" "$work/refused.log" && grep -q 'nothing run' "$work/refused.log" &&
     ! grep -q '^running:' "$work/refused.log" && [ ! -e "$drive/quiet_marker.txt" ]; then
    ok "$label: exit 2, \"$(grep -m1 -- "$1" "$work/refused.log")\""
  else
    fail "$label: exit $got"; cat "$work/refused.log"
  fi
}
readme_row() {
  sed -n '/<!-- standard exit codes -->/,/<!-- end of standard exit codes -->/p' "$root/README.md" |
    grep "^| $1 |" | cut -d'|' -f4 | sed 's/^ *//; s/ *$//' | tr -d '`'
}

echo "== the command split by Windows' rules"
label="a quoted program with blanks"
splits '"C:\Quiet Test\Kestrelon\uninstall.exe" --silent --standard-exit-codes' \
  'C:\Quiet Test\Kestrelon\uninstall.exe' --silent --standard-exit-codes
label="quoted arguments, backslashes, a literal quote"
splits '"C:\a b\u.exe" "--log=C:\x y\l.log" a\\\"b "c d"e f\\g  "" "q""r"' \
  'C:\a b\u.exe' '--log=C:\x y\l.log' 'a\"b' 'c de' 'f\\g' '' 'q"r'
label="an unquoted program"
splits 'C:\Apps\Kestrelon\uninstall.exe --silent' 'C:\Apps\Kestrelon\uninstall.exe' --silent
label="shell syntax stays text"
splits "\"C:\\a\\u.exe\" \$(touch $work/marker1) \`touch $work/marker2\` ; touch $work/marker3 & del C:\\x | y" \
  'C:\a\u.exe' "\$(touch" "$work/marker1)" "\`touch" "$work/marker2\`" ';' touch "$work/marker3" '&' del 'C:\x' '|' y
[ -z "$(find "$work" -name 'marker*')" ] && ok "no shell ran the registry's text" || fail "a marker file was made"

echo "== an entry with no usable command runs nothing"
label="an unclosed quote in the arguments"
set_value '"C:\windows\system32\cmd.exe" /c "echo x> C:\quiet_marker.txt'
refused "is not closed"
label="an unclosed quote around the program"
set_value '"C:\windows\system32\cmd.exe /c echo x> C:\quiet_marker.txt'
refused "is not closed"
label="an empty command"
set_value ''
refused "no program"
label="not a plain string"
set_value '"C:\windows\system32\cmd.exe" /c echo x> C:\quiet_marker.txt' expand
refused "REG_SZ"
label="no value"
wine_run reg delete "$scratch" /f >/dev/null 2>&1 || true
refused "holds no QuietUninstallString"

echo "== a stand-in program: the exit code and its meaning"
for code in 4 1618; do
  set_value "\"C:\\windows\\system32\\cmd.exe\" /c exit $code"
  got=0
  "$quiet" "$scratch" > "$work/run.log" 2>&1 || got=$?
  meaning="$(readme_row "$code")"
  if [ "$got" = $((code & 255)) ] && [ -n "$meaning" ] &&
     grep -qF "running: [C:\\windows\\system32\\cmd.exe] [/c] [exit] [$code]" "$work/run.log" &&
     grep -qF -- "$meaning" "$work/run.log"; then
    ok "exit $code (status $got): $(grep '^exit code' "$work/run.log")"
  else
    fail "exit $code: status $got"; cat "$work/run.log"
  fi
done

echo "== after a real installation: exactly the registry's command"
release="$drive/quiet_test/release"
mkdir -p "$release/Kestrelon/locales"
printf 'MZ browser stand-in' > "$release/Kestrelon/quarlix.exe"
printf 'english' > "$release/Kestrelon/locales/en-US.pak"
cp "$uninstall_exe" "$release/Kestrelon/uninstall.exe"
cp "$setup_exe" "$release/kestrelon_setup.exe"
"$root/tools/write_file_list.sh" "$release/Kestrelon" >/dev/null
# Posing as Windows 10, a per-user installation records its entry per user.
for p in kestrelon_setup.exe uninstall.exe; do
  wine_run reg add "HKCU\\Software\\Wine\\AppDefaults\\$p" /v Version /d win10 /f >/dev/null 2>&1
done
code=0
(cd "$release" && wine_run 'C:\quiet_test\release\kestrelon_setup.exe' --silent --suppress-boxes --standard-exit-codes \
   --user-level '--path=C:\Quiet Test\Kestrelon') >/dev/null 2>&1 || code=$?
installed="$drive/Quiet Test/Kestrelon"
stored="$(wine_run reg query "$entry" /v QuietUninstallString 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_SZ    //p')"
if [ "$code" = 0 ] && [ -f "$installed/quarlix.exe" ] &&
   [ "$stored" = '"C:\Quiet Test\Kestrelon\uninstall.exe" --silent --standard-exit-codes' ]; then
  ok "installed; the entry's quiet command: $stored"
else
  fail "the installation (exit code $code), quiet command [$stored]"
fi
# The uninstaller's log records the command line it was given: the quiet
# command gets a log argument of its own, and the line must be all of it.
command_text="$stored \"--log=C:\\quiet_test\\removal log.txt\""
wine_run reg add "$entry" /v QuietUninstallString /d "$command_text" /f >/dev/null 2>&1
got=0
"$quiet" > "$work/real.log" 2>&1 || got=$?
cat "$work/real.log" | sed 's/^/   /'
given="$(tr -d '\r' < "$drive/quiet_test/removal log.txt" 2>/dev/null | grep -m1 ' | options | ' | sed 's/^[^|]*| options | //; s/ | code [0-9]*$//')"
if [ "$given" = "$command_text" ]; then
  ok "the uninstaller was given exactly the registry's command: $given"
else
  fail "the uninstaller was given [$given], the registry holds [$command_text]"
fi
if [ "$got" = 0 ] && grep -q '^exit code: 0: removed$' "$work/real.log" && [ ! -e "$installed" ] &&
   ! wine_run reg query "$entry" >/dev/null 2>&1; then
  ok "removed: exit code 0, the folder and the entry are gone"
else
  fail "the removal: exit $got, folder there: $([ -e "$installed" ] && echo yes || echo no)"
fi

echo "$failures failures"
[ "$failures" -eq 0 ]
