#!/usr/bin/env bash
# make_payload.sh FOLDER [browser|small]: a synthetic payload in FOLDER/Kestrelon.
#  browser (the default): shaped like a browser's, about 250 MB in about 250
#    files: one very large library, a few tens of MB-sized files, and many
#    small resource files in nested folders;
#  small: 2,000 small files (0.5 to 8 KB, about 9 MB) in folders nested three
#    deep, where the cost per file outweighs the cost per byte.
# Random bytes, so no layer can compress or share them.
set -euo pipefail
kind="${2:-browser}"
out="$1/Kestrelon"
case "$kind" in
  browser|small) ;;
  *) echo "usage: make_payload.sh FOLDER [browser|small]" >&2; exit 2 ;;
esac
rm -rf "$out"
mkdir -p "$out"
printf 'MZ browser stand-in' > "$out/quarlix.exe"
printf 'MZ uninstaller stand-in' > "$out/uninstall.exe"
if [ "$kind" = browser ]; then
  head -c $((150 * 1024 * 1024)) /dev/urandom > "$out/quarlix_core.dll"
  for i in $(seq 1 30); do head -c $((2 * 1024 * 1024)) /dev/urandom > "$out/module_$i.dll"; done
  for a in $(seq 1 5); do
    for b in $(seq 1 4); do
      d="$out/resources/group_$a/set_$b/assets"
      mkdir -p "$d"
      for c in $(seq 1 11); do head -c $((180 * 1024)) /dev/urandom > "$d/res_$c.pak"; done
    done
  done
else
  # 1,998 files beside the two programs: 6 x 3 x 3 folders of 37 files each.
  python3 - "$out" <<'EOF'
import os, random, sys
out = sys.argv[1]
rng = random.Random(2000)
for a in range(1, 7):
    for b in range(1, 4):
        for c in range(1, 4):
            folder = os.path.join(out, "resources", f"group_{a}", f"set_{b}", f"part_{c}")
            os.makedirs(folder, exist_ok=True)
            for n in range(1, 38):
                with open(os.path.join(folder, f"res_{n}.dat"), "wb") as f:
                    f.write(os.urandom(rng.randint(512, 8192)))
EOF
fi
echo "payload: $(find "$out" -type f | wc -l) files, $(du -sm --apparent-size "$out" | cut -f1) MB in $out"
