"""The plug-in's package for KiCad's Plugin and Content Manager: built by
kicad/build_package.py, valid against the schema Debian's KiCad ships, and
working once extracted into a 3rd-party folder the way the manager does it."""

import json
import os
import shutil
import struct
import subprocess
import sys
import zipfile
from pathlib import Path

import jsonschema
import pcbnew
import pytest

from conftest import BOURNS, ROOT, make_board, model_paths

SCHEMA = Path("/usr/share/kicad/schemas/pcm.v1.schema.json")


@pytest.fixture(scope="module")
def package(tmp_path_factory):
    tool = Path(os.environ["P21DEDUP_TOOL"]).resolve()
    output = tmp_path_factory.mktemp("package")
    run = subprocess.run([sys.executable, str(ROOT / "kicad/build_package.py"), "--tool", f"linux-x86_64={tool}",
                          "--output", str(output)], check=True, capture_output=True, text=True)
    return Path(run.stdout.strip())


def png_size(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR"
    return struct.unpack(">II", data[16:24])


def test_the_package_holds_valid_metadata_the_plugin_and_its_icon(package):
    with zipfile.ZipFile(package) as archive:
        names = set(archive.namelist())
        meta = json.loads(archive.read("metadata.json"))
        icon = archive.read("resources/icon.png")
    jsonschema.Draft7Validator(json.loads(SCHEMA.read_text())).validate(meta)
    assert meta["versions"][0]["platforms"] == ["linux"]
    assert png_size(icon) == (64, 64)
    assert {"plugins/__init__.py", "plugins/action.py", "plugins/shrink_core.py", "plugins/icon.png",
            "plugins/bin/linux-x86_64/p21dedup"} <= names
    assert meta["versions"][0]["install_size"] == sum(
        i.file_size for i in zipfile.ZipFile(package).infolist() if i.filename != "metadata.json")


def install(package, third_party):
    """What the manager's "Install from file" does: plugins/ into
    plugins/IDENTIFIER, resources/ into resources/IDENTIFIER (dots made
    underscores). Python's zipfile, like the manager, keeps no file modes."""
    with zipfile.ZipFile(package) as archive:
        folder = json.loads(archive.read("metadata.json"))["identifier"].replace(".", "_")
        for entry in archive.infolist():
            top, _, rest = entry.filename.partition("/")
            if top in ("plugins", "resources") and rest:
                target = third_party / top / folder / rest
                target.parent.mkdir(parents=True, exist_ok=True)
                target.write_bytes(archive.read(entry))
    return folder


def test_the_installed_package_loads_in_kicad_and_shrinks_with_the_tool_it_carries(package, tmp_path, monkeypatch):
    third_party = tmp_path / "3rdparty"
    folder = install(package, third_party)
    registered = []
    real_register = pcbnew.PYTHON_ACTION_PLUGINS.register_action
    monkeypatch.setattr(pcbnew.PYTHON_ACTION_PLUGINS, "register_action",
                        lambda plugin: (registered.append(plugin), real_register(plugin)))
    monkeypatch.setenv("PATH", str(tmp_path / "empty"))  # only the package's own tool can be found
    monkeypatch.setattr(sys, "path", list(sys.path))

    pcbnew.LoadPlugins(thirdpartypath=str(third_party / "plugins"))

    assert pcbnew.FULL_BACK_TRACE == "", pcbnew.FULL_BACK_TRACE
    assert [p.GetName() for p in registered] == ["Shrink 3D models"]
    assert Path(registered[0].GetIconFileName(False)).is_file()
    core = sys.modules[f"{folder}.shrink_core"]
    assert Path(core.__file__).is_relative_to(third_party)

    (tmp_path / "project/3d").mkdir(parents=True)
    shutil.copy(BOURNS, tmp_path / "project/3d/Bourns.step")
    board = make_board(tmp_path / "project/board.kicad_pcb", [("L1", "${KIPRJMOD}/3d/Bourns.step")])
    report = core.shrink_board_models(board, compress=True)
    assert [o.status for o in report.outcomes] == ["shrunk"], core.describe(report)
    assert model_paths(board) == {"L1": ["${KIPRJMOD}/3d/Bourns.step.gz"]}
