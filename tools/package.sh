#!/usr/bin/env bash
# Makes the release packages: dist/kestrelon-setup-<version>-<preset>.zip for
# x64 and x86, each holding kestrelon_setup.exe, uninstall.exe and SHA256SUMS,
# plus dist/SHA256SUMS over the zip files. See docs/release.md for how a
# release lays the browser's files out beside setup.
#   tools/package.sh [--payload DIR]
# With --payload DIR (the release layout: the folder Kestrelon and, if any,
# NotoEmoji.ttf) it also makes the Windows Installer packages
# dist/kestrelon-<version>-<preset>.msi (tools/make_msi.sh).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root="$PWD"
payload=""
case "${1:-}" in
  --payload) payload="${2:?--payload needs the folder that holds the release layout}"
             [ -d "$payload/Kestrelon" ] || { echo "package: $payload holds no folder Kestrelon" >&2; exit 2; }
             payload="$(cd "$payload" && pwd)" ;;
  "") ;;
  *) echo "usage: tools/package.sh [--payload DIR]" >&2; exit 2 ;;
esac
tools/install_deps.sh
tools/build.sh x64 x86
# The version that the installed-programs entry shows.
version="$(sed -n 's/^const wchar_t kDisplayVersion\[\] = L"\(.*\)";/\1/p' setup/registration.cpp | tr ' ' '-')"
[ -n "$version" ] || { echo "package: no version found" >&2; exit 1; }
rm -rf dist
mkdir -p dist
for preset in x64 x86; do
  name="kestrelon-setup-$version-$preset"
  stage="dist/$name"
  mkdir -p "$stage"
  cp "build/$preset/bin/kestrelon_setup.exe" "build/$preset/bin/uninstall.exe" "$stage/"
  (cd "$stage" && sha256sum kestrelon_setup.exe uninstall.exe > SHA256SUMS)
  # Fixed times, so the same build gives the same zip.
  touch -d '2000-01-01 00:00:00' "$stage"/*
  (cd "$stage" && cmake -E tar cf "$root/dist/$name.zip" --format=zip --mtime='2000-01-01 00:00:00' \
     kestrelon_setup.exe uninstall.exe SHA256SUMS)
  rm -rf "$stage"
done
if [ -n "$payload" ]; then
  for preset in x64 x86; do
    tools/make_msi.sh "$preset" "build/$preset/bin" "$payload" "${version//-/ }" "dist/kestrelon-$version-$preset.msi"
  done
else
  echo "package: no Windows Installer packages: they carry the browser's files; give them with --payload DIR"
fi
(cd dist && sha256sum ./*.zip $(ls ./*.msi 2>/dev/null) > SHA256SUMS)
ls -l dist | sed 1d
cat dist/SHA256SUMS
