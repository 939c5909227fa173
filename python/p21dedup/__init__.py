"""Makes ISO 10303-21 ("STEP") files smaller: entity instances whose
parameter text is identical are merged into one, and every reference to a
dropped instance is rewritten to name the one that stays.

    import p21dedup
    small = p21dedup.shrink(data)                    # bytes in, bytes out
    counts = p21dedup.shrink_file("model.step")      # in place, proved first

The work is done by the p21dedup library (its C interface, the shared
library beside this file), called through ctypes: the GIL is released for
the whole of a call, so other threads run meanwhile.
"""
import ctypes
import os
import warnings
from typing import NamedTuple, Optional

__all__ = ["shrink", "shrink_file", "ShrinkCounts", "P21DedupError", "P21DedupWarning", "__version__"]


class P21DedupError(ValueError):
    """The library refused or failed: `.code` is its code's name
    ("NOT_EXCHANGE_FILE", "CORRUPT_COMPRESSED", "FAILED", ...), the message
    its own, `.messages` the conversion's messages, if any."""

    def __init__(self, code: str, message: str, messages: str = ""):
        super().__init__(message)
        self.code = code
        self.messages = messages

    def __reduce__(self):
        # Whole through pickle, as a process pool hands it back.
        return (type(self), (self.code, str(self), self.messages))


class P21DedupWarning(UserWarning):
    """A message of the conversion (a line it could not read, say) that did
    not stop it."""


class ShrinkCounts(NamedTuple):
    """What shrink_file did: instances and bytes of the text before and
    after (inflated sizes for a compressed file), whether the written file
    was proved against its input, and whether the text was already as
    small as it gets (in place, the file is then not touched)."""

    instances_before: int
    instances_after: int
    bytes_before: int
    bytes_after: int
    verified: bool
    unchanged: bool


_STAGE = ctypes.CFUNCTYPE(None, ctypes.c_int, ctypes.c_void_p)


class _Options(ctypes.Structure):
    # p21dedup_options in p21dedup_c.h, field for field.
    _fields_ = [
        ("any_text", ctypes.c_int),
        ("check_utf8", ctypes.c_int),
        ("compression", ctypes.c_int),
        ("gzip_level", ctypes.c_int),
        ("verify", ctypes.c_int),
        ("find_unchanged", ctypes.c_int),
        ("threads", ctypes.c_uint),
        ("on_stage", _STAGE),
        ("stage_context", ctypes.c_void_p),
    ]


class _Buffer(ctypes.Structure):
    # CPython's Py_buffer, to pass any bytes-like object without a copy,
    # read-only ones (bytes, mmap) included, which ctypes' from_buffer refuses.
    _fields_ = [
        ("buf", ctypes.c_void_p),
        ("obj", ctypes.py_object),
        ("len", ctypes.c_ssize_t),
        ("itemsize", ctypes.c_ssize_t),
        ("readonly", ctypes.c_int),
        ("ndim", ctypes.c_int),
        ("format", ctypes.c_char_p),
        ("shape", ctypes.c_void_p),
        ("strides", ctypes.c_void_p),
        ("suboffsets", ctypes.c_void_p),
        ("internal", ctypes.c_void_p),
    ]


def _load():
    name = "p21dedup_c.dll" if os.name == "nt" else "libp21dedup_c.so"
    # CDLL, not PyDLL: every call releases the GIL.
    lib = ctypes.CDLL(os.path.join(os.path.dirname(os.path.abspath(__file__)), name))
    result = ctypes.c_void_p
    signatures = {
        "p21dedup_options_init": (None, [ctypes.POINTER(_Options)]),
        "p21dedup_shrink": (result, [ctypes.c_void_p, ctypes.c_size_t, ctypes.POINTER(_Options)]),
        "p21dedup_shrink_path": (result, [ctypes.c_char_p, ctypes.c_char_p, ctypes.POINTER(_Options)]),
        "p21dedup_error_code": (ctypes.c_int, [result]),
        "p21dedup_error_message": (ctypes.c_char_p, [result]),
        "p21dedup_messages": (ctypes.c_char_p, [result]),
        "p21dedup_output": (ctypes.c_void_p, [result]),
        "p21dedup_output_size": (ctypes.c_size_t, [result]),
        "p21dedup_input_bytes": (ctypes.c_uint64, [result]),
        "p21dedup_output_bytes": (ctypes.c_uint64, [result]),
        "p21dedup_input_instances": (ctypes.c_uint64, [result]),
        "p21dedup_output_instances": (ctypes.c_uint64, [result]),
        "p21dedup_verified": (ctypes.c_int, [result]),
        "p21dedup_unchanged": (ctypes.c_int, [result]),
        "p21dedup_free": (None, [result]),
        "p21dedup_error_name": (ctypes.c_char_p, [ctypes.c_int]),
        "p21dedup_version": (ctypes.c_char_p, []),
    }
    for function, (restype, argtypes) in signatures.items():
        getattr(lib, function).restype = restype
        getattr(lib, function).argtypes = argtypes
    return lib


