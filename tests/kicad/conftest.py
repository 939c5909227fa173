"""Shared by the plug-in's tests: the built tool, the plug-in's core, and
boards built through KiCad's own pcbnew module."""

import os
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
