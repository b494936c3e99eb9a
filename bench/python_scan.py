"""zephin.scan over a folder against zephin-export over it with json.loads
of each line, in one process: the median of ROUNDS rounds of each, taken
in turns, and their ratio. Both give every file's dict and both walk the
folder (zephin-export is given the folder, or where it walks none, the
names in byte order on standard input).

    python3 bench/python_scan.py ZEPHIN_EXPORT FOLDER ROUNDS
"""
import json
import os
import statistics
import subprocess
import sys
import time

import zephin


def names_in_order(folder):
    found = []
    for top, _, files in os.walk(os.fsencode(folder)):
        found.extend(os.path.join(top, f) for f in files if f.lower().endswith((b".gif", b".tga")))
    return sorted(found)


def exporter_walks(program):
    usage = subprocess.run([program, "--help"], capture_output=True, text=True).stdout
    return "A folder is walked" in usage


def with_exporter(program, folder, walks):
    if walks:
        run = subprocess.run([program, "--quiet", folder], capture_output=True)
    else:
        names = b"\0".join(names_in_order(folder)) + b"\0"
        run = subprocess.run([program, "--quiet", "--null"], input=names, capture_output=True)
    return [json.loads(line) for line in run.stdout.splitlines()]


def with_scan(folder, jobs=None):
    return [dict(r) for r in zephin.scan(folder, jobs=jobs)]


def timed(function, *args):
    start = time.perf_counter()
    result = function(*args)
    return time.perf_counter() - start, result


def main():
    program, folder, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
    walks = exporter_walks(program)
    exporter_times, scan_times, one_job_times = [], [], []
    for _ in range(rounds):
        t, expected = timed(with_exporter, program, folder, walks)
        exporter_times.append(t)
        t, got = timed(with_scan, folder)
        scan_times.append(t)
        t, one_job = timed(with_scan, folder, 1)
        one_job_times.append(t)
        if got != expected or one_job != expected:
            raise SystemExit("scan and zephin-export disagree")
    files = len(expected)
    exporter, scan, one = (statistics.median(t) for t in (exporter_times, scan_times,
                                                          one_job_times))
    print(f"{files} files, {rounds} rounds, {os.cpu_count()} processors; zephin-export "
          f"{'walks the folder' if walks else 'reads the names from standard input'}")
    print(f"zephin-export + json.loads  {exporter * 1000:8.1f} ms  {exporter / files * 1e6:6.1f} us/file")
    print(f"zephin.scan (default jobs)  {scan * 1000:8.1f} ms  {scan / files * 1e6:6.1f} us/file"
          f"  ratio {scan / exporter:.2f}")
    print(f"zephin.scan (jobs=1)        {one * 1000:8.1f} ms  {one / files * 1e6:6.1f} us/file"
          f"  ratio {one / exporter:.2f}")


if __name__ == "__main__":
    main()
