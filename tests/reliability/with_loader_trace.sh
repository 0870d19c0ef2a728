#!/usr/bin/env bash
# Runs a test program with its Unix standard error in C:\kestrelon_trace\stderr.log
# of the sealed prefix. Wine writes the debug output of every program the test
# starts (WINEDEBUG=+loaddll: each DLL loaded, with the path it came from) to
# that same standard error, so the test can read the loader's trace there.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
: "${KESTRELON_WINE_ROOT:?}"
trace="$KESTRELON_WINE_ROOT/prefix/drive_c/kestrelon_trace"
mkdir -p "$trace"
: > "$trace/stderr.log"
status=0
"$here/../../cmake/wine_emulator.sh" "$@" 2>>"$trace/stderr.log" || status=$?
# What the test itself wrote to its standard error, for the ctest log.
grep -v ':trace:loaddll:' "$trace/stderr.log" | grep -v '^=== ' >&2 || true
exit $status
