"""zephin.scan over a folder against zephin-export over it with json.loads
of each line, in one process: the best and the median of ROUNDS rounds of
each, taken in turns, and their ratios (the best is the steadier figure on
a machine that others use too). Both give every file's dict (a record is
one) and both walk the folder.

    python3 bench/python_scan.py ZEPHIN_EXPORT FOLDER ROUNDS
"""
import json
import math
import os
import statistics
import subprocess
import sys
import time

import zephin


def with_exporter(program, folder):
    # Status 1 says some file could not be read: its line says why.
    run = subprocess.run([program, "--quiet", folder], capture_output=True, check=False)
    if run.returncode not in (0, 1):
        raise SystemExit(run.stderr.decode())
    return [json.loads(line) for line in run.stdout.splitlines()]


def with_scan(folder, jobs=None):
    return list(zephin.scan(folder, jobs=jobs))


_NON_FINITE = {"NaN", "Infinity", "-Infinity"}


def plain(rows):
    """The rows as the lines write them, for the comparison: a record holds
    NaN and the infinities as floats, which the lines write as strings."""
    def value(v):
        if isinstance(v, float) and not math.isfinite(v):
            return "NaN" if math.isnan(v) else ("Infinity" if v > 0 else "-Infinity")
        if isinstance(v, list):
            return [value(e) for e in v]
        return v
    return [{k: value(v) for k, v in r.items()} for r in rows]


def timed(function):
    start = time.perf_counter()
    result = function()
    return time.perf_counter() - start, result


def main():
    program, folder, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
    expected = plain(with_exporter(program, folder))
    exporter_times, scan_times, one_job_times, eight_job_times = [], [], [], []
    # Each round's records are compared, then let go before the next is
    # timed: only one run's records are alive beside the first ones.
    for _ in range(rounds):
        for times, run in [(exporter_times, lambda: with_exporter(program, folder)),
                           (scan_times, lambda: with_scan(folder)),
                           (one_job_times, lambda: with_scan(folder, 1)),
                           (eight_job_times, lambda: with_scan(folder, 8))]:
            t, got = timed(run)
            times.append(t)
            if plain(got) != expected:
                raise SystemExit("scan and zephin-export disagree")
            del got
    files = len(expected)
    print(f"{files} files, {rounds} rounds, {os.cpu_count()} processors")
    print(f"{'':28s}{'best':>10s}{'median':>10s}{'us/file':>9s}{'ratio':>7s}")
    base = min(exporter_times)
    for label, times in [("zephin-export + json.loads", exporter_times),
                         ("zephin.scan (jobs=None)", scan_times),
                         ("zephin.scan (jobs=1)", one_job_times),
                         ("zephin.scan (jobs=8)", eight_job_times)]:
        best, median = min(times), statistics.median(times)
        print(f"{label:28s}{best * 1000:8.1f}ms{median * 1000:8.1f}ms{best / files * 1e6:9.1f}"
              f"{best / base:7.2f}")


if __name__ == "__main__":
    main()
