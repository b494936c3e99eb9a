"""Reads the parameter record that the fractal generator FRACTINT stored
in its GIF and Targa images, through ZEPHIN's shared library libzephin.so.2.

    >>> import zephin
    >>> r = zephin.read("mandel.gif")
    >>> r.status, r.record, r.type_name, r.maxiter
    ('ok', 'found', 'FORMULA', 255)
    >>> print(zephin.report(r))               # zephin's five pages
    >>> df = zephin.scan("archive/").to_pandas()
    >>> df.groupby("type_name").size()

read(path) and read_bytes(data) give one Record: a dict of
zephin-export's keys to the values it writes (dict(record) is its JSON
line's object), each key an attribute too. scan(*paths) walks folders and
reads archives with the library's scanner, as zephin-export does, and
yields one record a file or entry in zephin-export's order. report() gives
zephin's report as text (report_bytes() as zephin's bytes); to_pandas() a
DataFrame of zephin-export's CSV
columns.

A file that cannot be read gives a record with its status and error, never
an exception; exceptions are for misuse (an argument of the wrong type, a
key that zephin-export does not have).

The library is looked for in the path in the environment variable
ZEPHIN_LIBRARY, then beside this package, then by the system's loader
(Debian's package libzephin2 installs it).
"""
from __future__ import annotations

import os
from collections.abc import Iterable, Iterator
from typing import TYPE_CHECKING, Any, Union

from . import _lib, _record, _scan
from ._record import Record
from ._version import __version__

if TYPE_CHECKING:
    import pandas

# What names a file: a path as str or bytes, or an os.PathLike.
Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

from ._version import __version__

__all__ = ["Record", "Scan", "read", "read_bytes", "report", "report_bytes", "scan",
           "to_pandas", "library_version"]


def _path_bytes(path: object, what: str = "path") -> bytes:
    if isinstance(path, (str, bytes, os.PathLike)):
        name = os.fsencode(path)
        if b"\0" in name:
            raise ValueError(f"a {what} cannot hold a NUL character: {path!r}")
        return name
    raise TypeError(f"a {what} is a str, bytes or os.PathLike, not {type(path).__name__}")


def library_version() -> str:
    """The version of the libzephin.so.2 in use, such as "2.0.0"."""
    return str(_lib.library().zephin_version().decode())


def read(path: Path) -> Record:
    """The record of the file `path` (str, bytes or os.PathLike), read as
    zephin-export reads a file it is given: its name is taken literally.

    A file that is not there, a folder, or one that fails to read gives a
    record whose status says so ("not_found", "not_decodable",
    "read_error") and whose error gives the reason."""
    name = _path_bytes(path)
    lib = _lib.library()
    return _record.records([(lib.zephin_read_file(name), name, None)])[0]


def read_bytes(data: bytes | bytearray | memoryview, name: Path = "") -> Record:
    """The record of an image held in memory (bytes, bytearray or
    memoryview); `name` is what its file key and its report's File Name
    show."""
    if not isinstance(data, (bytes, bytearray, memoryview)):
        raise TypeError(f"read_bytes takes bytes, bytearray or memoryview, not "
                        f"{type(data).__name__}")
    held = bytes(data)
    lib = _lib.library()
    name_bytes = _path_bytes(name, "name")
    return _record.records([(lib.zephin_read_bytes(held, len(held)), name_bytes, None)])[0]


def report(source: Record | Path) -> str:
    """zephin's report as a string: the five pages, without the farewell
    line, each byte of the record's texts above 0x7F as its code page 437
    character. `source` is a Record, or a path that is read first (taken
    literally: no ".gif" is added). "" for a file zephin refuses: one that
    could not be read (its record's status and error say why) or an
    ordinary Targa image without a record. Never raises for a file."""
    if not isinstance(source, Record):
        source = read(source)
    return source.report()


def report_bytes(source: Record | Path) -> bytes:
    """zephin's report as the bytes zephin writes into a file (`zephin NAME
    '\\N' > file`, without its farewell line): the record's texts in their
    code page 437. b"" for a file zephin refuses."""
    if not isinstance(source, Record):
        source = read(source)
    return source.report_bytes()


