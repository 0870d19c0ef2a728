# Sourced by the benchmarks: installs what is missing, builds the x64 preset,
# and starts the benchmarks' sealed Wine prefix (build/bench/wine) with its
# server, stopped when the script ends, with the benchmark payload in
# C:\bench (made once). Needs root; sets KESTRELON_WINE, WINEPREFIX, c (drive C)
# and bench.
tools/install_deps.sh
tools/build.sh x64
export KESTRELON_WINE_ROOT="$root/build/bench/wine"
tools/make_prefix.sh "$KESTRELON_WINE_ROOT"
. tools/wine_env.sh
wineserver -p >/dev/null 2>&1 </dev/null &
"$KESTRELON_WINE" wineboot >/dev/null 2>&1 </dev/null || true
trap 'wineserver -k 2>/dev/null || true' EXIT

c="$WINEPREFIX/drive_c"
bench="$c/bench"
mkdir -p "$bench"
[ -f "$bench/Kestrelon/quarlix_core.dll" ] || bench/make_payload.sh "$bench"
