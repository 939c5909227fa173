#!/usr/bin/env python3
"""Packs a folder into a release archive whose bytes depend only on the
files: entries in name order, every time stamp SOURCE_DATE_EPOCH's (the last
commit's, as the release script sets it), owners root, modes 0755 for
executables and folders and 0644 for the rest.

    python3 tools/release/archive.py OUT.zip FOLDER [--prefix NAME]
    python3 tools/release/archive.py OUT.tar.gz FOLDER [--prefix NAME]

With --prefix every entry is under NAME/ (a tarball's usual top folder)."""

import argparse
import gzip
import io
import os
import tarfile
import time
import zipfile
from pathlib import Path


def entries(folder):
    """The folders and files under folder, in name order, as (relative name,
    path)."""
    found = []
    for path in sorted(Path(folder).rglob("*")):
        if path.is_symlink():
            raise SystemExit(f"{path}: a link has no place in a release archive")
        found.append((path.relative_to(folder).as_posix(), path))
    return found


def mode_of(path):
    return 0o755 if path.is_dir() or os.access(path, os.X_OK) else 0o644


def write_zip(out, folder, prefix, stamp):
    # A zip's time stamps are local times with two-second steps, from 1980.
    date = time.gmtime(max(stamp, 315532800))[:6]
    with zipfile.ZipFile(out, "w") as archive:
        for name, path in entries(folder):
            name = f"{prefix}/{name}" if prefix else name
            if path.is_dir():
                entry = zipfile.ZipInfo(name + "/", date_time=date)
                entry.external_attr = (0o040000 | mode_of(path)) << 16 | 0x10
                archive.writestr(entry, b"")
                continue
            entry = zipfile.ZipInfo(name, date_time=date)
            entry.external_attr = (0o100000 | mode_of(path)) << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(entry, path.read_bytes(), compresslevel=9)


def write_tar_gz(out, folder, prefix, stamp):
    def info(name, path):
        entry = tarfile.TarInfo(name)
        entry.mtime = stamp
        entry.mode = mode_of(path)
        entry.uid = entry.gid = 0
        entry.uname = entry.gname = "root"
        return entry

    data = io.BytesIO()
    with tarfile.open(fileobj=data, mode="w", format=tarfile.PAX_FORMAT) as archive:
        if prefix:
            top = info(prefix, Path(folder))
            top.type = tarfile.DIRTYPE
            archive.addfile(top)
        for name, path in entries(folder):
            entry = info(f"{prefix}/{name}" if prefix else name, path)
            if path.is_dir():
                entry.type = tarfile.DIRTYPE
                archive.addfile(entry)
            else:
                entry.size = path.stat().st_size
                with path.open("rb") as source:
                    archive.addfile(entry, source)
    # gzip's own header holds a time and a name: neither, here.
    with open(out, "wb") as raw, gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=0, compresslevel=9) as packed:
        packed.write(data.getvalue())


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output", type=Path, help="the archive to write: NAME.zip or NAME.tar.gz")
    parser.add_argument("folder", type=Path, help="the folder whose contents are packed")
    parser.add_argument("--prefix", default="", help="a top folder for every entry")
    arguments = parser.parse_args()
    stamp = int(os.environ.get("SOURCE_DATE_EPOCH", "0"))
    if arguments.output.name.endswith(".zip"):
        write_zip(arguments.output, arguments.folder, arguments.prefix, stamp)
    elif arguments.output.name.endswith(".tar.gz"):
        write_tar_gz(arguments.output, arguments.folder, arguments.prefix, stamp)
    else:
        parser.error("the archive's name must end in .zip or .tar.gz")


if __name__ == "__main__":
    main()
