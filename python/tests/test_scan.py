"""scan: folders walked in byte order of the paths, archives read in place,
the same records with one job and with many, against zephin-export."""
import concurrent.futures
import io
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tarfile
import tempfile
import zipfile

import pytest

import zephin
from conftest import EXAMPLES, export_lines


def names(records):
    return [(r.file, r.entry, r.status) for r in records]


def test_a_tree_gives_the_exporters_lines_in_byte_order(programs, varied):
    expected_files = []
    for folder, subfolders, files in os.walk(os.fsencode(varied)):
        for f in files:
            if f.lower().endswith((b".gif", b".tga")):
                expected_files.append(os.path.join(folder, f))
    # Byte order of the paths: a folder's name counts as ending in '/'.
    expected_files.sort()
    lines = export_lines(programs, [os.fsdecode(f) for f in expected_files])
    for jobs in (1, 8, None):
        records = list(zephin.scan(varied, jobs=jobs))
        assert [dict(r) for r in records] == lines
    assert len(lines) == 400


def test_reads_that_wait_turn_the_automatic_jobs_to_threads(programs, varied, monkeypatch):
    pools = []

    class Pool(concurrent.futures.ThreadPoolExecutor):
        def __init__(self, max_workers):
            pools.append(max_workers)
            super().__init__(max_workers)

    monkeypatch.setattr(zephin._scan.concurrent.futures, "ThreadPoolExecutor", Pool)
    quick = [dict(r) for r in zephin.scan(varied)]
    assert pools == []
    monkeypatch.setattr(zephin._scan, "SLOW_READ", 0.0)  # every read waits
    assert [dict(r) for r in zephin.scan(varied)] == quick
    assert pools == [16]


def test_a_folder_is_walked_as_the_exporter_walks_it(tmp_path):
    gif = (EXAMPLES / "mandel.gif").read_bytes()
    for name in ["T/b.gif", "T/a.gif", "T/A.GIF", "T/a/x.gif", "T/a-b.tga", "T/a.txt",
                 "T/c/d/e.Gif", "T/c.gif.bak", "T/\xe9.gif"]:
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / name).write_bytes(b"text" if name.endswith(".txt") else gif)
    os.symlink(tmp_path / "T" / "c", tmp_path / "T" / "link")   # a folder: not followed
    os.symlink(tmp_path / "T" / "b.gif", tmp_path / "T" / "l.gif")  # a file: read
    os.symlink(tmp_path / "none", tmp_path / "T" / "z.gif")  # leads nowhere: passed over
    os.chdir(tmp_path)
    assert names(zephin.scan("T")) == [
        ("T/A.GIF", None, "ok"), ("T/a-b.tga", None, "ok"), ("T/a.gif", None, "ok"),
        ("T/a/x.gif", None, "ok"), ("T/b.gif", None, "ok"), ("T/c/d/e.Gif", None, "ok"),
        ("T/l.gif", None, "ok"), ("T/\xe9.gif", None, "ok")]
    assert names(zephin.scan("T/c/", "T/a.txt", "missing")) == [
        ("T/c/d/e.Gif", None, "ok"), ("T/a.txt", None, "not_decodable"),
        ("missing", None, "not_found")]
    assert [r.file for r in zephin.scan("T/c", all_files=True)] == ["T/c/d/e.Gif"]
    assert names(zephin.scan("T/a", all_files=True)) == [("T/a/x.gif", None, "ok")]
    everything = [r.file for r in zephin.scan("T", all_files=True)]
    assert everything[:4] == ["T/A.GIF", "T/a-b.tga", "T/a.gif", "T/a.txt"]
    assert "T/c.gif.bak" in everything and "T/z.gif" not in everything


def zip_bytes(members):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in members:
            z.writestr(name, data)
    return buffer.getvalue()


def tar_bytes(members, mode="w:gz"):
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode=mode) as t:
        for name, data in members:
            info = tarfile.TarInfo(name)
            info.size = len(data)
            t.addfile(info, io.BytesIO(data))
    return buffer.getvalue()


def make_tree(root):
    """Nested folders of images, text and archives: a tar.gz inside a ZIP,
    ZIPs nested 9 deep, a 7z that is not whole, a link to a file and a
    link back to the top."""
    mandel = (EXAMPLES / "mandel.gif").read_bytes()
    julia = (EXAMPLES / "julia.tga").read_bytes()
    inner = tar_bytes([("x/julia.tga", julia), ("x/skip.txt", b"x"), ("x/m.GIF", mandel)])
    deep = zip_bytes([("end.gif", mandel)])
    for _ in range(8):
        deep = zip_bytes([("d.zip", deep)])
    files = {
        "a.gif": mandel, "A.TGA": julia, "notes.txt": b"hello", "a.gif.bak": mandel,
        "sub/b.gif": mandel, "sub/deep/c.Gif": julia, "sub/deep/empty.tga": b"",
        "pics.zip": zip_bytes([("one/mandel.gif", mandel), ("notes.txt", b"hello"),
                               ("one/", b""), ("inner.tar.gz", inner), ("bad.gif", b"GIF8")]),
        "more.tgz": tar_bytes([("y/mandel.gif", mandel)]),
        "sub/nine.zip": deep,
        "other.7z": b"7z\xbc\xaf\x27\x1c",
        "fake.zip": mandel,  # a GIF by any name
    }
    for name, data in files.items():
        (root / name).parent.mkdir(parents=True, exist_ok=True)
        (root / name).write_bytes(data)
    os.symlink("a.gif", root / "link.gif")
    os.symlink(".", root / "sub" / "loop")  # a folder: not followed


