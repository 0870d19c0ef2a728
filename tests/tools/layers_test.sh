#!/usr/bin/env bash
# Includes run down only: the programs see the engine and the platform, the
# engine sees the platform, the platform sees Windows alone and never names
# the product. The build's include paths refuse a header of a higher layer
# by its bare name; this check also refuses one reached by a relative path,
# and the product's names written into the platform's own code.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
status=0
# Usage: check LAYER ALLOWED-FOLDER...: every quoted include of LAYER's files
# must name a header that one of the allowed folders holds.
check() {
  local layer=$1; shift
  local file header found
  while IFS=: read -r file header; do
    found=0
    for dir in "$@"; do
      [[ "$header" != */* && -f "$dir/$header" ]] && found=1
    done
    if ((found == 0)); then
      echo "FAIL: $file includes \"$header\", which is not in ${*}"; status=1
    fi
  done < <(grep -oE '^#include "[^"]+"' -r --include='*.cpp' --include='*.h' --include='*.c' "$layer" |
           sed -E 's/:#include "([^"]+)"/:\1/')
}
check platform platform
check engine engine platform
named="$(grep -rnE 'Kestrelon|Kestelon|quarlix' --include='*.cpp' --include='*.h' platform || true)"
if [ -n "$named" ]; then
  echo "FAIL: the platform names the product:"; echo "$named"; status=1
fi
[ $status -eq 0 ] && echo "PASS: includes run down only, and the platform knows no product"
exit $status
