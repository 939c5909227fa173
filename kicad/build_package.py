#!/usr/bin/env python3
"""Builds the KiCad plug-in's package for KiCad's Plugin and Content Manager
("Install from file"): a zip of metadata.json, plugins/ (the plug-in, its
toolbar icon and the tool for each system given) and resources/icon.png.

    python3 kicad/build_package.py --tool linux-x86_64=build/release/p21dedup --output build/kicad

The version is the project's, read from CMakeLists.txt. Only Python's own
library is used, icons included."""

import argparse
import json
import re
import struct
import zipfile
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
PLUGIN = Path(__file__).resolve().parent / "plugin"
IDENTIFIER = "org.p21dedup.shrink-3d-models"
SYSTEMS = {"linux-x86_64": "linux", "windows-amd64": "windows", "macos-arm64": "macos", "macos-x86_64": "macos"}


def project_version():
    match = re.search(r"project\(p21dedup VERSION ([0-9.]+)", (ROOT / "CMakeLists.txt").read_text())
    return match.group(1)


def metadata(version, platforms, install_size):
    return {
        "$schema": "https://go.kicad.org/pcm/schemas/v1",
        "name": "Shrink 3D models",
        "description": "Makes the board's STEP models smaller with p21dedup, every new file verified",
        "description_full": (
            "Shrink 3D models finds the STEP models of the board's footprints and makes those inside the "
            "project's folder smaller with p21dedup: entity instances with identical text are merged, and "
            "every new file is checked against its old text before it replaces it. A model from a library "
            "outside the project is never rewritten; the plug-in offers to copy it into the project's "
            "3dmodels folder and point the footprint at the copy. Optionally the models are compressed to "
            ".step.gz and the footprints pointed there. A dialog says what was saved, per model and in all, "
            "and shows every failure."),
        "identifier": IDENTIFIER,
        "type": "plugin",
        "author": {"name": "The p21dedup project", "contact": {"email": "p21dedup@localhost"}},
        "license": "MIT",
        "resources": {},
        "tags": ["step", "models", "size"],
        "versions": [{
            "version": version,
            "status": "testing",
            "kicad_version": "6.0",
            "platforms": sorted(set(platforms)),
            "install_size": install_size,
        }],
    }


def png(size, pixel):
    """A PNG of size x size RGBA pixels, pixel(x, y, size) giving each."""
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y, size)) for x in range(size)) for y in range(size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


def icon_pixel(x, y, size):
    """A large box drawn in outline with a small solid one inside it: a model
    made smaller."""
    u, v = (x + 0.5) / size, (y + 0.5) / size
    if not (0.06 < u < 0.94 and 0.06 < v < 0.94):
        return (0, 0, 0, 0)
    if 0.36 < u < 0.72 and 0.36 < v < 0.72:
        return (46, 160, 67, 255)
    edge = 0.12 < u < 0.88 and 0.12 < v < 0.88 and not (0.2 < u < 0.8 and 0.2 < v < 0.8)
    return (255, 255, 255, 255) if edge else (32, 84, 150, 255)


def build(tools, output):
    version = project_version()
    output.mkdir(parents=True, exist_ok=True)
    archive = output / f"p21dedup-kicad-{version}.zip"
    files = {}  # name in the archive -> (bytes, mode)
    for source in sorted(PLUGIN.glob("*.py")):
        files[f"plugins/{source.name}"] = (source.read_bytes(), 0o644)
    files["plugins/icon.png"] = (png(24, icon_pixel), 0o644)
    files["resources/icon.png"] = (png(64, icon_pixel), 0o644)
    for system, tool in tools:
        name = "p21dedup.exe" if SYSTEMS[system] == "windows" else "p21dedup"
        files[f"plugins/bin/{system}/{name}"] = (Path(tool).read_bytes(), 0o755)
    install_size = sum(len(data) for data, _ in files.values())
    files["metadata.json"] = (json.dumps(metadata(version, [SYSTEMS[s] for s, _ in tools], install_size),
                                         indent=2).encode() + b"\n", 0o644)
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as out:
        for name in sorted(files):
            data, mode = files[name]
            entry = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            entry.external_attr = (0o100000 | mode) << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            out.writestr(entry, data)
    return archive


def tool_argument(text):
    system, _, path = text.partition("=")
    if system not in SYSTEMS or not path:
        raise argparse.ArgumentTypeError(f"expected SYSTEM=PATH, SYSTEM one of {', '.join(SYSTEMS)}")
    return system, path


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", type=tool_argument, action="append", required=True,
                        help="SYSTEM=PATH of a p21dedup build to carry, e.g. linux-x86_64=build/release/p21dedup")
    parser.add_argument("--output", type=Path, required=True, help="the folder the zip is written to")
    arguments = parser.parse_args()
    print(build(arguments.tool, arguments.output))


if __name__ == "__main__":
    main()
