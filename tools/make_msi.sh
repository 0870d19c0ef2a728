#!/usr/bin/env bash
# make_msi.sh ARCH BIN_DIR PAYLOAD_DIR VERSION OUT.msi: makes the Windows
# Installer package for ARCH (x64 or x86) from packaging/kestrelon.wxs with
# wixl, with the programs of BIN_DIR (a build's bin folder of that ARCH).
# PAYLOAD_DIR holds the release layout (the folder Kestrelon and, if any,
# NotoEmoji.ttf); the package carries it with this build's kestrelon_setup.exe
# and uninstall.exe, and the folder's release list written anew. VERSION is
# the version record ("144.0.7559.247 R2"); the package's own version is the
# three fields of msi_version below.
# --no-op-actions (first): the benchmark's floor (bench/msi.sh), the same
# package whose custom actions run the command shell and exit 0 instead of
# setup and the uninstaller. Never a release.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root="$PWD"
actions=real
if [ "${1:-}" = --no-op-actions ]; then actions=noop; shift; fi
preset="${1:?usage: make_msi.sh [--no-op-actions] ARCH BIN_DIR PAYLOAD_DIR VERSION OUT.msi}"
bin="${2:?bin folder}"
payload="${3:?payload folder}"
record="${4:?version record}"
out="${5:?output file}"
[ -d "$payload/Kestrelon" ] || { echo "make_msi.sh: $payload holds no folder Kestrelon" >&2; exit 2; }
[ -f "$bin/kestrelon_setup.exe" ] && [ -f "$bin/uninstall.exe" ] || { echo "make_msi.sh: no programs in $bin" >&2; exit 2; }

# Windows Installer compares three fields (255.255.65535) and cannot hold
# "R2". The version record is MAJOR.0.BUILD.PATCH Rn, and a major release has
# one build; the package's version is MAJOR.x.y with x.y the 24 bits of
# PATCH * 256 + n, which grows with every release of a major.
msi_version() {
  local major minor build patch r
  if ! [[ "$1" =~ ^([0-9]+)\.([0-9]+)\.([0-9]+)\.([0-9]+)[\ -]R([0-9]+)$ ]]; then
    echo "make_msi.sh: the version record \"$1\" is not MAJOR.MINOR.BUILD.PATCH Rn" >&2
    return 1
  fi
  major=${BASH_REMATCH[1]} minor=${BASH_REMATCH[2]} build=${BASH_REMATCH[3]} patch=${BASH_REMATCH[4]} r=${BASH_REMATCH[5]}
  if [ "$major" -lt 128 ] || [ "$major" -gt 255 ] || [ "$patch" -gt 65535 ] || [ "$r" -gt 255 ]; then
    echo "make_msi.sh: \"$1\" does not fit the package's version" >&2
    return 1
  fi
  local combined=$(( patch * 256 + r ))
  echo "$major.$(( combined >> 16 )).$(( combined & 65535 ))"
}
version="$(msi_version "$record")"
display="${record// /-}"

case "$preset" in
  x64) arch=x64 win64=yes program_files=ProgramFiles64Folder system=System64Folder
       upgrade=D7593FEF-1838-4BFC-B4C6-28BF6EC73707 registry=0D55D4D4-67B5-4729-BDBF-F1E599AD5753
       root_guid=48DF53A4-983F-458A-A941-0BBF28BBA8C7 ;;
  x86) arch=x86 win64=no program_files=ProgramFilesFolder system=SystemFolder
       upgrade=962B8AC6-CB5A-4D98-A7B6-75F9AA2DDBC0 registry=7A2133B3-D124-4847-96CD-0DC15643C694
       root_guid=6C1D7114-AD3E-4B0B-86CA-7DFDD1567322 ;;
  *) echo "make_msi.sh: unknown preset $preset" >&2; exit 2 ;;
esac

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
cp -r "$payload/Kestrelon" "$stage/Kestrelon"
cp "$bin/kestrelon_setup.exe" "$stage/"
cp "$bin/uninstall.exe" "$stage/Kestrelon/uninstall.exe"
emoji=no
if [ -f "$payload/NotoEmoji.ttf" ]; then cp "$payload/NotoEmoji.ttf" "$stage/"; emoji=yes; fi
rm -f "$stage/Kestrelon/Kestrelon.files"
tools/write_file_list.sh "$stage/Kestrelon"

# The payload's files as a fragment of the package; wixl reads the sources
# relative to its current directory.
(cd "$stage" && find Kestrelon -type f | sort | sed 's#^#./#') |
  wixl-heat --directory-ref PKGDIR --component-group PayloadFiles --var var.PayloadDir -p ./ \
    $( [ "$win64" = yes ] && echo --win64 ) > "$stage/payload.wxs"
mkdir -p "$(dirname "$out")"
out="$(cd "$(dirname "$out")" && pwd)/$(basename "$out")"
cp "$root/packaging/kestrelon.wxs" "$stage/kestrelon.wxs"
(cd "$stage" && wixl -a "$arch" -o "$out" \
  -D Version="$version" -D DisplayVersion="$display" -D Win64="$win64" -D UpgradeCode="$upgrade" \
  -D RegistryGuid="$registry" -D RootGuid="$root_guid" -D ProgramFiles="$program_files" -D SystemFolder="$system" \
  -D PayloadDir=. -D Emoji="$emoji" -D Actions="$actions" kestrelon.wxs payload.wxs)
echo "$out: Kestrelon $record as package version $version ($preset$([ "$actions" = real ] || echo ", actions that do nothing"))"
