"""read, read_bytes and report against zephin-export's lines and zephin's
reports, file for file; the values of a known file; failed reads; misuse;
threads; where the library is found."""
import concurrent.futures
import json
import os
import pathlib
import re
import shutil
import struct
import subprocess
import sys

import pandas
import pytest

import zephin
from conftest import EXAMPLES, FAREWELL, SOURCE, export_lines, zephin_output


def image_files(root):
    return sorted(str(p) for p in pathlib.Path(root).rglob("*")
                  if p.suffix.lower() in (".gif", ".tga"))


def test_every_file_reads_as_the_exporter_writes_it(programs, samples, varied):
    files = samples + image_files(varied)
    assert len(files) > 400
    expected = export_lines(programs, files)
    assert len(expected) == len(files)
    for path, line in zip(files, expected):
        assert dict(zephin.read(path)) == line, path
        with open(path, "rb") as f:
            assert dict(zephin.read_bytes(f.read(), name=path)) == line, path


def test_every_report_is_zephins_without_its_farewell(programs, samples, varied):
    """report_bytes() is zephin's bytes; report() the same with each byte
    above 0x7F as its code page 437 character (the names here are ASCII)."""
    refused = 0
    farewell = FAREWELL.encode()
    for path in samples + image_files(varied)[::3]:
        out, status = zephin_output(programs, path)
        if status == 0:
            assert out.endswith(farewell), path
            assert zephin.report_bytes(path) == out[:-len(farewell)], path
            assert zephin.report(path) == out[:-len(farewell)].decode("cp437"), path
        else:
            refused += 1
            assert b"Sorry, " in out and b"Thank You" not in out, path
            assert zephin.report(path) == "" and zephin.report_bytes(path) == b"", path
    assert refused > 0


def formula_gif(formula, passes=0x67):
    """A GIF89a with no picture whose layout 8 record (type FORMULA) is in
    block 1 after block 3, the formula name's block."""
    record = bytearray(350)
    record[0:8] = b"Fractal\0"
    struct.pack_into("<hh", record, 8, 150, 72)  # maxiter, type FORMULA
    struct.pack_into("<h", record, 76, 8)
    record[200] = passes
    name = bytearray(40)
    name[0:len(formula)] = formula
    header = b"GIF89a" + struct.pack("<HH", 8, 6) + b"\0\0\0"
    name_block = b"\x21\xff\x0bfractint003" + bytes([40]) + name + b"\0"
    # extension_length leads back from the end of block 1 to block 3.
    struct.pack_into("<i", record, 204, len(name_block) + 14 + 1 + 255 + 1 + 95 + 1)
    info = (b"\x21\xff\x0bfractint001" + bytes([255]) + record[:255] + bytes([95]) +
            record[255:] + b"\0")
    return header + name_block + info + b";"


def test_a_report_of_a_record_with_bytes_above_0x7f_is_text_and_bytes(tmp_path):
    """A formula name Mand 82 E9 FF and a Passes byte of 0x8D: code page 437's
    é, Θ, no-break space and ì in the text, the bytes as stored in the bytes;
    a name that is UTF-8 stays itself in the text, one that is not gets
    U+FFFD for its bad byte. Neither form raises."""
    data = formula_gif(b"Mand\x82\xe9\xff", passes=0x8D)
    r = zephin.read_bytes(data, name="Château.gif")
    assert r.formula_name == "Mandé\u0398\u00a0" and r.passes == "ì"
    text, raw = r.report(), r.report_bytes()
    # "FormName%20s" and "%6c": the columns of the bytes, one character a byte.
    assert "FormName" + " " * 13 + "Mandé\u0398\u00a0" in text
    assert b"FormName" + b" " * 13 + b"Mand\x82\xe9\xff" in raw
    assert "(1/2/g/b/t)" + " " * 9 + "ì\n" in text and b"(1/2/g/b/t)" + b" " * 9 + b"\x8d\n" in raw
    # "File Name %18s", 18 bytes: Château.gif is 12 of them.
    assert "File Name" + " " * 7 + "Château.gif" in text
    assert b"File Name" + b" " * 7 + b"Ch\xc3\xa2teau.gif" in raw
    assert text == raw.replace("Château".encode(), b"Chateau").decode("cp437").replace(
        "Chateau", "Château")
    bad = zephin.read_bytes(data, name=b"bad\xff.gif")
    assert "File Name" + " " * 11 + "bad\ufffd.gif" in bad.report()
    assert b"File Name" + b" " * 11 + b"bad\xff.gif" in bad.report_bytes()


