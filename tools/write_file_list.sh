#!/usr/bin/env bash
# write_file_list.sh FOLDER: writes FOLDER/Kestrelon.files, the release list
# of a payload folder (the folder "Kestrelon" of a release): every file and
# folder in it with each file's size and SHA-256, in the format of
# docs/file-list.md (version 2). Setup checks the payload against it before it
# changes anything, and its own copy's contents before that copy replaces
# anything; it refuses a payload that differs. Run it on the finished
# payload, last.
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
  printf 'Kestrelon file list 2 release\r\n'
  # Paths relative to the folder, with backslashes; the list itself left out.
  # The digest is read from standard input: sha256sum escapes a name that
  # holds a backslash. Folders first, then files by path, as before.
  (cd "$folder" &&
    find . -mindepth 1 ! -path ./Kestrelon.files ! -path ./Kestrelon.files.new \( -type d -printf 'D\t%P\n' \) &&
    find . -mindepth 1 ! -path ./Kestrelon.files ! -path ./Kestrelon.files.new -type f -printf '%s\t%P\0' |
      while IFS=$'\t' read -r -d '' size path; do
        digest="$(sha256sum < "$path")"
        printf 'F\t%s\t%s\t%s\n' "$size" "${digest%% *}" "$path"
      done) |
    LC_ALL=C sort -t$'\t' -k4 | sed 's#/#\\#g; s/$/\r/'
} > "$tmp"
mv "$tmp" "$list"
echo "$list: $(($(wc -l < "$list") - 1)) entries"
