"""scan: folders walked in byte order of the paths, archives read in place,
the same records with one job and with many, against zephin-export."""
import concurrent.futures
import ctypes
import io
import itertools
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


def test_every_number_of_jobs_gives_the_same_records(varied):
    alone = [dict(r) for r in zephin.scan(varied, jobs=1)]
    assert len(alone) == 400
    for jobs in (2, 256):
        assert [dict(r) for r in zephin.scan(varied, jobs=jobs)] == alone


def test_a_folder_is_walked_as_the_exporter_walks_it(programs, tmp_path):
    gif = (EXAMPLES / "mandel.gif").read_bytes()
    for name in ["T/b.gif", "T/a.gif", "T/A.GIF", "T/a/x.gif", "T/a-b.tga", "T/a.txt",
                 "T/c/d/e.Gif", "T/c.gif.bak", "T/\xe9.gif", "T/p.POT", "T/f.fra"]:
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / name).write_bytes(b"text" if name.endswith(".txt") else gif)
    os.symlink(tmp_path / "T" / "c", tmp_path / "T" / "link")   # a folder: not followed
    os.symlink(tmp_path / "T" / "b.gif", tmp_path / "T" / "l.gif")  # a file: read
    os.symlink(tmp_path / "none", tmp_path / "T" / "z.gif")  # leads nowhere
    os.symlink("s.gif", tmp_path / "T" / "s.gif")  # to itself
    os.symlink("y2.gif", tmp_path / "T" / "y1.gif")  # a loop of two
    os.symlink("y1.gif", tmp_path / "T" / "y2.gif")
    os.chdir(tmp_path)
    loop = "Too many levels of symbolic links"
    assert [(r.file, r.status, r.error) for r in zephin.scan("T")] == [
        ("T/A.GIF", "ok", None), ("T/a-b.tga", "ok", None), ("T/a.gif", "ok", None),
        ("T/a/x.gif", "ok", None), ("T/b.gif", "ok", None), ("T/c/d/e.Gif", "ok", None),
        ("T/f.fra", "ok", None), ("T/l.gif", "ok", None), ("T/p.POT", "ok", None),
        ("T/s.gif", "read_error", loop), ("T/y1.gif", "read_error", loop),
        ("T/y2.gif", "read_error", loop), ("T/z.gif", "not_found", "No such file or directory"),
        ("T/\xe9.gif", "ok", None)]
    assert [dict(r) for r in zephin.scan("T")] == export_lines(programs, ["T"])
    assert names(zephin.scan("T/c/", "T/a.txt", "missing")) == [
        ("T/c/d/e.Gif", None, "ok"), ("T/a.txt", None, "not_decodable"),
        ("missing", None, "not_found")]
    assert [r.file for r in zephin.scan("T/c", all_files=True)] == ["T/c/d/e.Gif"]
    assert names(zephin.scan("T/a", all_files=True)) == [("T/a/x.gif", None, "ok")]
    everything = [r.file for r in zephin.scan("T", all_files=True)]
    assert everything[:4] == ["T/A.GIF", "T/a-b.tga", "T/a.gif", "T/a.txt"]
    assert "T/c.gif.bak" in everything and "T/z.gif" in everything


def test_records_come_as_they_are_made_in_bounded_memory(tmp_path):
    # 200,000 tiny GIFs in one ZIP: the records are handed on one by one,
    # never held for the whole archive, with any number of jobs.
    tiny = b"GIF89a\x01\x00\x01\x00\x00\x00\x00;"
    with zipfile.ZipFile(tmp_path / "many.zip", "w", zipfile.ZIP_STORED) as z:
        for i in range(200_000):
            z.writestr(f"g/{i:06}.gif", tiny)
    # The peak of the program's own memory (VmHWM: ru_maxrss would count
    # this test's, which it had before exec).
    count = ("import sys, zephin\n"
             "n = sum(1 for r in zephin.scan(sys.argv[1], jobs=int(sys.argv[2]) or None)"
             " if r.status == 'ok')\n"
             "peak = [l for l in open('/proc/self/status') if l.startswith('VmHWM:')]\n"
             "print(n, peak[0].split()[1])")
    for jobs in ("1", "4", "0"):
        run = subprocess.run([sys.executable, "-c", count, str(tmp_path / "many.zip"), jobs],
                             capture_output=True, text=True, check=False)
        assert run.returncode == 0, run.stderr
        made, peak_kib = map(int, run.stdout.split())
        assert made == 200_000
        assert peak_kib < 128 * 1024, f"jobs {jobs}: {peak_kib} KiB"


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
    os.symlink(".", root / "sub" / "loop")  # back to its own folder
    os.symlink("sub/deep", root / "linked")