def test_a_known_file_gives_its_values(monkeypatch):
    monkeypatch.chdir(EXAMPLES)
    r = zephin.read("mandel.gif")
    assert (r.status, r.container, r.record, r.type_name) == ("ok", "gif", "found", "FORMULA")
    assert (r.maxiter, r["release"], r.xmin, r.aspect_ratio) == (255, 1673, -2.5, 0.75)
    assert r.param == [0, 0, 0, 0] and r["param_3"] == 0
    assert r.trigndx_names == ["SIN", "SQR", "SINH", "COSH"]
    assert r.has_resume_block is True
    assert r.error is None and "error" not in r and r.entry is None
    plasma = zephin.read(EXAMPLES / "plasma.gif")
    assert (plasma.record, plasma.maxiter, plasma["param_0"], plasma.xdots) == ("none", None,
                                                                                None, 320)
    page = zephin.report(r)
    assert page.startswith("\n                               ZEPHIN   Ver 1.1\n")
    assert "File Name         mandel.gif           |    FRACTINT Ver          16.73\n" in page
    assert zephin.report("mandel.gif") == page


# The arrays of a line and their lengths, and so their CSV columns
# (param_0 to param_3 ...).
ARRAYS = {"potential": 3, "param": 4, "inversion": 3, "decomp": 2, "trigndx": 4,
          "trigndx_names": 4, "initorbit": 2, "params_3d": 16, "transparent": 2}


def test_each_array_column_is_its_arrays_element(programs, varied):
    run = subprocess.run([programs["export"], "--format=csv"], stdin=subprocess.DEVNULL,
                         capture_output=True, text=True, check=True)
    header = run.stdout.rstrip("\n").split(",")
    elements = [f"{a}_{i}" for a, n in ARRAYS.items() for i in range(n)]
    assert [c for c in header if c in elements] == elements
    records = [r for r in zephin.scan(varied) if r.record == "found"]
    assert len(records) > 100
    for r in records:
        for a, n in ARRAYS.items():
            assert len(r[a]) == n, (r.file, a)
            assert [r[f"{a}_{i}"] for i in range(n)] == r[a], (r.file, a)
    # A key that ends as a column does is no element unless it is one.
    assert zephin.read(EXAMPLES / "mandel.gif")["values_16bit"] == 0
    with pytest.raises(KeyError):
        zephin.read(EXAMPLES / "mandel.gif")["param_4"]


@pytest.mark.parametrize("name, status, error", [
    ("missing.gif", "not_found", "No such file or directory"),
    ("folder", "not_decodable", "not a GIF or FRACTINT Targa file"),
    ("text.gif", "not_decodable", "not a GIF or FRACTINT Targa file"),
])
def test_a_file_that_is_not_read_gives_its_status_and_reason(tmp_path, name, status, error):
    (tmp_path / "folder").mkdir()
    (tmp_path / "text.gif").write_text("hello\n")
    r = zephin.read(tmp_path / name)
    assert dict(r) == {"file": str(tmp_path / name), "entry": None, "status": status,
                       "error": error}
    assert (r.status, r.error, r.record, r.maxiter) == (status, error, None, None)
    assert zephin.report(r) == ""


def test_a_name_that_is_not_utf8_keeps_its_bytes(tmp_path):
    path = os.fsencode(tmp_path) + b"/caf\xe9.gif"
    shutil.copy(EXAMPLES / "mandel.gif", path)
    r = zephin.read(path)
    assert r.file == os.fsdecode(tmp_path) + "/caf\ufffd.gif"
    assert r.file_bytes == (os.fsencode(tmp_path) + b"/caf\xe9.gif").hex()
    assert r.maxiter == 255


@pytest.mark.parametrize("call, error, message", [
    (lambda: zephin.read(3), TypeError, "a path is a str, bytes or os.PathLike, not int"),
    (lambda: zephin.read("a\0b"), ValueError, "a path cannot hold a NUL character"),
    (lambda: zephin.read_bytes("GIF89a"), TypeError,
     "read_bytes takes bytes, bytearray or memoryview, not str"),
    (lambda: zephin.read_bytes(b"", name=5), TypeError, "a name is a str, bytes"),
    (lambda: zephin.read(EXAMPLES / "mandel.gif")["maxiterations"], KeyError,
     "'maxiterations' is not a key of zephin-export"),
    (lambda: zephin.read(EXAMPLES / "mandel.gif").max_iter, AttributeError,
     "a record has no key 'max_iter'"),
    (lambda: zephin.scan(".", jobs=0), ValueError, "jobs takes a number from 1 to 256, not 0"),
    (lambda: zephin.scan(".", jobs=257), ValueError, "jobs takes a number from 1 to 256"),
    (lambda: zephin.scan(".", all_files="yes"), TypeError, "all_files is True or False"),
    (lambda: zephin.scan(".", follow=1), TypeError, "follow is True or False"),
    (lambda: zephin.to_pandas([{"file": "x"}]), TypeError, "to_pandas takes zephin records"),
])
def test_misuse_raises_a_clear_exception(call, error, message):
    with pytest.raises(error) as raised:
        call()
    assert message in str(raised.value)


