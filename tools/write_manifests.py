#!/usr/bin/env python3
"""Writes the winget manifests (schema 1.10.0) of a release from its files.

  tools/write_manifests.py --dist DIR --version VERSION --url-base URL [--out DIR]

DIR is the folder that tools/package.sh fills: the zips
kestrelon-setup-VERSION-x64.zip and -x86.zip (both needed), when the release
carries the browser the bundles kestrelon-VERSION-x64-setup.exe and -x86
(both or neither), which winget then installs in place of the zips (a zip
holds setup without the browser's files), and the Windows Installer
packages kestrelon-VERSION-x64.msi
and -x86.msi, whose ProductCode and UpgradeCode are read from the package
with msiinfo (msitools). Every installer gets the SHA-256 of its file and the
address URL/<file name>. The three manifests (version, defaultLocale en-US,
installer) go to --out, by default DIR/winget/VERSION; they are written to a
scratch folder first and take the place of an earlier set only once all three
are written. Exit codes: 0 written, 1 a file could not be read, 2 bad usage.
"""
import argparse
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

IDENTIFIER = "Kestrelon.Kestrelon"
MANIFEST_VERSION = "1.10.0"
ARCHITECTURES = ("x64", "x86")
# winget's scope and setup's switch for it.
SCOPE_SWITCHES = {"user": "--user-level", "machine": "--system-level"}
# The README's standard exit-code table, as winget answers (setup's codes and
# those of both programs; 0 is success). tests/tools/validate_winget.py holds
# the installer manifest to that table.
RETURN_CODES = [
    (2, "invalidParameter"),
    (3, "contactSupport"),
    (4, "packageInUse"),
    (5, "contactSupport"),
    (6, "contactSupport"),
    (7, "packageInUse"),
    (8, "contactSupport"),
    (9, "blockedByPolicy"),
    (10, "contactSupport"),
    (11, "diskFull"),
    (18, "contactSupport"),
    (1602, "cancelledByUser"),
    (1618, "installInProgress"),
]
VERSION_SHAPE = re.compile(r"^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+-R[0-9]+$")
URL_SHAPE = re.compile(r"^https?://[^\s\"'<>#?]+$")
GUID_SHAPE = re.compile(r"^\{[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\}$")


class Refusal(Exception):
    """A reason to write nothing, with the exit code."""

    def __init__(self, message, code=1):
        super().__init__(message)
        self.code = code


def q(text):
    """A YAML scalar in double quotes (JSON's string syntax is YAML's)."""
    return json.dumps(text)


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def msi_codes(path):
    """ProductCode and UpgradeCode from the package's Property table."""
    try:
        result = subprocess.run(["msiinfo", "export", path, "Property"], capture_output=True, text=True, check=False)
    except FileNotFoundError:
        raise Refusal("msiinfo (msitools) is not installed: it reads the Windows Installer packages' codes", 2)
    if result.returncode != 0:
        said = re.sub(r"\*\* \(msiinfo:\d+\): \w+ \*\*: [0-9:.]+ ", "", result.stderr).strip()
        raise Refusal(f"{path} is no Windows Installer package that msiinfo can read ({said})")
    properties = {}
    for line in result.stdout.splitlines():
        name, _, value = line.rstrip("\r").partition("\t")
        properties[name] = value
    codes = {}
    for name in ("ProductCode", "UpgradeCode"):
        value = properties.get(name, "")
        if not GUID_SHAPE.match(value):
            raise Refusal(f"{path}: no {name} in its Property table (found {value!r})")
        codes[name] = value.upper()
    return codes


def header(kind):
    return (
        "# Written by tools/write_manifests.py from the files of the release\n"
        "# (tools/package.sh --url-base URL); not edited by hand.\n"
        f"# yaml-language-server: $schema=https://aka.ms/winget-manifest.{kind}.{MANIFEST_VERSION}.schema.json\n"
    )


def version_manifest(version):
    return header("version") + (
        f"PackageIdentifier: {IDENTIFIER}\n"
        f"PackageVersion: {q(version)}\n"
        "DefaultLocale: en-US\n"
        "ManifestType: version\n"
        f"ManifestVersion: {MANIFEST_VERSION}\n"
    )


