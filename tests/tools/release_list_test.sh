#!/usr/bin/env bash
# The release list that tools/write_file_list.sh writes is the one setup
# reads: a payload with its list installs; the same payload with a file
# changed after the list was written is refused, and nothing is installed.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
: "${KESTRELON_WINE_ROOT:?}"
. "$here/../../tools/wine_env.sh"
setup_exe="$1"
if [ "$(od -An -tx1 -j"$(( $(od -An -tu4 -j60 -N4 "$setup_exe") + 4 ))" -N2 "$setup_exe" | tr -d ' ')" = "4c01" ] &&
   ! kestrelon_wine_runs_32bit; then
  echo "SKIPPED: no 32-bit Wine here"; exit 77
fi
drive="$WINEPREFIX/drive_c"
work="$drive/release_list_test"
rm -rf "$work"
mkdir -p "$work/Kestrelon/locales" "$work/Kestrelon/resources/nested"
printf 'MZ browser' > "$work/Kestrelon/quarlix.exe"
printf 'MZ uninstaller' > "$work/Kestrelon/uninstall.exe"
printf 'english' > "$work/Kestrelon/locales/en-US.pak"
printf 'data' > "$work/Kestrelon/resources/nested/data file.bin"
cp "$setup_exe" "$work/kestrelon_setup.exe"
"$here/../../tools/write_file_list.sh" "$work/Kestrelon" >/dev/null
run() { (cd "$work" && "$KESTRELON_WINE" 'C:\release_list_test\kestrelon_setup.exe' --silent --suppress-boxes \
         --no_registry_writes "--path=C:\\release_list_test\\$1" '--log=C:\release_list_test\setup.log'; echo $?) | tail -1; }
status=0
code="$(run Installed)"
if [ "$code" != 1 ] || [ ! -f "$work/Installed/resources/nested/data file.bin" ] ||
   [[ "$(head -1 "$work/Installed/Kestrelon.files")" != *installed* ]]; then
  echo "FAIL: a payload with its release list did not install (exit $code)"; status=1
fi
printf 'english, changed after the list' > "$work/Kestrelon/locales/en-US.pak"
code="$(run Refused)"
if [ "$code" != 0 ] || [ -e "$work/Refused" ]; then
  echo "FAIL: a payload that differs from its list was installed (exit $code)"; status=1
fi
if ! grep -q 'do not match their list: \\"locales\\\\en-US.pak\\" has another size' "$work/setup.log" 2>/dev/null &&
   [[ "$(tr -d '\r' < "$work/setup.log")" != *'locales\en-US.pak" has another size'* ]]; then
  echo "FAIL: the refusal does not name the entry"; tr -d '\r' < "$work/setup.log" | grep message; status=1
fi
rm -rf "$work"
[ $status -eq 0 ] && echo "release list: written by the tool, read by setup, a changed payload refused"
exit $status
