"""Shared by the plug-in's tests: the built tool, the plug-in's core, and
boards built through KiCad's own pcbnew module."""

import os
import subprocess
import sys
from pathlib import Path

import pcbnew
import pytest

ROOT = Path(__file__).resolve().parents[2]
PLUGIN = ROOT / "kicad" / "plugin"
DATA = ROOT / "tests" / "data"
BOURNS = DATA / "kicad_L_Bourns_SDR1806_wrapped_header.step"
NEOSID = DATA / "kicad_L_Radial_Neosid_wrapped_name.step"

sys.path.insert(0, str(PLUGIN))


@pytest.fixture(scope="session", autouse=True)
def x_display():
    """One X server for the whole run, for wx and kicad2step. Each number
    tried is taken by Xvfb itself or refused (its lock file is made
    atomically), and it says the number once it is ready: xvfb-run -a only
    guesses one, so runs side by side could take the same. Low numbers are
    left to the machine's own displays. -noreset: by default the server
    starts afresh each time its last client goes, and refuses the next one
    meanwhile."""
    for number in range(100 + os.getpid() % 800, 1000):
        ready, told = os.pipe()
        server = subprocess.Popen(["Xvfb", f":{number}", "-displayfd", str(told), "-screen", "0", "1280x1024x24",
                                   "-noreset", "-nolisten", "tcp"], pass_fds=[told], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        os.close(told)
        with os.fdopen(ready) as said:
            if said.readline().strip():
                break
        server.wait(timeout=30)
    else:
        pytest.fail("no display number was free for Xvfb")
    saved = os.environ.get("DISPLAY")
    os.environ["DISPLAY"] = f":{number}"
    yield os.environ["DISPLAY"]
    server.terminate()
    server.wait(timeout=30)
    if saved is None:
        os.environ.pop("DISPLAY", None)
    else:
        os.environ["DISPLAY"] = saved


@pytest.fixture
def tool():
    return Path(os.environ["P21DEDUP_TOOL"]).resolve()


@pytest.fixture
def folders(tmp_path, monkeypatch):
    """A project's folder with its 3d/ folder, and a library's folder outside
    it, reached as KiCad reaches its own library, through
    ${KICAD6_3DMODEL_DIR}."""
    project, library = tmp_path / "project", tmp_path / "library"
    (project / "3d").mkdir(parents=True)
    library.mkdir()
    monkeypatch.setenv("KICAD6_3DMODEL_DIR", str(library))
    return project, library


def make_board(path, models):
    """A board with an outline and one footprint per (reference, model path)
    pair, saved at path (its project's files beside it) and loaded again."""
    board = pcbnew.NewBoard(str(path))
    outline = pcbnew.PCB_SHAPE(board)
    outline.SetShape(pcbnew.SHAPE_T_RECT)
    outline.SetStart(pcbnew.wxPointMM(0, 0))
    outline.SetEnd(pcbnew.wxPointMM(20 * len(models) + 20, 30))
    outline.SetLayer(pcbnew.Edge_Cuts)
    board.Add(outline)
    for number, (reference, filename) in enumerate(models):
        footprint = pcbnew.FOOTPRINT(board)
        footprint.SetReference(reference)
        footprint.SetPosition(pcbnew.wxPointMM(20 * number + 15, 15))
        model = pcbnew.FP_3DMODEL()
        model.m_Filename = filename
        footprint.Models().push_back(model)
        board.Add(footprint)
    pcbnew.SaveBoard(str(path), board)
    return pcbnew.LoadBoard(str(path))  # as the editor has it: read from its file


def model_paths(board):
    return {fp.GetReference(): [fp.Models()[i].m_Filename for i in range(fp.Models().size())]
            for fp in board.GetFootprints()}
