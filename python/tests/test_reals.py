"""Reals as the tools people read zephin-export's output with get them: a
set of files with huge, tiny, whole-number and negative-zero reals in every
real key of the record, read back to the bit by json.loads, sqlite-utils
(insert --nl), pandas (read_json with precise_float and no dtype guessing,
read_csv with round-trip floats) and the Python records."""
import io
import json
import math
import sqlite3
import struct
import subprocess
import sys

import pandas
import pytest

import zephin

# Where the record keeps each real: the doubles and the singles.
DOUBLES = {"xmin": 12, "xmax": 20, "ymin": 28, "ymax": 36, "param_0": 44, "param_1": 52,
           "x3rd": 184, "y3rd": 192, "initorbit_0": 224, "initorbit_1": 232,
           "param_2": 270, "param_3": 278}
SINGLES = {"potential_0": 86, "potential_1": 90, "potential_2": 94, "inversion_0": 108,
           "inversion_1": 112, "inversion_2": 116, "aspect_ratio": 244}

# The keys written as singles (the others stored as singles are doubles).
SINGLE_KEYS = {"aspect_ratio"}

# One file a value: every double of its record holds it, every single the
# single nearest it.
VALUES = [-1.2345678901234567e21, 1e21, 1.7976931348623157e308, 1.4870009028365599e-297,
          5e-324, 2.2250738585072014e-308, 0.0, -0.0, 4.0, -7.0, 123456789012345680.0,
          0.1, -2.5]
NEGATIVE_ZERO = 7


def single(value):
    """The single nearest the value, as a double; an overflow gives the
    largest single of its sign."""
    try:
        return struct.unpack("<f", struct.pack("<f", value))[0]
    except OverflowError:
        return math.copysign(3.4028234663852886e38, value)


def expected(value):
    """Each real key's value in the file made for `value`."""
    want = {k: value for k in DOUBLES}
    want.update({k: single(value) for k in SINGLES})
    # An aspect ratio below 0.01 is no shape: the reader gives 0.75.
    if not want["aspect_ratio"] >= 0.01:
        want["aspect_ratio"] = 0.75
    return want


def gif(value):
    """A GIF89a with no picture and a layout 8 record in FRACTINT's block 1,
    in sub-blocks of 255 bytes, then its trailer."""
    record = bytearray(350)
    record[0:8] = b"Fractal\0"
    struct.pack_into("<hh", record, 8, 150, 0)  # maxiter, type
    struct.pack_into("<h", record, 76, 8)  # layout version
    for offset in DOUBLES.values():
        struct.pack_into("<d", record, offset, value)
    for offset in SINGLES.values():
        struct.pack_into("<f", record, offset, single(value))
    header = b"GIF89a" + struct.pack("<HH", 8, 6) + b"\0\0\0"
    block = (b"\x21\xff\x0bfractint001" + bytes([255]) + record[:255] + bytes([95]) +
             record[255:] + b"\0")
    return header + block + b";"


def same(got, want, key=None):
    """Equal to the bit: -0.0 is not 0.0. A single-precision key is written
    as the shortest text of its single, so it is compared as a single."""
    if not isinstance(got, float):
        return False
    if key in SINGLE_KEYS:
        got = single(got)
    return struct.pack("<d", got) == struct.pack("<d", want)


def subnormal(value):
    return value != 0.0 and abs(value) < 2.2250738585072014e-308


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    root = tmp_path_factory.mktemp("reals")
    paths = []
    for i, value in enumerate(VALUES):
        path = root / f"r{i:02d}.gif"
        path.write_bytes(gif(value))
        paths.append(str(path))
    return paths


def export(programs, paths, form):
    run = subprocess.run([programs["export"], f"--format={form}", *paths], capture_output=True,
                         check=True)
    return run.stdout


def column_value(values, column):
    """A CSV column's value in a line's object (param_0 is param[0])."""
    if column in values:
        return values[column]
    base, _, index = column.rpartition("_")
    return values[base][int(index)]


def test_every_real_reads_back_to_the_bit_with_json_loads(programs, files):
    lines = export(programs, files, "jsonl").decode().splitlines()
    for line, value in zip(lines, VALUES):
        values = json.loads(line)
        for key, want in expected(value).items():
            got = column_value(values, key)
            assert same(got, want, key), (line[:40], key, got, want)
        # Integers stay integers.
        assert values["maxiter"] == 150 and isinstance(values["maxiter"], int)
    assert '"xmin":-1.2345678901234568e+21,' in lines[0]  # 1234567890123456774144
    assert '"xmin":-0.0,' in lines[NEGATIVE_ZERO]
    assert '"xmin":4.0,' in lines[VALUES.index(4.0)]


