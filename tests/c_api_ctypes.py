#!/usr/bin/env python3
"""The C interface from Python's ctypes, with no compiler: reads each FILE
by name, from bytes in memory and through a reader callback, checks that
the three agree, and prints what zephin-c prints for it (a line of what
became of it, then its report).

    python3 tests/c_api_ctypes.py path/to/libzephin.so.2 FILE...
"""
import ctypes
import os
import re
import sys

READ_AT = ctypes.CFUNCTYPE(ctypes.c_int64, ctypes.c_void_p, ctypes.POINTER(ctypes.c_uint8),
                           ctypes.c_size_t, ctypes.c_int64, ctypes.POINTER(ctypes.c_int))


class Reader(ctypes.Structure):
    _fields_ = [("context", ctypes.c_void_p), ("read_at", READ_AT), ("size", ctypes.c_int64)]


def load(path):
    lib = ctypes.CDLL(path)
    result = ctypes.c_void_p
    for name, restype, argtypes in [
        ("zephin_version", ctypes.c_char_p, []),
        ("zephin_read_file", result, [ctypes.c_char_p]),
        ("zephin_read_bytes", result, [ctypes.c_void_p, ctypes.c_size_t]),
        ("zephin_read", result, [ctypes.POINTER(Reader)]),
        ("zephin_free", None, [result]),
        ("zephin_status", ctypes.c_int, [result]),
        ("zephin_error", ctypes.c_int, [result]),
        ("zephin_has_record", ctypes.c_int, [result]),
        ("zephin_status_word", ctypes.c_char_p, [ctypes.c_int]),
        ("zephin_reason", ctypes.c_char_p, [result]),
        ("zephin_number", ctypes.c_int, [result, ctypes.c_char_p, ctypes.POINTER(ctypes.c_double)]),
        ("zephin_text", ctypes.c_int, [result, ctypes.c_char_p, ctypes.POINTER(ctypes.c_char_p)]),
        ("zephin_format_report", ctypes.c_size_t,
         [ctypes.c_char_p, ctypes.c_size_t, result, ctypes.c_char_p]),
    ]:
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes
    return lib


def report(lib, r, name):
    length = lib.zephin_format_report(None, 0, r, name)
    buffer = ctypes.create_string_buffer(length + 1)
    if lib.zephin_format_report(buffer, length + 1, r, name) != length:
        raise SystemExit("the report's length changed between two calls")
    return buffer.raw[:length]


def fields_line(lib, r):
    """What zephin-c prints of two fields by key."""
    maxiter, type_name = ctypes.c_double(), ctypes.c_char_p()
    if (lib.zephin_number(r, b"maxiter", ctypes.byref(maxiter)) == 1
            and lib.zephin_text(r, b"type_name", ctypes.byref(type_name)) == 1):
        return b"  type %s, maxiter %d\n" % (type_name.value, int(maxiter.value))
    return b"  no record\n"


def through_reader(lib, data):
    def read_at(_context, dst, count, offset, _error):
        piece = data[offset:offset + count]
        ctypes.memmove(dst, piece, len(piece))
        return len(piece)
    callback = READ_AT(read_at)  # kept alive until the read returns
    return lib.zephin_read(ctypes.byref(Reader(None, callback, len(data))))


def main():
    if len(sys.argv) < 3:
        raise SystemExit("usage: c_api_ctypes.py LIBRARY FILE...")
    lib = load(sys.argv[1])
    # The version of the header beside this script: its three numbers.
    header = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "include", "zephin.h")
    with open(header, encoding="utf-8") as f:
        text = f.read()
    numbers = [re.search(rf"^#define ZEPHIN_VERSION_{part} ([0-9]+)$", text, re.M).group(1)
               for part in ("MAJOR", "MINOR", "PATCH")]
    if lib.zephin_version().decode() != ".".join(numbers):
        raise SystemExit(f"zephin_version() is {lib.zephin_version()!r}, not {'.'.join(numbers)}")
    out = sys.stdout.buffer
    for name in sys.argv[2:]:
        encoded = name.encode()
        with open(name, "rb") as f:
            data = f.read()
        results = [lib.zephin_read_file(encoded), lib.zephin_read_bytes(data, len(data)),
                   through_reader(lib, data)]
        seen = [(lib.zephin_status(r), lib.zephin_error(r), lib.zephin_has_record(r),
                 lib.zephin_reason(r), fields_line(lib, r), report(lib, r, encoded))
                for r in results]
        if seen[1] != seen[0] or seen[2] != seen[0]:
            raise SystemExit(f"{name}: by name, from memory and through a reader differ")
        status, _, record, _, fields, text = seen[0]
        out.write(b"%s: %s, record %d\n" % (encoded, lib.zephin_status_word(status), record))
        out.write(fields)
        out.write(text)
        for r in results:
            lib.zephin_free(r)


if __name__ == "__main__":
    main()
