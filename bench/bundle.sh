#!/usr/bin/env bash
# The one-file download against its peer: the bundle (tools/make_bundle.py)
# and an NSIS 3 installer of the same payload (Unicode, solid LZMA with a
# 64 MB dictionary, silent, File /r), side by side in one sealed Wine prefix,
# interleaved round by round.
#   bench/bundle.sh [ROUNDS] [realistic|synthetic|both]   (default 5, both)
# Payloads: "realistic", Wine's own 64-bit PE libraries and programs,
# stripped, one of each family of near-identical versions (d3dx9_*,
# msvcr*, ...), made once on the build machine; "synthetic", the browser
# payload of bench/make_payload.sh (random bytes: the unpacking's own speed).
# Prints the files' sizes, then the medians (and minimums) in milliseconds
# of a silent installation into an empty target: the bundle with --silent
# --no_registry_writes (its time split into unpacking and setup, read from
# its log), NSIS with /S /D=.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root="$PWD"
rounds="${1:-5}"
which="${2:-both}"
tools/install_deps.sh nsis
. bench/prefix.sh
cp build/x64/bin/kestrelon_setup.exe build/x64/bin/uninstall.exe "$bench/"
work="$root/build/bench/bundle"
mkdir -p "$work"

# The realistic payload, once: a family is a name without its trailing
# version digits (d3dx9_24 ... d3dx9_43, msvcr70 ... msvcr120); its first
# member stands for it.
make_realistic() {
  local out="$1/Kestrelon" from=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
  [ -f "$out/quarlix.exe" ] && return 0
  rm -rf "$1" && mkdir -p "$out"
  declare -A seen=()
  for f in $(ls "$from" | LC_ALL=C sort); do
    [ -f "$from/$f" ] || continue
    family="$(sed -E 's/(_?[0-9]+)?(\.[a-z0-9]+)$/\2/' <<<"${f,,}")"
    [ -z "${seen[$family]:-}" ] || continue
    seen[$family]=1
    cp "$from/$f" "$out/$f"
    x86_64-w64-mingw32-strip "$out/$f" 2>/dev/null || true
  done
  cp "$from/notepad.exe" "$out/quarlix.exe"
  cp "$root/build/x64/bin/uninstall.exe" "$out/uninstall.exe"
}

# release KIND: the release layout of KIND in $work/KIND/release (setup
# beside its payload, the list written last), the bundle and the NSIS
# installer of it in $work/KIND.
release() {
  local kind="$1" dir="$work/$1"
  local layout="$dir/release"
  if [ ! -f "$layout/Kestrelon/Kestrelon.files" ]; then
    rm -rf "$layout"
    mkdir -p "$layout"
    if [ "$kind" = realistic ]; then make_realistic "$layout"; else bench/make_payload.sh "$layout"; fi
    cp "$root/build/x64/bin/uninstall.exe" "$layout/Kestrelon/uninstall.exe"
    tools/write_file_list.sh "$layout/Kestrelon" >/dev/null
  fi
  cp "$root/build/x64/bin/kestrelon_setup.exe" "$layout/"
  rm -f "$layout/Kestrelon/Kestrelon.files"
  tools/write_file_list.sh "$layout/Kestrelon" >/dev/null
  local level=9
  [ "$kind" = synthetic ] && level=0  # random bytes: the quickest packing, the same size
  local t0=$(date +%s)
  python3 tools/make_bundle.py build/x64/bin/kestrelon_bundle.exe "$layout" "$dir/bundle.exe" --level "$level" >/dev/null
  local t1=$(date +%s)
  cat > "$dir/peer.nsi.new" <<NSI
Unicode true
SetCompressor /SOLID lzma
SetCompressorDictSize 64
SilentInstall silent
RequestExecutionLevel user
OutFile "$dir/nsis.exe"
InstallDir "C:\\nsis_target"
Section
  SetOutPath "\$INSTDIR"
  File /r "$layout/Kestrelon/*"
SectionEnd
NSI
  # The peer's installer depends on its script and the payload alone, both
  # made once: it is made again only when the script changes.
  if [ -f "$dir/nsis.exe" ] && cmp -s "$dir/peer.nsi.new" "$dir/peer.nsi"; then
    rm "$dir/peer.nsi.new"
  else
    mv "$dir/peer.nsi.new" "$dir/peer.nsi"
    makensis -V1 "$dir/peer.nsi" >/dev/null
  fi
  local t2=$(date +%s)
  cp "$dir/bundle.exe" "$c/bench_bundle_$kind.exe"
  cp "$dir/nsis.exe" "$c/bench_nsis_$kind.exe"
  local payload_bytes files
  payload_bytes=$(du -sb "$layout/Kestrelon" | cut -f1)
  files=$(find "$layout/Kestrelon" -type f | wc -l)
  echo "== $kind payload: $payload_bytes bytes in $files files"
  printf '   %-8s %12s bytes  (packed in %s s)\n' bundle "$(stat -c %s "$dir/bundle.exe")" $((t1 - t0))
  printf '   %-8s %12s bytes  (packed in %s s, 0 when made before)\n' nsis "$(stat -c %s "$dir/nsis.exe")" $((t2 - t1))
  echo "   ratio bundle/nsis: $(python3 -c "print(f'{$(stat -c %s "$dir/bundle.exe") / $(stat -c %s "$dir/nsis.exe"):.3f}')")"
}

