"""The package as a user gets it: installed from the wheel into a fresh
virtual environment, over the shared library inside it."""
import array
import gzip
import mmap
import os
import pathlib
import pickle
import stat
import subprocess
import sys
import threading

import pytest

import p21dedup
from conftest import MODEL, SHRUNK, STEP_FILES


def test_the_package_under_test_is_the_installed_wheel():
    here = pathlib.Path(p21dedup.__file__).resolve()
    assert here.is_relative_to(pathlib.Path(sys.prefix).resolve()), here
    assert (here.parent / "libp21dedup_c.so").is_file()
    # The library of the build the tool under comparison came from.
    version = subprocess.run([os.environ["P21DEDUP_TOOL"], "--version"], capture_output=True, check=True)
    assert version.stdout.decode() == "p21dedup %s\n" % p21dedup.__version__


@pytest.mark.parametrize("path", STEP_FILES, ids=lambda p: p.name)
def test_shrink_gives_the_tools_bytes(path, tool_output):
    data = path.read_bytes()
    assert p21dedup.shrink(data) == tool_output(path)
    assert p21dedup.shrink(data, verify=True, threads=4) == tool_output(path)


def _mapped(data):
    memory = mmap.mmap(-1, len(data))
    memory.write(data)
    return memory


BYTES_LIKES = {
    "bytes": lambda d: d,
    "bytearray": bytearray,
    "memoryview": memoryview,
    "read-only memoryview of a bytearray": lambda d: memoryview(bytearray(d)).toreadonly(),
    "memoryview slice past its start": lambda d: memoryview(b"garbage" + d + b"more")[7:-4],
    "array of bytes": lambda d: array.array("B", d),
    "mmap": _mapped,
}


@pytest.mark.parametrize("make", BYTES_LIKES.values(), ids=BYTES_LIKES.keys())
def test_every_bytes_like_is_read_where_it_lies(make):
    assert p21dedup.shrink(make(MODEL)) == SHRUNK


@pytest.mark.parametrize(
    "given, error",
    [("ISO-10303-21;", TypeError), (None, TypeError), (42, TypeError), ([1, 2], TypeError),
     (memoryview(MODEL)[::2], BufferError)],
    ids=["str", "None", "int", "list", "not contiguous"],
)
def test_what_is_no_bytes_like_is_refused(given, error):
    with pytest.raises(error):
        p21dedup.shrink(given)


def test_a_large_input_is_not_copied():
    # Python's allocations during the call: the output only, not a second
    # input (a bytes() of the buffer would be one).
    import tracemalloc
    data = _large_model(60_000)
    for given in (bytearray(data), memoryview(b" " + data)[1:]):
        tracemalloc.start()
        try:
            p21dedup.shrink(given)
            _, peak = tracemalloc.get_traced_memory()
        finally:
            tracemalloc.stop()
        assert peak < len(data) * 0.8, (peak, len(data))


@pytest.mark.parametrize(
    "data, code",
    [
        (b"hello\n", "NOT_EXCHANGE_FILE"),
        (b"", "NOT_EXCHANGE_FILE"),
        (b"\x1f\x8b\x08\x00garbage", "CORRUPT_COMPRESSED"),
        (gzip.compress(MODEL)[:-12], "CORRUPT_COMPRESSED"),
        (b"ISO-10303-21;\nDATA;\n#x=A();\nENDSEC;\n", "INVALID_INSTANCE_NAME"),
    ],
    ids=["text", "empty", "damaged gzip", "gzip cut short", "bad instance name"],
)
def test_refusals_carry_the_librarys_code_and_message(data, code):
    with pytest.raises(p21dedup.P21DedupError) as raised:
        p21dedup.shrink(data)
    assert isinstance(raised.value, ValueError)
    assert raised.value.code == code
    assert str(raised.value)  # the library's own text
    if code == "INVALID_INSTANCE_NAME":
        assert "#x" in raised.value.messages
    # As a process pool hands it back.
    copy = pickle.loads(pickle.dumps(raised.value))
    assert (copy.code, str(copy), copy.messages) == (code, str(raised.value), raised.value.messages)


