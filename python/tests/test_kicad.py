"""From KiCad's Python: Debian's own interpreter, the one its pcbnew module
is built for, with pcbnew and the package loaded in one process, as a
script or an action plug-in of the board editor has them."""
import shutil

import pcbnew

import p21dedup
from conftest import REPOSITORY


def test_a_kicad_model_shrinks_in_place_beside_pcbnew(tmp_path, tool_output):
    assert pcbnew.Version().split(".")[0].isdigit()
    source = REPOSITORY / "tests" / "data" / "kicad_L_Bourns_SDR1806_wrapped_header.step"
    model = tmp_path / "3d" / source.name
    model.parent.mkdir()
    shutil.copy(source, model)
    counts = p21dedup.shrink_file(model)
    assert counts.verified and counts.instances_after < counts.instances_before
    assert model.read_bytes() == tool_output(source)
