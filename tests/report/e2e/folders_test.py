#!/usr/bin/env python3
"""The command line and the folders read: statuses, one line per refused folder, options and
outputs refused, and a fleet's outlier.

    folders_test.py --report build/src/report/malvorine-report --fixtures tests/report/fixtures
                  [--emulator "wine-run.sh"] [TEST...]
"""

import json
import os
import re
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import report_e2e as e2e  # noqa: E402
from report_e2e import Report, Member, SlowDown, Scratch  # noqa: E402


class Folders(Scratch):
    def test_one_folder_summary(self):
        status, out, err = Report(os.path.join(e2e.FIXTURES, "interrupted"))
        self.assertEqual((status, err), (0, ""))
        self.assertIn("  runs       20 of 55, partial (an interrupted run); lower triangular "
                      "matrix, no samples\n", out)
        self.assertRegex(out, r"\n  headline   0\.0\d\d GFLOPS, the median of 18 runs of 250 "
                              r"loops or more \(MAD 0\.\d{3}, min 0\.\d{3}, max 0\.\d{3}\)\n")
        self.assertRegex(out, r"\n  machine    \S+, .*, \d+ logical processors, ")
        self.assertIn("\n           1     2", out)  # the 1-loop runs, shown apart

    def test_refused_folders_are_one_line_each_and_the_rest_is_reported(self):
        fleet = self.Fleet(4, bad={2})
        missing = os.path.join(self.root, "nothing-here")
        refused = os.path.join(e2e.FIXTURES, "refused")
        status, out, err = Report(fleet, missing, refused)
        self.assertEqual(status, 1)
        self.assertEqual(err.splitlines(), [
            "malvorine-report: %s: PLOT_DATA.DAT has 0 runs, OUTPUT.DAT 20"
            % Member(fleet, "node-002"),
            "malvorine-report: %s: no such folder" % missing,
            "malvorine-report: %s: OUTPUT.DAT line 4: the run stopped at once: INPUT.DAT's "
            "MTYPE was refused" % refused,
        ])
        for node in ("node-000", "node-001", "node-003"):
            self.assertIn(Member(fleet, node), out)
        self.assertNotIn("node-002", out)

    def test_nothing_readable_and_bad_command_lines(self):
        status, out, err = Report(os.path.join(e2e.FIXTURES, "refused"))
        self.assertEqual((status, out), (1, ""))
        self.assertTrue(err.endswith("malvorine-report: no run folder could be read\n"), err)
        for arguments in ([], ["--format", "yaml", e2e.FIXTURES], ["--alpha", "2", e2e.FIXTURES],
                          ["--no-such-option"], ["--machine", e2e.FIXTURES],
                          ["--baseline", e2e.FIXTURES, os.path.join(e2e.FIXTURES, "interrupted")]):
            status, out, err = Report(*arguments)
            self.assertEqual(status, 2, arguments)
            self.assertEqual(out, "", arguments)
            self.assertNotEqual(err, "", arguments)

    def test_outputs_that_would_lose_one_and_a_baseline_alone_are_refused(self):
        run = os.path.join(e2e.FIXTURES, "lower-triangular")
        svg = os.path.join(self.root, "out.svg")
        cases = [  # arguments, the one line
            (["--chart", "", run], "malvorine-report: --chart names no file (an empty path)"),
            (["--html", "", run], "malvorine-report: --html names no file (an empty path)"),
            (["--chart", svg, "--html", svg, run],
             "malvorine-report: %s: --chart and --html name the same file; give each its own"
             % svg),
            (["--chart", svg, "--html", os.path.join(self.root, ".", "out.svg"), run],
             "malvorine-report: %s: --chart and --html name the same file; give each its own"
             % svg),
            (["--baseline", run, run],
             "malvorine-report: %s: the baseline is the only folder given; name the runs to "
             "compare with it" % run),
        ]
        for arguments, line in cases:
            with self.subTest(arguments=arguments):
                status, out, err = Report(*arguments)
                self.assertEqual((status, out, err), (2, "", line + "\n"))
                self.assertFalse(os.path.exists(svg))

    def test_alpha_is_a_level_strictly_between_0_and_1(self):
        # 0 and 1 give no interval, and NaN no level: refused as any value out of its range is.
        folder = os.path.join(e2e.FIXTURES, "interrupted")
        for alpha in ("nan", "NaN", "1", "1.0", "0", "0.0", "-0", "2", "-0.05", "inf", "x"):
            status, out, err = Report("--alpha", alpha, folder)
            self.assertEqual((status, out), (2, ""), alpha)
            self.assertEqual(err, "--alpha: Value %s not in range 0 to 1, both ends excluded\n"
                             "Run with --help for more information.\n" % alpha)
        copy = os.path.join(self.root, "copy")
        shutil.copytree(folder, copy)
        for alpha in ("0.05", "0.01", "0.5", "0.999", "1e-9"):
            status, out, err = Report("--format", "json", "--alpha", alpha, "--baseline", folder,
                                      copy)
            self.assertEqual((status, err), (0, ""), alpha)
            document = json.loads(out)
            self.assertEqual(document["alpha"], float(alpha))
            self.assertEqual([c["level"] for c in document["comparisons"]], [1 - float(alpha)])

    def test_fleet_flags_the_outlier(self):
        fleet = self.Fleet(12)
        # One slow node: every run took three times the seconds, and its rate follows.
        SlowDown(os.path.join(fleet, "node-007"), 3)
        status, out, err = Report(fleet)
        self.assertEqual((status, err), (0, ""))
        # The answer first: the one outlier.
        self.assertRegex(out.splitlines()[0], r"^OUTLIER: node-007 \(%s\) 0\.\d{3} GFLOPS, robust "
                         r"z -\d+\.\d\d on one run: run it again before anything is changed$"
                         % re.escape(Member(fleet, "node-007")))
        rows = [line for line in out.splitlines()[1:]
                if "node-" in line and "outlier on" not in line]
        self.assertEqual(len(rows), 12)
        self.assertIn("node-007", rows[-1])  # the slowest, last
        self.assertTrue(rows[-1].endswith("OUTLIER, partial"), rows[-1])
        self.assertEqual(sum("OUTLIER" in row for row in rows), 1)
        # One run a node: flagged, with the advice to run it again first.
        self.assertIn("node-007 (%s) is an outlier on one run: run it again (a series, "
                      "MALVORINE_REPEAT) before anyone pulls a DIMM." % Member(fleet, "node-007"),
                      out)


if __name__ == "__main__":
    e2e.Main(__doc__)