def test_a_tree_of_folders_and_archives_gives_the_exporters_lines(programs, tmp_path):
    make_tree(tmp_path / "T")
    for all_files in (False, True):
        options = ["--all-files"] if all_files else []
        lines = export_lines(programs, ["T"], cwd=tmp_path, options=options)
        os.chdir(tmp_path)
        for jobs in (1, 8):
            assert [dict(r) for r in zephin.scan("T", jobs=jobs, all_files=all_files)] == lines
    # What the lines are, written out for the images' names.
    assert names(zephin.scan("T")) == [
        ("T/A.TGA", None, "ok"), ("T/a.gif", None, "ok"), ("T/fake.zip", None, "ok"),
        ("T/link.gif", None, "ok"),
        ("T/more.tgz", "y/mandel.gif", "ok"),
        ("T/other.7z", None, "read_error"),
        ("T/pics.zip", "one/mandel.gif", "ok"), ("T/pics.zip", "inner.tar.gz/x/julia.tga", "ok"),
        ("T/pics.zip", "inner.tar.gz/x/m.GIF", "ok"), ("T/pics.zip", "bad.gif", "not_decodable"),
        ("T/sub/b.gif", None, "ok"), ("T/sub/deep/c.Gif", None, "ok"),
        ("T/sub/deep/empty.tga", None, "not_decodable"),
        ("T/sub/nine.zip", "d.zip/d.zip/d.zip/d.zip/d.zip/d.zip/d.zip/d.zip", "not_decodable")]
    by_file = {(r.file, r.entry): r.error for r in zephin.scan("T")}
    assert by_file[("T/other.7z", None)] == "the archive could not be read"
    assert by_file[("T/sub/nine.zip", "d.zip/d.zip/d.zip/d.zip/d.zip/d.zip/d.zip/d.zip")] == (
        "an archive nested more than 8 deep is not read")
    assert [r.entry for r in zephin.scan("T/pics.zip", all_files=True)] == [
        "one/mandel.gif", "notes.txt", "inner.tar.gz/x/julia.tga", "inner.tar.gz/x/skip.txt",
        "inner.tar.gz/x/m.GIF", "bad.gif"]


SCAN_AS_NOBODY = """
import json, sys, zephin
print(json.dumps([dict(r) for r in zephin.scan("t", jobs=int(sys.argv[1]))]))
"""


def test_a_folder_that_cannot_be_listed_is_one_row_as_the_exporter_gives_it(programs):
    # Root lists any folder: both run as nobody there, in a tree nobody may
    # read outside the test's own (root-only) folder.
    top = tempfile.mkdtemp()
    try:
        os.chmod(top, 0o755)
        t = pathlib.Path(top) / "t"
        (t / "locked").mkdir(parents=True)
        shutil.copy(EXAMPLES / "mandel.gif", t / "locked" / "hidden.gif")
        shutil.copy(EXAMPLES / "mandel.gif", t / "z.gif")
        os.chmod(t / "locked", 0)
        user = {"user": 65534} if os.geteuid() == 0 else {}
        try:
            exported = subprocess.run([programs["export"], "--quiet", "t"], cwd=top,
                                      capture_output=True, check=False, **user)
            scans = [subprocess.run([sys.executable, "-c", SCAN_AS_NOBODY, jobs], cwd=top,
                                    capture_output=True, check=False, **user)
                     for jobs in ("1", "8")]
        except PermissionError as e:
            pytest.skip(f"cannot run as the user nobody: {e}")
        lines = [json.loads(line) for line in exported.stdout.splitlines()]
        assert lines[0] == {"file": "t/locked", "entry": None, "status": "read_error",
                            "error": "Permission denied"}
        assert [line["file"] for line in lines] == ["t/locked", "t/z.gif"]
        for scan in scans:
            assert scan.returncode == 0, scan.stderr
            assert json.loads(scan.stdout) == lines
    finally:
        os.chmod(pathlib.Path(top) / "t" / "locked", 0o755)
        shutil.rmtree(top)


def test_an_entry_gives_the_line_of_its_bytes_in_a_file_of_their_own(programs, tmp_path):
    mandel = (EXAMPLES / "mandel.gif").read_bytes()
    julia = (EXAMPLES / "julia.tga").read_bytes()
    (tmp_path / "pics.zip").write_bytes(zip_bytes([("m.gif", mandel), ("j.tga", julia)]))
    (tmp_path / "m.bin").write_bytes(mandel)
    (tmp_path / "j.bin").write_bytes(julia)
    os.chdir(tmp_path)
    entries = list(zephin.scan("pics.zip"))
    lines = export_lines(programs, ["m.bin", "j.bin"])
    for r, line, data in zip(entries, lines, [mandel, julia]):
        assert dict(r) == dict(line, file="pics.zip", entry=r.entry)
        assert list(dict(r))[:2] == ["file", "entry"]
        assert zephin.report(r) == zephin.report(zephin.read_bytes(data, name=r.entry))
    # A named archive is read whatever its name.
    shutil.copy("pics.zip", "pics.dat")
    assert [r.entry for r in zephin.scan("pics.dat")] == ["m.gif", "j.tga"]


