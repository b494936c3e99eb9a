"""libzephin.so.2 through ctypes: finding it, and the prototypes of the C
functions this package calls."""
from __future__ import annotations

import ctypes
import ctypes.util
import os
import threading
from typing import Any

from ._version import __version__

LIBRARY_VARIABLE = "ZEPHIN_LIBRARY"
# The major version is the SONAME's: a library of another major version is
# another interface, refused below.
MAJOR = __version__.split(".")[0]
SONAME = f"libzephin.so.{MAJOR}"

# zephin_status values, and zephin_key_kind's.
OK, NOT_FOUND, CANNOT_OPEN, NOT_DECODABLE, READ_ERROR = range(5)
INTEGER, REAL, BOOLEAN, TEXT = 1, 2, 3, 4

READ_AT = ctypes.CFUNCTYPE(ctypes.c_int64, ctypes.c_void_p, ctypes.POINTER(ctypes.c_uint8),
                           ctypes.c_size_t, ctypes.c_int64, ctypes.POINTER(ctypes.c_int))


class Reader(ctypes.Structure):
    _fields_ = [("context", ctypes.c_void_p), ("read_at", READ_AT), ("size", ctypes.c_int64)]


class ScanOptions(ctypes.Structure):
    """zephin_scan_options: its size first, so that the library knows which
    fields this package fills."""
    _fields_ = [("size", ctypes.c_size_t), ("all_files", ctypes.c_int),
                ("follow", ctypes.c_int), ("jobs", ctypes.c_int)]


_RESULT = ctypes.c_void_p
_SCAN = ctypes.c_void_p
_ROW = ctypes.c_void_p
_PROTOTYPES = [
    ("zephin_version", ctypes.c_char_p, []),
    ("zephin_read_file", _RESULT, [ctypes.c_char_p]),
    ("zephin_read_bytes", _RESULT, [ctypes.c_void_p, ctypes.c_size_t]),
    ("zephin_read", _RESULT, [ctypes.POINTER(Reader)]),
    ("zephin_copy", _RESULT, [_RESULT]),
    ("zephin_free", None, [_RESULT]),
    ("zephin_status", ctypes.c_int, [_RESULT]),
    ("zephin_error", ctypes.c_int, [_RESULT]),
    ("zephin_has_record", ctypes.c_int, [_RESULT]),
    ("zephin_status_word", ctypes.c_char_p, [ctypes.c_int]),
    ("zephin_reason", ctypes.c_char_p, [_RESULT]),
    ("zephin_key_count", ctypes.c_size_t, []),
    ("zephin_key", ctypes.c_char_p, [ctypes.c_size_t]),
    ("zephin_key_kind", ctypes.c_int, [ctypes.c_char_p]),
    ("zephin_key_array", ctypes.c_char_p, [ctypes.c_char_p, ctypes.POINTER(ctypes.c_size_t)]),
    ("zephin_format_report", ctypes.c_size_t,
     [ctypes.c_char_p, ctypes.c_size_t, _RESULT, ctypes.c_char_p]),
    ("zephin_format_report_utf8", ctypes.c_size_t,
     [ctypes.c_char_p, ctypes.c_size_t, _RESULT, ctypes.c_char_p]),
    ("zephin_format_json_entry", ctypes.c_size_t,
     [ctypes.c_void_p, ctypes.c_size_t, _RESULT, ctypes.c_char_p, ctypes.c_char_p]),
    ("zephin_scan_open", _SCAN,
     [ctypes.POINTER(ctypes.c_char_p), ctypes.c_size_t, ctypes.POINTER(ScanOptions)]),
    ("zephin_scan_next", _ROW, [_SCAN]),
    ("zephin_scan_error", ctypes.c_int, [_SCAN]),
    ("zephin_scan_close", None, [_SCAN]),
    ("zephin_row_file", ctypes.c_char_p, [_ROW]),
    ("zephin_row_entry", ctypes.c_char_p, [_ROW]),
    ("zephin_row_result", _RESULT, [_ROW]),
    ("zephin_scan_archives", ctypes.c_int, []),
]


def _candidates() -> list[str]:
    """Where the library is looked for, in order: the environment variable
    alone when it is set; else the package's own folder, the system's
    loader by its soname, and ctypes.util.find_library."""
    explicit = os.environ.get(LIBRARY_VARIABLE)
    if explicit:
        return [explicit]
    names = [os.path.join(os.path.dirname(os.path.abspath(__file__)), SONAME), SONAME]
    found = ctypes.util.find_library("zephin")
    if found:
        names.append(found)
    return names


def _load() -> ctypes.CDLL:
    tried: list[str] = []
    for name in _candidates():
        if os.sep in name and not os.path.exists(name):
            tried.append(f"{name} (no such file)")
            continue
        try:
            lib = ctypes.CDLL(name)
        except OSError as e:
            tried.append(f"{name} ({e})")
            continue
        missing = [n for n, _, _ in _PROTOTYPES if not hasattr(lib, n)]
        if missing:
            tried.append(f"{name} (lacks {', '.join(missing)})")
            continue
        for function, restype, argtypes in _PROTOTYPES:
            f = getattr(lib, function)
            f.restype = restype
            f.argtypes = argtypes
        version = lib.zephin_version().decode()
        if version.split(".")[0] != MAJOR:
            tried.append(f"{name} (version {version}, not {MAJOR}.x)")
            continue
        return lib
    raise OSError(
        f"zephin needs the shared library {SONAME} (Debian package libzephin{MAJOR}), or its path "
        f"in the environment variable {LIBRARY_VARIABLE}; tried: " + "; ".join(tried))


_lock = threading.Lock()
_library: ctypes.CDLL | None = None


def library() -> Any:
    """The loaded library; loaded on first use, so that importing the
    package and reading its help need no library."""
    global _library
    if _library is None:
        with _lock:
            if _library is None:
                _library = _load()
    return _library