def test_a_tree_of_folders_and_archives_gives_the_exporters_lines(programs, tmp_path):
    make_tree(tmp_path / "T")
    os.chdir(tmp_path)
    for all_files, follow in itertools.product((False, True), (False, True)):
        options = ["--all-files"] * all_files + ["--follow"] * follow
        lines = export_lines(programs, ["T"], cwd=tmp_path, options=options)
        for jobs in (1, 8):
            assert [dict(r) for r in zephin.scan("T", jobs=jobs, all_files=all_files,
                                                 follow=follow)] == lines
    followed = [(r.file, r.status, r.error) for r in zephin.scan("T", follow=True)
                if r.file.startswith(("T/linked", "T/sub/loop"))]
    assert followed == [
        ("T/linked/c.Gif", "ok", None), ("T/linked/empty.tga", "not_decodable",
                                         "not a GIF or FRACTINT Targa file"),
        ("T/sub/loop", "read_error", "a link back to a folder that holds it: not walked again")]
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


def pack(format_name, members, options=None, passphrase=None):
    """An archive in one of libarchive's write formats (7zip, cpio,
    iso9660, zip...), written through libarchive itself."""
    lib = ctypes.CDLL("libarchive.so.13")
    p = ctypes.c_void_p
    for name, args in [("archive_write_new", []), ("archive_entry_new", [])]:
        getattr(lib, name).restype, getattr(lib, name).argtypes = p, args
    for name, args in [("archive_write_set_format_by_name", [p, ctypes.c_char_p]),
                       ("archive_write_set_options", [p, ctypes.c_char_p]),
                       ("archive_write_set_passphrase", [p, ctypes.c_char_p]),
                       ("archive_write_open_memory",
                        [p, p, ctypes.c_size_t, ctypes.POINTER(ctypes.c_size_t)]),
                       ("archive_write_header", [p, p]), ("archive_write_close", [p]),
                       ("archive_write_free", [p]), ("archive_entry_free", [p]),
                       ("archive_entry_set_pathname", [p, ctypes.c_char_p]),
                       ("archive_entry_set_size", [p, ctypes.c_int64]),
                       ("archive_entry_set_filetype", [p, ctypes.c_uint]),
                       ("archive_entry_set_perm", [p, ctypes.c_uint])]:
        getattr(lib, name).argtypes = args
    lib.archive_write_data.restype = ctypes.c_ssize_t
    lib.archive_write_data.argtypes = [p, ctypes.c_char_p, ctypes.c_size_t]
    room = ctypes.create_string_buffer(sum(len(d) for _, d in members) + (1 << 20))
    used = ctypes.c_size_t()
    a = lib.archive_write_new()
    assert lib.archive_write_set_format_by_name(a, format_name.encode()) == 0
    if options:
        assert lib.archive_write_set_options(a, options.encode()) == 0
    if passphrase:
        assert lib.archive_write_set_passphrase(a, passphrase.encode()) == 0
    assert lib.archive_write_open_memory(a, room, len(room), ctypes.byref(used)) == 0
    for name, data in members:
        e = lib.archive_entry_new()
        lib.archive_entry_set_pathname(e, name.encode())
        lib.archive_entry_set_size(e, len(data))
        lib.archive_entry_set_filetype(e, 0o100000)
        lib.archive_entry_set_perm(e, 0o644)
        assert lib.archive_write_header(a, e) == 0
        assert lib.archive_write_data(a, data, len(data)) == len(data)
        lib.archive_entry_free(e)
    assert lib.archive_write_close(a) == 0
    lib.archive_write_free(a)
    return room.raw[:used.value]


