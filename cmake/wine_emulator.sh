#!/usr/bin/env bash
# Runs a Windows program of the build under the build folder's sealed Wine prefix.
# ctest passes KESTRELON_WINE_ROOT; without it the prefix beside the program's bin folder is used.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
if [ -z "${KESTRELON_WINE_ROOT:-}" ]; then
  KESTRELON_WINE_ROOT="$(cd "$(dirname "$1")/.." && pwd)/wine"
fi
export KESTRELON_WINE_ROOT
. "$here/../tools/wine_env.sh"
# A 32-bit program needs the 32-bit loader; where the kernel cannot run it the
# test is reported as skipped (ctest SKIP_RETURN_CODE 77) instead of failing.
loader="$KESTRELON_WINE"
if [ "$(od -An -tx1 -j"$(( $(od -An -tu4 -j60 -N4 "$1") + 4 ))" -N2 "$1" | tr -d ' ')" = "4c01" ]; then
  if ! kestrelon_wine_runs_32bit; then
    echo "SKIPPED: this machine cannot run 32-bit Wine (no 32-bit support in the kernel): $1"
    exit 77
  fi
  loader=/usr/lib/wine/wine
fi
"$here/../tools/make_prefix.sh" "$KESTRELON_WINE_ROOT"
exec "$loader" "$@"
