"""Runs the plug-in's action as the board editor would, under a display
(Xvfb), with each message box answered from the command line and each
dialog recorded instead of waited on. Prints what was asked and shown as
JSON. Usage: run_action.py BOARD ANSWER..."""

import json
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "kicad"))

import pcbnew  # noqa: E402
import wx  # noqa: E402

import plugin  # noqa: E402,F401  (loads and registers the plug-in as KiCad does)
from plugin.action import ShrinkModelsPlugin  # noqa: E402

board = pcbnew.LoadBoard(sys.argv[1])
answers = [wx.YES if answer == "yes" else wx.NO for answer in sys.argv[2:]]
seen = {"asked": [], "shown": [], "refreshed": False}


def message_box(message, caption="", style=0, parent=None):
    seen["asked"].append(message)
    return answers.pop(0) if style & wx.YES_NO else wx.OK


def show_modal(dialog):
    texts = [c.GetValue() for c in dialog.GetChildren() if isinstance(c, wx.TextCtrl)]
    labels = [c.GetLabel() for c in dialog.GetChildren() if isinstance(c, wx.StaticText)]
    seen["shown"].append({"title": dialog.GetTitle(), "text": texts, "labels": labels})
    return wx.ID_OK


app = wx.App()
pcbnew.GetBoard = lambda: board
pcbnew.Refresh = lambda: seen.update(refreshed=True)
wx.MessageBox = message_box
wx.Dialog.ShowModal = show_modal
action = ShrinkModelsPlugin()
action.defaults()
action.Run()
pcbnew.SaveBoard(board.GetFileName(), board)
print(json.dumps(seen))
