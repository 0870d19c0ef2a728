#!/usr/bin/env bash
# Makes the release packages: dist/kestrelon-setup-<version>-<preset>.zip for
# x64 and x86, each holding kestrelon_setup.exe, uninstall.exe and SHA256SUMS,
# plus dist/SHA256SUMS over the zip files. See docs/release.md for how a
# release lays the browser's files out beside setup.
#   tools/package.sh [--payload DIR] [SIGNING [--timestamp URL]] [--url-base URL]
# --payload DIR (the release layout: the folder Kestrelon and, if any,
#   NotoEmoji.ttf): also the bundles dist/kestrelon-<version>-<preset>-setup.exe,
#   the one file a person downloads (setup, the payload with its release list
#   and the font, tools/make_bundle.py), and the Windows Installer packages
#   dist/kestrelon-<version>-<preset>.msi (tools/make_msi.sh).
# SIGNING, either --sign-pfx FILE (a PKCS#12 key file) or a key on a hardware
#   token, --sign-pkcs11-module MODULE --sign-key URI --sign-cert FILE|URI
#   [--sign-pkcs11-engine ENGINE]: signs both programs of both presets before
#   they go into the zips and the packages, and each package once it is made
#   (tools/sign_release.sh; the key file's password or the token's PIN in the
#   environment variable KESTRELON_SIGN_PASSWORD). --timestamp URL: the
#   RFC 3161 time stamp server for the signatures. Without either the
#   release is unsigned.
# --url-base URL: the winget manifests dist/winget/<version>/ for the files
#   published at URL/<file name> (tools/write_manifests.py).
# The release is made in a scratch folder and takes dist's place only when it
# is whole: a failure leaves no dist half made.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root="$PWD"
usage() {
  echo "usage: tools/package.sh [--payload DIR] [--sign-pfx FILE [--timestamp URL]] [--url-base URL]" >&2
  echo "       tools/package.sh ... --sign-pkcs11-module MODULE --sign-key URI --sign-cert FILE|URI" >&2
  echo "                            [--sign-pkcs11-engine ENGINE] [--timestamp URL] ..." >&2
  echo "       (the key file's password or the token's PIN in the environment variable KESTRELON_SIGN_PASSWORD)" >&2
}
bad_usage() { echo "package: $*" >&2; usage; exit 2; }

payload="" pfx="" timestamp="" url_base="" module="" engine="" key="" cert=""
while [ $# -gt 0 ]; do
  case "$1" in
    --payload|--sign-pfx|--timestamp|--url-base|--sign-pkcs11-module|--sign-pkcs11-engine|--sign-key|--sign-cert)
      [ $# -ge 2 ] && [ -n "$2" ] || bad_usage "$1 needs a value"
      opt="$1" val="$2"; shift 2 ;;
    --payload=*|--sign-pfx=*|--timestamp=*|--url-base=*|--sign-pkcs11-module=*|--sign-pkcs11-engine=*|--sign-key=*|--sign-cert=*)
      opt="${1%%=*}" val="${1#*=}"; shift
      [ -n "$val" ] || bad_usage "$opt needs a value" ;;
    -h|--help) usage; exit 0 ;;
    *) bad_usage "unknown option $1" ;;
  esac
  case "$opt" in
    --payload) [ -z "$payload" ] || bad_usage "--payload given twice"; payload="$val" ;;
    --sign-pfx) [ -z "$pfx" ] || bad_usage "--sign-pfx given twice"; pfx="$val" ;;
    --timestamp) [ -z "$timestamp" ] || bad_usage "--timestamp given twice"; timestamp="$val" ;;
    --url-base) [ -z "$url_base" ] || bad_usage "--url-base given twice"; url_base="$val" ;;
    --sign-pkcs11-module) [ -z "$module" ] || bad_usage "$opt given twice"; module="$val" ;;
    --sign-pkcs11-engine) [ -z "$engine" ] || bad_usage "$opt given twice"; engine="$val" ;;
    --sign-key) [ -z "$key" ] || bad_usage "$opt given twice"; key="$val" ;;
    --sign-cert) [ -z "$cert" ] || bad_usage "$opt given twice"; cert="$val" ;;
  esac
done
url_shape='^https?://[^[:space:]"<>#?]+$'
if [ -n "$payload" ]; then
  [ -d "$payload/Kestrelon" ] || bad_usage "$payload holds no folder Kestrelon"
  payload="$(cd "$payload" && pwd)"
fi
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
# signing: the key arguments of tools/sign_release.sh, empty for an unsigned release.
signing=()
if [ -n "$pfx" ]; then
  [ -z "$module$engine$key$cert" ] || bad_usage "--sign-pfx and a token's --sign-pkcs11-module/--sign-key/--sign-cert exclude each other"
  [ -f "$pfx" ] && [ -r "$pfx" ] || bad_usage "the key file $pfx is not there (or cannot be read)"
  [ "${KESTRELON_SIGN_PASSWORD+set}" = set ] ||
    bad_usage "--sign-pfx: the key file's password is not given: set the environment variable KESTRELON_SIGN_PASSWORD"
  pfx="$(absolute "$pfx")"
  signing=(--pfx "$pfx")
elif [ -n "$module$engine$key$cert" ]; then
  [ -n "$module" ] && [ -n "$key" ] && [ -n "$cert" ] ||
    bad_usage "a key on a token needs --sign-pkcs11-module MODULE, --sign-key URI and --sign-cert FILE|URI"
  [ -f "$module" ] || bad_usage "the PKCS#11 module $module is not there"
  [ -z "$engine" ] || [ -f "$engine" ] || bad_usage "the PKCS#11 engine $engine is not there"
  case "$cert" in
    pkcs11:*) ;;
    *) [ -f "$cert" ] && [ -r "$cert" ] || bad_usage "the certificate file $cert is not there (or cannot be read)"
       cert="$(absolute "$cert")" ;;
  esac
  [ "${KESTRELON_SIGN_PASSWORD+set}" = set ] ||
    bad_usage "--sign-key: the token's PIN is not given: set the environment variable KESTRELON_SIGN_PASSWORD"
  signing=(--pkcs11-module "$module" --key "$key" --cert "$cert")
  [ -z "$engine" ] || signing+=(--pkcs11-engine "$engine")
