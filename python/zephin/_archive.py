"""Archives read through libarchive (libarchive.so.13) by ctypes, as
zephin-export reads them: the same formats, the same entries, the same
reasons for what fails. None of it when libarchive cannot be loaded: the
scan then reads ZIP and tar with Python's own modules."""
import ctypes
import ctypes.util
import errno
import threading

SONAME = "libarchive.so.13"

# libarchive's return codes, and the file type of a regular entry.
ARCHIVE_EOF, ARCHIVE_OK, ARCHIVE_WARN, ARCHIVE_FATAL = 1, 0, -20, -30
AE_IFREG = 0o100000

# A nested archive up to this size is held in memory while it is read, so
# that a format that seeks (7z, a ZIP's central directory) reads it as it
# reads a file; a larger one is read as a stream, as it is inflated.
HELD_SIZE = 8 << 20
BLOCK_SIZE = 65536

_P = ctypes.c_void_p
READ_CALLBACK = ctypes.CFUNCTYPE(ctypes.c_ssize_t, _P, _P, ctypes.POINTER(_P))

# The formats of archives of files; not mtree (which takes any text file
# for one), raw or empty.
_FORMATS = ("7zip", "cab", "cpio", "iso9660", "lha", "rar", "rar5", "tar", "xar", "zip")
_PROTOTYPES = [
    ("archive_read_new", _P, []),
    ("archive_read_free", ctypes.c_int, [_P]),
    ("archive_read_support_filter_all", ctypes.c_int, [_P]),
    ("archive_read_open_filename", ctypes.c_int, [_P, ctypes.c_char_p, ctypes.c_size_t]),
    ("archive_read_open_memory", ctypes.c_int, [_P, _P, ctypes.c_size_t]),
    ("archive_read_open", ctypes.c_int, [_P, _P, _P, READ_CALLBACK, _P]),
    ("archive_read_next_header", ctypes.c_int, [_P, ctypes.POINTER(_P)]),
    ("archive_read_data_block", ctypes.c_int,
     [_P, ctypes.POINTER(_P), ctypes.POINTER(ctypes.c_size_t), ctypes.POINTER(ctypes.c_int64)]),
    ("archive_read_data", ctypes.c_ssize_t, [_P, _P, ctypes.c_size_t]),
    ("archive_error_string", ctypes.c_char_p, [_P]),
    ("archive_errno", ctypes.c_int, [_P]),
    ("archive_entry_filetype", ctypes.c_uint, [_P]),
    ("archive_entry_pathname", ctypes.c_char_p, [_P]),
    ("archive_entry_pathname_utf8", ctypes.c_char_p, [_P]),
    ("archive_entry_size_is_set", ctypes.c_int, [_P]),
    ("archive_entry_size", ctypes.c_int64, [_P]),
] + [(f"archive_read_support_format_{f}", ctypes.c_int, [_P]) for f in _FORMATS]

_lock = threading.Lock()
_loaded = []


def library():
    """libarchive, loaded on first use; None when it is not there."""
    if not _loaded:
        with _lock:
            if not _loaded:
                _loaded.append(_load())
    return _loaded[0]


def _load():
    for name in (SONAME, ctypes.util.find_library("archive")):
        if not name:
            continue
        try:
            lib = ctypes.CDLL(name)
        except OSError:
            continue
        if not all(hasattr(lib, n) for n, _, _ in _PROTOTYPES):
            continue
        for function, restype, argtypes in _PROTOTYPES:
            f = getattr(lib, function)
            f.restype = restype
            f.argtypes = argtypes
        # Its own variadic prototype, called with a "%s" and one string.
        lib.archive_set_error.restype = None
        return lib
    return None


def error_of(lib, a):
    text = lib.archive_error_string(a)
    return text.decode("utf-8", "replace") if text is not None else "the archive could not be read"


class _Reader:
    """A libarchive reader of every format above under any compression."""

    def __init__(self, lib):
        self.lib = lib
        self.a = lib.archive_read_new()
        if not self.a:
            raise MemoryError("out of memory")
        lib.archive_read_support_filter_all(self.a)
        for f in _FORMATS:
            getattr(lib, f"archive_read_support_format_{f}")(self.a)

    def close(self):
        if self.a:
            self.lib.archive_read_free(self.a)
            self.a = None


class _Walk:
    """What reading one archive file shares, nested archives included:
    `failed(entry, status, reason)` and `image(entry, kept)` make rows,
    `kind(path)` says how an entry is read (None: passed over), `kept()`
    gives a new keeper of an entry's first and last bytes."""

    def __init__(self, lib, file, rows, kind, failed, image, kept):
        self.lib, self.file, self.rows = lib, file, rows
        self.kind, self.failed, self.image, self.kept = kind, failed, image, kept


def _entry_path(lib, entry):
    path = lib.archive_entry_pathname_utf8(entry)
    if path is None:
        path = lib.archive_entry_pathname(entry)
    return path if path is not None else b""


