#!/usr/bin/env python3
"""Stands in for the benchmark on a fleet's nodes: writes a recorded run as the benchmark writes
it (OUTPUT.DAT, PLOT_DATA.DAT and the console's copy of OUTPUT.DAT) in the current folder: the
run of those named by STANDIN_RUNS (folders, separated by colons) whose INPUT.DAT is the
folder's. On the host named by STANDIN_SLOW_HOST it writes the run as if every run had taken
STANDIN_FACTOR times its seconds (a fraction, "3/2"), with the rates that then follow, as the
benchmark prints them.

    STANDIN_RUNS=tests/report/fixtures/lower-triangular:tests/report/fixtures/dense \
        STANDIN_SLOW_HOST=node2 STANDIN_FACTOR=3/2 MALVORINE=tests/fleet/standin.py sbatch ...
"""

import fractions
import os
import shutil
import socket
import sys

sys.dont_write_bytecode = True  # the module below is imported from the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "report"))
import report_e2e  # noqa: E402


def main():
    def Input(folder):
        with open(os.path.join(folder, "INPUT.DAT"), "rb") as f:
            return f.read()
    try:
        wanted = Input(".")
    except OSError as error:
        sys.stderr.write("standin: %s\n" % error)
        return 1
    runs = [run for run in os.environ["STANDIN_RUNS"].split(os.pathsep) if Input(run) == wanted]
    if not runs:
        sys.stderr.write("standin: no recorded run of this INPUT.DAT in %s\n"
                         % os.environ["STANDIN_RUNS"])
        return 1
    recorded = runs[0]
    for name in ("OUTPUT.DAT", "PLOT_DATA.DAT"):
        shutil.copyfile(os.path.join(recorded, name), name)
    if socket.gethostname().split(".")[0] == os.environ.get("STANDIN_SLOW_HOST"):
        report_e2e.SlowDown(".", fractions.Fraction(os.environ["STANDIN_FACTOR"]))
    with open("OUTPUT.DAT", "rb") as f:
        sys.stdout.buffer.write(f.read())
    return 0


if __name__ == "__main__":
    sys.exit(main())
