#!/usr/bin/env python3
"""validate_winget.py MANIFEST_FOLDER SCHEMA_FOLDER: validates every .yaml
manifest in MANIFEST_FOLDER against the winget schema of its ManifestType
and ManifestVersion in SCHEMA_FOLDER, and checks that the installer manifest
maps exactly the failure codes of the README's table. Exit 0 when all hold."""
import json
import os
import re
import sys

import jsonschema
import yaml

SCHEMA_FILES = {
    "installer": "manifest.installer.{}.json",
    "defaultLocale": "manifest.defaultLocale.{}.json",
    "locale": "manifest.locale.{}.json",
    "version": "manifest.version.{}.json",
    "singleton": "manifest.singleton.{}.json",
}


def readme_failure_codes(readme):
    """Setup's failure codes in the README's standard exit-code table (the
    rows of setup and of both programs, 0 left out): what winget can meet."""
    text = open(readme, encoding="utf-8").read()
    table = text[text.index("<!-- standard exit codes -->"):]
    table = table[: table.index("<!-- end of standard exit codes -->")]
    rows = re.findall(r"^\| (\d+) \| (setup|both|uninstaller) \|", table, re.M)
    return {int(code) for code, program in rows if program != "uninstaller"} - {0}


def main(folder, schemas, readme):
    failures = 0
    manifests = sorted(f for f in os.listdir(folder) if f.endswith(".yaml"))
    if not manifests:
        print(f"no manifests in {folder}")
        return 1
    for name in manifests:
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            manifest = yaml.safe_load(f)
        kind, version = manifest.get("ManifestType"), manifest.get("ManifestVersion")
        schema_file = os.path.join(schemas, SCHEMA_FILES.get(kind, "?").format(version))
        if not os.path.exists(schema_file):
            print(f"{name}: no schema for {kind} {version}")
            failures += 1
            continue
        with open(schema_file, encoding="utf-8") as f:
            schema = json.load(f)
        errors = sorted(jsonschema.Draft7Validator(schema).iter_errors(manifest), key=lambda e: list(e.path))
        for error in errors:
            print(f"{name}: {'/'.join(str(p) for p in error.path)}: {error.message}")
        failures += len(errors)
        if kind == "installer":
            mapped = {c["InstallerReturnCode"] for c in manifest.get("ExpectedReturnCodes", [])}
            table = readme_failure_codes(readme)
            if mapped != table:
                print(f"{name}: ExpectedReturnCodes {sorted(mapped)} differ from the README's table {sorted(table)}")
                failures += 1
            if "InstallerSuccessCodes" in manifest:
                print(f"{name}: InstallerSuccessCodes: with --standard-exit-codes only 0 is success")
                failures += 1
        if not errors:
            print(f"{name}: valid ({kind} {version})")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
