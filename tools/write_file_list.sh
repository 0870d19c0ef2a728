#!/usr/bin/env bash
# write_file_list.sh FOLDER: writes FOLDER/Kestrelon.files, the release list
# of a payload folder (the folder "Kestrelon" of a release): every file and
# folder in it with each file's size, in the format of docs/file-list.md.
# Setup checks the payload against it before it changes anything, and
# refuses a payload that differs. Run it on the finished payload, last.
set -euo pipefail
folder="${1:?usage: write_file_list.sh FOLDER}"
[ -d "$folder" ] || { echo "write_file_list.sh: $folder is no folder" >&2; exit 2; }
list="$folder/Kestrelon.files"
tmp="$list.new"
# Not "find | grep -q": under pipefail, find killed by the closed pipe would
# count as no link at all.
if [ -n "$(find "$folder" -mindepth 1 -type l -print -quit)" ]; then
  echo "write_file_list.sh: $folder holds symbolic links; a release holds plain files only" >&2
  exit 1
fi
{
  printf 'Kestrelon file list 1 release\r\n'
  # Paths relative to the folder, with backslashes; the list itself left out.
  (cd "$folder" && find . -mindepth 1 ! -path ./Kestrelon.files ! -path ./Kestrelon.files.new \
      \( -type d -printf 'D\t%P\n' -o -type f -printf 'F\t%s\t%P\n' \)) |
    LC_ALL=C sort -t$'\t' -k3 | sed 's#/#\\#g; s/$/\r/'
} > "$tmp"
mv "$tmp" "$list"
echo "$list: $(($(wc -l < "$list") - 1)) entries"
