#!/usr/bin/env python3
"""Proves under cachegrind that every fill makes all its stores, in the strided order.

Runs the workload program for two loop counts per matrix type. The difference of the data
writes, per extra fill, must be the fill's 2,001,000 stores plus a few for the call; the
difference of the simulated first-level write misses must be close to one miss per store, as
only the strided order gives (loops interchanged into storage order miss about once per 8).
Exits 77 when valgrind is absent.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

STORES_PER_FILL = 2_001_000
STRIDED_STORES_PER_FILL = 2_000_000  # the stores into A and C; B's are sequential
CALL_WRITES_PER_FILL = 16            # the most the repetition and the call may add per fill
STRIDED_MISS_SHARE = 0.9             # strided: nearly 1.0; interchanged: about 0.125
LOOP_COUNTS = (1, 3)
SKIP = 77

# A fixed simulated cache, so that the figures do not depend on the machine that runs the test.
CACHES = ["--I1=32768,8,64", "--D1=32768,8,64", "--LL=8388608,16,64"]


def Totals(path):
    events, summary = None, None
    with open(path) as out:
        for line in out:
            if line.startswith("events:"):
                events = line.split()[1:]
            elif line.startswith("summary:"):
                summary = [int(n) for n in line.split()[1:]]
    if events is None or summary is None:
        sys.exit(f"{path}: no events or summary line")
    return dict(zip(events, summary))


def Measure(valgrind, program, mtype, loop_count, folder):
    out_file = os.path.join(folder, f"cachegrind.{mtype}.{loop_count}.out")
    command = [valgrind, "--tool=cachegrind", "--cache-sim=yes", *CACHES,
               f"--cachegrind-out-file={out_file}", program, str(mtype), str(loop_count)]
    run = subprocess.run(command, cwd=folder, capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit(f"{' '.join(command)} failed with {run.returncode}:\n{run.stderr}")
    return Totals(out_file)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--valgrind", default="valgrind")
    parser.add_argument("program")
    args = parser.parse_args()

    program = os.path.abspath(args.program)
    valgrind = shutil.which(args.valgrind)
    if valgrind is None:
        print("valgrind is not installed: skipped")
        return SKIP

    failures = 0
    with tempfile.TemporaryDirectory(prefix="cachegrind_") as folder:
        for mtype in (1, 2):
            low, high = (Measure(valgrind, program, mtype, n, folder) for n in LOOP_COUNTS)
            fills = LOOP_COUNTS[1] - LOOP_COUNTS[0]
            writes = (high["Dw"] - low["Dw"]) / fills
            misses = (high["D1mw"] - low["D1mw"]) / fills
            share = misses / STRIDED_STORES_PER_FILL
            print(f"MTYPE {mtype}: {writes:.1f} data writes and {misses:.1f} first-level write "
                  f"misses per fill ({share:.3f} per strided store)")
            if not STORES_PER_FILL <= writes <= STORES_PER_FILL + CALL_WRITES_PER_FILL:
                print(f"  FAIL: expected {STORES_PER_FILL} to "
                      f"{STORES_PER_FILL + CALL_WRITES_PER_FILL} data writes per fill")
                failures += 1
            if share < STRIDED_MISS_SHARE:
                print(f"  FAIL: expected at least {STRIDED_MISS_SHARE} misses per strided store")
                failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
