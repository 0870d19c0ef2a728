#!/usr/bin/env bash
# The bundle where the temporary folder cannot take it, under Wine in the
# sealed prefix (KESTRELON_WINE_ROOT): a drive T: mapped to a small tmpfs
# (mounted here, so it needs root) as TEMP refuses before anything is
# unpacked with the disk-full code (11), and a TEMP that names no folder
# gets its own message and code 10. Each installs nothing and leaves nothing.
#   bundle_disk_test.sh BIN_DIR   (BIN_DIR/bundles from make_test_bundles.sh)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
bin="${1:?usage: bundle_disk_test.sh BIN_DIR}"
: "${KESTRELON_WINE_ROOT:?KESTRELON_WINE_ROOT must name the sealed prefix}"
. "$root/tools/wine_env.sh"
[ -f "$bin/bundles/big.exe" ] || { echo "FAIL: no test bundles in $bin/bundles"; exit 1; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ok() { echo "ok: $*"; }
drive="$WINEPREFIX/drive_c"
work="$drive/bundle_disk_test"
small="$(mktemp -d)"
letter="$WINEPREFIX/dosdevices/t:"
cleanup() {
  rm -f "$letter"
  mountpoint -q "$small" && umount "$small"
  rmdir "$small" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
rm -rf "$work"
mkdir -p "$work"
cp "$bin/bundles/big.exe" "$work/kestrelon-setup.exe"

# Runs the bundle with TEMP and TMP set to $1 (cmd sets them: Wine takes a
# program's TEMP from the registry, not from the Unix environment); prints
# its exit code.
run_with_temp() {
  printf '@set TEMP=%s\r\n@set TMP=%s\r\n@C:\\bundle_disk_test\\kestrelon-setup.exe --silent --suppress-boxes --standard-exit-codes "--path=C:\\bundle_disk_test\\Installed" "--log=C:\\bundle_disk_test\\%s.log"\r\n@exit /b %%ERRORLEVEL%%\r\n' \
    "$1" "$1" "$2" > "$work/run.bat"
  local code=0
  (cd "$work" && timeout 120 "$KESTRELON_WINE" cmd /c 'C:\bundle_disk_test\run.bat') >/dev/null 2>&1 || code=$?
  echo "$code"
}

echo "== a temporary folder on a disk too small for the payload"
if ! mount -t tmpfs -o size=4m tmpfs "$small" 2>"$work/mount.log"; then
  echo "SKIPPED: no tmpfs could be mounted here ($(cat "$work/mount.log")): the small disk cannot be made"
  exit 77
fi
echo marker > "$small/marker"
ln -sfn "$small" "$letter"
# The drive leads to the small disk: read through it first.
seen="$(timeout 60 "$KESTRELON_WINE" cmd /c type 'T:\marker' 2>/dev/null | tr -d '\r')"
[ "$seen" = marker ] || { fail "T: does not lead to the small disk (read '$seen')"; exit 1; }
code="$(run_with_temp 'T:\' full)"
log="$(tr -d '\r' < "$work/full.log" 2>/dev/null || true)"
if [ "$code" = 11 ]; then ok "refused with the disk-full code (11)"; else fail "exit code $code, not 11"; echo "$log" | tail -5; fi
if grep -q "not enough free space" <<<"$log" && ! grep -q "unpack folder made" <<<"$log"; then
  ok "refused before anything was unpacked"
else
  fail "not refused before the unpacking"
fi
if grep -q "Free some space" <<<"$log"; then ok "the message says what to do"; else fail "no message that says to free space"; fi
if [ "$(ls -A "$small")" = marker ]; then ok "nothing left on the small disk"; else fail "left on the small disk: $(ls -A "$small")"; fi
[ ! -e "$work/Installed" ] && ok "nothing installed" || fail "something was installed"

echo "== a temporary folder that is not there"
code="$(run_with_temp 'C:\bundle_disk_test\no such folder' missing)"
log="$(tr -d '\r' < "$work/missing.log" 2>/dev/null || true)"
if [ "$code" = 10 ]; then ok "refused with code 10"; else fail "exit code $code, not 10"; echo "$log" | tail -5; fi
if grep -q "TEMP variable names exists" <<<"$log"; then ok "the message says what to do"; else fail "no message about TEMP"; fi
[ ! -e "$work/Installed" ] && [ ! -e "$work/no such folder" ] && ok "nothing installed or made" || fail "something was made"

echo "$failures failures"
[ "$failures" -eq 0 ]
