#!/usr/bin/env python3
"""The Windows zip's package manifests: a winget portable manifest (its
three files, as winget-pkgs takes them) and a Scoop manifest, filled in from
the templates beside this script for the zip made, then checked.

    python3 tools/release/manifests.py fill ZIP URL-BASE HOMEPAGE OUT-DIR
    python3 tools/release/manifests.py check ZIP MANIFEST-DIR

fill writes OUT-DIR/winget/*.yaml and OUT-DIR/scoop/p21dedup.json for ZIP
(p21dedup-VERSION-windows-x86_64.zip), to be downloaded from URL-BASE/ZIP's
name, with the project's HOMEPAGE, and checks them. check holds each file to the rules of its published
schema (schemas/, as far as these manifests use them) and all of them to the
zip: its version, its SHA-256, its name at the end of the URL, and the .exe
they name inside it. Exits 1 naming each fault."""

import argparse
import hashlib
import json
import re
import sys
import zipfile
from pathlib import Path

import jsonschema
import yaml

HERE = Path(__file__).resolve().parent
WINGET = {  # file name -> its schema
    "p21dedup.p21dedup.yaml": "winget-version.json",
    "p21dedup.p21dedup.installer.yaml": "winget-installer.json",
    "p21dedup.p21dedup.locale.en-US.yaml": "winget-default-locale.json",
}
SCOOP = "p21dedup.json"
ZIP_NAME = re.compile(r"^p21dedup-(?P<version>[0-9][0-9A-Za-z.+~-]*)-windows-x86_64\.zip$")


def version_of(archive):
    match = ZIP_NAME.match(archive.name)
    if not match:
        raise SystemExit(f"{archive.name}: not the name of the Windows zip (p21dedup-VERSION-windows-x86_64.zip)")
    return match.group("version")


def fill(archive, url_base, homepage, out):
    version = version_of(archive)
    digest = hashlib.sha256(archive.read_bytes()).hexdigest()
    values = {"@VERSION@": version, "@URL@": f"{url_base.rstrip('/')}/{archive.name}", "@HOMEPAGE@": homepage}
    for folder, names, sha in (("winget", WINGET, digest.upper()), ("scoop", [SCOOP], digest)):
        (out / folder).mkdir(parents=True, exist_ok=True)
        for name in names:
            text = (HERE / folder / name).read_text()
            for key, value in dict(values, **{"@SHA256@": sha}).items():
                text = text.replace(key, value)
            (out / folder / name).write_text(text)


def faults(archive, folder):
    """Every way the manifests in folder fail their schemas or the zip."""
    found = []
    version = version_of(archive)
    digest = hashlib.sha256(archive.read_bytes()).hexdigest()
    with zipfile.ZipFile(archive) as opened:
        inside = set(opened.namelist())

    def check(label, manifest, schema):
        validator = jsonschema.Draft7Validator(json.loads((HERE / "schemas" / schema).read_text()))
        for error in sorted(validator.iter_errors(manifest), key=lambda e: list(e.absolute_path)):
            place = "/".join(str(part) for part in error.absolute_path) or "the manifest"
            found.append(f"{label}: {place}: {error.message}")

    def same(label, what, value, expected):
        if value != expected:
            found.append(f"{label}: {what} is {value!r}, not {expected!r}")

    winget = {}
    for name, schema in WINGET.items():
        path = folder / "winget" / name
        if not path.is_file():
            found.append(f"{path}: missing")
            continue
        # Versions such as 1.10 must stay text: the templates quote them.
        winget[name] = yaml.safe_load(path.read_text())
        check(f"winget/{name}", winget[name], schema)
    for name, manifest in winget.items():
        if isinstance(manifest, dict):
            same(f"winget/{name}", "PackageIdentifier", manifest.get("PackageIdentifier"), "p21dedup.p21dedup")
            same(f"winget/{name}", "PackageVersion", manifest.get("PackageVersion"), version)
    installer = winget.get("p21dedup.p21dedup.installer.yaml")
    if isinstance(installer, dict):
        for entry in installer.get("Installers") or []:
            same("winget installer", "InstallerSha256", str(entry.get("InstallerSha256", "")).lower(), digest)
            if not str(entry.get("InstallerUrl", "")).endswith("/" + archive.name):
                found.append(f"winget installer: InstallerUrl does not end in /{archive.name}")
        for entry in installer.get("NestedInstallerFiles") or []:
            if entry.get("RelativeFilePath") not in inside:
                found.append(f"winget installer: {entry.get('RelativeFilePath')} is not in {archive.name}")

    path = folder / "scoop" / SCOOP
    if not path.is_file():
        found.append(f"{path}: missing")
        return found
    try:
        scoop = json.loads(path.read_text())
    except json.JSONDecodeError as error:
        return found + [f"scoop/{SCOOP}: not JSON: {error}"]
    check(f"scoop/{SCOOP}", scoop, "scoop.json")
    if isinstance(scoop, dict):
        same("scoop", "version", scoop.get("version"), version)
        for arch, entry in (scoop.get("architecture") or {"": scoop}).items():
            if not isinstance(entry, dict):
                continue
            label = f"scoop {arch}".strip()
            same(label, "hash", str(entry.get("hash", "")).lower().removeprefix("sha256:"), digest)
            if not str(entry.get("url", "")).endswith("/" + archive.name):
                found.append(f"{label}: url does not end in /{archive.name}")
        for name in [scoop.get("bin")] if isinstance(scoop.get("bin"), str) else scoop.get("bin") or []:
            if name not in inside:
                found.append(f"scoop: bin {name} is not in {archive.name}")
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    commands = parser.add_subparsers(dest="command", required=True)
    filling = commands.add_parser("fill", help="fill the templates in for a zip, then check them")
    filling.add_argument("zip", type=Path)
    filling.add_argument("url_base", help="where the zip will be downloaded from, without its name")
    filling.add_argument("homepage", help="the project's home page")
    filling.add_argument("out", type=Path)
    checking = commands.add_parser("check", help="check filled manifests against their schemas and a zip")
    checking.add_argument("zip", type=Path)
    checking.add_argument("out", type=Path)
    arguments = parser.parse_args()
    if arguments.command == "fill":
        fill(arguments.zip, arguments.url_base, arguments.homepage, arguments.out)
    found = faults(arguments.zip, arguments.out)
    for fault in found:
        print(fault, file=sys.stderr)
    if found:
        sys.exit(1)
    print(f"winget and Scoop manifests of {arguments.zip.name}: valid, hash and version the zip's")


if __name__ == "__main__":
    main()