fi
if [ -n "$timestamp" ]; then
  [ ${#signing[@]} -gt 0 ] || bad_usage "--timestamp needs --sign-pfx or a token's --sign-key"
  [[ "$timestamp" =~ $url_shape ]] || bad_usage "--timestamp $timestamp is no http:// or https:// address"
fi
if [ -n "$url_base" ]; then
  [[ "$url_base" =~ $url_shape ]] || bad_usage "--url-base $url_base is no http:// or https:// address"
  url_base="${url_base%/}"
fi

tools/install_deps.sh
# A wrong key file password fails here, before the build (a token is opened
# by the first signature).
[ -z "$pfx" ] || tools/sign_release.sh --pfx "$pfx" --check-key
tools/build.sh x64 x86
# The version that the installed-programs entry shows.
version="$(sed -n 's/^inline constexpr wchar_t kDisplayVersion\[\] = L"\(.*\)";/\1/p' engine/registry_records.h | tr ' ' '-')"
[ -n "$version" ] || { echo "package: no version found" >&2; exit 1; }

mkdir -p build
out="$(mktemp -d "$root/build/dist-stage.XXXXXX")"
chmod 755 "$out"
trap 'rm -rf "$out"' EXIT
sign() {
  [ ${#signing[@]} -eq 0 ] || tools/sign_release.sh "${signing[@]}" ${timestamp:+--timestamp "$timestamp"} "$@"
}
# The programs that the zips and the packages carry: copies, signed when asked.
for preset in x64 x86; do
  mkdir -p "$out/bin/$preset"
  cp "build/$preset/bin/kestrelon_setup.exe" "build/$preset/bin/uninstall.exe" "$out/bin/$preset/"
done
sign "$out"/bin/{x64,x86}/{kestrelon_setup,uninstall}.exe
for preset in x64 x86; do
  name="kestrelon-setup-$version-$preset"
  stage="$out/$name"
  mkdir -p "$stage"
  cp "$out/bin/$preset/kestrelon_setup.exe" "$out/bin/$preset/uninstall.exe" "$stage/"
  (cd "$stage" && sha256sum kestrelon_setup.exe uninstall.exe > SHA256SUMS)
  # Fixed modification times (the zip still records each entry's access and change times).
  touch -d '2000-01-01 00:00:00' "$stage"/*
  (cd "$stage" && cmake -E tar cf "$out/$name.zip" --format=zip --mtime='2000-01-01 00:00:00' \
     kestrelon_setup.exe uninstall.exe SHA256SUMS)
  rm -rf "$stage"
done
if [ -n "$payload" ]; then
  for preset in x64 x86; do
    tools/make_msi.sh "$preset" "$out/bin/$preset" "$payload" "${version//-/ }" "$out/kestrelon-$version-$preset.msi"
  done
  sign "$out"/kestrelon-"$version"-{x64,x86}.msi
  for preset in x64 x86; do
    # The release layout of this preset, with its signed programs; the list
    # written anew, last. The bundle is signed whole once it is made.
    layout="$out/layout-$preset"
    mkdir -p "$layout"
    cp -r "$payload/Kestrelon" "$layout/Kestrelon"
    cp "$out/bin/$preset/uninstall.exe" "$layout/Kestrelon/uninstall.exe"
    cp "$out/bin/$preset/kestrelon_setup.exe" "$layout/"
    [ ! -f "$payload/NotoEmoji.ttf" ] || cp "$payload/NotoEmoji.ttf" "$layout/"
    rm -f "$layout/Kestrelon/Kestrelon.files"
    tools/write_file_list.sh "$layout/Kestrelon" >/dev/null
    python3 tools/make_bundle.py "build/$preset/bin/kestrelon_bundle.exe" "$layout" \
      "$out/kestrelon-$version-$preset-setup.exe"
    rm -rf "$layout"
  done
  sign "$out"/kestrelon-"$version"-{x64,x86}-setup.exe
else
  echo "package: no bundles and no Windows Installer packages: they carry the browser's files; give them with --payload DIR"
fi
rm -rf "$out/bin"
(cd "$out" && sha256sum ./*.zip $(ls ./*.msi ./*-setup.exe 2>/dev/null) > SHA256SUMS)
if [ -n "$url_base" ]; then
  python3 tools/write_manifests.py --dist "$out" --version "$version" --url-base "$url_base"
  python3 tests/tools/validate_winget.py "$out/winget/$version" third_party/winget-schemas/v1.10.0 README.md >/dev/null ||
    { echo "package: the winget manifests do not validate:" >&2;
      python3 tests/tools/validate_winget.py "$out/winget/$version" third_party/winget-schemas/v1.10.0 README.md >&2; exit 1; }
else
  echo "package: no winget manifests: give the address the files are published at with --url-base URL"
fi
rm -rf dist
mv "$out" dist
trap - EXIT
if [ ${#signing[@]} -gt 0 ]; then
  signer="$pfx"
  [ -n "$signer" ] || signer="the key $key on the token of $module"
  echo "package: signed with $signer$([ -z "$timestamp" ] || echo ", time-stamped by $timestamp")"
else
  echo "package: UNSIGNED release: give a key file with --sign-pfx FILE to sign it"
fi
ls -l dist | sed 1d
cat dist/SHA256SUMS
