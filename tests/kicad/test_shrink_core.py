"""The plug-in's core on boards built through pcbnew: which models it
shrinks, which it leaves, what it reports, and the paths it saves."""

import gzip
import shutil
import subprocess
import sys

import pcbnew
import pytest

import shrink_core
from conftest import BOURNS, NEOSID, ROOT, make_board, model_paths

sys.path.insert(0, str(ROOT / "tests/support"))
from step_names import name_cases, names_the_tool_takes  # noqa: E402


@pytest.fixture
def layout(folders):
    """A project whose footprints name its own models in each way KiCad
    writes a path, a library's model outside it (through the library's
    variable, and through a link in the project), and models that cannot be
    shrunk."""
    project, library = folders
    shutil.copy(BOURNS, project / "3d/Bourns.step")
    shutil.copy(NEOSID, project / "3d/Neosid.step")
    shutil.copy(NEOSID, library / "Outside.step")
    shutil.copy(BOURNS, library / "Linked.step")
    (project / "3d/Linked.step").symlink_to(library / "Linked.step")
    (project / "3d/Notes.step").write_text("not a model\n")
    for vrml in (project / "3d/Part.wrl", project / "3d/Twin.wrl", library / "Vrml.wrl"):
        vrml.write_text("#VRML V2.0 utf8\n")
    shutil.copy(NEOSID, project / "3d/Twin.step")
    shutil.copy(NEOSID, library / "Vrml.step")
    board = make_board(project / "board.kicad_pcb", [
        ("L1", "${KIPRJMOD}/3d/Bourns.step"),
        ("L2", "3d/Bourns.step"),
        ("L3", str(project / "3d/Neosid.step")),
        ("L4", "${KICAD6_3DMODEL_DIR}/Outside.step"),
        ("L5", "${KIPRJMOD}/3d/Linked.step"),
        ("L6", "${KIPRJMOD}/3d/Missing.step"),
        ("L7", "${NO_SUCH_VARIABLE}/Unknown.step"),
        ("L8", "${KIPRJMOD}/3d/Notes.step"),
        ("L9", "${KIPRJMOD}/3d/Part.wrl"),
        ("L10", "${KIPRJMOD}/3d/Twin.wrl"),
        ("L11", "${KICAD6_3DMODEL_DIR}/Vrml.wrl"),
    ])
    library_files = {p: (p.read_bytes(), p.stat().st_mtime_ns) for p in library.iterdir()}
    return board, project, library, library_files


def statuses(report):
    return {ref: o.status for o in report.outcomes for ref in o.model.references()}


def shrunk_size(tool, source, tmp_path):
    """What the tool itself makes of a file, run on a copy."""
    copy = tmp_path / "expected" / source.name
    copy.parent.mkdir(exist_ok=True)
    shutil.copy(source, copy)
    subprocess.run([str(tool), "--in-place", str(copy)], check=True, capture_output=True)
    return copy.read_bytes()


def assert_library_untouched(library, library_files):
    assert {p: (p.read_bytes(), p.stat().st_mtime_ns) for p in library.iterdir()} == library_files


def test_the_projects_models_are_shrunk_and_verified_and_no_other_file_is_touched(layout, tool, tmp_path):
    board, project, library, library_files = layout
    before = model_paths(board)
    report = shrink_core.shrink_board_models(board, tool)

    assert statuses(report) == {"L1": "shrunk", "L2": "shrunk", "L3": "shrunk", "L4": "outside", "L5": "outside",
                                "L6": "missing", "L7": "missing", "L8": "failed", "L9": "skipped", "L10": "shrunk",
                                "L11": "outside"}
    assert len(report.outcomes) == 10, "L1 and L2 name one file, which is shrunk once"
    assert (project / "3d/Bourns.step").read_bytes() == shrunk_size(tool, BOURNS, tmp_path)
    assert (project / "3d/Neosid.step").read_bytes() == shrunk_size(tool, NEOSID, tmp_path)
    assert (project / "3d/Twin.step").read_bytes() == shrunk_size(tool, NEOSID, tmp_path)
    assert (project / "3d/Twin.wrl").read_text() == "#VRML V2.0 utf8\n"
    assert all(o.message.endswith("shrunk and verified") for o in report.outcomes if o.status == "shrunk")
    assert_library_untouched(library, library_files)
    assert (project / "3d/Notes.step").read_text() == "not a model\n"
    assert model_paths(board) == before

    text = shrink_core.describe(report)
    assert "${KIPRJMOD}/3d/Bourns.step (L1, L2): 50574 -> 26204 bytes (48.2% saved); shrunk and verified" in text
    assert "${KICAD6_3DMODEL_DIR}/Outside.step (L4): left as it is: outside the project's folder" in text
    assert "${KIPRJMOD}/3d/Missing.step (L6): FAILED, missing: no such file" in text
    assert "${NO_SUCH_VARIABLE}/Unknown.step (L7): FAILED, missing: its path names a variable" in text
    assert "${KIPRJMOD}/3d/Notes.step (L8): FAILED: p21dedup:" in text
    assert "not an ISO 10303-21 file" in text
    assert "${KIPRJMOD}/3d/Twin.wrl (L10): 21393 -> 12615 bytes (41.0% saved); its STEP twin Twin.step" in text
    assert "${KICAD6_3DMODEL_DIR}/Vrml.wrl (L11): left as it is: a VRML model whose STEP twin Vrml.step" in text
    assert text.splitlines()[-1] == "In all: 93360 -> 51434 bytes (44.9% saved) over 3 models; 3 failed"

    again = shrink_core.shrink_board_models(board, tool)
    assert {o.status for o in again.outcomes if o.model.written.startswith("${KIPRJMOD}/3d/B")} == {"unchanged"}