def test_a_large_entry_is_read_from_its_first_and_last_bytes(tmp_path):
    # A record after the GIF trailer, behind 3 MiB of image data that is
    # never kept.
    lambdasin = (EXAMPLES / "lambdasin.gif").read_bytes()
    trailer = lambdasin.rindex(b";", 0, lambdasin.index(b"Fractal"))
    big = lambdasin[:trailer] + b"\x00" * (3 << 20) + lambdasin[trailer:]
    (tmp_path / "big.gif").write_bytes(big)
    (tmp_path / "big.zip").write_bytes(zip_bytes([("big.gif", big)]))
    expected = dict(zephin.read(tmp_path / "big.gif"))
    [r] = zephin.scan(tmp_path / "big.zip")
    assert (r.status, r.record) == ("ok", "found")
    assert dict(r) == dict(expected, file=str(tmp_path / "big.zip"), entry="big.gif")


def broken_archives(folder):
    """A ZIP with a byte of its first entry's data changed, and a tar cut
    inside its second entry."""
    mandel = (EXAMPLES / "mandel.gif").read_bytes()
    good = zip_bytes([("a.gif", mandel), ("b.gif", mandel)])
    at = good.index(b"a.gif") + 5 + 100  # inside a.gif's compressed data
    (folder / "crc.zip").write_bytes(good[:at] + bytes([good[at] ^ 0xFF]) + good[at + 1:])
    whole = tar_bytes([("x.gif", mandel), ("y.gif", mandel)], mode="w")
    # Cut inside y.gif: after x.gif's header and its data padded to 512
    # bytes, y.gif's header and 100 bytes.
    cut = 512 + (len(mandel) + 511) // 512 * 512 + 512 + 100
    (folder / "cut.tar").write_bytes(whole[:cut])
    return ["crc.zip", "cut.tar"]


def test_a_broken_archive_gives_the_exporters_rows_and_no_exception(programs, tmp_path):
    os.chdir(tmp_path)
    files = broken_archives(tmp_path)
    records = list(zephin.scan(*files))
    assert [dict(r) for r in records] == export_lines(programs, files)
    # libarchive takes the changed byte for a warning: the image is read.
    assert [(r.entry, r.status, r.error) for r in records] == [
        ("a.gif", "ok", None), ("b.gif", "ok", None), ("x.gif", "ok", None),
        ("y.gif", "read_error", "Truncated tar archive")]


@pytest.fixture
def without_libarchive(monkeypatch):
    """The scan as it is where libarchive.so.13 cannot be loaded."""
    monkeypatch.setattr(zephin._archive, "_loaded", [None])


def test_without_libarchive_zip_and_tar_are_read_in_pythons_words(without_libarchive, tmp_path):
    os.chdir(tmp_path)
    files = broken_archives(tmp_path)
    (tmp_path / "F").mkdir()
    (tmp_path / "F" / "other.7z").write_bytes(b"7z\xbc\xaf\x27\x1c")
    (tmp_path / "pics.zip").write_bytes(zip_bytes([("inner.7z", b"7z"), ("m.gif", b"GIF8")]))
    records = list(zephin.scan(*files, "F", "pics.zip"))
    assert [(r.entry, r.status) for r in records] == [
        ("a.gif", "read_error"), ("b.gif", "ok"), ("x.gif", "ok"), ("y.gif", "read_error"),
        (None, "not_decodable"), ("inner.7z", "not_decodable"), ("m.gif", "not_decodable")]
    assert records[0].error.startswith(("Bad CRC-32 for file 'a.gif'",
                                        "Error -3 while decompressing data"))
    assert records[3].error == "unexpected end of data"
    other = "an archive of a kind this package does not read (it reads ZIP and tar)"
    assert (records[4].error, records[5].error) == (other, other)


def test_an_entry_whose_blocks_begin_farther_back_than_is_kept_fails(programs, tmp_path):
    far = tmp_path / "far.gif"
    subprocess.run([programs["varied"], "--far-blocks", str(far)], check=True)
    alone = zephin.read(far)
    assert (alone.status, alone.record, alone.has_resume_block) == ("ok", "found", True)
    (tmp_path / "far.zip").write_bytes(zip_bytes([("far.gif", far.read_bytes())]))
    [r] = zephin.scan(tmp_path / "far.zip")
    assert dict(r) == {
        "file": str(tmp_path / "far.zip"), "entry": "far.gif", "status": "read_error",
        "error": "its extension blocks begin more than 256 KiB before its end, farther back "
                 "than an entry of an archive is kept"}
