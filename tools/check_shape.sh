#!/usr/bin/env bash
# Checks the shape rules of the programs' code: no file over 300 lines, no
# function over 60 lines or over five parameters. Prints every breach and
# exits 1 when there is one. Functions are found by universal-ctags.
set -euo pipefail
cd "$(dirname "$0")/.."
dirs=(${@:-platform engine setup uninstall bundle})
max_file=300 max_function=60 max_params=5
command -v ctags >/dev/null && ctags --version 2>/dev/null | grep -q 'Universal Ctags' ||
  { echo "needs universal-ctags (tools/install_deps.sh)" >&2; exit 2; }
status=0
functions=0
for f in $(find "${dirs[@]}" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) | sort); do
  lines=$(wc -l <"$f")
  if ((lines > max_file)); then
    echo "$f: $lines lines (at most $max_file)"; status=1
  fi
done
while IFS=$'\t' read -r file name start end signature; do
  [[ -z "$end" ]] && continue
  functions=$((functions + 1))
  length=$((end - start + 1))
  if ((length > max_function)); then
    echo "$file:$start: $name is $length lines (at most $max_function)"; status=1
  fi
  inner=${signature#(}; inner=${inner%)}
  inner=$(sed -E 's/<[^<>]*>//g; s/\([^()]*\)//g' <<<"$inner")
  params=0
  if [[ -n "$inner" && "$inner" != void ]]; then
    params=$(awk -F, '{print NF}' <<<"$inner")
  fi
  if ((params > max_params)); then
    echo "$file:$start: $name takes $params parameters (at most $max_params)"; status=1
  fi
done < <(find "${dirs[@]}" -type f \( -name '*.cpp' -o -name '*.c' -o -name '*.h' \) -print0 |
  xargs -0 ctags -x --languages=C,C++ --map-C++=+.h --kinds-C=f --kinds-C++=f \
    --_xformat='%F	%N	%n	%e	%S')
# A run that found no function read nothing: that is no pass.
if ((functions == 0)); then echo "no functions found in ${dirs[*]}" >&2; exit 2; fi
exit $status
