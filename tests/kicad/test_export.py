"""KiCad's own STEP export of a board (kicad2step, under Xvfb) is the same
before and after the plug-in shrinks, copies and compresses its models,
but for the header and the names taken from file names."""

import collections
import hashlib
import os
import re
import shutil
import signal
import subprocess
import sys
import time

import pcbnew

import shrink_core
from conftest import BOURNS, NEOSID, make_board


def export_step(board_path, output):
    """Runs kicad2step, with VRML models replaced by their STEP twins, and
    waits for the whole file: it then leaves a log window open, so it is
    ended here."""
    command = ["kicad2step", "-f", "--subst-models", "-o", str(output), str(board_path)]
    run = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline and run.poll() is None:
            if output.is_file() and output.read_bytes().rstrip().endswith(b"END-ISO-10303-21;"):
                return output.read_text()
            time.sleep(0.2)
        raise AssertionError(f"kicad2step wrote no whole file (status {run.poll()})")
    finally:
        if run.poll() is None:
            os.killpg(run.pid, signal.SIGTERM)
        run.wait(timeout=30)


TOKENS = re.compile(r"'(?:[^']|'')*'|\s+|[^'\s]+")
STATEMENT = re.compile(r"#(\d+)=(.*?);(?=#\d+=|ENDSEC;)", re.S)
REFERENCE = re.compile(r"#(\d+)")
REFERENCE_LIST = re.compile(r"\((#\d+(?:,#\d+)*)\)")


def comparable(export, names):
    """What the export says, apart from its numbering and the order of its
    lists of references (kicad2step writes its colours in an order of its
    own each run): each instance stands for its text with every reference
    replaced, in turn, by what the instance it names stands for. Names taken
    from file names (and the export's own) are first put to one spelling.
    The result counts each distinct instance."""
    data = export[export.index("\nDATA;") + 6:]
    for pattern, name in names:
        data = re.sub(pattern, name, data)
    data = "".join(t for t in TOKENS.findall(data) if not t.isspace())  # OCCT wraps lines where the numbers lead it
    bodies = dict(STATEMENT.findall(data))
    assert len(bodies) == len(re.findall(r"(?m)^#\d+ =", export)) > 0, "every instance of the export is read"
    meaning = {}

    def means(name):
        if name not in meaning:
            meaning[name] = "#"  # a cycle, if any, reads as a mark
            body = REFERENCE_LIST.sub(
                lambda m: "(" + ",".join(sorted(means(r[1:]) for r in m.group(1).split(","))) + ")", bodies[name])
            body = REFERENCE.sub(lambda m: means(m.group(1)), body)
            meaning[name] = hashlib.sha256(body.encode()).hexdigest()[:20]
        return meaning[name]

    sys.setrecursionlimit(max(sys.getrecursionlimit(), 20000))
    return collections.Counter(means(name) for name in bodies)


def products(export):
    return re.findall(r"PRODUCT\('([^']*)'", export)


def placements(export):
    """The export's assembly links: the board, each footprint's model, and
    each model's own solid."""
    return export.count("NEXT_ASSEMBLY_USAGE_OCCURRENCE(")


def test_the_boards_step_export_is_the_same_after_the_models_are_shrunk(folders, tmp_path, tool):
    project, library = folders
    shutil.copy(BOURNS, project / "3d/Bourns.step")
    shutil.copy(NEOSID, project / "3d/Neosid.step")
    shutil.copy(NEOSID, library / "Outside.step")
    shutil.copy(BOURNS, project / "3d/Twin.step")
    (project / "3d/Twin.wrl").write_text("#VRML V2.0 utf8\n")
    board = make_board(project / "board.kicad_pcb", [
        ("L1", "${KIPRJMOD}/3d/Bourns.step"), ("L2", "${KICAD6_3DMODEL_DIR}/Outside.step"),
        ("L3", str(project / "3d/Neosid.step")), ("L4", "${KIPRJMOD}/3d/Bourns.step"),
        ("L5", "${KIPRJMOD}/3d/Twin.wrl")])
    before = export_step(project / "board.kicad_pcb", tmp_path / "before.step")

    report = shrink_core.shrink_board_models(board, tool, copy_outside=True, compress=True)
    assert not report.failures, shrink_core.describe(report)
    assert (project / "3d/Bourns.step").stat().st_size < BOURNS.stat().st_size
    assert (project / "3d/Twin.step").stat().st_size < BOURNS.stat().st_size
    pcbnew.SaveBoard(board.GetFileName(), board)
    after = export_step(project / "board.kicad_pcb", tmp_path / "after.step")

    # Both exports hold every model (kicad2step leaves out, silently, a model it cannot load).
    for export in (before, after):
        assert {"Bourns", "Neosid", "Outside", "Twin"} <= {name.replace(".step", "") for name in products(export)}
        assert placements(export) == 1 + 5 + 4
    spellings = [(r"'(Bourns|Neosid|Outside|Twin)(\.step)?'", r"'\1'"), (r"'(before|after)( [^']*)?'", r"'export\2'")]
    assert comparable(before, spellings) == comparable(after, spellings)


def test_a_zip_stpz_shrunk_in_place_loads_in_kicad_as_before(folders, tmp_path, tool):
    """A ZIP .stpZ (an archive of one STEP file, which KiCad's loader tries
    after gzip) made from a KiCad model, shrunk in place: still one entry of
    the same name, and kicad2step's export is the same."""
    import zipfile

    project, _ = folders
    archive = project / "3d/Bourns.stpZ"
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as packed:
        packed.write(BOURNS, "Bourns.step")
    make_board(project / "board.kicad_pcb", [("L1", "${KIPRJMOD}/3d/Bourns.stpZ")])

    def exported(name):
        export = export_step(project / "board.kicad_pcb", tmp_path / name)
        assert "Bourns" in {name.replace(".step", "") for name in products(export)}, f"{name}: the model loaded"
        assert placements(export) == 1 + 1 + 1
        return export

    before = exported("before.step")
    size_before = archive.stat().st_size

    subprocess.run([str(tool), "--in-place", "--verify", "-q", str(archive)], check=True)
    with zipfile.ZipFile(archive) as packed:
        assert packed.namelist() == ["Bourns.step"] and packed.testzip() is None
        text = packed.read("Bourns.step")
    assert archive.stat().st_size < size_before
    assert text == subprocess.run([str(tool), "-i", str(BOURNS), "-o", "-"], check=True, capture_output=True).stdout
    after = exported("after.step")
    spellings = [(r"'(Bourns)(\.step)?'", r"'\1'"), (r"'(before|after)( [^']*)?'", r"'export\2'")]
    assert comparable(before, spellings) == comparable(after, spellings)
