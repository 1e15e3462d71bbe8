#!/usr/bin/env python3
"""Stands in for the benchmark on a fleet's nodes: writes a recorded run as the benchmark writes
it (OUTPUT.DAT, PLOT_DATA.DAT and the console's copy of OUTPUT.DAT), in the current folder, which
holds INPUT.DAT as the benchmark's does. On the host named by STANDIN_SLOW_HOST it writes the run
as if every run had taken STANDIN_FACTOR times its seconds (a fraction, "3/2"), with the rates
that then follow, as the benchmark prints them.

    STANDIN_RUN=tests/report/fixtures/lower-triangular STANDIN_SLOW_HOST=node2 \
        STANDIN_FACTOR=3/2 MALVORINE=tests/fleet/standin.py sbatch ...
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
    if not os.path.isfile("INPUT.DAT"):
        sys.stderr.write("standin: no INPUT.DAT in %s\n" % os.getcwd())
        return 1
    recorded = os.environ["STANDIN_RUN"]
    for name in ("OUTPUT.DAT", "PLOT_DATA.DAT"):
        shutil.copyfile(os.path.join(recorded, name), name)
    if socket.gethostname().split(".")[0] == os.environ.get("STANDIN_SLOW_HOST"):
        report_e2e.SlowDown(".", fractions.Fraction(os.environ["STANDIN_FACTOR"]))
    with open("OUTPUT.DAT", "rb") as f:
        sys.stdout.buffer.write(f.read())
    return 0


if __name__ == "__main__":
    sys.exit(main())