def test_eight_threads_at_once_read_the_same_records(samples, varied):
    files = samples + image_files(varied)
    alone = [dict(zephin.read(f)) for f in files]
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        rounds = [pool.submit(lambda: [dict(zephin.read(f)) for f in files]) for _ in range(8)]
        for r in rounds:
            assert r.result() == alone
        reports = list(pool.map(zephin.report, files * 2))
    assert reports == [zephin.report(f) for f in files] * 2


def run_python(code, cwd=None, **env):
    environment = {k: v for k, v in os.environ.items() if k != "ZEPHIN_LIBRARY"}
    environment.update(env)
    return subprocess.run([sys.executable, "-c", code], env=environment, capture_output=True,
                          text=True, check=False, cwd=cwd)


def test_the_library_is_found_by_the_variable_then_beside_the_package(tmp_path):
    library = os.environ["ZEPHIN_LIBRARY"]
    run = run_python("import zephin; zephin.read('x.gif')",
                     ZEPHIN_LIBRARY=str(tmp_path / "none.so"))
    assert run.returncode == 1
    assert ("OSError: zephin needs the shared library libzephin.so.2 (Debian package "
            "libzephin2), or its path in the environment variable ZEPHIN_LIBRARY; tried: "
            f"{tmp_path / 'none.so'} (no such file)\n") in run.stderr
    # Imported and helped without the library; only a read needs it.
    run = run_python("import zephin; help(zephin)", ZEPHIN_LIBRARY=str(tmp_path / "none.so"))
    assert run.returncode == 0 and "read_bytes(data: 'bytes | bytearray | memoryview', name: 'Path' = '')" in run.stdout

    package = SOURCE / "python" / "zephin"
    shutil.copytree(package, tmp_path / "zephin", ignore=shutil.ignore_patterns("__pycache__"))
    shutil.copy(library, tmp_path / "zephin" / "libzephin.so.2")
    run = run_python("import zephin, zephin._lib as l; print(l.library()._name); "
                     f"print(zephin.read({str(EXAMPLES / 'mandel.gif')!r}).maxiter)",
                     cwd=tmp_path, PYTHONPATH=str(tmp_path))
    assert run.stdout == f"{tmp_path / 'zephin' / 'libzephin.so.2'}\n255\n", run.stderr


def test_the_versions_agree():
    # The one version is the header's three numbers; the package's copy
    # (zephin/_version.py, pip's metadata) and the library's agree with it.
    header = (SOURCE / "include" / "zephin.h").read_text()
    numbers = [re.search(rf"^#define ZEPHIN_VERSION_{part} ([0-9]+)$", header, re.M).group(1)
               for part in ("MAJOR", "MINOR", "PATCH")]
    assert zephin.__version__ == zephin.library_version() == ".".join(numbers)


def test_a_line_as_long_as_its_buffer_is_read_whole():
    # The lines are formatted into a buffer of 4,096 bytes a record, after
    # the JSON array's "[": lines of one byte less than the room left,
    # exactly that, and one more, and a long one, their names read back
    # whole.
    data = (EXAMPLES / "mandel.gif").read_bytes()
    lib = zephin._lib.library()
    result = lib.zephin_read_bytes(data, len(data))
    try:
        short = lib.zephin_format_json_entry(None, 0, result, b"n", None)
    finally:
        lib.zephin_free(result)
    base = dict(zephin.read_bytes(data, name="n"))
    for length in (4094, 4095, 4096, 100_000):
        zephin._record._local.batch = None  # a buffer for one record
        name = "n" * (1 + length - short)
        r = zephin.read_bytes(data, name=name)
        assert dict(r) == dict(base, file=name), length


def test_a_copy_cut_inside_its_record_gives_none_for_what_it_lacks(tmp_path):
    data = (EXAMPLES / "mandel.gif").read_bytes()
    path = tmp_path / "cut.gif"
    path.write_bytes(data[:-200])  # the record's first 153 bytes are left
    r = zephin.read(path)
    assert (r.record, r.truncated, r.maxiter, r.type_name) == ("found", True, 255, "FORMULA")
    assert r.release is None and r.calc_status is None and r.formula_name is None
    assert r.param == [0.0, 0.0, None, None] and r["param_2"] is None
    assert r.has_name_block is None
    frame = zephin.to_pandas([r])
    assert frame.release[0] is pandas.NA and frame.maxiter[0] == 255
    assert pandas.isna(frame.param_2[0]) and frame.param_0[0] == 0.0
    assert frame.has_name_block[0] is pandas.NA


def test_every_byte_above_0x7f_is_its_code_page_437_character():
    """Python's own cp437 codec against the library's table, byte by byte,
    in the report and in the record's texts."""
    high = bytes(range(0x80, 0x100))
    for at in range(0, len(high), 18):
        formula = high[at:at + 18]
        r = zephin.read_bytes(formula_gif(formula), name="t.gif")
        assert r.formula_name == formula.decode("cp437")
        assert ("FormName" + formula.decode("cp437").rjust(20) + " " * 11 + "|") in r.report()
        assert r.report_bytes().decode("cp437") == r.report()
