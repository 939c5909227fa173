"""Release archives (tools/release/archive.py): the same files give the
same bytes whenever and wherever they are packed, and what a user unpacks
keeps its executable bit."""

import os
import subprocess
import sys
import tarfile
import zipfile
from pathlib import Path

import pytest

SCRIPT = Path(__file__).resolve().parents[2] / "tools" / "release" / "archive.py"


def folder_of(path, stamp):
    """A tool, a text and a text in a subfolder, all dated stamp."""
    (path / "doc").mkdir(parents=True)
    (path / "tool").write_bytes(b"\x7fELF a program")
    (path / "tool").chmod(0o700)
    (path / "README.md").write_text("read me\n")
    (path / "doc" / "manual.txt").write_text("the manual\n")
    for file in path.rglob("*"):
        os.utime(file, (stamp, stamp))
    return path


def pack(archive, folder, *extra, epoch="1700000000"):
    archive.parent.mkdir(exist_ok=True)
    subprocess.run([sys.executable, str(SCRIPT), str(archive), str(folder), *extra], check=True,
                   env=dict(os.environ, SOURCE_DATE_EPOCH=epoch))
    return archive.read_bytes()


def listing(archive):
    """(name, mode, time) of each entry, as a user's unpacker sees them."""
    if archive.name.endswith(".zip"):
        with zipfile.ZipFile(archive) as opened:
            return [(e.filename, (e.external_attr >> 16) & 0o777, e.date_time) for e in opened.infolist()]
    with tarfile.open(archive) as opened:
        return [(e.name, e.mode, e.mtime) for e in opened.getmembers()]


@pytest.mark.parametrize("name", ["out.zip", "out.tar.gz"])
def test_the_same_files_pack_to_the_same_bytes_with_modes_kept(tmp_path, name):
    first = pack(tmp_path / "1" / name, folder_of(tmp_path / "a", 1000000000), "--prefix", "top")
    second = pack(tmp_path / "2" / name, folder_of(tmp_path / "b", 1600000000), "--prefix", "top")
    assert first == second
    entries = {entry[0].rstrip("/"): entry for entry in listing(tmp_path / "1" / name)}
    assert list(entries) == sorted(entries)
    assert set(entries) >= {"top/README.md", "top/doc", "top/doc/manual.txt", "top/tool"}
    assert entries["top/tool"][1] == 0o755
    assert entries["top/README.md"][1] == 0o644
    stamps = {entry[2] for entry in entries.values()}
    assert stamps == ({(2023, 11, 14, 22, 13, 20)} if name.endswith(".zip") else {1700000000})


def test_no_prefix_puts_the_files_at_the_top_and_another_epoch_changes_the_bytes(tmp_path):
    folder = folder_of(tmp_path / "a", 0)
    first = pack(tmp_path / "1.zip", folder)
    assert {entry[0] for entry in listing(tmp_path / "1.zip")} == {"README.md", "doc/", "doc/manual.txt", "tool"}
    assert pack(tmp_path / "2.zip", folder, epoch="1800000000") != first


def test_a_link_or_another_name_is_refused(tmp_path):
    folder = folder_of(tmp_path / "a", 0)
    with pytest.raises(subprocess.CalledProcessError):
        pack(tmp_path / "out.7z", folder)
    (folder / "link").symlink_to("tool")
    with pytest.raises(subprocess.CalledProcessError):
        pack(tmp_path / "out.zip", folder)
