"""to_pandas: zephin-export's CSV columns and their dtypes, nulls as the
nullable dtypes hold them; without pandas, a clear error."""
import csv
import io
import subprocess
import sys

import pandas
import pytest

import zephin
from conftest import EXAMPLES


def test_the_frame_has_the_exporters_columns_and_dtypes(programs, samples):
    run = subprocess.run([programs["export"], "--format=csv", *samples, "missing.gif"],
                         capture_output=True, text=True, check=False)
    rows = list(csv.reader(io.StringIO(run.stdout)))
    frame = zephin.scan(*samples, "missing.gif").to_pandas()
    assert list(frame.columns) == rows[0]
    assert len(frame) == len(rows) - 1 == len(samples) + 1
    dtypes = frame.dtypes.astype(str).to_dict()
    assert [dtypes[c] for c in ["file", "status", "maxiter", "xmin", "aspect_ratio",
                                "has_resume_block", "param_0", "type_name"]] == [
        "string", "string", "Int64", "float64", "float64", "boolean", "float64", "string"]
    # Each array's columns take its elements' kind.
    assert [dtypes[c] for c in ["decomp_0", "decomp_1", "trigndx_3", "potential_2",
                                "inversion_0", "initorbit_1", "params_3d_0", "transparent_1",
                                "trigndx_names_0"]] == [
        "Int64", "Int64", "Int64", "float64", "float64", "float64", "Int64", "Int64", "string"]
    mandel = frame[frame.file.str.endswith("mandel.gif")].iloc[0]
    assert (mandel.maxiter, mandel.type_name, mandel.param_1, mandel.has_name_block) == (
        255, "FORMULA", 0.0, True)
    missing = frame.iloc[-1]
    assert (missing.status, missing.error) == ("not_found", "No such file or directory")
    assert missing.maxiter is pandas.NA and missing.has_resume_block is pandas.NA
    plasma = frame[frame.file.str.endswith("plasma.gif")].iloc[0]
    assert plasma.record == "none" and pandas.isna(plasma.xmin) and plasma.xdots == 320
    counts = frame.groupby("type_name").size().to_dict()
    assert counts["FORMULA"] == 1 and counts["JULIAFP"] == 1


def test_without_pandas_only_to_pandas_fails_and_names_it():
    code = ("import sys; sys.modules['pandas'] = None; import zephin; "
            f"r = zephin.read({str(EXAMPLES / 'mandel.gif')!r}); print(r.maxiter); "
            "zephin.to_pandas([r])")
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                         check=False)
    assert run.stdout == "255\n"
    assert run.stderr.splitlines()[-1] == (
        "ImportError: zephin.to_pandas needs pandas, which is not installed "
        "(Debian: python3-pandas; pip: pandas)")