GO_ON, STOP = True, False


def _read_image(a, entry, walk, name):
    lib = walk.lib
    kept = walk.kept()
    block, size, offset = _P(), ctypes.c_size_t(), ctypes.c_int64()
    while True:
        r = lib.archive_read_data_block(a, ctypes.byref(block), ctypes.byref(size),
                                        ctypes.byref(offset))
        if r == ARCHIVE_EOF:
            break
        if r < ARCHIVE_WARN:
            walk.rows.append(walk.failed(name, "read_error", error_of(lib, a)))
            return STOP if r == ARCHIVE_FATAL else GO_ON
        # A hole of a sparse entry reads as zeros.
        if offset.value > kept.size:
            kept.add_zeros(offset.value - kept.size)
        if size.value:
            kept.add(ctypes.string_at(block.value, size.value))
    if lib.archive_entry_size_is_set(entry) and lib.archive_entry_size(entry) > kept.size:
        kept.add_zeros(lib.archive_entry_size(entry) - kept.size)
    walk.rows.append(walk.image(name, kept))
    return GO_ON


def _read_inner(outer, entry, walk, name, depth, max_depth, too_deep):
    lib = walk.lib
    if depth > max_depth:
        walk.rows.append(walk.failed(name, "not_decodable", too_deep))
        return GO_ON
    outer_failed = []
    buffer = ctypes.create_string_buffer(BLOCK_SIZE)

    def read_nested(inner_a, _context, block):
        n = lib.archive_read_data(outer, buffer, BLOCK_SIZE)
        if n < 0:
            outer_failed.append(True)
            lib.archive_set_error(ctypes.c_void_p(inner_a), lib.archive_errno(outer), b"%s",
                                  ctypes.c_char_p(error_of(lib, outer).encode()))
            return ARCHIVE_FATAL
        block[0] = ctypes.addressof(buffer)
        return n

    callback = READ_CALLBACK(read_nested)  # alive while the reader is
    try:
        inner = _Reader(lib)
    except MemoryError:
        walk.rows.append(walk.failed(name, "read_error", "out of memory"))
        return STOP
    try:
        size = lib.archive_entry_size(entry) if lib.archive_entry_size_is_set(entry) else -1
        if 0 <= size <= HELD_SIZE:
            held = ctypes.create_string_buffer(max(size, 1))
            got = 0
            while got < size:
                n = lib.archive_read_data(outer, ctypes.byref(held, got), size - got)
                if n < 0:
                    walk.rows.append(walk.failed(name, "read_error", error_of(lib, outer)))
                    return STOP
                if n == 0:
                    break
                got += n
            opened = lib.archive_read_open_memory(inner.a, held, got)
        else:
            opened = lib.archive_read_open(inner.a, None, None, callback, None)
        if opened != ARCHIVE_OK:
            broken = bool(outer_failed)
            walk.rows.append(walk.failed(name, "read_error" if broken else "not_decodable",
                                         error_of(lib, inner.a)))
            return STOP if broken else GO_ON
        _read_entries(inner.a, walk, name + b"/", depth, max_depth, too_deep)
        return STOP if outer_failed else GO_ON
    finally:
        inner.close()


def _read_entries(a, walk, prefix, depth, max_depth, too_deep):
    lib = walk.lib
    entry = _P()
    while True:
        r = lib.archive_read_next_header(a, ctypes.byref(entry))
        if r == ARCHIVE_EOF:
            return GO_ON
        if r < ARCHIVE_WARN:
            walk.rows.append(walk.failed(prefix[:-1] if prefix else None, "read_error",
                                         error_of(lib, a)))
            return STOP
        if lib.archive_entry_filetype(entry) != AE_IFREG:
            continue
        path = prefix + _entry_path(lib, entry)
        kind = walk.kind(_entry_path(lib, entry))
        if kind is None:
            continue
        if kind == "archive":
            go_on = _read_inner(a, entry, walk, path, depth + 1, max_depth, too_deep)
        else:
            go_on = _read_image(a, entry, walk, path)
        if not go_on:
            return STOP


def read(lib, path, walk_args, max_depth, too_deep):
    """The rows of the archive file `path` (bytes) into walk_args' rows;
    False, with no row given, when no format of libarchive knows it."""
    walk = _Walk(lib, path, *walk_args)
    try:
        reader = _Reader(lib)
    except MemoryError:
        walk.rows.append(walk.failed(None, "read_error", "out of memory"))
        return True
    try:
        opened = lib.archive_read_open_filename(reader.a, path, BLOCK_SIZE)
        if opened != ARCHIVE_OK:
            # libarchive's errno for a file no format of it recognises.
            if lib.archive_errno(reader.a) == errno.EILSEQ:
                return False
            walk.rows.append(walk.failed(None, "read_error", error_of(lib, reader.a)))
            return True
        _read_entries(reader.a, walk, b"", 1, max_depth, too_deep)
        return True
    finally:
        reader.close()