def locale_manifest(version):
    return header("defaultLocale") + (
        f"PackageIdentifier: {IDENTIFIER}\n"
        f"PackageVersion: {q(version)}\n"
        "PackageLocale: en-US\n"
        "Publisher: Kestrelon\n"
        "PackageName: Kestrelon\n"
        "License: Proprietary\n"
        "ShortDescription: A web browser for legacy and current versions of Windows.\n"
        "ManifestType: defaultLocale\n"
        f"ManifestVersion: {MANIFEST_VERSION}\n"
    )


def setup_installer(arch, scope, url, digest, kind):
    """An entry that runs setup with its switches: from the zip (kind "zip",
    setup nested in it) or the bundle (kind "exe"), which passes its
    arguments to setup as they are."""
    nested = (
        "    NestedInstallerType: exe\n"
        "    NestedInstallerFiles:\n"
        "      - RelativeFilePath: kestrelon_setup.exe\n"
    ) if kind == "zip" else ""
    return (
        f"  - Architecture: {arch}\n"
        f"    Scope: {scope}\n"
        f"    InstallerType: {kind}\n"
        f"{nested}"
        f"    InstallerUrl: {q(url)}\n"
        f"    InstallerSha256: {q(digest)}\n"
        "    InstallerSwitches:\n"
        "      Silent: --silent --suppress-boxes --standard-exit-codes\n"
        "      SilentWithProgress: --silent --standard-exit-codes\n"
        "      InstallLocation: '\"--path=<INSTALLPATH>\"'\n"
        "      Log: '\"--log=<LOGPATH>\"'\n"
        f"      Custom: {SCOPE_SWITCHES[scope]}\n"
    )


def msi_installer(arch, url, digest, codes):
    return (
        f"  - Architecture: {arch}\n"
        "    Scope: machine\n"
        "    InstallerType: msi\n"
        f"    InstallerUrl: {q(url)}\n"
        f"    InstallerSha256: {q(digest)}\n"
        f"    ProductCode: {q(codes['ProductCode'])}\n"
        "    InstallerSwitches:\n"
        "      InstallLocation: INSTALLDIR=\"<INSTALLPATH>\"\n"
        "    AppsAndFeaturesEntries:\n"
        "      - DisplayName: Kestrelon\n"
        f"        ProductCode: {q(codes['ProductCode'])}\n"
        f"        UpgradeCode: {q(codes['UpgradeCode'])}\n"
    )


def installer_manifest(version, zips, msis, bundles):
    lines = [header("installer")]
    lines.append(
        f"PackageIdentifier: {IDENTIFIER}\n"
        f"PackageVersion: {q(version)}\n"
        "InstallModes:\n"
        "  - silent\n"
        "  - silentWithProgress\n"
        "# Every run passes --standard-exit-codes: 0 is success and each failure has a\n"
        "# code of its own (the README's table), so winget never takes a failed\n"
        "# installation for a finished one.\n"
        "ExpectedReturnCodes:\n"
    )
    for code, response in RETURN_CODES:
        lines.append(f"  - InstallerReturnCode: {code}\n    ReturnResponse: {response}\n")
    lines.append(
        "# The bundles (or, for a release without the browser's files, the zips):\n"
        "# winget runs setup from the unpacked release layout and removes\n"
        "# the browser with the quiet command of setup's installed-programs entry,\n"
        "# \"<folder>\\uninstall.exe\" --silent --standard-exit-codes. A --location\n"
        "# must not end with a backslash: before the closing quote of\n"
        "# \"--path=<INSTALLPATH>\" it would escape the quote. The Windows Installer\n"
        "# packages (machine-wide, msiexec's own switches) have an entry of their\n"
        "# own, below.\n"
        "AppsAndFeaturesEntries:\n"
        "  - DisplayName: Kestrelon\n"
        "    ProductCode: Kestrelon\n"
        "Installers:\n"
    )
    for arch in ARCHITECTURES:
        for scope in ("user", "machine"):
            url, digest = bundles[arch] if bundles else zips[arch]
            lines.append(setup_installer(arch, scope, url, digest, "exe" if bundles else "zip"))
    for arch in ARCHITECTURES:
        if arch in msis:
            url, digest, codes = msis[arch]
            lines.append(msi_installer(arch, url, digest, codes))
    lines.append(f"ManifestType: installer\nManifestVersion: {MANIFEST_VERSION}\n")
    return "".join(lines)


