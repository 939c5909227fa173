"""The Windows zip's manifests (tools/release/manifests.py): filled in from
the templates for a zip, they pass; each way a manifest can go wrong for a
user of winget or Scoop (another zip's hash, a version or file name not the
zip's, a field missing or misspelt, a value outside its schema) is named."""

import json
import sys
import zipfile
from pathlib import Path

import pytest
import yaml

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools" / "release"))
import manifests  # noqa: E402

INSTALLER = "winget/p21dedup.p21dedup.installer.yaml"
LOCALE = "winget/p21dedup.p21dedup.locale.en-US.yaml"
VERSION = "winget/p21dedup.p21dedup.yaml"
SCOOP = "scoop/p21dedup.json"


@pytest.fixture
def release(tmp_path):
    """A Windows zip of version 1.10 (a version YAML would read as a number
    if unquoted) and its manifests, filled in."""
    archive = tmp_path / "p21dedup-1.10-windows-x86_64.zip"
    with zipfile.ZipFile(archive, "w") as opened:
        opened.writestr("p21dedup.exe", b"MZ not really a program")
        opened.writestr("README.md", b"read me")
    manifests.fill(archive, "https://example.org/releases/1.10", "https://example.org/", tmp_path / "m")
    return archive, tmp_path / "m"


def edit(folder, name, change):
    path = folder / name
    if name.endswith(".json"):
        data = json.loads(path.read_text())
        change(data)
        path.write_text(json.dumps(data))
    else:
        data = yaml.safe_load(path.read_text())
        change(data)
        path.write_text(yaml.safe_dump(data))


def test_filled_manifests_fit_their_zip(release):
    archive, folder = release
    assert manifests.faults(archive, folder) == []
    installer = yaml.safe_load((folder / INSTALLER).read_text())
    assert installer["PackageVersion"] == "1.10"
    assert installer["Installers"][0]["InstallerUrl"] == "https://example.org/releases/1.10/" + archive.name
    assert json.loads((folder / SCOOP).read_text())["homepage"] == "https://example.org/"


def another_zip(data):
    data["Installers"][0]["InstallerSha256"] = "AB" * 32


CASES = [
    # (file, change, a piece of the fault's text)
    (INSTALLER, another_zip, "InstallerSha256 is"),
    (SCOOP, lambda d: d["architecture"]["64bit"].update(hash="ab" * 32), "scoop 64bit: hash is"),
    (SCOOP, lambda d: d["architecture"]["64bit"].update(hash="not a hash"), "does not match"),
    (VERSION, lambda d: d.update(PackageVersion="1.9"), "PackageVersion is '1.9'"),
    (SCOOP, lambda d: d.update(version="1.1"), "version is '1.1'"),
    (LOCALE, lambda d: d.update(PackageVersion=1.1), "1.1 is not of type 'string'"),
    (INSTALLER, lambda d: d["Installers"][0].update(InstallerUrl="https://example.org/other.zip"),
     "InstallerUrl does not end in"),
    (SCOOP, lambda d: d["architecture"]["64bit"].update(url="ftp:/nowhere"), "does not match"),
    (INSTALLER, lambda d: d["NestedInstallerFiles"][0].update(RelativeFilePath="bin/p21dedup.exe"),
     "bin/p21dedup.exe is not in"),
    (SCOOP, lambda d: d.update(bin="p21dedup"), "bin p21dedup is not in"),
    (LOCALE, lambda d: d.pop("License"), "'License' is a required property"),
    (LOCALE, lambda d: d.update(Licence=d.pop("License")), "'Licence' was unexpected"),
    (SCOOP, lambda d: d.pop("homepage"), "'homepage' is a required property"),
    (INSTALLER, lambda d: d["Installers"][0].update(Architecture="amd64"), "'amd64' is not one of"),
    (INSTALLER, lambda d: d.update(NestedInstallerType="zip"), "'zip' is not one of"),
    (VERSION, lambda d: d.update(ManifestType="installer"), "'version' was expected"),
    (LOCALE, lambda d: d.update(ShortDescription="ab"), "'ab' is too short"),
    (VERSION, lambda d: d.update(PackageIdentifier="p21dedup"), "PackageIdentifier"),
]


@pytest.mark.parametrize("name,change,expected", CASES)
def test_a_broken_manifest_is_named(release, name, change, expected):
    archive, folder = release
    edit(folder, name, change)
    found = manifests.faults(archive, folder)
    assert any(expected in fault for fault in found), found


def test_a_missing_manifest_and_a_zip_of_another_name_are_named(release, tmp_path):
    archive, folder = release
    (folder / SCOOP).unlink()
    assert any("p21dedup.json: missing" in fault for fault in manifests.faults(archive, folder))
    with pytest.raises(SystemExit, match="not the name of the Windows zip"):
        manifests.faults(archive.rename(tmp_path / "p21dedup.zip"), folder)
