"""scan: folders walked in byte order of the paths, archives read in place,
the same records with one job and with many, against zephin-export."""
import concurrent.futures
import io
import os
import shutil
import subprocess
import tarfile
import zipfile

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


def test_archives_give_a_record_an_image_entry(programs, tmp_path):
    mandel = (EXAMPLES / "mandel.gif").read_bytes()
    julia = (EXAMPLES / "julia.tga").read_bytes()
    inner = zip_bytes([("deep/julia.tga", julia), ("skip.txt", b"x")])
    (tmp_path / "A").mkdir()
    (tmp_path / "A" / "pics.zip").write_bytes(zip_bytes([
        ("one/mandel.gif", mandel), ("notes.txt", b"hello"), ("one/", b""),
        ("inner.zip", inner), ("bad.gif", b"GIF8")]))
    with tarfile.open(tmp_path / "A" / "more.tar.gz", "w:gz") as t:
        for name, data in [("x/mandel.gif", mandel), ("x/julia.TGA", julia)]:
            info = tarfile.TarInfo(name)
            info.size = len(data)
            t.addfile(info, io.BytesIO(data))
    (tmp_path / "A" / "other.7z").write_bytes(b"7z\xbc\xaf\x27\x1c")
    (tmp_path / "A" / "fake.zip").write_bytes(mandel)  # a GIF by any name
    os.chdir(tmp_path)
    records = list(zephin.scan("A"))
    assert names(records) == [
        ("A/fake.zip", None, "ok"),
        ("A/more.tar.gz", "x/mandel.gif", "ok"), ("A/more.tar.gz", "x/julia.TGA", "ok"),
        ("A/other.7z", None, "not_decodable"),
        ("A/pics.zip", "one/mandel.gif", "ok"), ("A/pics.zip", "inner.zip/deep/julia.tga", "ok"),
        ("A/pics.zip", "bad.gif", "not_decodable")]
    assert records[3].error == ("an archive of a kind this package does not read "
                                "(it reads ZIP and tar)")
    # An entry's line is zephin-export's for the same bytes in a file of
    # their own, with the archive as file and the entry's path.
    entries = records[1:3] + records[4:6]
    (tmp_path / "out").mkdir()
    for i, data in enumerate([mandel, julia, mandel, julia]):
        (tmp_path / "out" / f"{i}.bin").write_bytes(data)
    lines = export_lines(programs, [f"out/{i}.bin" for i in range(4)])
    for r, line, data in zip(entries, lines, [mandel, julia, mandel, julia]):
        assert dict(r) == dict(line, file=r.file, entry=r.entry)
        assert list(dict(r))[:2] == ["file", "entry"]
        assert zephin.report(r) == zephin.report(zephin.read_bytes(data, name=r.entry))
    # A named archive is read whatever its name.
    shutil.copy(tmp_path / "A" / "pics.zip", tmp_path / "pics.dat")
    assert [r.entry for r in zephin.scan("pics.dat")] == [
        "one/mandel.gif", "inner.zip/deep/julia.tga", "bad.gif"]
    assert [r.entry for r in zephin.scan("A/pics.zip", all_files=True)] == [
        "one/mandel.gif", "notes.txt", "inner.zip/deep/julia.tga", "inner.zip/skip.txt",
        "bad.gif"]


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


def test_a_broken_archive_gives_a_read_error_record_and_no_exception(tmp_path):
    mandel = (EXAMPLES / "mandel.gif").read_bytes()
    good = zip_bytes([("a.gif", mandel), ("b.gif", mandel)])
    at = good.index(b"a.gif") + 5 + 100  # inside a.gif's compressed data
    (tmp_path / "crc.zip").write_bytes(good[:at] + bytes([good[at] ^ 0xFF]) + good[at + 1:])
    with tarfile.open(tmp_path / "whole.tar", "w") as t:
        for name in ("x.gif", "y.gif"):
            info = tarfile.TarInfo(name)
            info.size = len(mandel)
            t.addfile(info, io.BytesIO(mandel))
    # Cut inside y.gif: after x.gif's header and its data padded to 512
    # bytes, y.gif's header and 100 bytes.
    cut = 512 + (len(mandel) + 511) // 512 * 512 + 512 + 100
    (tmp_path / "cut.tar").write_bytes((tmp_path / "whole.tar").read_bytes()[:cut])
    records = list(zephin.scan(tmp_path / "crc.zip", tmp_path / "cut.tar"))
    assert [(r.entry, r.status) for r in records] == [
        ("a.gif", "read_error"), ("b.gif", "ok"), ("x.gif", "ok"), ("y.gif", "read_error")]
    assert records[0].error.startswith(("Bad CRC-32 for file 'a.gif'",
                                        "Error -3 while decompressing data"))
    assert records[3].error == "unexpected end of data"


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