def write(args):
    version = args.version
    if not VERSION_SHAPE.match(version):
        raise Refusal(f"the version {version!r} is not MAJOR.MINOR.BUILD.PATCH-Rn", 2)
    base = args.url_base.rstrip("/")
    if not URL_SHAPE.match(args.url_base) or not URL_SHAPE.match(base + "/x"):
        raise Refusal(f"--url-base {args.url_base!r} is no http:// or https:// address (no blanks, quotes, ? or #)", 2)
    if not os.path.isdir(args.dist):
        raise Refusal(f"{args.dist} is no folder", 2)
    zips, msis, bundles = {}, {}, {}
    for arch in ARCHITECTURES:
        name = f"kestrelon-{version}-{arch}-setup.exe"
        path = os.path.join(args.dist, name)
        if os.path.isfile(path):
            bundles[arch] = (f"{base}/{name}", sha256(path))
    if bundles and len(bundles) != len(ARCHITECTURES):
        raise Refusal(f"{args.dist} holds a bundle for {', '.join(bundles)} alone: give both or neither")
    for arch in ARCHITECTURES:
        name = f"kestrelon-setup-{version}-{arch}.zip"
        path = os.path.join(args.dist, name)
        if not os.path.isfile(path):
            raise Refusal(f"{args.dist} holds no {name}")
        zips[arch] = (f"{base}/{name}", sha256(path))
        name = f"kestrelon-{version}-{arch}.msi"
        path = os.path.join(args.dist, name)
        if os.path.exists(path):
            msis[arch] = (f"{base}/{name}", sha256(path), msi_codes(path))
    out = args.out or os.path.join(args.dist, "winget", version)
    parent = os.path.dirname(os.path.abspath(out))
    os.makedirs(parent, exist_ok=True)
    scratch = tempfile.mkdtemp(prefix=".manifests-", dir=parent)
    try:
        umask = os.umask(0)
        os.umask(umask)
        os.chmod(scratch, 0o777 & ~umask)
        files = {
            f"{IDENTIFIER}.yaml": version_manifest(version),
            f"{IDENTIFIER}.locale.en-US.yaml": locale_manifest(version),
            f"{IDENTIFIER}.installer.yaml": installer_manifest(version, zips, msis, bundles),
        }
        for name, text in files.items():
            with open(os.path.join(scratch, name), "w", encoding="utf-8", newline="\n") as f:
                f.write(text)
        if os.path.isdir(out):
            shutil.rmtree(out)
        os.rename(scratch, out)
    except BaseException:
        shutil.rmtree(scratch, ignore_errors=True)
        raise
    kinds = ", ".join([f"bundle {a}" for a in bundles] or [f"zip {a}" for a in zips])
    kinds = ", ".join([kinds] + [f"msi {a}" for a in msis])
    print(f"write_manifests: {out}: {len(files)} manifests, installers {kinds}")
    return 0


def main(argv):
    parser = argparse.ArgumentParser(prog="tools/write_manifests.py", description=__doc__.split("\n\n")[0])
    parser.add_argument("--dist", required=True, help="the folder of the release's zips and packages")
    parser.add_argument("--version", required=True, help="the release's version, e.g. 144.0.7559.247-R2")
    parser.add_argument("--url-base", required=True, help="the address of the folder the files are published in")
    parser.add_argument("--out", help="where the manifests go (default DIST/winget/VERSION)")
    args = parser.parse_args(argv)
    try:
        return write(args)
    except Refusal as refusal:
        print(f"write_manifests: {refusal}", file=sys.stderr)
        return refusal.code
    except OSError as error:
        print(f"write_manifests: {error}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
