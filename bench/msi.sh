#!/usr/bin/env bash
# The Windows Installer package's installation timed against setup run alone
# on the same payload (about 250 MB in about 250 files, bench/make_payload.sh),
# interleaved round by round in the benchmarks' sealed Wine prefix. Both do
# the same installation (machine-wide, into Program Files\Kestrelon); the
# package also unpacks its files and keeps them.
#   bench/msi.sh [ROUNDS]   (default 9)
# Prints medians and minimums in milliseconds and the package's ratio to setup.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root="$PWD"
rounds="${1:-9}"
. bench/prefix.sh
cp build/x64/bin/kestrelon_setup.exe "$bench/"
echo "== making the package from the benchmark's payload"
payload="$(mktemp -d)"
trap 'wineserver -k 2>/dev/null || true; rm -rf "$payload"' EXIT
cp -r "$bench/Kestrelon" "$payload/Kestrelon"
t0=$(date +%s)
tools/make_msi.sh x64 build/x64/bin "$payload" "144.0.7559.247 R2" "$bench/kestrelon.msi" >/dev/null
echo "   $(( $(date +%s) - t0 )) s, $(( $(stat -c %s "$bench/kestrelon.msi") / 1048576 )) MiB"
"$KESTRELON_WINE" reg add 'HKCU\Software\Wine\AppDefaults\kestrelon_setup.exe' /v Version /d win10 /f >/dev/null 2>&1

target="$c/Program Files/Kestrelon"
declare -A samples
now() { date +%s%N; }
record() { samples[$1]="${samples[$1]:-} $(( ($3 - $2) / 1000000 ))"; }
reset() {
  (cd "$c" && timeout 300 "$KESTRELON_WINE" msiexec /x 'C:\bench\kestrelon.msi' /qn) >/dev/null 2>&1 || true
  rm -rf "$target" "$c/Program Files/Kestrelon Package"
}
reset
for r in $(seq 1 "$rounds"); do
  t0=$(now)
  (cd "$bench" && timeout 300 "$KESTRELON_WINE" 'C:\bench\kestrelon_setup.exe' --silent --system-level --suppress-boxes \
     --standard-exit-codes) >/dev/null 2>&1 || { echo "setup failed" >&2; exit 1; }
  t1=$(now); record setup "$t0" "$t1"
  [ -f "$target/quarlix.exe" ] || { echo "setup installed nothing" >&2; exit 1; }
  reset
  t0=$(now)
  (cd "$c" && timeout 600 "$KESTRELON_WINE" msiexec /i 'C:\bench\kestrelon.msi' /qn) >/dev/null 2>&1 || { echo "msiexec failed" >&2; exit 1; }
  t1=$(now); record msi "$t0" "$t1"
  [ -f "$target/quarlix.exe" ] || { echo "the package installed nothing" >&2; exit 1; }
  kept=$(du -sm "$c/Program Files/Kestrelon Package" | cut -f1)
  reset
  echo "   round $r done"
done

median() { tr ' ' '\n' | sed '/^$/d' | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
minimum() { tr ' ' '\n' | sed '/^$/d' | sort -n | head -1; }
m_setup=$(echo "${samples[setup]}" | median)
m_msi=$(echo "${samples[msi]}" | median)
echo
echo "== installation, $rounds rounds"
printf '%-44s median %7d ms  min %7d ms\n' "kestrelon_setup alone" "$m_setup" "$(echo "${samples[setup]}" | minimum)"
printf '%-44s median %7d ms  min %7d ms  ratio %s\n' "msiexec /i /qn (unpacking included)" "$m_msi" \
  "$(echo "${samples[msi]}" | minimum)" "$(awk -v a="$m_msi" -v b="$m_setup" 'BEGIN {printf "%.3f", a / b}')"
echo "   disk the package keeps beside the installation: $kept MiB"
