"""scan() over the library's scanner: the folders walked, the archives read
and the threads are libzephin's; this module hands its rows on as records."""
from __future__ import annotations

import ctypes
from collections.abc import Iterator, Sequence

from . import _lib
from ._record import Read, Record, records

# Rows are made into records a batch at a time (one json.loads a batch
# shares its keys): the first batches small, so that the first records come
# at once, then up to BATCH rows.
BATCH = 256


def run(paths: Sequence[bytes], jobs: int | None, all_files: bool,
        follow: bool = False) -> Iterator[Record]:
    """The records of every path in order, as the library's scan gives
    its rows."""
    lib = _lib.library()
    names = (ctypes.c_char_p * len(paths))(*paths)
    options = _lib.ScanOptions(ctypes.sizeof(_lib.ScanOptions), int(all_files), int(follow),
                               jobs or 0)
    scan = lib.zephin_scan_open(names, len(paths), ctypes.byref(options))
    if not scan:
        raise MemoryError("zephin_scan_open: out of memory")
    # The library's functions as locals: the loop below runs once a row.
    next_row, row_result, copy = lib.zephin_scan_next, lib.zephin_row_result, lib.zephin_copy
    row_file, row_entry = lib.zephin_row_file, lib.zephin_row_entry
    try:
        size = 1
        while True:
            reads: list[Read] = []
            add = reads.append
            for _ in range(size):
                row = next_row(scan)
                if not row:
                    break
                # The row's result lives until the next row: the record keeps
                # a copy of its own, for its report.
                result = copy(row_result(row))
                if not result:
                    for made, _file, _entry in reads:
                        lib.zephin_free(made)
                    raise MemoryError("zephin_copy: out of memory")
                add((result, row_file(row), row_entry(row)))
            if not reads:
                return
            yield from records(reads)
            size = min(2 * size, BATCH)
    finally:
        lib.zephin_scan_close(scan)