def test_the_formats_python_does_not_read_give_the_exporters_rows(programs, tmp_path):
    mandel = (EXAMPLES / "mandel.gif").read_bytes()
    julia = (EXAMPLES / "julia.tga").read_bytes()
    noise = os.urandom(9 << 20)  # more than is held in memory when nested
    big_zip = zip_bytes([("noise.bin", noise), ("late.gif", mandel)])
    big_7z = pack("7zip", [("noise.bin", noise), ("s.gif", mandel)])
    outer = tar_bytes([("big.zip", big_zip), ("big.7z", big_7z), ("after.gif", mandel)],
                      mode="w")
    files = {
        "pack.7z": pack("7zip", [("seven/s.gif", mandel), ("j.tga", julia)]),
        "pack.cpio": pack("cpio", [("c.gif", mandel)]),
        "pack.iso": pack("iso9660", [("I.GIF", mandel)]),
        "secret.zip": pack("zip", [("locked.gif", mandel)], "zip:encryption=zipcrypt", "pw"),
        "outer.tar": outer,
        # Cut inside the nested ZIP's noise, as it is read as a stream.
        "cut/outer.tar": outer[:512 + (4 << 20)],
        "raw.tar": tar_bytes([("caf\udce9.gif", mandel)], mode="w"),
        "nested.zip": zip_bytes([("in.7z", pack("7zip", [("n.gif", mandel)]))]),
    }
    for name, data in files.items():
        (tmp_path / "T" / name).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / "T" / name).write_bytes(data)
    os.chdir(tmp_path)
    lines = export_lines(programs, ["T"])
    for jobs in (1, 8):
        assert [dict(r) for r in zephin.scan("T", jobs=jobs)] == lines
    rows = [(r.file, r.entry, r.status, r.error) for r in zephin.scan("T")]
    assert [row[:3] for row in rows] == [
        ("T/cut/outer.tar", "big.zip", "read_error"),
        ("T/nested.zip", "in.7z/n.gif", "ok"),
        ("T/outer.tar", "big.zip/late.gif", "ok"),
        ("T/outer.tar", "big.7z", "read_error"),
        ("T/outer.tar", "after.gif", "ok"),
        ("T/pack.7z", "seven/s.gif", "ok"), ("T/pack.7z", "j.tga", "ok"),
        ("T/pack.cpio", "c.gif", "ok"), ("T/pack.iso", "I.GIF", "ok"),
        ("T/raw.tar", "caf\ufffd.gif", "ok"),
        ("T/secret.zip", "locked.gif", "read_error")]
    assert rows[0][3].startswith("Truncated input file (needed ")
    # A 7z seeks in its archive, which a stream does not allow.
    assert rows[3][3] == "Current client reader does not support seeking a device"
    assert rows[-1][3] == "Passphrase required for this entry"
    assert lines[9]["entry_bytes"] == "636166e92e676966"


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
    # The changed byte is damage to a.gif's data: no record is made up from
    # it, whether libarchive finds it by the CRC or by the inflated size.
    assert [(r.entry, r.status) for r in records] == [
        ("a.gif", "read_error"), ("b.gif", "ok"), ("x.gif", "ok"), ("y.gif", "read_error")]
    assert records[0].error.startswith(("ZIP bad CRC", "ZIP uncompressed data is wrong size"))
    assert "\n" not in records[0].error
    assert records[3].error == "Truncated tar archive"


def test_an_archive_is_read_as_the_library_is_built_to(tmp_path):
    # A library built without archives says so in the archive's one record.
    (tmp_path / "pics.zip").write_bytes(zip_bytes([("m.gif", (EXAMPLES / "mandel.gif")
                                                    .read_bytes())]))
    records = [(r.entry, r.status, r.error) for r in zephin.scan(tmp_path / "pics.zip")]
    if zephin._lib.library().zephin_scan_archives():
        assert records == [("m.gif", "ok", None)]
    else:
        assert records == [(None, "not_decodable",
                            "archives are read by the Linux build and the web page")]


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


FIFOS_SCANNED = """
import json, sys, zephin
print(json.dumps([[r.file, r.entry, r.status, r.error] for r in zephin.scan(*sys.argv[1:])]))
"""


@pytest.mark.skipif(not hasattr(os, "mkfifo"), reason="no FIFOs here")
def test_a_fifo_is_not_decodable_and_never_waited_on(programs, tmp_path):
    # A FIFO with no writer, under an image's, an archive's and a compressed
    # image's name: named, each is one not_decodable record, as
    # zephin-export gives it; in a folder, it is passed over. Opened to be
    # read as it is, or as an archive, it would wait for a writer for good:
    # the scan runs in a process of its own, with a time limit.
    (tmp_path / "f").mkdir()
    for name in ("p.gif", "p.zip", "p.gif.gz"):
        os.mkfifo(tmp_path / "f" / name)
    shutil.copy(EXAMPLES / "mandel.gif", tmp_path / "f" / "m.gif")
    os.chdir(tmp_path)
    named = ["f/p.gif", "f/p.zip", "f/p.gif.gz"]
    run = subprocess.run([sys.executable, "-c", FIFOS_SCANNED, *named, "f"],
                         capture_output=True, check=False, timeout=20)
    assert run.returncode == 0, run.stderr
    undecodable = "not a GIF or FRACTINT Targa file"
    assert json.loads(run.stdout) == [
        ["f/p.gif", None, "not_decodable", undecodable],
        ["f/p.zip", None, "not_decodable", undecodable],
        ["f/p.gif.gz", None, "not_decodable", undecodable],
        ["f/m.gif", None, "ok", None]]
    exported = subprocess.run([programs["export"], "--quiet", "--fields=file,status", *named],
                              capture_output=True, check=False, timeout=20)
    assert exported.stdout.decode().splitlines() == [
        '{"file":"f/p.gif","status":"not_decodable"}',
        '{"file":"f/p.zip","status":"not_decodable"}',
        '{"file":"f/p.gif.gz","status":"not_decodable"}']
