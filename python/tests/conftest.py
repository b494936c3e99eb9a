"""What the tests run against: the built library, zephin, zephin-export and
make_varied, named by the environment (the CTest test sets it), and the
sample images of examples/."""
import json
import os
import pathlib
import subprocess

import pytest

SOURCE = pathlib.Path(__file__).resolve().parents[2]
EXAMPLES = SOURCE / "examples"
FAREWELL = "\nThank You For Using ZEPHIN\n"


def _program(variable):
    path = os.environ.get(variable)
    if not path:
        pytest.fail(f"the environment variable {variable} names no program; run the tests "
                    "through ctest, which sets it")
    return path


@pytest.fixture(scope="session")
def programs():
    return {"zephin": _program("ZEPHIN_PROGRAM"),
            "export": _program("ZEPHIN_EXPORT_PROGRAM"),
            "varied": _program("ZEPHIN_MAKE_VARIED")}


@pytest.fixture(scope="session")
def samples():
    return sorted(str(p) for p in EXAMPLES.iterdir() if p.is_file() and p.suffix != ".md")


@pytest.fixture(scope="session")
def varied(programs, tmp_path_factory):
    """A tree of 400 varied files, and their paths in byte order."""
    root = tmp_path_factory.mktemp("varied") / "tree"
    subprocess.run([programs["varied"], str(root), "400"], check=True)
    return root


def export_lines(programs, args, cwd=None, options=()):
    """zephin-export's objects for the file arguments, one a line."""
    run = subprocess.run([programs["export"], "--quiet", *options, "--", *args], cwd=cwd,
                         capture_output=True, check=False)
    assert run.returncode in (0, 1), run.stderr
    return [as_record(json.loads(line)) for line in run.stdout.splitlines()]


def as_record(line):
    """A line's object as a record gives it: its NaN and infinities (strings
    in JSON) as the floats a record holds, the very objects, so that == holds."""
    from zephin import _record
    _record._reals_as_floats(line, _record.keys().reals)
    return line


def zephin_output(programs, path):
    """What zephin prints for the file (its bytes: into a pipe, the record's
    texts stay code page 437), and its exit status."""
    run = subprocess.run([programs["zephin"], path, "\\N"], capture_output=True, check=False)
    return run.stdout, run.returncode
