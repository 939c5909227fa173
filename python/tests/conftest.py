"""What the tests share: the package as installed from the wheel, the
project's STEP files, and the p21dedup tool whose output the package must
give byte for byte (P21DEDUP_TOOL, set by tools/test_python.sh)."""
import os
import pathlib
import subprocess

import pytest

REPOSITORY = pathlib.Path(__file__).resolve().parents[2]
STEP_FILES = sorted(REPOSITORY.glob("tests/data/*.st*p")) + [REPOSITORY / "samples" / "sample.stp"]

# Four instances, two of them copies: the smallest model that shrinks.
MODEL = (
    b"ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nENDSEC;\nDATA;\n"
    b"#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=CARTESIAN_POINT('',(0.,0.,0.));\n"
    b"#3=VERTEX_POINT('',#1);\n#4=VERTEX_POINT('',#2);\nENDSEC;\nEND-ISO-10303-21;\n"
)
SHRUNK = (
    b"ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nENDSEC;\nDATA;\n"
    b"#1=CARTESIAN_POINT('',(0.,0.,0.));\n#3=VERTEX_POINT('',#1);\nENDSEC;\nEND-ISO-10303-21;\n"
)


@pytest.fixture(scope="session")
def tool_output(tmp_path_factory):
    """The tool's output for a file, as `p21dedup -i PATH -o OUT` writes it."""
    tool = os.environ.get("P21DEDUP_TOOL")
    assert tool, "P21DEDUP_TOOL names the built p21dedup tool (tools/test_python.sh sets it)"
    folder = tmp_path_factory.mktemp("tool")

    def run(path):
        out = folder / (path.name + ".out")
        subprocess.run([tool, "-q", "-i", str(path), "-o", str(out)], check=True)
        return out.read_bytes()

    return run
