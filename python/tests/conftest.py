"""What the tests run against: the library, zephin, zephin-export and
make_varied, and the sample images of examples/.

Each program is named by an environment variable (the CTest test sets them
all), else found in a build folder of this source tree (build/test,
build/release, build/debug, in that order), else on PATH. The library is
the one ZEPHIN_LIBRARY names, else the build folder's, else the one the
package finds itself. A test that needs what is not there is skipped, with
the reason."""
import json
import os
import pathlib
import shutil
import subprocess
import sys

import pytest

SOURCE = pathlib.Path(__file__).resolve().parents[2]
EXAMPLES = SOURCE / "examples"
FAREWELL = "\nThank You For Using ZEPHIN\n"

try:
    import zephin  # installed (pip install ./python), or on the path already
except ImportError:  # else the package of this tree
    sys.path.insert(0, str(SOURCE / "python"))
    import zephin
# The Python programs the tests start import the same package.
os.environ["PYTHONPATH"] = os.pathsep.join(
    [str(pathlib.Path(zephin.__file__).resolve().parents[1])]
    + [p for p in [os.environ.get("PYTHONPATH")] if p])

_BUILDS = [SOURCE / "build" / b for b in ("test", "release", "debug")]
_PROGRAMS = {
    "zephin": ("ZEPHIN_PROGRAM", "src/zephin"),
    "export": ("ZEPHIN_EXPORT_PROGRAM", "src/zephin-export"),
    "varied": ("ZEPHIN_MAKE_VARIED", "tools/make_varied"),
}


def _built(relative):
    for build in _BUILDS:
        path = build / relative
        if path.is_file() and os.access(path, os.X_OK):
            return str(path)
    return None


def _find(what):
    variable, relative = _PROGRAMS[what]
    path = os.environ.get(variable) or _built(relative)
    if path is None and what != "varied":
        path = shutil.which(os.path.basename(relative))
    return path


def _library_of_the_build():
    """The build folder's libzephin, so that the package reads with the
    library the programs were built with."""
    for build in _BUILDS:
        found = sorted((build / "src").glob("libzephin.so.*"))
        if found:
            return str(found[0])
    return None


if "ZEPHIN_LIBRARY" not in os.environ:
    _library = _library_of_the_build()
    if _library is not None:
        os.environ["ZEPHIN_LIBRARY"] = _library


def pytest_collection_modifyitems(config, items):
    """Without the library every test is skipped, with the reason."""
    try:
        zephin.library_version()
    except OSError as e:
        skip = pytest.mark.skip(reason=f"no libzephin to test: {e}")
        for item in items:
            item.add_marker(skip)


@pytest.fixture(scope="session")
def programs():
    found = {what: _find(what) for what in _PROGRAMS}
    missing = [_PROGRAMS[w][0] for w, p in found.items() if p is None]
    if missing:
        pytest.skip("needs zephin, zephin-export and make_varied: set "
                    + ", ".join(missing) + ", or build them (cmake --workflow --preset test)")
    return found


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
