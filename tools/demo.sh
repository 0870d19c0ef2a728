#!/usr/bin/env bash
# The main job: build both programs (x64), make a sample payload, run a real
# unattended installation in a fresh sealed Wine prefix and show what it
# produced: exit code, files, registry records and shortcuts.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root="$PWD"
tools/install_deps.sh
# Only what the demo runs: the two programs and the tool that answers their
# boxes (the test suites are built by tools/test.sh).
[ -f build/x64/build.ninja ] || cmake --preset x64 >/dev/null
cmake --build --preset x64 --target kestrelon_setup uninstall answer_boxes

export KESTRELON_WINE_ROOT="$root/demo/wine"
rm -rf "$root/demo"
echo "== making a sealed Wine prefix in demo/wine (no Z: drive, HOME inside it)"
tools/make_prefix.sh "$KESTRELON_WINE_ROOT"
. tools/wine_env.sh
wine_run() { timeout 120 "$KESTRELON_WINE" "$@"; }
drive_c="$WINEPREFIX/drive_c"

echo "== sample payload in C:\\Demo (the release layout: setup beside the folder Kestrelon)"
demo="$drive_c/Demo"
mkdir -p "$demo/Kestrelon/locales" "$demo/Kestrelon/resources/nested"
printf 'MZ browser stand-in' > "$demo/Kestrelon/quarlix.exe"
cp build/x64/bin/uninstall.exe "$demo/Kestrelon/uninstall.exe"
printf 'english' > "$demo/Kestrelon/locales/en-US.pak"
printf 'data' > "$demo/Kestrelon/resources/nested/data.bin"
printf 'font' > "$demo/NotoEmoji.ttf"
cp build/x64/bin/kestrelon_setup.exe "$demo/"
# The release list, written last: setup checks the payload against it.
tools/write_file_list.sh "$demo/Kestrelon"
(cd "$demo" && find . | sort | sed 's/^/   /')

# Wine answers as Windows 10 to the setup program: the records then follow the scope.
wine_run reg add 'HKCU\Software\Wine\AppDefaults\kestrelon_setup.exe' /v Version /d win10 /f >/dev/null 2>&1
echo
echo "== kestrelon_setup.exe --silent \"--path=C:\\Apps\\Kestrelon\" --shortcuts --ungoogled --install_emoji --log=C:\\Demo\\setup.log"
set +e
(cd "$demo" && wine_run 'C:\Demo\kestrelon_setup.exe' --silent '--path=C:\Apps\Kestrelon' --shortcuts --ungoogled \
   --install_emoji '--log=C:\Demo\setup.log')
code=$?
set -e
echo "exit code: $code (1 = installed)"
echo
echo "== its log, C:\\Demo\\setup.log (one line for each step, with its Win32 code)"
tr -d '\r' < "$demo/setup.log" | cut -d' ' -f3- | sed 's/^/   /'
echo
echo "== files in C:\\Apps\\Kestrelon"
(cd "$drive_c/Apps/Kestrelon" && find . | sort | sed 's/^/   /')
echo
echo "== registry records"
for key in 'HKCU\Software\Classes\KestrelonHTM' 'HKCU\SOFTWARE\Clients\StartMenuInternet\Kestelon' \
           'HKCU\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Kestrelon' \
           'HKLM\Software\Classes\KestrelonHTM' 'HKLM\SOFTWARE\Clients\StartMenuInternet\Kestelon' \
           'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Kestrelon'; do
  # Only the keys that are there: reg reports a missing key on its output.
  if wine_run reg query "$key" >/dev/null 2>&1; then
    wine_run reg query "$key" /s 2>/dev/null | tr -d '\r' | sed '/^$/d; s/^/   /'
  fi
done
wine_run reg query 'HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion\Fonts' /v 'Segoe UI Emoji   (TrueType)' 2>/dev/null \
  | tr -d '\r' | sed '/^$/d; s/^/   /' || true
echo
echo "== shortcuts (text fields read from the .lnk files)"
find "$drive_c/users" -name 'Kestrelon.lnk' | while read -r link; do
  echo "   ${link#"$drive_c"/}"
  strings -el "$link" | sed 's/^/      /'
done
echo
echo "== font: NotoEmoji.ttf moved from C:\\Demo to C:\\windows\\Fonts"
ls "$demo/NotoEmoji.ttf" 2>/dev/null || echo "   C:\\Demo\\NotoEmoji.ttf is gone"
ls "$drive_c/windows/Fonts/NotoEmoji.ttf" | sed "s#$drive_c#   C:#"

echo
echo "== removal: C:\\Apps\\Kestrelon\\uninstall.exe, as the installed-programs entry starts it"
wine_run reg add 'HKCU\Software\Wine\AppDefaults\uninstall.exe' /v Version /d win10 /f >/dev/null 2>&1
# The first stage relaunches itself from the temporary folder; the copy asks
# "Would you like to uninstall Kestrelon?" (Yes), "Would you like to keep your
# user data?" (No) and reports. The test tool answer_boxes.exe clicks for us.
cp build/x64/bin/answer_boxes.exe "$drive_c/answer_boxes.exe"
wine_run 'C:\answer_boxes.exe' 6 7 1 > "$KESTRELON_WINE_ROOT/answers.log" 2>/dev/null &
answerer=$!
sleep 1
set +e
(cd "$drive_c" && wine_run 'C:\Apps\Kestrelon\uninstall.exe')
code=$?
set -e
echo "first stage exit code: $code (0 = the copy in the temporary folder was started)"
wait $answerer || true
echo "boxes answered:"; cat "$KESTRELON_WINE_ROOT/answers.log" 2>/dev/null | sed 's/^/   /'
echo
echo "== after removal"
[ -e "$drive_c/Apps/Kestrelon" ] && echo "   C:\\Apps\\Kestrelon still exists" || echo "   C:\\Apps\\Kestrelon is gone"
for key in 'HKCU\SOFTWARE\Clients\StartMenuInternet\Kestelon' 'HKCU\Software\Classes\KestrelonHTM' \
           'HKCU\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Kestrelon'; do
  if wine_run reg query "$key" >/dev/null 2>&1; then echo "   $key still exists"; else echo "   $key is gone"; fi
done
n=$(find "$drive_c/users" -name 'Kestrelon.lnk' | wc -l)
echo "   shortcuts left: $n"

echo
echo "== as an administrator's script: install again, then remove with the entry's quiet command"
set +e
(cd "$demo" && wine_run 'C:\Demo\kestrelon_setup.exe' --silent --suppress-boxes '--path=C:\Apps\Kestrelon')
echo "   setup exit code: $?"
set -e
# tools/quiet_uninstall.sh reads QuietUninstallString and runs exactly that
# command (split by Windows' rules, never through a shell); with its
# --standard-exit-codes 0 means removed, any other code is the README's table.
set +e
tools/quiet_uninstall.sh 'HKCU\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Kestrelon' 2>&1 | sed 's/^/   /'
code=${PIPESTATUS[0]}
set -e
echo "   (the first stage ends only once the removal has: exit status $code)"
[ -e "$drive_c/Apps/Kestrelon" ] && echo "   C:\\Apps\\Kestrelon still exists" || echo "   C:\\Apps\\Kestrelon is gone"
wineserver -k || true
