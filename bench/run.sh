#!/usr/bin/env bash
# The benchmarks: installation (into an empty target and over an earlier
# installation) of two payloads, one shaped like a browser (about 250 MB in
# about 250 files) and one of 2,000 small files in nested folders, removal
# and window start, each timed as whole processes
# side by side with a bare program that does only the same visible work: the
# same shell copy (and delete), the same three message boxes and delete, the
# same window with its controls, font, common controls and random source.
# Interleaved round by round, in one sealed Wine prefix. Context: xcopy /e /i
# under the same Wine, cp -r and rm -rf on the host, a plain bare window.
#   bench/run.sh [ROUNDS]   (default 9)
# Prints medians and minimums in milliseconds and each median's ratio to its
# baseline. Absolute times do not carry from machine to machine; the ratios
# measured in the same run do.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root="$PWD"
rounds="${1:-9}"
. bench/prefix.sh
for p in kestrelon_setup uninstall bare_shell_op bare_removal bare_window bare_setup_window window_start_timer answer_boxes; do
  cp "build/x64/bin/$p.exe" "$bench/"
done
# The second payload, made once: 2,000 small files, set up in C:\bench\small.
small="$bench/small"
[ -f "$small/Kestrelon/resources/group_6/set_3/part_3/res_37.dat" ] || bench/make_payload.sh "$small" small
"$KESTRELON_WINE" reg add 'HKCU\Software\Wine\AppDefaults\kestrelon_setup.exe' /v Version /d win10 /f >/dev/null 2>&1
"$KESTRELON_WINE" reg add 'HKCU\Software\Wine\AppDefaults\uninstall.exe' /v Version /d win10 /f >/dev/null 2>&1

declare -A samples
now() { date +%s%N; }
# The release folder that setup runs in (its payload is the folder Kestrelon
# there): C:\bench, or C:\bench\small for the small files.
release="$bench"
# time_it NAME COMMAND...: runs it once in the release folder and records milliseconds.
time_it() {
  local name="$1"; shift
  local t0 t1
  t0=$(now)
  (cd "$release" && "$@") >/dev/null 2>&1 </dev/null || { echo "failed: $name" >&2; exit 1; }
  t1=$(now)
  samples[$name]="${samples[$name]:-} $(( (t1 - t0) / 1000000 ))"
}
# Every program gets a time limit: a message box nobody answers would wait for ever.
wine_ok() { timeout 120 "$KESTRELON_WINE" "$@"; }
# Setup returns 1 on success, the bare program 0.
setup_run() {
  local code=0
  timeout 120 "$KESTRELON_WINE" 'C:\bench\kestrelon_setup.exe' --silent '--path=C:\bench\target' || code=$?
  if [ "$code" -ne 1 ]; then
    echo "setup ended with $code; target differs from the payload in:" >&2
    diff <(cd "$release/Kestrelon" && find . | sort) <(cd "$bench/target" 2>/dev/null && find . | sort) | head >&2
    return 1
  fi
}
clear_target() { rm -rf "$bench/target"; }
# answered NAME COMMAND...: times COMMAND while the answering tool clicks Yes,
# Yes (keep the user data) and OK in its three message boxes.
answered() {
  local name="$1"; shift
  "$KESTRELON_WINE" 'C:\bench\answer_boxes.exe' --fast 6 6 1 >/dev/null 2>&1 &
  local answerer=$!
  sleep 1.5  # the answering tool's own start is not part of the removal
  local t0 t1
  t0=$(now)
  (cd "$bench" && timeout 120 "$KESTRELON_WINE" "$@") >/dev/null 2>&1 </dev/null || true
  t1=$(now)
  wait $answerer || { echo "failed: $name: questions not answered" >&2; exit 1; }
  [ ! -e "$bench/target" ] || { echo "failed: $name left the folder" >&2; exit 1; }
  samples[$name]="${samples[$name]:-} $(( (t1 - t0) / 1000000 ))"
}

