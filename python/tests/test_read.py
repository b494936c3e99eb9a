"""read, read_bytes and report against zephin-export's lines and zephin's
reports, file for file; the values of a known file; failed reads; misuse;
threads; where the library is found."""
import concurrent.futures
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys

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
    refused = 0
    for path in samples + image_files(varied)[::3]:
        text, status = zephin_output(programs, path)
        if status == 0:
            assert text.endswith(FAREWELL), path
            assert zephin.report(path) == text[:-len(FAREWELL)], path
        else:
            refused += 1
            assert "Sorry, " in text and "Thank You" not in text, path
            assert zephin.report(path) == "", path
    assert refused > 0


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


def run_python(code, **env):
    environment = {k: v for k, v in os.environ.items() if k != "ZEPHIN_LIBRARY"}
    environment.update(env)
    return subprocess.run([sys.executable, "-c", code], env=environment, capture_output=True,
                          text=True, check=False)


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
    assert run.returncode == 0 and "read_bytes(data, name='')" in run.stdout

    package = SOURCE / "python" / "zephin"
    shutil.copytree(package, tmp_path / "zephin", ignore=shutil.ignore_patterns("__pycache__"))
    shutil.copy(library, tmp_path / "zephin" / "libzephin.so.2")
    run = run_python("import zephin, zephin._lib as l; print(l.library()._name); "
                     f"print(zephin.read({str(EXAMPLES / 'mandel.gif')!r}).maxiter)",
                     PYTHONPATH=str(tmp_path))
    assert run.stdout == f"{tmp_path / 'zephin' / 'libzephin.so.2'}\n255\n", run.stderr


def test_the_versions_agree():
    # The one version is the header's three numbers; the package's copy
    # (zephin/_version.py, pip's metadata) and the library's agree with it.
    header = (SOURCE / "include" / "zephin.h").read_text()
    numbers = [re.search(rf"^#define ZEPHIN_VERSION_{part} ([0-9]+)$", header, re.M).group(1)
               for part in ("MAJOR", "MINOR", "PATCH")]
    assert zephin.__version__ == zephin.library_version() == ".".join(numbers)
