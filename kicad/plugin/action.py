"""The board editor's action "Shrink 3D models": asks, runs the core, and
shows what it did. The work is in shrink_core; wx is only imported when the
action runs, so that the package loads (and registers) without a display."""

import os

import pcbnew

from . import shrink_core


class ShrinkModelsPlugin(pcbnew.ActionPlugin):
    def defaults(self):
        self.name = "Shrink 3D models"
        self.category = "3D models"
        self.description = ("Makes the STEP models of the board's footprints smaller with p21dedup, "
                            "each new file verified against its old text")
        self.show_toolbar_button = True
        self.icon_file_name = os.path.join(os.path.dirname(__file__), "icon.png")

    def Run(self):
        import wx

        board = pcbnew.GetBoard()
        parent = wx.FindWindowByName("PcbFrame")
        title = "Shrink 3D models"
        try:
            models = shrink_core.find_models(board)
            project = shrink_core.project_folder(board)
        except ValueError as error:
            wx.MessageBox(f"Cannot shrink the models: {error}.", title, wx.OK | wx.ICON_ERROR, parent)
            return
        outside = [m for m in models if m.path is not None and m.path.is_file()
                   and shrink_core.has_step_name(m.path) and not shrink_core.is_inside(m.path, project)]
        copy_outside = False
        if outside:
            names = "\n".join(f"  {m.written}" for m in outside[:20]) + ("\n  ..." if len(outside) > 20 else "")
            answer = wx.MessageBox(
                f"{len(outside)} models are outside the project's folder, in a library that may be shared or "
                f"read-only:\n{names}\n\nThey are never rewritten. Copy them into "
                f"{project / shrink_core.PROJECT_MODEL_FOLDER} and point the footprints at the copies, "
                "so that the copies are shrunk?", title, wx.YES_NO | wx.NO_DEFAULT | wx.ICON_QUESTION, parent)
            copy_outside = answer == wx.YES
        compress = wx.MessageBox(
            "Also compress the project's .step and .stp models to .step.gz (KiCad 6 and later read them) and "
            "point the footprints at the compressed files? The plain files are kept.",
            title, wx.YES_NO | wx.NO_DEFAULT | wx.ICON_QUESTION, parent) == wx.YES

        try:
            with wx.BusyInfo("Shrinking the 3D models..."):
                report = shrink_core.shrink_board_models(board, copy_outside=copy_outside, compress=compress)
        except Exception as error:  # a missing tool, a folder that cannot be made: shown, never hidden
            wx.MessageBox(f"Shrinking the models failed: {error}", title, wx.OK | wx.ICON_ERROR, parent)
            return
        if report.repointed:
            pcbnew.Refresh()
        show_report(parent, title, report)


def show_report(parent, title, report):
    import wx

    failed = len(report.failures)
    heading = f"{title}: {failed} failed" if failed else title
    dialog = wx.Dialog(parent, title=heading, style=wx.DEFAULT_DIALOG_STYLE | wx.RESIZE_BORDER)
    text = wx.TextCtrl(dialog, value=shrink_core.describe(report), size=(900, 360),
                       style=wx.TE_MULTILINE | wx.TE_READONLY | wx.HSCROLL)
    sizer = wx.BoxSizer(wx.VERTICAL)
    if report.repointed:
        sizer.Add(wx.StaticText(dialog, label="Footprints were pointed at new files: save the board to keep it."),
                  0, wx.ALL, 8)
    sizer.Add(text, 1, wx.EXPAND | wx.ALL, 8)
    sizer.Add(dialog.CreateButtonSizer(wx.OK), 0, wx.EXPAND | wx.ALL, 8)
    dialog.SetSizerAndFit(sizer)
    dialog.ShowModal()
    dialog.Destroy()
