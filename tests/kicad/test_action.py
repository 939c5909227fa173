"""The action as the board editor runs it, with wx under Xvfb: what it asks,
what it passes to the core, and what its dialogs show."""

import json
import os
import shutil
import subprocess
import sys

import pcbnew
import pytest

from conftest import BOURNS, NEOSID, ROOT, make_board, model_paths


@pytest.fixture
def project(folders, tmp_path, tool):
    project, library = folders
    shutil.copy(BOURNS, project / "3d/Bourns.step")
    shutil.copy(NEOSID, library / "Outside.step")
    make_board(project / "board.kicad_pcb", [("L1", "${KIPRJMOD}/3d/Bourns.step"),
                                              ("L2", "${KICAD6_3DMODEL_DIR}/Outside.step"),
                                              ("L3", "${KIPRJMOD}/3d/Missing.step")])
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    (bin_dir / "p21dedup").symlink_to(tool)
    return project, bin_dir


def run_action(board, answers, path):
    run = subprocess.run([sys.executable, str(ROOT / "tests/kicad/run_action.py"), str(board),
                          *answers], capture_output=True, text=True, timeout=120,
                         env={**os.environ, "PATH": f"{path}{os.pathsep}/usr/bin:/bin"})
    assert run.returncode == 0, run.stderr
    return json.loads(run.stdout.strip().splitlines()[-1])


def test_the_action_asks_before_it_copies_or_compresses_and_shows_every_outcome(project):
    folder, bin_dir = project
    seen = run_action(folder / "board.kicad_pcb", ["yes", "yes"], bin_dir)

    copy_question, compress_question = seen["asked"]
    assert "1 models are outside the project's folder" in copy_question
    assert "${KICAD6_3DMODEL_DIR}/Outside.step" in copy_question and "never rewritten" in copy_question
    assert "compress" in compress_question
    [report] = seen["shown"]
    assert report["title"] == "Shrink 3D models: 1 failed"
    [text] = report["text"]
    assert "${KIPRJMOD}/3d/Missing.step (L3): FAILED, missing" in text
    assert "${KIPRJMOD}/3d/Bourns.step (L1): 50574 -> " in text
    assert text.splitlines()[-1].startswith("In all: 71967 -> ")
    assert seen["refreshed"] and any("save the board" in label for label in report["labels"])
    assert model_paths(pcbnew.LoadBoard(str(folder / "board.kicad_pcb")))["L2"] == [
        "${KIPRJMOD}/3dmodels/Outside.step.gz"]


def test_answering_no_leaves_the_outside_model_and_the_paths_as_they_were(project):
    folder, bin_dir = project
    seen = run_action(folder / "board.kicad_pcb", ["no", "no"], bin_dir)
    [text] = seen["shown"][0]["text"]
    assert "${KICAD6_3DMODEL_DIR}/Outside.step (L2): left as it is" in text
    assert not seen["refreshed"]
    assert not (folder / "3dmodels").exists()
    assert model_paths(pcbnew.LoadBoard(str(folder / "board.kicad_pcb")))["L1"] == ["${KIPRJMOD}/3d/Bourns.step"]


def test_a_missing_tool_is_shown_and_nothing_is_changed(project, tmp_path):
    folder, _ = project
    seen = run_action(folder / "board.kicad_pcb", ["yes", "yes"], tmp_path / "empty")
    assert seen["shown"] == []
    assert "Shrinking the models failed: the p21dedup tool is neither" in seen["asked"][-1]
    assert (folder / "3d/Bourns.step").read_bytes() == BOURNS.read_bytes()
    assert not (folder / "3dmodels").exists()