def test_a_message_that_does_not_stop_the_run_is_a_warning_at_the_callers_line():
    stray = MODEL.replace(b"#4=", b"/* a stray comment */;\n#4=")
    with pytest.warns(p21dedup.P21DedupWarning, match="No equal sign found") as caught:
        assert p21dedup.shrink(stray) == SHRUNK
    assert caught[0].filename == __file__


def test_a_compressed_input_comes_back_compressed_at_its_level():
    for level in (1, 9):
        out = p21dedup.shrink(gzip.compress(MODEL, compresslevel=level), verify=True)
        assert gzip.decompress(out) == SHRUNK
        assert out[8] == gzip.compress(MODEL, compresslevel=level)[8]  # XFL: the kind of compression


@pytest.mark.parametrize(
    "keywords, error",
    [({"threads": 0}, ValueError), ({"threads": "4"}, TypeError), ({"threads": True}, TypeError)],
)
def test_bad_arguments_are_refused_before_the_call(keywords, error):
    with pytest.raises(error):
        p21dedup.shrink(MODEL, **keywords)


# -- shrink_file ------------------------------------------------------------


def _temporaries(folder):
    return [name for name in os.listdir(folder) if name.startswith(".p21dedup-")]


def test_shrink_file_in_place(tmp_path):
    model = tmp_path / "model.step"
    model.write_bytes(MODEL)
    counts = p21dedup.shrink_file(model)
    assert model.read_bytes() == SHRUNK
    assert counts == p21dedup.ShrinkCounts(instances_before=4, instances_after=2, bytes_before=len(MODEL),
                                           bytes_after=len(SHRUNK), verified=True, unchanged=False)
    before = os.stat(model)
    again = p21dedup.shrink_file(str(model))
    after = os.stat(model)
    assert again.unchanged and not again.verified
    assert (after.st_ino, after.st_mtime_ns) == (before.st_ino, before.st_mtime_ns)  # not touched
    assert _temporaries(tmp_path) == []


def test_shrink_file_through_a_link_replaces_its_target(tmp_path):
    model = tmp_path / "model.step"
    model.write_bytes(MODEL)
    link = tmp_path / "link.step"
    link.symlink_to(model.name)
    p21dedup.shrink_file(link)
    assert link.is_symlink() and model.read_bytes() == SHRUNK


def test_shrink_file_to_another_path(tmp_path):
    model = tmp_path / "model.step"
    model.write_bytes(MODEL)
    out = tmp_path / "ünïcode folder" / "small.step"
    out.parent.mkdir()
    counts = p21dedup.shrink_file(model, out, verify=False)
    assert model.read_bytes() == MODEL
    assert out.read_bytes() == SHRUNK
    assert not counts.verified and not counts.unchanged


@pytest.mark.parametrize("name, level, xfl", [("small.stpz", None, 0), ("small.step.gz", 9, 2), ("small.stpz", 1, 4)])
def test_shrink_file_compresses_by_the_output_name(tmp_path, name, level, xfl):
    model = tmp_path / "model.step"
    model.write_bytes(MODEL)
    counts = p21dedup.shrink_file(model, tmp_path / name, level=level)
    written = (tmp_path / name).read_bytes()
    assert gzip.decompress(written) == SHRUNK and written[8] == xfl
    assert counts.verified


def test_shrink_file_keeps_a_compressed_file_compressed_at_its_level_in_place(tmp_path):
    model = tmp_path / "model.stp.gz"
    model.write_bytes(gzip.compress(MODEL, compresslevel=9))
    p21dedup.shrink_file(model)
    written = model.read_bytes()
    assert gzip.decompress(written) == SHRUNK and written[8] == 2  # XFL: still made for the best ratio


