#!/usr/bin/env bash
# The Windows Installer package under Wine's own msiexec, in the sealed prefix
# (KESTRELON_WINE_ROOT): installation, upgrades by the version's fourth field
# and by its R number, removal, a refused INSTALLDIR, the properties reaching
# setup's switches; the custom actions' type bits read with msidump; the x86
# package built and inspected the same way.
#   msi_test.sh X64_BIN_DIR [X86_BIN_DIR]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
x64_bin="${1:?usage: msi_test.sh X64_BIN_DIR [X86_BIN_DIR]}"
x86_bin="${2:-}"
. "$root/tools/wine_env.sh"
c="$WINEPREFIX/drive_c"
work="$(mktemp -d)"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() { if eval "$1"; then echo "ok: $2"; else fail "$2"; fi; }
wine_run() { timeout 300 "$KESTRELON_WINE" "$@"; }
key_exists() { wine_run reg query "$1" >/dev/null 2>&1; }
# Installed-programs entries whose DisplayName is Kestrelon, in the 64-bit view.
entries() {
  wine_run reg query 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall' /s /v DisplayName 2>/dev/null |
    tr -d '\r' | grep -c 'REG_SZ *Kestrelon$' || true
}
# msiexec's whole exit code (a Unix exit status keeps only its low 8 bits):
# written by a batch file, which waits for msiexec.
printf '@msiexec %%*\r\n@echo %%errorlevel%%> C:\\kestrelon_msi_rc.txt\r\n' > "$c/kestrelon_msi.bat"
msiexec() {
  rm -f "$c/kestrelon_msi_rc.txt"
  (cd "$c" && wine_run cmd /c 'C:\kestrelon_msi.bat' "$@") >/dev/null 2>&1 || true
  tr -d '\r\n ' < "$c/kestrelon_msi_rc.txt" 2>/dev/null || echo "none"
}
program_files="$c/Program Files"
installed="$program_files/Kestrelon"
package_root="$program_files/Kestrelon Package"
clean() {
  for m in "$work"/*.msi; do [ -f "$c/$(basename "$m")" ] && msiexec /x "C:\\$(basename "$m")" /qn >/dev/null; done
  rm -rf "$installed" "$package_root" "$c/Apps/MsiTarget" "$c/kestrelon_msi.log"
  for k in 'HKLM\SOFTWARE\Clients\StartMenuInternet\Kestelon' 'HKLM\Software\Classes\KestrelonHTM' \
           'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Kestrelon' 'HKLM\Software\Kestrelon Package'; do
    wine_run reg delete "$k" /f >/dev/null 2>&1 || true
  done
  rm -f "$c/users/Public/Desktop/Kestrelon.lnk"
}
trap 'clean; rm -f "$c"/kestrelon-*.msi "$c"/kestrelon_msi.bat "$c"/kestrelon_msi_rc.txt; wine_run reg delete "HKCU\Software\Wine\AppDefaults\kestrelon_setup.exe" /f >/dev/null 2>&1 || true; rm -rf "$work"' EXIT

# A payload in the release layout, and a second one with one more file.
mkdir -p "$work/p1/Kestrelon/locales" "$work/p2"
printf 'MZ browser stand-in' > "$work/p1/Kestrelon/quarlix.exe"
printf 'english' > "$work/p1/Kestrelon/locales/en-US.pak"
printf 'font' > "$work/p1/NotoEmoji.ttf"
cp -r "$work/p1/." "$work/p2/"
printf 'new in this release' > "$work/p2/Kestrelon/locales/de.pak"
make() { "$root/tools/make_msi.sh" "$1" "$2" "$3" "$4" "$work/$5" >/dev/null 2>&1 || fail "make_msi.sh $*"; }
make x64 "$x64_bin" "$work/p1" "144.0.7559.247 R2" kestrelon-1.msi
make x64 "$x64_bin" "$work/p2" "144.0.7559.248 R2" kestrelon-2.msi   # the fourth field
make x64 "$x64_bin" "$work/p2" "144.0.7559.247 R3" kestrelon-3.msi   # the R number
cp "$work"/*.msi "$c/"
wine_run reg add 'HKCU\Software\Wine\AppDefaults\kestrelon_setup.exe' /v Version /d win7 /f >/dev/null 2>&1
clean

# The deferred actions run as SYSTEM: in-script (0x400) without impersonation
# (0x800), and none is a rollback or commit action, which wixl would make
# immediate. Read from the package's CustomAction table with msidump.
(cd "$work" && mkdir dump && cd dump && msidump -t "$work/kestrelon-1.msi" >/dev/null 2>&1)
types="$(awk -F'\t' 'NR > 3 { print $1 "=" $2 }' "$work/dump/CustomAction.idt" | tr -d '\r')"
for action in RunSetup RunUninstaller; do
  type="$(echo "$types" | sed -n "s/^$action=//p")"
  check "[ -n \"$type\" ] && (( (type & 0x400) && (type & 0x800) && !(type & 0x300) ))" \
        "$action is deferred, without impersonation, neither rollback nor commit (type $type)"
done

echo "== /i, /qn"
code="$(msiexec /i 'C:\kestrelon-1.msi' /qn)"
check "[ $code = 0 ]" "installs (exit code $code)"
check "[ -f \"$installed/quarlix.exe\" ] && [ -f \"$installed/uninstall.exe\" ] && [ -f \"$installed/Kestrelon.files\" ]" \
      "the browser's files in Program Files\\Kestrelon"
check "key_exists 'HKLM\SOFTWARE\Clients\StartMenuInternet\Kestelon' && key_exists 'HKLM\Software\Classes\KestrelonHTM'" \
      "the browser's records, machine-wide"
check "[ \"\$(entries)\" = 1 ] && ! key_exists 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Kestrelon'" \
      "one installed-programs entry: the package's"
check "[ -f \"$package_root/144.0.7559.247-R2/kestrelon_setup.exe\" ]" "the package keeps its copy beside"
echo "   the package's copy: $(du -sk "$package_root" | cut -f1) KiB beside the installation's $(du -sk "$installed" | cut -f1) KiB"

echo "== upgrades"
code="$(msiexec /i 'C:\kestrelon-2.msi' /qn)"
check "[ $code = 0 ] && [ -f \"$installed/locales/de.pak\" ]" "the fourth field: upgrades in place (exit code $code)"
check "[ \"\$(entries)\" = 1 ] && [ ! -d \"$package_root/144.0.7559.247-R2\" ]" "the older package is gone, its entry too"
# Wine's installer, removing the replaced package, deletes the upgrade code's
# whole key, the newer package's entry in it too: each upgrade starts afresh.
code="$(msiexec /x 'C:\kestrelon-2.msi' /qn)"
check "[ $code = 0 ] && [ ! -e \"$installed\" ]" "removed before the next upgrade (exit code $code)"
msiexec /i 'C:\kestrelon-1.msi' /qn >/dev/null
rm -f "$installed/locales/de.pak"
code="$(msiexec /i 'C:\kestrelon-3.msi' /qn)"
check "[ $code = 0 ] && [ -f \"$installed/locales/de.pak\" ] && [ \"\$(entries)\" = 1 ]" "the R number: upgrades in place (exit code $code)"
check "[ -d \"$package_root/144.0.7559.247-R3\" ] && [ ! -d \"$package_root/144.0.7559.247-R2\" ]" "one copy, the newest"

echo "== /x, /qn"
code="$(msiexec /x 'C:\kestrelon-3.msi' /qn)"
check "[ $code = 0 ]" "removes (exit code $code)"
check "[ ! -e \"$installed\" ] && [ ! -e \"$package_root\" ]" "no folder left"
check "! key_exists 'HKLM\SOFTWARE\Clients\StartMenuInternet\Kestelon' && ! key_exists 'HKLM\Software\Kestrelon Package' && [ \"\$(entries)\" = 0 ]" \
      "no record and no entry left"

echo "== an INSTALLDIR that the guard refuses"
before="$(ls "$c/windows" | wc -l)"
code="$(msiexec /i 'C:\kestrelon-1.msi' 'INSTALLDIR=C:\windows\' /qn)"
# Windows returns 1603 (ERROR_INSTALL_FAILURE) for a failed deferred action;
# Wine's installer returns 1627 (ERROR_FUNCTION_FAILED) for the same failure.
check "[ $code = 1603 ] || [ $code = 1627 ]" "fails: 1603 on Windows, 1627 from Wine's installer (exit code $code)"
check "[ ! -e \"$package_root\" ] && [ \"\$(entries)\" = 0 ] && [ ! -e \"$c/windows/quarlix.exe\" ] && [ \"\$(ls \"$c/windows\" | wc -l)\" = $before ]" \
      "leaves nothing: its own files rolled back, C:\\windows untouched"

echo "== the properties reach the switches"
rm -f "$c/windows/Fonts/NotoEmoji.ttf" "$c/users/Public/Desktop/Kestrelon.lnk"
code="$(msiexec /i 'C:\kestrelon-1.msi' 'INSTALLDIR=C:\Apps\MsiTarget\' SHORTCUTS=1 EMOJI=1 'LOGFILE=C:\kestrelon_msi.log' /qn)"
check "[ $code = 0 ] && [ -f \"$c/Apps/MsiTarget/quarlix.exe\" ]" "INSTALLDIR: --path= (exit code $code)"
check "[ -f \"$c/users/Public/Desktop/Kestrelon.lnk\" ]" "SHORTCUTS=1: --shortcuts (the common desktop)"
check "[ -f \"$c/windows/Fonts/NotoEmoji.ttf\" ]" "EMOJI=1: --install_emoji"
check "grep -q 'install_emoji=1 shortcuts=1 no_registry_writes=0' \"$c/kestrelon_msi.log\" 2>/dev/null" \
      "LOGFILE: --log= (setup's log holds the options)"
code="$(msiexec /x 'C:\kestrelon-1.msi' /qn)"
check "[ $code = 0 ] && [ ! -e \"$c/Apps/MsiTarget\" ]" "removed from the folder given at installation (exit code $code)"
rm -f "$c/windows/Fonts/NotoEmoji.ttf"
code="$(msiexec /i 'C:\kestrelon-1.msi' NOREGISTRY=1 /qn)"
check "[ $code = 0 ] && [ -f \"$installed/quarlix.exe\" ] && ! key_exists 'HKLM\SOFTWARE\Clients\StartMenuInternet\Kestelon'" \
      "NOREGISTRY=1: --no_registry_writes (exit code $code)"
code="$(msiexec /x 'C:\kestrelon-1.msi' /qn)"
check "[ $code = 0 ] && [ ! -e \"$installed\" ]" "and its removal still finds the folder (exit code $code)"

echo "== the x86 package"
if [ -n "$x86_bin" ]; then
  make x86 "$x86_bin" "$work/p1" "144.0.7559.247 R2" kestrelon-x86.msi
  (cd "$work" && mkdir dump86 && cd dump86 && msidump -t "$work/kestrelon-x86.msi" >/dev/null 2>&1)
  template="$(msiinfo suminfo "$work/kestrelon-x86.msi" | sed -n 's/^Template: *//p')"
  check "[ \"$template\" = 'Intel;1033' ]" "x86: the platform is Intel ($template)"
  check "grep -q 'ProgramFilesFolder' \"$work/dump86/Directory.idt\" && ! grep -q 'ProgramFiles64Folder' \"$work/dump86/Directory.idt\"" \
        "x86: installs into the 32-bit Program Files"
  check "grep -q '\[SystemFolder\]cmd.exe' \"$work/dump86/CustomAction.idt\"" "x86: the 32-bit command shell, the 32-bit registry view"
  type="$(awk -F'\t' '$1 == "RunSetup" { print $2 }' "$work/dump86/CustomAction.idt")"
  check "(( (type & 0x400) && (type & 0x800) ))" "x86: setup runs deferred, without impersonation (type $type)"
  check "grep -q 'kestrelon_setup.exe' \"$work/dump86/File.idt\"" "x86: carries setup"
else
  echo "   (no x86 build given)"
fi

echo "$failures failures"
[ "$failures" -eq 0 ]