echo "== $rounds rounds"
for r in $(seq 1 "$rounds"); do
  clear_target; time_it install_empty setup_run
  clear_target; time_it bare_copy_empty wine_ok 'C:\bench\bare_shell_op.exe' copy 'C:\bench\Kestrelon\*' 'C:\bench\target'
  time_it install_over setup_run
  time_it bare_replace wine_ok 'C:\bench\bare_shell_op.exe' replace 'C:\bench\target' 'C:\bench\Kestrelon\*'
  clear_target; time_it xcopy wine_ok xcopy /e /i /q 'C:\bench\Kestrelon' 'C:\bench\target'
  clear_target; time_it cp_r cp -r "$bench/Kestrelon" "$bench/target"
  clear_target; (cd "$bench" && setup_run) >/dev/null 2>&1 || { echo "failed: installation before the removal" >&2; exit 1; }
  answered removal 'C:\bench\uninstall.exe' --payload
  clear_target; cp -r "$bench/Kestrelon" "$bench/target"
  answered bare_removal 'C:\bench\bare_removal.exe' 'C:\bench\target'
  clear_target; cp -r "$bench/Kestrelon" "$bench/target"
  time_it bare_delete wine_ok 'C:\bench\bare_shell_op.exe' delete 'C:\bench\target'
  cp -r "$bench/Kestrelon" "$bench/target"
  time_it rm_rf rm -rf "$bench/target"
  release="$small"
  clear_target; time_it small_install_empty setup_run
  clear_target; time_it small_bare_copy_empty wine_ok 'C:\bench\bare_shell_op.exe' copy 'C:\bench\small\Kestrelon\*' 'C:\bench\target'
  time_it small_install_over setup_run
  time_it small_bare_replace wine_ok 'C:\bench\bare_shell_op.exe' replace 'C:\bench\target' 'C:\bench\small\Kestrelon\*'
  clear_target
  release="$bench"
  echo "   round $r done"
done

median() { tr ' ' '\n' | sed '/^$/d' | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
minimum() { tr ' ' '\n' | sed '/^$/d' | sort -n | head -1; }
med() { echo "${samples[$1]}" | median; }
row() {  # row NAME BASELINE LABEL
  local m b
  m=$(med "$1"); b=$(med "$2")
  printf '%-44s median %7d ms  min %7d ms  ratio to %-21s %s\n' "$3" "$m" "$(echo "${samples[$1]}" | minimum)" "$2" \
    "$(awk -v a="$m" -v b="$b" 'BEGIN {printf "%.3f", a / b}')"
}
echo
echo "== installation (about 250 MB in about 250 files)"
row install_empty bare_copy_empty "kestrelon_setup into an empty target"
row bare_copy_empty bare_copy_empty "bare shell copy (baseline)"
row xcopy bare_copy_empty "xcopy /e /i under Wine (context)"
row cp_r bare_copy_empty "cp -r on the host (context)"
row install_over bare_replace "kestrelon_setup over an earlier install"
row bare_replace bare_replace "bare shell delete + copy (baseline)"
echo
echo "== installation, 2,000 small files in nested folders (about 9 MB)"
row small_install_empty small_bare_copy_empty "kestrelon_setup into an empty target"
row small_bare_copy_empty small_bare_copy_empty "bare shell copy (baseline)"
row small_install_over small_bare_replace "kestrelon_setup over an earlier install"
row small_bare_replace small_bare_replace "bare shell delete + copy (baseline)"
echo
echo "== removal"
row removal bare_removal "uninstall --payload (3 message boxes)"
row bare_removal bare_removal "bare 3 boxes + shell delete (baseline)"
row bare_delete bare_removal "bare shell delete alone (context)"
row rm_rf bare_removal "rm -rf on the host (context)"
echo
echo "== window start (process start to ready for input)"
echo "   (baseline: bare_setup_window, the same controls, font, common controls and random source)"
(cd "$bench" && "$KESTRELON_WINE" 'C:\bench\window_start_timer.exe' $((rounds * 4)) 'C:\bench\bare_setup_window.exe' \
   'C:\bench\kestrelon_setup.exe' 'C:\bench\bare_window.exe' 2>/dev/null | tr -d '\r')
echo
echo "== sizes (bytes)"
for preset in x64 x86; do
  for p in kestrelon_setup uninstall; do
    f="build/$preset/bin/$p.exe"
    [ -f "$f" ] && printf '%-4s %-20s %7d\n' "$preset" "$p.exe" "$(stat -c %s "$f")"
  done
done