@pytest.mark.parametrize("level, error", [(0, ValueError), (10, ValueError), ("9", TypeError)])
def test_shrink_file_refuses_a_bad_level(tmp_path, level, error):
    model = tmp_path / "model.step"
    model.write_bytes(MODEL)
    with pytest.raises(error):
        p21dedup.shrink_file(model, level=level)
    assert model.read_bytes() == MODEL


def test_a_read_only_file_is_refused_and_left_as_it_was(tmp_path):
    model = tmp_path / "model.step"
    model.write_bytes(MODEL)
    model.chmod(stat.S_IRUSR | stat.S_IRGRP)
    with pytest.raises(p21dedup.P21DedupError) as raised:
        p21dedup.shrink_file(model)
    assert raised.value.code == "FAILED"
    assert str(raised.value).startswith("error writing file: Permission denied")
    assert model.read_bytes() == MODEL
    assert stat.S_IMODE(os.stat(model).st_mode) == stat.S_IRUSR | stat.S_IRGRP
    assert _temporaries(tmp_path) == []


def test_files_that_cannot_be_shrunk_are_left_as_they_were(tmp_path):
    text = tmp_path / "notes.step"
    text.write_bytes(b"hello\n")
    with pytest.raises(p21dedup.P21DedupError) as raised:
        p21dedup.shrink_file(text)
    assert raised.value.code == "NOT_EXCHANGE_FILE" and text.read_bytes() == b"hello\n"

    out = tmp_path / "out.step"
    out.write_bytes(b"what was there")
    with pytest.raises(p21dedup.P21DedupError) as raised:
        p21dedup.shrink_file(tmp_path / "missing.step", out)
    assert raised.value.code == "FAILED" and str(raised.value).startswith("error reading file: No such file")
    assert out.read_bytes() == b"what was there"

    model = tmp_path / "model.step"
    model.write_bytes(MODEL)
    with pytest.raises(p21dedup.P21DedupError) as raised:
        p21dedup.shrink_file(model, tmp_path / "no such folder" / "out.step")
    assert raised.value.code == "FAILED" and str(raised.value).startswith("error writing file: ")
    assert model.read_bytes() == MODEL
    assert _temporaries(tmp_path) == []


# -- the GIL ------------------------------------------------------------------


def _large_model(pairs):
    lines = [b"ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nENDSEC;\nDATA;\n"]
    for i in range(pairs):
        point = b"CARTESIAN_POINT('',(%d.,1.,2.));\n" % i
        lines.append(b"#%d=" % (2 * i + 1) + point)
        lines.append(b"#%d=" % (2 * i + 2) + point)
    lines.append(b"ENDSEC;\nEND-ISO-10303-21;\n")
    return b"".join(lines)


def _other_thread_ran_inside(data):
    """Whether another thread ran Python while the library worked on
    `data`: the library tells when it starts merging (stage 1) and when it
    starts checking (stage 2); the other thread waits for the first and
    then runs, and the second looks whether it has."""
    entered, ran = threading.Event(), threading.Event()
    seen_at_check = []

    def on_stage(stage, _context):
        if stage == 1:
            entered.set()
        else:
            seen_at_check.append(ran.is_set())

    def other():
        entered.wait()
        ran.set()

    options = p21dedup._options(verify=True)
    options.on_stage = p21dedup._STAGE(on_stage)
    thread = threading.Thread(target=other)
    thread.start()
    try:
        out = p21dedup._shrink_with(data, options)
    finally:
        entered.set()
        thread.join()
    assert out.count(b"CARTESIAN_POINT") == 200_000 and len(seen_at_check) == 1
    return seen_at_check[0]


def test_another_thread_runs_while_the_library_works():
    # With the switch interval made longer than any run, a call that held
    # the GIL would keep the other thread from running between the stages,
    # in every try, whatever the timing; one that lets it go lets it run as
    # soon as the system schedules it, so some try of a few sees it.
    data = _large_model(200_000)
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000.0)
    try:
        assert any(_other_thread_ran_inside(data) for _ in range(5))
    finally:
        sys.setswitchinterval(interval)