_lib = _load()
__version__ = _lib.p21dedup_version().decode()

_get_buffer = ctypes.pythonapi.PyObject_GetBuffer
_get_buffer.argtypes = [ctypes.py_object, ctypes.POINTER(_Buffer), ctypes.c_int]
_get_buffer.restype = ctypes.c_int
_release_buffer = ctypes.pythonapi.PyBuffer_Release
_release_buffer.argtypes = [ctypes.POINTER(_Buffer)]
_release_buffer.restype = None
_PYBUF_SIMPLE = 0  # one contiguous run of bytes


def _options(*, verify: bool, threads: Optional[int] = None, level: Optional[int] = None) -> _Options:
    options = _Options()
    _lib.p21dedup_options_init(ctypes.byref(options))  # the library's defaults
    options.verify = 1 if verify else 0
    if threads is not None:
        if isinstance(threads, bool) or not isinstance(threads, int):
            raise TypeError("threads must be an int or None, not %s" % type(threads).__name__)
        if not 1 <= threads <= 0xFFFFFFFF:
            raise ValueError("threads must be 1 to 4294967295, not %d" % threads)
        options.threads = threads
    if level is not None:
        if isinstance(level, bool) or not isinstance(level, int):
            raise TypeError("level must be an int or None, not %s" % type(level).__name__)
        if not 1 <= level <= 9:
            raise ValueError("level must be 1 (fastest) to 9 (smallest), not %d" % level)
        options.gzip_level = level
    return options


def _text(pointer: Optional[bytes]) -> str:
    return (pointer or b"").decode("utf-8", "replace")


def _finish(result, take, calls_below_user):
    """take(result) on success; P21DedupError otherwise; the result freed.
    Warnings name the user's line, `calls_below_user` calls up."""
    if not result:
        raise MemoryError("p21dedup: out of memory")
    try:
        code = _lib.p21dedup_error_code(result)
        messages = _text(_lib.p21dedup_messages(result))
        if code != 0:
            raise P21DedupError(_text(_lib.p21dedup_error_name(code)), _text(_lib.p21dedup_error_message(result)),
                                messages)
        for line in messages.splitlines():
            warnings.warn(line, P21DedupWarning, stacklevel=calls_below_user + 1)
        return take(result)
    finally:
        _lib.p21dedup_free(result)


def _shrink_with(data, options: _Options) -> bytes:
    if data is None or isinstance(data, str):
        raise TypeError("a bytes-like object is required, not '%s'" % type(data).__name__)
    view = _Buffer()
    # TypeError for an object with no buffer, BufferError for one that is
    # not contiguous.
    _get_buffer(data, ctypes.byref(view), _PYBUF_SIMPLE)
    try:
        result = _lib.p21dedup_shrink(view.buf, view.len, ctypes.byref(options))
    finally:
        _release_buffer(ctypes.byref(view))
    return _finish(result, lambda r: ctypes.string_at(_lib.p21dedup_output(r), _lib.p21dedup_output_size(r)), 3)


def shrink(data, *, verify: bool = False, threads: Optional[int] = None) -> bytes:
    """The shrunk file of `data`, the bytes of a STEP file (bytes, bytearray,
    memoryview, mmap or any contiguous buffer, read where it lies). A
    gzip-compressed file is found by its signature and comes back
    compressed. With `verify`, the output is proved against the input before
    it is returned. `threads`: how many the library may use (None: its
    default). Raises P21DedupError for an input that is not a STEP file
    (code NOT_EXCHANGE_FILE), damaged compressed data (CORRUPT_COMPRESSED),
    and every other refusal of the library."""
    return _shrink_with(data, _options(verify=verify, threads=threads))


def shrink_file(path, output=None, *, level: Optional[int] = None, verify: bool = True) -> ShrinkCounts:
    """Shrinks the STEP file at `path` and writes it to `output`, or back in
    its place when `output` is None. The file is replaced as the p21dedup
    tool replaces it: a new file beside it, flushed to disk and renamed over
    it, so that any failure (a read-only file, a full disk, a check that
    fails) leaves it as it was. In place a compressed file stays compressed;
    another path is compressed when its name ends in .stpz or .gz. `level`
    (1 to 9) is the gzip level of a compressed output (None: a compressed
    input's own, else 6). With `verify` (the default) the new file is read
    back and proved against its input before it replaces anything. Raises
    P21DedupError (code FAILED for a file that cannot be read or written)."""
    options = _options(verify=verify, level=level)
    target = None if output is None else os.fsencode(output)
    result = _lib.p21dedup_shrink_path(os.fsencode(path), target, ctypes.byref(options))
    return _finish(
        result,
        lambda r: ShrinkCounts(
            instances_before=_lib.p21dedup_input_instances(r),
            instances_after=_lib.p21dedup_output_instances(r),
            bytes_before=_lib.p21dedup_input_bytes(r),
            bytes_after=_lib.p21dedup_output_bytes(r),
            verified=bool(_lib.p21dedup_verified(r)),
            unchanged=bool(_lib.p21dedup_unchanged(r)),
        ),
        2,
    )
