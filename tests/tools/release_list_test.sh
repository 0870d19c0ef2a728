#!/usr/bin/env bash
# The release list that tools/write_file_list.sh writes is the one setup
# reads: each file's size and SHA-256 (sha256sum's, not setup's own hash), a
# folder with a link refused; a payload with its list installs; the same
# payload with a file swapped for one of the same size, or changed in size,
# after the list was written is refused, and nothing is installed.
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
status=0
# A release holds plain files: a link refuses the folder, and no list is written.
mkdir -p "$work/Linked"
printf 'x' > "$work/Linked/file"
ln -s file "$work/Linked/link"
if "$here/../../tools/write_file_list.sh" "$work/Linked" >/dev/null 2>&1 || [ -e "$work/Linked/Kestrelon.files" ]; then
  echo "FAIL: a folder with a link got a release list"; status=1
fi
"$here/../../tools/write_file_list.sh" "$work/Kestrelon" >/dev/null
list="$work/Kestrelon/Kestrelon.files"
if [ "$(head -1 "$list")" != $'Kestrelon file list 2 release\r' ]; then
  echo "FAIL: the list is not of version 2: $(head -1 "$list" | tr -d '\r')"; status=1
fi
# Every file once, with its size and digest; every folder once.
files=0
while IFS=$'\t' read -r kind size digest path; do
  path="${path%$'\r'}"
  [ "$kind" = F ] || continue
  files=$((files + 1))
  file="$work/Kestrelon/${path//\\//}"
  if [ "$size" != "$(stat -c %s "$file")" ] || [ "$digest" != "$(sha256sum < "$file" | cut -d' ' -f1)" ]; then
    echo "FAIL: $path is listed with $size $digest, but is $(stat -c %s "$file") $(sha256sum < "$file")"; status=1
  fi
done < <(tail -n +2 "$list")
if [ "$files" != "$(find "$work/Kestrelon" -type f ! -name Kestrelon.files | wc -l)" ] ||
   [ "$(grep -c $'^D\t' "$list")" != "$(find "$work/Kestrelon" -mindepth 1 -type d | wc -l)" ]; then
  echo "FAIL: the list does not name each file and folder once"; cat "$list"; status=1
fi
run() { (cd "$work" && "$KESTRELON_WINE" 'C:\release_list_test\kestrelon_setup.exe' --silent --suppress-boxes \
         --no_registry_writes "--path=C:\\release_list_test\\$1" '--log=C:\release_list_test\setup.log' "${@:2}"; echo $?) |
        tail -1; }
logged() { [[ "$(tr -d '\r' < "$work/setup.log")" == *"$1"* ]]; }
code="$(run Installed)"
if [ "$code" != 1 ] || [ ! -f "$work/Installed/resources/nested/data file.bin" ] ||
   [[ "$(head -1 "$work/Installed/Kestrelon.files")" != *installed* ]]; then
  echo "FAIL: a payload with its release list did not install (exit $code)"; status=1
fi
# The same size, other bytes: only the digest tells.
[ "$(stat -c %s "$work/Kestrelon/locales/en-US.pak")" = 7 ] || { echo "FAIL: the file to swap changed"; status=1; }
printf 'ENGLISH' > "$work/Kestrelon/locales/en-US.pak"
code="$(run Swapped --standard-exit-codes)"
if [ "$code" != 3 ] || [ -e "$work/Swapped" ]; then
  echo "FAIL: a payload file swapped for one of the same size was installed (exit $code)"; status=1
fi
if ! logged 'locales\en-US.pak" has other contents than its list gives'; then
  echo "FAIL: the refusal of the swapped file does not name it"; tr -d '\r' < "$work/setup.log" | grep message; status=1
fi
printf 'english, changed after the list' > "$work/Kestrelon/locales/en-US.pak"
code="$(run Refused)"
if [ "$code" != 0 ] || [ -e "$work/Refused" ]; then
  echo "FAIL: a payload that differs from its list was installed (exit $code)"; status=1
fi
if ! logged 'locales\en-US.pak" has another size'; then
  echo "FAIL: the refusal does not name the entry"; tr -d '\r' < "$work/setup.log" | grep message; status=1
fi
rm -rf "$work"
[ $status -eq 0 ] && echo "release list: written by the tool with digests, read by setup, a swapped or changed payload refused"
exit $status
