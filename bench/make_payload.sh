#!/usr/bin/env bash
# make_payload.sh FOLDER: a synthetic payload shaped like a browser's, about
# 250 MB in about 250 files: one very large library, a few tens of MB-sized
# files, and many small resource files in nested folders. Random bytes, so no
# layer can compress or share them.
set -euo pipefail
out="$1/Kestrelon"
rm -rf "$out"
mkdir -p "$out"
head -c $((150 * 1024 * 1024)) /dev/urandom > "$out/quarlix_core.dll"
printf 'MZ browser stand-in' > "$out/quarlix.exe"
printf 'MZ uninstaller stand-in' > "$out/uninstall.exe"
for i in $(seq 1 30); do head -c $((2 * 1024 * 1024)) /dev/urandom > "$out/module_$i.dll"; done
for a in $(seq 1 5); do
  for b in $(seq 1 4); do
    d="$out/resources/group_$a/set_$b/assets"
    mkdir -p "$d"
    for c in $(seq 1 11); do head -c $((180 * 1024)) /dev/urandom > "$d/res_$c.pak"; done
  done
done
echo "payload: $(find "$out" -type f | wc -l) files, $(du -sm "$out" | cut -f1) MB in $out"