def test_copied_and_compressed_models_are_repointed_and_the_paths_saved(layout, tool, tmp_path):
    board, project, library, library_files = layout
    report = shrink_core.shrink_board_models(board, tool, copy_outside=True, compress=True)

    assert statuses(report)["L4"] == statuses(report)["L5"] == "shrunk"
    assert_library_untouched(library, library_files)
    assert (project / "3d/Linked.step").is_symlink(), "the link itself stays as it was"
    for name, source in (("3dmodels/Outside.step", NEOSID), ("3dmodels/Linked.step", BOURNS),
                         ("3d/Bourns.step", BOURNS)):
        shrunk = shrunk_size(tool, source, tmp_path)
        assert (project / name).read_bytes() == shrunk, name
        assert gzip.decompress((project / (name + ".gz")).read_bytes()) == shrunk, name

    pcbnew.SaveBoard(board.GetFileName(), board)
    saved = model_paths(pcbnew.LoadBoard(board.GetFileName()))
    assert saved == {
        "L1": ["${KIPRJMOD}/3d/Bourns.step.gz"],
        "L2": ["3d/Bourns.step.gz"],
        "L3": [str(project / "3d/Neosid.step.gz")],
        "L4": ["${KIPRJMOD}/3dmodels/Outside.step.gz"],
        "L5": ["${KIPRJMOD}/3dmodels/Linked.step.gz"],
        "L6": ["${KIPRJMOD}/3d/Missing.step"],
        "L7": ["${NO_SUCH_VARIABLE}/Unknown.step"],
        "L8": ["${KIPRJMOD}/3d/Notes.step"],
        "L9": ["${KIPRJMOD}/3d/Part.wrl"],
        "L10": ["${KIPRJMOD}/3d/Twin.wrl"],
        "L11": ["${KICAD6_3DMODEL_DIR}/Vrml.wrl"],
    }
    outside = next(o for o in report.outcomes if o.model.references() == ["L4"])
    assert outside.before == NEOSID.stat().st_size
    assert outside.after == (project / "3dmodels/Outside.step.gz").stat().st_size
    assert "copied to 3dmodels/Outside.step; compressed to Outside.step.gz" in outside.message

    again = shrink_core.shrink_board_models(board, tool, copy_outside=True, compress=True)
    assert {statuses(again)[ref] for ref in ("L1", "L3", "L4", "L5")} == {"unchanged"}
    assert model_paths(board) == saved


def test_a_copy_never_replaces_another_file_of_the_same_name(layout, tool):
    board, project, library, _ = layout
    (project / "3dmodels").mkdir()
    (project / "3dmodels/Outside.step").write_text("the project's own file\n")
    shrink_core.shrink_board_models(board, tool, copy_outside=True)
    assert (project / "3dmodels/Outside.step").read_text() == "the project's own file\n"
    assert model_paths(board)["L4"] == ["${KIPRJMOD}/3dmodels/Outside-2.step"]


def test_a_compressed_file_in_the_way_is_reported_and_kept(layout, tool):
    board, project, _, _ = layout
    (project / "3d/Neosid.step.gz").write_bytes(gzip.compress(b"another text\n"))
    report = shrink_core.shrink_board_models(board, tool, compress=True)
    neosid = next(o for o in report.outcomes if o.model.references() == ["L3"])
    assert neosid.failed and "Neosid.step.gz exists already" in neosid.message
    assert gzip.decompress((project / "3d/Neosid.step.gz").read_bytes()) == b"another text\n"
    assert model_paths(board)["L3"] == [str(project / "3d/Neosid.step")]


def test_a_board_never_saved_has_no_project_to_shrink_in(tool):
    with pytest.raises(ValueError, match="not been saved"):
        shrink_core.shrink_board_models(pcbnew.BOARD(), tool)


def test_the_plugin_takes_the_step_names_the_tool_takes(tmp_path, tool):
    names = name_cases()
    taken = names_the_tool_takes(tool, tmp_path / "names", names, BOURNS.read_bytes())
    assert {name for name in names if shrink_core.has_step_name(name)} == taken
