"""The names the tool takes from a folder, asked of the built tool itself:
for the copies of its list that cannot ask it (the pre-commit hooks'
pattern, the KiCad plug-in's endings), whose tests hold them to it."""

import re
import subprocess
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]


def name_cases():
    """Every ending of the tool's list in two cases, and names that only
    look like them."""
    text = (ROOT / "src/api/step_file_names.def").read_text()
    endings = re.findall(r'^P21DEDUP_STEP_FILE_ENDING\("([^"]*)"\)$', text, re.M)
    assert endings, "no ending in src/api/step_file_names.def"
    return ([f"lower{ending}" for ending in endings] + [f"UPPER{ending.upper()}" for ending in endings] +
            ["Mixed.sTp.Gz", "a.step.bak", "b.stl", "c.gz", "d.p21.gz", "e.stpz.gz", "stp", "f.step~"])


def names_the_tool_takes(tool, folder, names, model):
    """Of `names`, those that an in-place run over a folder of them takes."""
    folder.mkdir()
    for name in names:
        (folder / name).write_bytes(model)
    listed = subprocess.run([str(tool), "--in-place", "--dry-run", str(folder)], capture_output=True, text=True)
    said = listed.stdout + listed.stderr
    return {name for name in names if f"{folder / name}: " in said}
