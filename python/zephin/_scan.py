"""Folders walked and archives read as zephin-export walks and reads them,
each file read in a thread of a pool."""
import collections
import concurrent.futures
import ctypes
import errno
import itertools
import os
import stat
import tarfile
import time
import zipfile

from . import _archive, _lib
from ._record import Read, records

# An archive inside an archive is read to this depth, the outermost one
# counted as 1.
MAX_DEPTH = 8
# Of an entry, the first HEAD and the last TAIL bytes are kept: the header,
# and the record with the extension blocks before the end.
HEAD = 4096
TAIL = 256 * 1024
CHUNK = 65536

NESTED_TOO_DEEP = "an archive nested more than 8 deep is not read"
NOT_KEPT = ("its extension blocks begin more than 256 KiB before its end, farther back than an "
            "entry of an archive is kept")
OTHER_ARCHIVE = "an archive of a kind this package does not read (it reads ZIP and tar)"

_ARCHIVE_ENDINGS = (
    b".zip", b".7z", b".tar", b".tar.gz", b".tar.bz2", b".tar.xz", b".tar.lzma", b".tar.zst",
    b".tar.lz", b".tar.z", b".tgz", b".taz", b".tbz", b".tbz2", b".txz", b".tlz", b".tzst",
    b".lzh", b".lha", b".rar", b".cab", b".iso", b".cpio",
)
# Those Python's own modules read: ZIP, and tar plain or under gzip, bzip2
# or xz.
_READ_HERE = (b".zip", b".tar", b".tar.gz", b".tar.bz2", b".tar.xz", b".tar.lzma", b".tgz",
              b".tbz", b".tbz2", b".txz")

IMAGE, ARCHIVE, ANY = "image", "archive", "any"
_STATUS = {"read_error": _lib.READ_ERROR, "not_decodable": _lib.NOT_DECODABLE}

# Without a number of jobs, files are read one at a time until reads turn
# out to wait (a network share, a disk that seeks): after SLOW_READS reads
# in a row of SLOW_READ seconds or more, AUTOMATIC_JOBS at once. In a row:
# on a fast disk the threads would only wait for one another, and a busy
# machine makes a read slow now and then.
SLOW_READ = 0.001
SLOW_READS = 3
AUTOMATIC_JOBS = 16


def _folded_end(name, endings):
    return name.lower().endswith(endings)


def is_image_name(name):
    return _folded_end(name, (b".gif", b".tga"))


def is_archive_name(name):
    return _folded_end(name, _ARCHIVE_ENDINGS)


def kind_of_found(name, all_files):
    """How a name found in a folder or an archive is read, or None when it
    is passed over."""
    if is_archive_name(name):
        return ARCHIVE
    if all_files:
        return ANY
    if is_image_name(name):
        return IMAGE
    return None


def _failed(file, entry, status, reason):
    """A file or entry that was not read, with its status and reason."""
    lib = _lib.library()
    result = lib.zephin_read_bytes(None, 0)
    return Read(result, file, entry, reason, lib.zephin_status_word(status).decode())


def _join(folder, name):
    return folder + name if folder.endswith(b"/") else folder + b"/" + name


LOOP = "a link back to a folder that holds it: not walked again"


def _identity(path):
    try:
        st = os.stat(path)
    except OSError:
        return None
    return (st.st_dev, st.st_ino)


def walk(root, all_files, follow=False):
    """Every item below the folder `root` in byte order of the paths: a
    path to read with its kind, or a record made already (a folder that
    cannot be listed, a link back to a folder the walk is inside). Links
    to folders are followed only with `follow`."""
    def listing(path):
        try:
            with os.scandir(path) as it:
                found = []
                for e in it:
                    if e.is_dir(follow_symlinks=False) or (follow and e.is_dir()):
                        found.append((e.name + b"/", e.name, True))
                    elif e.is_file():  # a link to a file counts as one
                        found.append((e.name, e.name, False))
        except OSError as e:
            return None, os.strerror(e.errno) if e.errno else str(e)
        found.sort()
        return collections.deque(found), None

    stack = []

    def enter(path):
        """The folder's level, or the record of why it is not walked."""
        identity = _identity(path) if follow else None
        if identity is not None and any(up[2] == identity for up in stack):
            return _failed(path, None, _lib.READ_ERROR, LOOP)
        names, reason = listing(path)
        if names is None:
            return _failed(path, None, _lib.READ_ERROR, reason)
        stack.append((path, names, identity))
        return None

    failed = enter(root)
    if failed is not None:
        yield failed
        return
    while stack:
        path, names, _ = stack[-1]
        if not names:
            stack.pop()
            continue
        _, name, is_folder = names.popleft()
        full = _join(path, name)
        if is_folder:
            failed = enter(full)
            if failed is not None:
                yield failed
            continue
        kind = kind_of_found(name, all_files)
        if kind is not None:
            yield (full, kind)