class Scan:
    """The records of the paths given to scan(), in zephin-export's order.

    Iterating reads the files (again, each time); to_pandas() reads them
    into a DataFrame."""

    def __init__(self, paths: list[bytes], jobs: int | None, all_files: bool,
                 follow: bool = False) -> None:
        self.paths = paths
        self.jobs = jobs
        self.all_files = all_files
        self.follow = follow

    def __iter__(self) -> Iterator[Record]:
        return _scan.run(self.paths, self.jobs, self.all_files, follow=self.follow)

    def to_pandas(self) -> pandas.DataFrame:
        """The records as a pandas DataFrame: see zephin.to_pandas."""
        return to_pandas(self)

    def __repr__(self) -> str:
        jobs = "automatic" if self.jobs is None else self.jobs
        return f"<zephin.Scan of {len(self.paths)} path(s), jobs {jobs}>"


def scan(*paths: Path, jobs: int | None = None, all_files: bool = False,
         follow: bool = False) -> Scan:
    """The records of every file named, and of everything below each folder
    named, as zephin-export writes them and in its order: the library's
    scanner, which zephin-export runs too, hands on its rows and this
    yields them as records as they come.

    A folder is walked: every file below it whose name ends in .gif, .tga,
    .pot or .fra (in any case), and every archive, in byte order of the
    paths, each named as the folder was given followed by the names on the
    way ("DIR/sub/name.gif"). A link that leads nowhere gives the record its
    name gives when named (not_found; read_error for a loop of links);
    links to folders are not followed (see follow), and a folder that
    cannot be listed gives a read_error record. An archive (ZIP, 7z, tar
    and its compressed forms, LHA, RAR, CAB, ISO, cpio) and a compressed
    image (name.gif.gz, .bz2, .xz, .Z) are read in place: one record an
    image entry, with file the archive's path and entry the path inside it,
    archives inside archives up to 8 deep, and for an entry or an archive
    that fails a read_error record with the reason. A file named is read
    whatever its name, as an archive when it is no image. A library built
    without archives says so in each archive's record.

    jobs: how many threads of the library read at once (1 to 256). None:
    one at a time while reads are quick, as on a local disk, and more as
    soon as reads in a row turn out to wait. The interpreter's lock is
    let go while the library reads. all_files: every file and entry in
    folders and archives, not only images and archives. follow: walk the
    folders that links inside a walked folder lead to; a link back to a
    folder the walk is inside gives one read_error record, "a link back to
    a folder that holds it: not walked again"."""
    names = [_path_bytes(p) for p in paths]
    if jobs is not None and (isinstance(jobs, bool) or not isinstance(jobs, int) or not 1 <= jobs <= 256):
        raise ValueError(f"jobs takes a number from 1 to 256, not {jobs!r}")
    if not isinstance(all_files, bool):
        raise TypeError(f"all_files is True or False, not {all_files!r}")
    if not isinstance(follow, bool):
        raise TypeError(f"follow is True or False, not {follow!r}")
    return Scan(names, jobs, all_files, follow)


def to_pandas(records: Iterable[Record]) -> pandas.DataFrame:
    """A pandas DataFrame of the records (any iterable of Record, a Scan
    among them): one row a record, zephin-export's CSV columns in its order
    (an array one column an element: param_0 to param_3), with nullable
    dtypes: Int64 for integers, float64 for reals (NaN for null), string
    for texts and words, boolean for true/false. Needs pandas (Debian:
    python3-pandas)."""
    try:
        import pandas  # pylint: disable=import-outside-toplevel,redefined-outer-name
    except ImportError as e:
        raise ImportError("zephin.to_pandas needs pandas, which is not installed "
                          "(Debian: python3-pandas; pip: pandas)") from e
    keys = _record.keys()
    columns: dict[str, list[Any]] = {c: [] for c in keys.columns}
    for r in records:
        if not isinstance(r, Record):
            raise TypeError(f"to_pandas takes zephin records, not {type(r).__name__}")
        for c, values in columns.items():
            values.append(r[c])
    dtypes = {_lib.INTEGER: "Int64", _lib.REAL: "float64", _lib.BOOLEAN: "boolean",
              _lib.TEXT: "string"}
    return pandas.DataFrame({
        c: pandas.array([float("nan") if v is None and keys.kinds[c] == _lib.REAL else v
                         for v in values], dtype=dtypes[keys.kinds[c]])
        for c, values in columns.items()})
