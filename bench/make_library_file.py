#!/usr/bin/env python3
"""Writes one large STEP file made of real exporters' models: the data
sections of library files, one after another, with the ids of each file
moved past those of the files before it so that none clash.

    bench/make_library_file.py LIBRARY_DIR SIZE_MB OUTPUT

LIBRARY_DIR is, for example, KiCad's 3D model library as Debian ships it:
    apt-get download kicad-packages3d && dpkg-deb -x kicad-packages3d_*.deb lib
    bench/make_library_file.py lib/usr/share/kicad/3dmodels 400 /tmp/library400.stp
Files are taken in sorted order, so the same library gives the same file.
"""
import os
import re
import sys

REFERENCE = re.compile(rb"#(\d+)")


def data_section(text):
    start = text.find(b"\nDATA;")
    if start < 0:
        return None
    start = text.find(b"\n", start + 1) + 1
    end = text.find(b"\nENDSEC;", start)
    return text[start:end + 1] if end >= 0 else None


def renumbered(data, offset):
    """Adds offset to every id outside strings; returns the text and the largest id."""
    pieces = data.split(b"'")
    highest = 0

    def shift(match):
        nonlocal highest
        value = int(match.group(1)) + offset
        highest = max(highest, value)
        return b"#%d" % value

    for i in range(0, len(pieces), 2):  # even pieces lie outside strings
        pieces[i] = REFERENCE.sub(shift, pieces[i])
    return b"'".join(pieces), highest


def main():
    library, size_mb, output = sys.argv[1], float(sys.argv[2]), sys.argv[3]
    paths = []
    for folder, _, names in os.walk(library):
        for name in names:
            if name.lower().endswith((".step", ".stp")):
                paths.append(os.path.join(folder, name))
    paths.sort()
    limit = int(size_mb * 1e6)
    written = files = 0
    offset = 0
    with open(output, "wb") as out:
        out.write(b"ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('library models in one file'),'2;1');\n"
                  b"FILE_NAME('library.stp','',(''),(''),'','','');\nFILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\n"
                  b"ENDSEC;\nDATA;\n")
        while written < limit:
            for path in paths:
                with open(path, "rb") as f:
                    data = data_section(f.read())
                if not data:
                    continue
                text, highest = renumbered(data, offset)
                offset = highest + 1
                out.write(text)
                written += len(text)
                files += 1
                if written >= limit:
                    break
        out.write(b"ENDSEC;\nEND-ISO-10303-21;\n")
    print("%s: %d MB from %d library files" % (output, written // 1000000, files))


if __name__ == "__main__":
    main()