class _Kept:
    """An entry streamed through: its first HEAD and last TAIL bytes."""

    def __init__(self):
        self.head = bytearray()
        self.tail = bytearray()
        self.size = 0
        self.missed = False

    def add(self, data):
        if len(self.head) < HEAD and self.size == len(self.head):
            self.head += data[:HEAD - len(self.head)]
        self.size += len(data)
        self.tail += data
        if len(self.tail) > 2 * TAIL:
            del self.tail[:len(self.tail) - TAIL]

    def add_zeros(self, count):
        while count > 0:
            n = min(count, CHUNK)
            self.add(bytes(n))
            count -= n

    def read(self):
        """The entry's result: from its bytes when all were kept, else
        through a reader that fails where a byte was not kept."""
        lib = _lib.library()
        if len(self.tail) > TAIL:
            del self.tail[:len(self.tail) - TAIL]
        if self.size <= len(self.head) + len(self.tail):
            data = bytes(self.head) + bytes(self.tail[len(self.tail) - (self.size - len(self.head)):])
            return lib.zephin_read_bytes(data, len(data))
        tail_start = self.size - len(self.tail)
        head, tail = bytes(self.head), bytes(self.tail)

        def read_at(_context, dst, count, offset, error):
            if offset < 0:
                error[0] = errno.EINVAL
                return -1
            if offset >= self.size:
                return 0
            count = min(count, self.size - offset)
            if offset < tail_start and offset + count > len(head):
                self.missed = True
                error[0] = errno.EFBIG
                return -1
            if offset < len(head):
                piece = head[offset:offset + count]
            else:
                piece = tail[offset - tail_start:offset - tail_start + count]
            ctypes.memmove(dst, piece, len(piece))
            return len(piece)

        callback = _lib.READ_AT(read_at)  # alive until zephin_read returns
        return lib.zephin_read(ctypes.byref(_lib.Reader(None, callback, self.size)))


def _entry_record(stream, file, entry):
    kept = _Kept()
    while True:
        data = stream.read(CHUNK)
        if not data:
            break
        kept.add(data)
    result = kept.read()
    return Read(result, file, entry, NOT_KEPT if kept.missed else None)


def _reason(e):
    if isinstance(e, OSError) and e.errno and e.strerror is not None:
        return e.strerror
    return str(e) or type(e).__name__


def _entries(opened, file, prefix, depth, all_files, rows):
    """The rows of the archive `opened` (a ZipFile or a streamed TarFile)
    into `rows`. False when it could not be read to its end."""
    if isinstance(opened, zipfile.ZipFile):
        # Regular entries only: no folders, and no links where the entry
        # says what it is (a Unix mode in its upper external attributes).
        members = ((info.filename, info) for info in opened.infolist()
                   if not info.is_dir()
                   and stat.S_IFMT(info.external_attr >> 16) in (0, stat.S_IFREG))
        open_member = opened.open
    else:
        members = ((m.name, m) for m in opened if m.isreg())
        open_member = opened.extractfile
    where = prefix[:-1] if prefix else None
    try:
        for name, member in members:
            path = prefix + name.encode("utf-8", "surrogateescape")
            kind = kind_of_found(path, all_files)
            if kind is None:
                continue
            try:
                with open_member(member) as stream:
                    if kind == ARCHIVE:
                        if not _inner(stream, path, file, depth + 1, all_files, rows):
                            return False
                    else:
                        rows.append(_entry_record(stream, file, path))
            except Exception as e:  # any fault of a file is its row
                rows.append(_failed(file, path, _lib.READ_ERROR, _reason(e)))
                # A ZIP's next entry is found by its directory; a tar
                # stream's only after this one.
                if not isinstance(opened, zipfile.ZipFile):
                    return False
    except Exception as e:  # a broken archive, a compression it lacks
        rows.append(_failed(file, where, _lib.READ_ERROR, _reason(e)))
        return False
    return True


def _inner(stream, path, file, depth, all_files, rows):
    if depth > MAX_DEPTH:
        rows.append(_failed(file, path, _lib.NOT_DECODABLE, NESTED_TOO_DEEP))
        return True
    if not _folded_end(path, _READ_HERE):
        rows.append(_failed(file, path, _lib.NOT_DECODABLE, OTHER_ARCHIVE))
        return True
    try:
        if path.lower().endswith(b".zip"):
            opened = zipfile.ZipFile(stream)  # a ZIP entry's stream can seek
        else:
            opened = tarfile.open(fileobj=stream, mode="r|*")
    except Exception as e:  # not an archive after all
        rows.append(_failed(file, path, _lib.NOT_DECODABLE, _reason(e)))
        return True
    with opened:
        _entries(opened, file, path + b"/", depth, all_files, rows)
    return True


