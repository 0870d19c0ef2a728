#!/usr/bin/env bash
# make_test_bundles.sh BIN OUT: the bundles that the tests start, made from
# the programs in BIN (kestrelon_bundle.exe, kestrelon_setup.exe,
# uninstall.exe) into OUT: release/ (the release layout they carry, its list
# written last), good.exe (LZMA streams and a stored one), big.exe (the same
# with 16 MB that do not compress, packed with LZMA all the same, so that its
# unpacking takes a while), and the damaged ones the packer
# makes on purpose (names that are no plain relative paths, a stream that
# claims bytes beyond the file, a file whose digest the index gets wrong).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bin="${1:?usage: make_test_bundles.sh BIN OUT}"
out="${2:?usage: make_test_bundles.sh BIN OUT}"
rm -rf "$out.new"
release="$out.new/release"
mkdir -p "$release/Kestrelon/locales" "$release/Kestrelon/resources/nested"
printf 'MZ browser stand-in' > "$release/Kestrelon/quarlix.exe"
cp "$bin/uninstall.exe" "$release/Kestrelon/uninstall.exe"
printf 'english' > "$release/Kestrelon/locales/en-US.pak"
: > "$release/Kestrelon/locales/empty.pak"
printf 'data' > "$release/Kestrelon/resources/nested/data.bin"
# Random bytes do not compress: they go into a stored stream.
head -c 65536 /dev/urandom > "$release/Kestrelon/resources/noise.bin"
printf 'font stand-in' > "$release/NotoEmoji.ttf"
cp "$bin/kestrelon_setup.exe" "$release/"
"$here/write_file_list.sh" "$release/Kestrelon" >/dev/null
pack() { python3 "$here/make_bundle.py" "$bin/kestrelon_bundle.exe" "$@" >/dev/null; }
pack "$release" "$out.new/good.exe"
pack "$release" "$out.new/name-parent.exe" --damage 'entry-name=..\x'
pack "$release" "$out.new/name-drive.exe" --damage 'entry-name=C:\x'
pack "$release" "$out.new/name-stream.exe" --damage 'entry-name=a:b'
pack "$release" "$out.new/name-device.exe" --damage 'entry-name=Kestrelon\CON'
pack "$release" "$out.new/size-beyond.exe" --damage size-beyond=1
pack "$release" "$out.new/wrong-digest.exe" --damage wrong-digest=1
big="$out.new/big-release"
cp -r "$release" "$big"
head -c $((16 * 1024 * 1024)) /dev/urandom > "$big/Kestrelon/resources/random.bin"
rm "$big/Kestrelon/Kestrelon.files"
"$here/write_file_list.sh" "$big/Kestrelon" >/dev/null
pack "$big" "$out.new/big.exe" --streams 1 --level 0 --no-stored
rm -rf "$big" "$out"
mv "$out.new" "$out"
