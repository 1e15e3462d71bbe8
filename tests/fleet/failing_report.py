#!/usr/bin/env python3
"""Stands in for malvorine-report on a fleet's nodes, as a report that dies while it writes the
metrics: --format prometheus writes the first half of what the real report (STANDIN_REPORT)
writes and ends with status 1; everything else is the real report's.

    STANDIN_REPORT=build/src/report/malvorine-report \
        MALVORINE_REPORT=tests/fleet/failing_report.py MALVORINE_TEXTFILE_DIR=... sbatch ...
"""

import os
import subprocess
import sys


def main():
    real = os.environ["STANDIN_REPORT"]
    arguments = sys.argv[1:]
    if arguments[:2] != ["--format", "prometheus"]:  # as the fleet script asks for them
        os.execv(real, [real] + arguments)
    metrics = subprocess.run([real] + arguments, stdout=subprocess.PIPE, check=True).stdout
    sys.stdout.buffer.write(metrics[:len(metrics) // 2])
    sys.stdout.flush()
    sys.stderr.write("failing_report: ended half-way through the metrics\n")
    return 1


if __name__ == "__main__":
    sys.exit(main())