now() { date +%s%N; }
median() { tr ' ' '\n' | grep . | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
minimum() { tr ' ' '\n' | grep . | sort -n | head -1; }

time_kind() {
  local kind="$1"
  local bundle_ms="" nsis_ms="" unpack_ms="" setup_ms=""
  for r in $(seq 1 "$rounds"); do
    rm -rf "$c/bundle_target" "$c/nsis_target" "$c/bundle.log"
    local t0 t1 code=0
    t0=$(now)
    (cd "$c" && timeout 300 "$KESTRELON_WINE" "C:\\bench_bundle_$kind.exe" --silent --no_registry_writes \
       '--path=C:\bundle_target' '--log=C:\bundle.log') >/dev/null 2>&1 </dev/null || code=$?
    t1=$(now)
    [ "$code" = 1 ] && [ -f "$c/bundle_target/quarlix.exe" ] || { echo "failed: the bundle ended with $code" >&2; exit 1; }
    bundle_ms="$bundle_ms $(( (t1 - t0) / 1000000 ))"
    # The log's own clock: from the bundle's first line to setup's start, and setup's run.
    read -r u s < <(tr -d '\r' < "$c/bundle.log" | python3 -c '
import sys, datetime
stamp = lambda line: datetime.datetime.strptime(line[:23], "%Y-%m-%d %H:%M:%S.%f")
lines = sys.stdin.read().splitlines()
first = stamp(lines[0])
start = next(stamp(l) for l in lines if "| setup started |" in l)
end = next(stamp(l) for l in lines if "| setup ended |" in l)
print(int((start - first).total_seconds() * 1000), int((end - start).total_seconds() * 1000))')
    unpack_ms="$unpack_ms $u"
    setup_ms="$setup_ms $s"
    code=0
    t0=$(now)
    (cd "$c" && timeout 300 "$KESTRELON_WINE" "C:\\bench_nsis_$kind.exe" /S '/D=C:\nsis_target') >/dev/null 2>&1 </dev/null || code=$?
    t1=$(now)
    [ "$code" = 0 ] && [ -f "$c/nsis_target/quarlix.exe" ] || { echo "failed: NSIS ended with $code" >&2; exit 1; }
    nsis_ms="$nsis_ms $(( (t1 - t0) / 1000000 ))"
  done
  local b n
  b=$(median <<<"$bundle_ms"); n=$(median <<<"$nsis_ms")
  echo "== $kind: silent installation into an empty target, $rounds rounds (ms: median, min)"
  printf '   %-22s %7s %7s\n' bundle "$b" "$(minimum <<<"$bundle_ms")"
  printf '   %-22s %7s %7s\n' "  of it, unpacking" "$(median <<<"$unpack_ms")" "$(minimum <<<"$unpack_ms")"
  printf '   %-22s %7s %7s\n' "  of it, setup" "$(median <<<"$setup_ms")" "$(minimum <<<"$setup_ms")"
  printf '   %-22s %7s %7s\n' nsis "$n" "$(minimum <<<"$nsis_ms")"
  echo "   ratio bundle/nsis (medians): $(python3 -c "print(f'{$b / $n:.3f}')")"
  rm -rf "$c/bundle_target" "$c/nsis_target"
}

echo "== processors: $(nproc)"
for kind in realistic synthetic; do
  [ "$which" = both ] || [ "$which" = "$kind" ] || continue
  release "$kind"
  time_kind "$kind"
done
