#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12, where it is missing:
# CMake and Ninja, the mingw-w64 cross compilers (posix thread model),
# GoogleTest's source, Wine (64-bit, and 32-bit from the i386 architecture),
# a Russian locale for the tests that pose as a Russian system, the winget
# manifests' validator (python3-jsonschema, python3-yaml), wixl and msitools
# for the Windows Installer package, and osslsigncode and openssl for signing
# a release (and for the signing test's throwaway certificates), the LZMA
# SDK's decoder source (lzma-dev) for the bundle, and universal-ctags for
# the check of the code's shape (tools/check_shape.sh).
set -euo pipefail
packages=(locales cmake ninja-build g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64-x86-64
          binutils-mingw-w64-i686 googletest wine wine64 wine32:i386 python3-jsonschema python3-yaml wixl msitools
          osslsigncode openssl lzma-dev universal-ctags "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
ensure_russian_locale() {
  # The setup window's banner follows the system locale; tests pose as a Russian system.
  locale -a 2>/dev/null | grep -qi '^ru_RU\.utf-\?8$' && return 0
  $sudo sed -i 's/^# *ru_RU.UTF-8 UTF-8/ru_RU.UTF-8 UTF-8/' /etc/locale.gen
  grep -q '^ru_RU.UTF-8 UTF-8' /etc/locale.gen || echo 'ru_RU.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
  $sudo locale-gen >/dev/null
}
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
if [ ${#missing[@]} -eq 0 ]; then ensure_russian_locale; exit 0; fi
echo "Installing: ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then $sudo dpkg --add-architecture i386; fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
ensure_russian_locale
