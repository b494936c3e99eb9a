"""One read: the record of one file or archive entry, as zephin-export
writes it."""
from __future__ import annotations

import bisect
import ctypes
import gc
import json
import threading
from collections.abc import Callable, Sequence
from typing import Any, Optional

from . import _lib

# What every line may hold besides the keys of a read file's record.
_NAME_KEYS = ("file", "entry", "file_bytes", "entry_bytes", "status", "error")

_local = threading.local()


def _format(function: Callable[..., int], *args: object) -> bytes:
    """A snprintf-like formatter's whole output, as bytes: into this
    thread's buffer when it fits, else into one of the length asked for."""
    buffer = getattr(_local, "buffer", None)
    if buffer is None:
        buffer = _local.buffer = ctypes.create_string_buffer(16384)
    length = function(buffer, len(buffer), *args)
    if length < len(buffer):
        return ctypes.string_at(buffer, length)
    bigger = ctypes.create_string_buffer(length + 1)
    function(bigger, length + 1, *args)
    return bigger.raw[:length]


# One read, before its record is made: the library's result, the file's
# name and the entry's path (bytes; None for a file not in an archive).
Read = tuple[int, bytes, Optional[bytes]]


def records(reads: Sequence[Read]) -> list[Record]:
    """The records of the reads, their lines formatted one after another
    into one buffer as the items of a JSON array, and parsed in one call:
    the key strings are made once, not once a line."""
    lib = _lib.library()
    format_line = lib.zephin_format_json_entry
    buffer = getattr(_local, "batch", None)
    if buffer is None or len(buffer) < 4096 * len(reads):
        buffer = _local.batch = ctypes.create_string_buffer(4096 * len(reads))
    start, size = ctypes.addressof(buffer), len(buffer)
    at = 1  # after the array's "["
    starts: list[int] = []  # where each line begins
    for result, file, entry in reads:
        starts.append(at)
        length = format_line(start + at, size - at, result, file, entry)
        if length >= size - at:  # a long name: a buffer as long again as needed
            grown = ctypes.create_string_buffer(2 * (at + length + 1))
            ctypes.memmove(grown, buffer, at)
            buffer = _local.batch = grown
            start, size = ctypes.addressof(buffer), len(buffer)
            format_line(start + at, length + 1, result, file, entry)
        at += length  # the line's line feed becomes the comma after it
        buffer[at - 1] = b","
    buffer[0], buffer[at - 1] = b"[", b"]"
    text = ctypes.string_at(start, at)
    # NaN and the infinities come as strings, in the few lines that have one.
    marked: set[int] = set()
    for marker in (b'NaN"', b'Infinity"'):
        at = text.find(marker)
        while at != -1:
            marked.add(bisect.bisect_right(starts, at) - 1)
            at = text.find(marker, at + 1)
    # The collector is paused while the batch's objects are made: they are
    # all new and all held by the batch, so that its passes over them (a few
    # a batch, each over every object made so far) could free nothing.
    collecting = gc.isenabled()
    gc.disable()
    try:
        # Each line's object made a record as it is parsed; parsed as text,
        # for json.loads decodes bytes the same way, but slower.
        made: list[Record] = _decode(text.decode("utf-8", "surrogatepass"))
        if marked:
            reals = keys().reals
            for index in marked:
                _reals_as_floats(made[index], reals)
        free = lib.zephin_free
        for (result, file, entry), record in zip(reads, made):
            record._result, record._free = result, free
            # The name the report shows: the file's, or the entry's path.
            record._name = file if entry is None else entry
    finally:
        if collecting:
            gc.enable()
    return made


# The names the lines give the reals that JSON cannot hold.
_NON_FINITE = {"NaN": float("nan"), "Infinity": float("inf"), "-Infinity": float("-inf")}


def _reals_as_floats(values: dict[str, Any], reals: set[str]) -> None:
    """The reals of one line as floats, NaN and the infinities too (the
    line writes those as strings); every other real is a float already, for
    the line writes each with a decimal point or an exponent."""
    for key in reals:
        value = values.get(key)
        if isinstance(value, str):
            values[key] = _NON_FINITE[value]
        elif isinstance(value, list):
            values[key] = [_NON_FINITE[v] if isinstance(v, str) else v for v in value]


