#!/usr/bin/env bash
# The winget manifests that tools/write_manifests.py writes for a release, on
# a small stand-in dist: zips of any bytes and Windows Installer packages made
# by tools/make_msi.sh from the built programs. Every manifest validates
# (tests/tools/validate_winget.py: the 1.10.0 schemas and the README's exit
# code table); each InstallerSha256 is the sha256sum of the file in dist that
# its InstallerUrl names, under the address given; each package's ProductCode
# and UpgradeCode are the ones in its Property table. A file changed after the
# manifests were written fails that check. Bad input (no zip, a package that
# is no package, a bad address or version) is refused with a message and
# leaves the manifests already there as they were.
#   manifests_test.sh X64_BIN_DIR
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
bin="${1:?usage: manifests_test.sh X64_BIN_DIR}"
for tool in python3 wixl msiinfo; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed"; exit 77; }
done
python3 -c 'import yaml, jsonschema' 2>/dev/null || { echo "SKIPPED: python3-yaml or python3-jsonschema is missing"; exit 77; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ok() { echo "ok: $*"; }
writer="$root/tools/write_manifests.py"
schemas="$root/third_party/winget-schemas/v1.10.0"
version="144.0.7559.247-R2"
base="https://example.invalid/kestrelon/releases/$version"

# check_hashes DIST FOLDER BASE [MSI...]: every installer's address is
# BASE/<a file of DIST> and its InstallerSha256 that file's sha256sum; every
# zip and package of DIST is named; the packages' codes are their own.
check_hashes() {
  python3 - "$@" <<'EOF'
import hashlib, os, subprocess, sys, yaml
dist, folder, base = sys.argv[1:4]
manifest = yaml.safe_load(open(os.path.join(folder, "Kestrelon.Kestrelon.installer.yaml"), encoding="utf-8"))
bad = 0
named = set()
for installer in manifest["Installers"]:
    url = installer["InstallerUrl"]
    name = url[len(base) + 1:] if url.startswith(base + "/") else None
    if not name or "/" in name or not os.path.isfile(os.path.join(dist, name)):
        print(f"   {url}: not {base}/<a file of dist>")
        bad += 1
        continue
    named.add(name)
    real = hashlib.sha256(open(os.path.join(dist, name), "rb").read()).hexdigest()
    if installer["InstallerSha256"].lower() != real:
        print(f"   {name}: InstallerSha256 {installer['InstallerSha256']} but the file's is {real}")
        bad += 1
    if name.endswith(".msi"):
        table = dict(line.split("\t", 1) for line in subprocess.run(
            ["msiinfo", "export", os.path.join(dist, name), "Property"], capture_output=True, text=True).stdout.splitlines()
            if "\t" in line)
        entry = installer["AppsAndFeaturesEntries"][0]
        if not (installer["ProductCode"] == entry["ProductCode"] == table["ProductCode"].strip()
                and entry["UpgradeCode"] == table["UpgradeCode"].strip() and installer["InstallerType"] == "msi"
                and installer["Scope"] == "machine"
                and installer["InstallerSwitches"] == {"InstallLocation": 'INSTALLDIR="<INSTALLPATH>"'}):
            print(f"   {name}: codes {installer['ProductCode']} {entry['UpgradeCode']}, the package's "
                  f"{table.get('ProductCode')} {table.get('UpgradeCode')}")
            bad += 1
    elif name.endswith("-setup.exe"):
        if not (installer["InstallerType"] == "exe" and "NestedInstallerType" not in installer
                and "--standard-exit-codes" in installer["InstallerSwitches"]["Silent"]
                and installer["InstallerSwitches"]["InstallLocation"] == '"--path=<INSTALLPATH>"'
                and installer["InstallerSwitches"]["Custom"]
                == {"user": "--user-level", "machine": "--system-level"}[installer["Scope"]]):
            print(f"   {name}: not the bundle with setup's switches: {installer}")
            bad += 1
    else:
        if not (installer["InstallerType"] == "zip" and installer["NestedInstallerType"] == "exe"
                and installer["NestedInstallerFiles"] == [{"RelativeFilePath": "kestrelon_setup.exe"}]
                and "--standard-exit-codes" in installer["InstallerSwitches"]["Silent"]
                and installer["InstallerSwitches"]["Custom"]
                == {"user": "--user-level", "machine": "--system-level"}[installer["Scope"]]):
            print(f"   {name}: not the zip with the nested kestrelon_setup.exe and its switches: {installer}")
            bad += 1
released = {f for f in os.listdir(dist) if f.endswith((".zip", ".msi", "-setup.exe"))}
# With the bundles, winget installs them: the zips, without the browser, are not named.
if any(f.endswith("-setup.exe") for f in released):
    released = {f for f in released if not f.endswith(".zip")}
if released != named:
    print(f"   named {sorted(named)}, dist holds {sorted(released)}")
    bad += 1
print(f"   {len(manifest['Installers'])} installers, {len(named)} files, {bad} wrong")
sys.exit(1 if bad else 0)
EOF
}
tree_digest() { (cd "$1" && find . -type f -exec sha256sum {} + | sort); }

echo "== a release of zips only"
dist="$work/dist"
mkdir -p "$dist"
head -c 4096 /dev/urandom > "$dist/kestrelon-setup-$version-x64.zip"
head -c 5000 /dev/urandom > "$dist/kestrelon-setup-$version-x86.zip"
out="$dist/winget/$version"
if python3 "$writer" --dist "$dist" --version "$version" --url-base "$base/"; then ok "written"; else fail "write_manifests.py"; fi
python3 "$here/validate_winget.py" "$out" "$schemas" "$root/README.md" && ok "the manifests validate" || fail "the manifests do not validate"
check_hashes "$dist" "$out" "$base" && ok "each InstallerSha256 is its file's, at $base/<file>" || fail "the hashes or addresses"

echo "== with Windows Installer packages"
mkdir -p "$work/payload/Kestrelon"
printf 'MZ browser stand-in' > "$work/payload/Kestrelon/quarlix.exe"
for preset in x64 x86; do
  "$root/tools/make_msi.sh" "$preset" "$bin" "$work/payload" "${version//-/ }" "$dist/kestrelon-$version-$preset.msi" >/dev/null 2>&1 ||
    fail "make_msi.sh $preset"
done
t0=$(date +%s%N)
if python3 "$writer" --dist "$dist" --version "$version" --url-base "$base"; then
  ok "written again in $(( ($(date +%s%N) - t0) / 1000000 )) ms"
else
  fail "write_manifests.py with packages"
fi
python3 "$here/validate_winget.py" "$out" "$schemas" "$root/README.md" && ok "the manifests validate" || fail "the manifests do not validate"
check_hashes "$dist" "$out" "$base" && ok "each InstallerSha256 is its file's; the packages' codes are theirs" ||
  fail "the hashes, addresses or codes"
[ "$(ls "$out" | wc -l)" = 3 ] && [ -z "$(find "$dist" -name '.manifests-*')" ] && ok "three manifests, no scratch folder left" ||
  fail "the manifest folder holds $(ls "$out")"

echo "== with the bundles, which winget installs in place of the zips"
head -c 6000 /dev/urandom > "$dist/kestrelon-$version-x64-setup.exe"
head -c 7000 /dev/urandom > "$dist/kestrelon-$version-x86-setup.exe"
if python3 "$writer" --dist "$dist" --version "$version" --url-base "$base"; then ok "written"; else fail "write_manifests.py with bundles"; fi
python3 "$here/validate_winget.py" "$out" "$schemas" "$root/README.md" && ok "the manifests validate" || fail "the manifests do not validate"
check_hashes "$dist" "$out" "$base" && ok "the bundles (not the zips) and the packages are named, each with its hash" ||
  fail "the bundles' installers"
mv "$dist/kestrelon-$version-x86-setup.exe" "$work/"
before="$(tree_digest "$dist")"
if python3 "$writer" --dist "$dist" --version "$version" --url-base "$base" > "$work/one.log" 2>&1; then
  fail "a bundle for one architecture alone was taken"
elif grep -q "give both or neither" "$work/one.log" && [ "$(tree_digest "$dist")" = "$before" ]; then
  ok "a bundle for one architecture alone is refused, nothing written"
else
  fail "a bundle for one architecture alone: $(cat "$work/one.log")"
fi
rm -f "$dist/kestrelon-$version-x64-setup.exe" "$work/kestrelon-$version-x86-setup.exe"
python3 "$writer" --dist "$dist" --version "$version" --url-base "$base" >/dev/null || fail "written again without bundles"

echo "== a file changed after the manifests were written fails the check"
cp "$dist/kestrelon-setup-$version-x86.zip" "$work/kept.zip"
printf 'x' >> "$dist/kestrelon-setup-$version-x86.zip"
if check_hashes "$dist" "$out" "$base" > "$work/check.log"; then
  fail "the check passes with a changed zip"
else
  ok "the check names it: $(grep InstallerSha256 "$work/check.log" | head -1 | cut -c1-90)..."
fi
mv "$work/kept.zip" "$dist/kestrelon-setup-$version-x86.zip"

echo "== bad input is refused and changes nothing"
before="$(tree_digest "$dist")"
# refused CODE WORDS ARGS...: write_manifests.py ARGS fails with CODE, says WORDS, dist unchanged.
refused() {
  local code="$1" words="$2"; shift 2
  local got=0
  python3 "$writer" "$@" > "$work/refused.log" 2>&1 || got=$?
  if [ "$got" = "$code" ] && grep -qi -- "$words" "$work/refused.log" && [ "$(tree_digest "$dist")" = "$before" ]; then
    ok "$label: exit $got, \"$(grep -i -m1 -- "$words" "$work/refused.log" | cut -c1-100)\""
  else
    fail "$label: exit $got (expected $code), or dist changed"; cat "$work/refused.log"
  fi
}
label="an address that is no http(s) address"
refused 2 "no http" --dist "$dist" --version "$version" --url-base "ftp://example.invalid/x"
label="an address with a blank"
refused 2 "no http" --dist "$dist" --version "$version" --url-base "https://example.invalid/a b"
label="a version of another shape"
refused 2 "is not MAJOR" --dist "$dist" --version "144.0" --url-base "$base"
label="no address"
refused 2 "required" --dist "$dist" --version "$version"
label="a missing zip"
mv "$dist/kestrelon-setup-$version-x64.zip" "$work/"
before_missing="$before"
before="$(tree_digest "$dist")"
refused 1 "holds no kestrelon-setup-$version-x64.zip" --dist "$dist" --version "$version" --url-base "$base"
mv "$work/kestrelon-setup-$version-x64.zip" "$dist/"
before="$before_missing"
label="a package that is no package"
cp "$dist/kestrelon-$version-x86.msi" "$work/kept.msi"
printf 'not a package' > "$dist/kestrelon-$version-x86.msi"
before="$(tree_digest "$dist")"
refused 1 "no Windows Installer package" --dist "$dist" --version "$version" --url-base "$base"
mv "$work/kept.msi" "$dist/kestrelon-$version-x86.msi"
check_hashes "$dist" "$out" "$base" >/dev/null && ok "the manifests written before are still whole" ||
  fail "the manifests written before were changed"

echo "$failures failures"
[ "$failures" -eq 0 ]