def test_records_and_to_pandas_hold_floats_with_their_sign(files):
    records = list(zephin.scan(*files))
    for r, value in zip(records, VALUES):
        for key, want in expected(value).items():
            assert same(r[key], want, key), (r.file, key, r[key], want)
        assert all(isinstance(v, float) for v in r.param + r.potential + r.inversion)
        assert type(r.maxiter) is int and type(r.decomp[0]) is int
    frame = zephin.to_pandas(records)
    for key in expected(0.0):
        assert str(frame[key].dtype) == "float64", key
    assert str(frame["maxiter"].dtype) == "Int64" and str(frame["decomp_0"].dtype) == "Int64"
    negative_zero = frame.iloc[NEGATIVE_ZERO]
    assert math.copysign(1.0, negative_zero.xmin) == -1.0
    for i, value in enumerate(VALUES):
        for key, want in expected(value).items():
            assert same(float(frame[key].iloc[i]), want, key), (key, frame[key].iloc[i])


def test_a_nan_and_the_infinities_are_floats_in_a_record(tmp_path):
    for value in (math.nan, math.inf, -math.inf):
        path = tmp_path / "n.gif"
        path.write_bytes(gif(value))
        r = zephin.read(path)
        assert isinstance(r.xmin, float) and isinstance(r.param[3], float)
        assert (math.isnan(r.xmin) if math.isnan(value) else r.xmin == value)
        frame = zephin.to_pandas([r])
        assert str(frame.xmin.dtype) == "float64"


def test_a_scan_makes_floats_of_the_nans_of_its_lines_and_of_no_others(tmp_path):
    # Lines made into records a batch at a time: the NaN and infinities
    # of lines in the midst of others, and names that spell them.
    values = [1.5] * 300
    values[7], values[150], values[299] = math.nan, math.inf, -math.inf
    for i, value in enumerate(values):
        (tmp_path / f"{i:03}.gif").write_bytes(gif(value))
    (tmp_path / 'NaN".gif').write_bytes(gif(2.5))
    records = list(zephin.scan(tmp_path))
    assert [r.file for r in records][-1] == str(tmp_path / 'NaN".gif')
    for value, r in zip(values + [2.5], records):
        assert isinstance(r.xmin, float) and isinstance(r.param[3], float), r.file
        assert same(r.xmin, value) and same(r.param[3], value), r.file


def test_pandas_reads_the_lines_and_the_csv_exactly_with_the_settings_the_manual_names(
        programs, files):
    table = pandas.read_csv(io.BytesIO(export(programs, files, "csv")), float_precision="round_trip")
    for i, value in enumerate(VALUES):
        for key, want in expected(value).items():
            assert same(float(table[key].iloc[i]), want, key), ("read_csv", key, table[key].iloc[i])
    # pandas' precise reading of JSON refuses a subnormal real ("Range error
    # when decoding numeric as double"), as the manual says: those files are
    # left out of it.
    normal = [(p, v) for p, v in zip(files, VALUES) if not subnormal(v) and not subnormal(single(v))]
    lines = export(programs, [p for p, _ in normal], "jsonl").decode()
    frame = pandas.read_json(io.StringIO(lines), lines=True, precise_float=True, dtype=False)
    for i, (_, value) in enumerate(normal):
        for key, want in expected(value).items():
            from_json = column_value(frame.iloc[i].to_dict(), key)
            assert same(float(from_json), want, key), ("read_json", key, from_json, want)
    # Every column of reals is one of floats, and the defaults load too.
    assert str(table["xmin"].dtype) == "float64"
    assert len(pandas.read_json(io.StringIO(lines), lines=True)) == len(normal)


def test_sqlite_utils_inserts_the_lines_and_keeps_every_real_but_the_sign_of_zero(
        programs, files, tmp_path):
    db = tmp_path / "cat.db"
    subprocess.run([sys.executable, "-m", "sqlite_utils", "insert", "--nl", str(db), "images", "-"],
                   input=export(programs, files, "jsonl"), check=True, capture_output=True)
    connection = sqlite3.connect(db)
    rows = connection.execute("SELECT xmin, param, aspect_ratio, maxiter FROM images "
                              "ORDER BY rowid").fetchall()
    connection.close()
    assert len(rows) == len(VALUES)
    for (xmin, param, aspect, maxiter), value in zip(rows, VALUES):
        want = expected(value)
        # sqlite keeps a real that is a whole number as an integer on disk:
        # -0.0 comes back as 0.0, every other value to the bit.
        assert same(xmin, 0.0 if value == 0.0 else want["xmin"]), (xmin, value)
        assert same(aspect, want["aspect_ratio"], "aspect_ratio") and maxiter == 150
        # An array is kept as its JSON text, which keeps the sign too.
        assert all(same(p, want["param_0"]) for p in json.loads(param))