def _kept_record(file, entry, kept):
    return Read(kept.read(), file, entry, NOT_KEPT if kept.missed else None)


def read_archive(path, all_files, rows):
    """The rows of the archive file `path` into `rows`; False, with none
    given, when it is no archive this package reads."""
    archives = _archive.library()
    if archives is not None:
        walk = (rows, lambda name: kind_of_found(name, all_files),
                lambda entry, status, reason: _failed(path, entry, _STATUS[status], reason),
                lambda entry, kept: _kept_record(path, entry, kept), _Kept)
        return _archive.read(archives, path, walk, MAX_DEPTH, NESTED_TOO_DEEP)
    return _read_archive_here(path, all_files, rows)


def _read_archive_here(path, all_files, rows):
    """read_archive by Python's zipfile and tarfile, where libarchive is
    not there: ZIP and tar only, in their own words for what fails."""
    name = os.fsdecode(path)  # zipfile and tarfile take a name as str
    try:
        if zipfile.is_zipfile(name):
            opened = zipfile.ZipFile(name)
        elif tarfile.is_tarfile(name):
            opened = tarfile.open(name, "r:*")
        else:
            return False
    except Exception as e:  # a broken archive is its row
        rows.append(_failed(path, None, _lib.READ_ERROR, _reason(e)))
        return True
    with opened:
        _entries(opened, path, b"", 1, all_files, rows)
    return True


def read_target(path, kind, all_files, waits=None):
    """The rows of one file named or found: an image's one, an archive's
    one an entry. waits[0] counts the reads of images in a row that took
    SLOW_READ or more."""
    lib = _lib.library()
    rows = []
    if kind == ARCHIVE:
        if read_archive(path, all_files, rows):
            return rows
        if _archive.library() is None and not _folded_end(path, _READ_HERE):
            return [_failed(path, None, _lib.NOT_DECODABLE, OTHER_ARCHIVE)]
    if waits is None:
        result = lib.zephin_read_file(path)
    else:
        start = time.perf_counter()
        result = lib.zephin_read_file(path)
        waits[0] = waits[0] + 1 if time.perf_counter() - start >= SLOW_READ else 0
    if (kind == ANY and lib.zephin_status(result) == _lib.NOT_DECODABLE
            and os.path.isfile(path) and read_archive(path, all_files, rows)):
        lib.zephin_free(result)
        return rows
    return [Read(result, path)]


def _read_batch(batch, all_files):
    """The reads of a batch of items, in order."""
    reads = []
    for item in batch:
        if isinstance(item, Read):
            reads.append(item)
        else:
            reads.extend(read_target(item[0], item[1], all_files))
    return reads


def items(paths, all_files, follow=False):
    """What the paths name, in order: each folder's walk in its place."""
    for path in paths:
        if os.path.isdir(path):
            yield from walk(path, all_files, follow)
        else:
            yield (path, ANY)


def run(paths, jobs, all_files, batch_size=64, follow=False):
    """The records of every path in order, made a batch at a time. With
    `jobs` None, files are read one at a time while reads are quick, and by
    AUTOMATIC_JOBS threads once SLOW_READS reads in a row have each taken
    SLOW_READ seconds or more; else by `jobs` threads, a few batches a thread read
    ahead of the one given."""
    source = items(paths, all_files, follow)
    if jobs is None or jobs == 1:
        waits = [0] if jobs is None else None
        while True:
            reads = []
            for item in itertools.islice(source, batch_size):
                if isinstance(item, Read):
                    reads.append(item)
                else:
                    reads.extend(read_target(item[0], item[1], all_files, waits))
            if not reads:
                return
            yield from records(reads)
            if waits is not None and waits[0] >= SLOW_READS:
                jobs = AUTOMATIC_JOBS
                break
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        pending = collections.deque()

        def fill():
            while len(pending) < 4 * jobs:
                batch = list(itertools.islice(source, batch_size))
                if not batch:
                    return False
                pending.append(pool.submit(_read_batch, batch, all_files))
            return True

        try:
            more = fill()
            while pending:
                reads = pending.popleft().result()
                if more:
                    more = fill()
                yield from records(reads)
        finally:
            # Given up before the end: the reads made ahead are let go.
            lib = _lib.library()
            for future in pending:
                for read in future.result():
                    lib.zephin_free(read.result)
