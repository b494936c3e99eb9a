"""One read: the record of one file or archive entry, as zephin-export
writes it."""
import collections.abc
import ctypes
import json
import re
import threading

from . import _lib

# What every line may hold besides the keys of a read file's record.
_NAME_KEYS = ("file", "entry", "file_bytes", "entry_bytes", "status", "error")

_local = threading.local()


def _format(function, *args):
    """A snprintf-like formatter's whole output, as bytes: into this
    thread's buffer when it fits, else into one of the length asked for."""
    buffer = getattr(_local, "buffer", None)
    if buffer is None:
        buffer = _local.buffer = ctypes.create_string_buffer(16384)
    length = function(buffer, len(buffer), *args)
    if length < len(buffer):
        return buffer.raw[:length]
    bigger = ctypes.create_string_buffer(length + 1)
    function(bigger, length + 1, *args)
    return bigger.raw[:length]


class _Keys:
    """The exporter's keys, read from the library once: the CSV columns in
    order with their kinds, and the JSON keys (an array is one key)."""

    def __init__(self, lib):
        self.columns = [lib.zephin_key(i).decode() for i in range(lib.zephin_key_count())]
        self.kinds = {c: lib.zephin_key_kind(c.encode()) for c in self.columns}
        # An array's columns: name_0, name_1, ... after one another.
        self.element = {}
        for c in self.columns:
            m = re.fullmatch(r"(.+)_(\d+)", c)
            if m and (m.group(1) + "_0" in self.kinds):
                self.element[c] = (m.group(1), int(m.group(2)))
        self.json = set(self.columns) - set(self.element)
        self.json.update(base for base, _ in self.element.values())
        self.json.update(_NAME_KEYS)


_keys = None


def keys():
    global _keys
    if _keys is None:
        _keys = _Keys(_lib.library())
    return _keys


class Record(collections.abc.Mapping):
    """What zephin-export writes for one file or archive entry.

    A mapping of the exporter's keys to their values: ``dict(record)``
    equals ``json.loads`` of zephin-export's line for the same file (the
    keys in the same order, reals to the last bit). Every key is an
    attribute too: ``record.maxiter``, ``record["maxiter"]``. An array key
    gives a list, and its CSV columns (``record["param_0"]``) its elements.
    A key the exporter writes as null, or leaves out of this line (the
    ``error`` of a file that was read, the ``entry`` of a file outside an
    archive), gives None; a name that is no key of the exporter raises
    KeyError or AttributeError.

    The keys every line may have: ``file`` (the name as given), ``entry``
    (the path inside an archive), ``status`` ("ok", "not_found",
    "not_decodable", "read_error"), ``error`` (why a file was not read),
    ``container`` ("gif", "targa") and ``record`` ("found", "none").
    """

    __slots__ = ("_result", "_line", "_data", "_free", "name", "__weakref__")

    def __init__(self, result, file, entry=None, reason=None):
        lib = _lib.library()
        self._result = result
        self._free = lib.zephin_free
        #: The name the report shows: the file's, or the entry's path.
        self.name = entry if entry is not None else file
        self._line = _format(lib.zephin_format_json_entry, result, file, entry)
        self._data = None
        if reason is not None and lib.zephin_status(result) != _lib.OK:
            self._data = json.loads(self._line)
            self._data["error"] = reason

    def __del__(self):
        result, self._result = getattr(self, "_result", None), None
        if result:
            self._free(result)

    def _dict(self):
        if self._data is None:
            self._data = json.loads(self._line)
        return self._data

    def __getitem__(self, key):
        data = self._dict()
        if key in data:
            return data[key]
        if not isinstance(key, str):
            raise TypeError(f"a record's keys are strings, not {type(key).__name__}")
        known = keys()
        if key in known.element:
            base, index = known.element[key]
            values = data.get(base)
            return values[index] if values is not None else None
        if key in known.json:
            return None
        raise KeyError(f"{key!r} is not a key of zephin-export")

    def __getattr__(self, name):
        if name.startswith("_"):
            raise AttributeError(name)
        try:
            return self[name]
        except KeyError:
            raise AttributeError(f"a record has no key {name!r}") from None

    def __contains__(self, key):
        return key in self._dict()

    def __iter__(self):
        return iter(self._dict())

    def __len__(self):
        return len(self._dict())

    def __eq__(self, other):
        if isinstance(other, Record):
            return self._dict() == other._dict()
        return super().__eq__(other)

    __hash__ = None

    def __repr__(self):
        d = self._dict()
        where = d.get("file")
        if "entry" in d:
            where = f"{where}:{d['entry']}"
        fields = [f"{k}={d[k]!r}" for k in ("status", "record", "type_name") if d.get(k)]
        if "error" in d:
            fields.append(f"error={d['error']!r}")
        return f"<zephin.Record {where!r} {' '.join(fields)}>"

    def json_line(self):
        """zephin-export's line for this file, with its line feed, as text."""
        if self._data is not None and "error" in self._data:
            return json.dumps(self._data, ensure_ascii=False, separators=(",", ":")) + "\n"
        return self._line.decode()

    def report(self):
        """zephin's report of this file without its farewell line; "" for a
        file zephin refuses (one that was not read, or an ordinary Targa
        image)."""
        lib = _lib.library()
        name = self.name if isinstance(self.name, bytes) else str(self.name).encode()
        return _format(lib.zephin_format_report, self._result, name).decode()
