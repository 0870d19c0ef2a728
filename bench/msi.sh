#!/usr/bin/env bash
# The Windows Installer package timed against the programs alone, on the same
# payload (about 250 MB in about 250 files, bench/make_payload.sh),
# interleaved round by round in the benchmarks' sealed Wine prefix:
#  - installation: msiexec /i /qn of the package; msiexec /i /qn of the same
#    package built with custom actions that do nothing (make_msi.sh
#    --no-op-actions: the engine's floor, unpacking and keeping the files
#    included); setup alone, machine-wide into Program Files\Kestrelon as the
#    package runs it;
#  - removal: msiexec /x /qn of each; the uninstaller alone,
#    "<folder>\uninstall.exe" --silent --standard-exit-codes as the package
#    runs it.
# The package's own cost is the package less its floor (the median of the
# rounds' differences); divided by the program alone it should stay at or
# below 1.1.
#   bench/msi.sh [ROUNDS]   (default 9)
# Prints medians and minimums in milliseconds and those ratios.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root="$PWD"
rounds="${1:-9}"
. bench/prefix.sh
cp build/x64/bin/kestrelon_setup.exe "$bench/"
# The installation carries the real uninstaller, as a release does (the
# payload's stand-in is only a file to copy).
cp build/x64/bin/uninstall.exe "$bench/Kestrelon/uninstall.exe"
echo "== making the package and its floor from the benchmark's payload"
payload="$(mktemp -d)"
trap 'wineserver -k 2>/dev/null || true; rm -rf "$payload"' EXIT
cp -r "$bench/Kestrelon" "$payload/Kestrelon"
t0=$(date +%s)
tools/make_msi.sh x64 build/x64/bin "$payload" "144.0.7559.247 R2" "$bench/kestrelon.msi" >/dev/null
echo "   $(( $(date +%s) - t0 )) s, $(( $(stat -c %s "$bench/kestrelon.msi") / 1048576 )) MiB"
tools/make_msi.sh --no-op-actions x64 build/x64/bin "$payload" "144.0.7559.247 R2" "$bench/floor.msi" >/dev/null
for p in kestrelon_setup.exe uninstall.exe; do
  "$KESTRELON_WINE" reg add "HKCU\\Software\\Wine\\AppDefaults\\$p" /v Version /d win10 /f >/dev/null 2>&1
done

target="$c/Program Files/Kestrelon"
package_copy="$c/Program Files/Kestrelon Package"
declare -A samples
now() { date +%s%N; }
record() { samples[$1]="${samples[$1]:-} $(( ($3 - $2) / 1000000 ))"; }
msiexec() { (cd "$c" && timeout 600 "$KESTRELON_WINE" msiexec "$@") >/dev/null 2>&1; }
reset() {
  msiexec /x 'C:\bench\kestrelon.msi' /qn || true
  msiexec /x 'C:\bench\floor.msi' /qn || true
  rm -rf "$target" "$package_copy"
  "$KESTRELON_WINE" reg delete 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Kestrelon' /f >/dev/null 2>&1 || true
}
# timed NAME COMMAND...: runs it and records its milliseconds; fails the run
# when it fails.
timed() {
  local name="$1" t0 t1; shift
  t0=$(now)
  "$@" || { echo "failed: $name" >&2; exit 1; }
  t1=$(now)
  record "$name" "$t0" "$t1"
}
setup_alone() {
  (cd "$bench" && timeout 300 "$KESTRELON_WINE" 'C:\bench\kestrelon_setup.exe' --silent --system-level --suppress-boxes \
     --standard-exit-codes) >/dev/null 2>&1
}
uninstaller_alone() {
  (cd "$c" && timeout 300 "$KESTRELON_WINE" 'C:\Program Files\Kestrelon\uninstall.exe' --silent --standard-exit-codes) \
    >/dev/null 2>&1
}
installed() { [ -f "$target/quarlix.exe" ] || { echo "failed: $1 installed nothing" >&2; exit 1; }; }
removed() { [ ! -e "$target" ] || { echo "failed: $1 left $target" >&2; exit 1; }; }
reset
for r in $(seq 1 "$rounds"); do
  timed setup setup_alone; installed "setup"
  timed uninstaller uninstaller_alone; removed "the uninstaller"
  reset
  timed msi_i msiexec /i 'C:\bench\kestrelon.msi' /qn; installed "the package"
  kept=$(du -sm "$package_copy" | cut -f1)
  timed msi_x msiexec /x 'C:\bench\kestrelon.msi' /qn; removed "the package's removal"
  reset
  timed floor_i msiexec /i 'C:\bench\floor.msi' /qn
  [ ! -e "$target/quarlix.exe" ] || { echo "failed: the floor package ran setup" >&2; exit 1; }
  timed floor_x msiexec /x 'C:\bench\floor.msi' /qn
  [ ! -e "$package_copy" ] || { echo "failed: the floor package left its files" >&2; exit 1; }
  reset
  echo "   round $r done"
done

values() { echo "${samples[$1]}" | tr ' ' '\n' | sed '/^$/d'; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
minimum() { sort -n | head -1; }
# differences A B: each round's A less its B.
differences() { paste <(values "$1") <(values "$2") | awk '{print $1 - $2}'; }
row() { printf '%-48s median %7d ms  min %7d ms\n' "$2" "$(values "$1" | median)" "$(values "$1" | minimum)"; }
cost() {  # cost PACKAGE FLOOR ALONE LABEL
  local own alone
  own=$(differences "$1" "$2" | median)
  alone=$(values "$3" | median)
  printf '%-48s median %7d ms                 own cost / %s: %s (goal <= 1.1)\n' "$4" "$own" "$3" \
    "$(awk -v a="$own" -v b="$alone" 'BEGIN {printf "%.3f", a / b}')"
}
echo
echo "== installation, $rounds rounds"
row setup "kestrelon_setup alone"
row msi_i "msiexec /i /qn, the package"
row floor_i "msiexec /i /qn, the floor (actions do nothing)"
cost msi_i floor_i setup "the package's own cost (package - floor)"
echo
echo "== removal, $rounds rounds"
row uninstaller "uninstall.exe --silent alone"
row msi_x "msiexec /x /qn, the package"
row floor_x "msiexec /x /qn, the floor (actions do nothing)"
cost msi_x floor_x uninstaller "the package's own cost (package - floor)"
echo
echo "   disk the package keeps beside the installation: $kept MiB"