class _Keys:
    """The exporter's keys, read from the library once: the CSV columns in
    order with their kinds, and the JSON keys (an array is one key)."""

    def __init__(self, lib: Any) -> None:
        self.columns: list[str] = [lib.zephin_key(i).decode() for i in range(lib.zephin_key_count())]
        self.kinds: dict[str, int] = {c: lib.zephin_key_kind(c.encode()) for c in self.columns}
        # An array's columns (param_0, param_1, ...), each its array's key
        # and its place in the array, as the library's table says.
        self.element: dict[str, tuple[str, int]] = {}
        index = ctypes.c_size_t()
        for c in self.columns:
            array = lib.zephin_key_array(c.encode(), ctypes.byref(index))
            if array is not None:
                self.element[c] = (array.decode(), index.value)
        self.json: set[str] = set(self.columns) - set(self.element)
        self.json.update(base for base, _ in self.element.values())
        self.json.update(_NAME_KEYS)
        # The JSON keys that hold reals: a key of its own, or an array of them.
        self.reals: set[str] = {self.element[c][0] if c in self.element else c
                      for c, kind in self.kinds.items() if kind == _lib.REAL}


_keys: _Keys | None = None


def keys() -> _Keys:
    """The keys, read from the library on first use."""
    global _keys
    if _keys is None:
        _keys = _Keys(_lib.library())
    return _keys


class Record(dict):  # type: ignore[type-arg]
    """What zephin-export writes for one file or archive entry.

    A dict of the exporter's keys and their values: it equals ``json.loads``
    of zephin-export's line for the same file (the keys in the same order,
    reals to the last bit), but that every real is a float, NaN and the
    infinities too, which the line writes as the strings "NaN", "Infinity"
    and "-Infinity". A real key is a float whatever its value (0.0, -0.0
    with its sign), an integer key an int. Every key is an attribute too: ``record.maxiter``
    is ``record["maxiter"]``. An array key gives a list, and its CSV columns
    give its elements (``record["param_0"]``). A key the exporter writes as
    null, or leaves out of this line (the ``error`` of a file that was read,
    the ``entry`` of a file outside an archive), gives None; a name that is
    no key of the exporter raises KeyError or AttributeError.

    The keys every line may have: ``file`` (the name as given), ``entry``
    (the path inside an archive), ``status`` ("ok", "not_found",
    "not_decodable", "read_error"), ``error`` (why a file was not read),
    ``container`` ("gif", "targa"), ``record`` ("found", "none") and
    ``truncated`` (a GIF cut short).
    """

    __slots__ = ("_result", "_free", "_name")
    _result: int | None
    _free: Callable[[int], None]
    _name: bytes

    def __del__(self) -> None:
        result, self._result = getattr(self, "_result", None), None
        if result:
            self._free(result)

    def __missing__(self, key: object) -> Any:
        if not isinstance(key, str):
            raise TypeError(f"a record's keys are strings, not {type(key).__name__}")
        known = keys()
        if key in known.element:
            base, index = known.element[key]
            values = self.get(base)
            return values[index] if values is not None else None
        if key in known.json:
            return None
        raise KeyError(f"{key!r} is not a key of zephin-export")

    def __getattr__(self, name: str) -> Any:
        if name.startswith("_"):
            raise AttributeError(name)
        try:
            return self[name]
        except KeyError:
            raise AttributeError(f"a record has no key {name!r}") from None

    def __repr__(self) -> str:
        where = self.get("file")
        if self.get("entry") is not None:
            where = f"{where}:{self['entry']}"
        fields = [f"{k}={self[k]!r}" for k in ("status", "record", "type_name") if self.get(k)]
        if "error" in self:
            fields.append(f"error={self['error']!r}")
        return f"<zephin.Record {where!r} {' '.join(fields)}>"

    def __reduce__(self) -> tuple[type[dict[str, Any]], tuple[dict[str, Any]]]:
        # A copy or a pickle is the plain dict: the read stays with this one.
        return (dict, (dict(self),))

    def report(self) -> str:
        """zephin's report of this file without its farewell line, as text:
        the record's own bytes (a formula name, Passes) as their code page
        437 characters, the name as given (a byte of it that is not UTF-8
        as U+FFFD). "" for a file zephin refuses (one that was not read, or
        an ordinary Targa image). Never raises for a file."""
        lib = _lib.library()
        return _format(lib.zephin_format_report_utf8, self._result, self._name).decode()

    def report_bytes(self) -> bytes:
        """zephin's report as the bytes zephin prints into a file: the
        record's texts in the code page 437 they are stored in, the name as
        given. b"" for a file zephin refuses."""
        lib = _lib.library()
        return _format(lib.zephin_format_report, self._result, self._name)


# A batch's lines, a JSON array of their objects, as a list of records.
_decode: Callable[[str], list[Record]] = json.JSONDecoder(object_hook=Record).decode
