#!/usr/bin/env python3
"""The report's figures of recorded runs against the same figures worked out here, from the run
files alone and by their definitions: every rate from its loop count and seconds, the robust CV
of every recorded folder, the variance components of a recorded series and the runs a side it
plans, a series of copies without an interval, and the order of a series' runs by their folders'
names.

    known_truth.py --report build/src/report/malvorine-report --fixtures tests/report/fixtures
                   [--emulator "wine-run.sh"] [TEST...]
"""

import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import unittest

import report_e2e

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import report_cli  # noqa: E402

REPORT = ""
EMULATOR = []
FIXTURES = ""
HEADLINE_LOOPS = 250  # runs of fewer loops are not in the headline


def Report(*arguments):
    done = subprocess.run(EMULATOR + [REPORT, "--format", "json"] + list(arguments),
                          capture_output=True, timeout=300)
    if done.returncode not in (0, 1):
        raise AssertionError("status %d: %r" % (done.returncode, done.stderr))
    return json.loads(done.stdout)


def HeadlineRates(folder):
    """The rates of the headline runs from their loop counts and seconds (OUTPUT.DAT), never the
    printed rate; a run of no time left out."""
    return report_e2e.HeadlineRates(folder)


def RecordedFolders():
    """Every recorded folder that holds a complete run."""
    found = []
    for root, _, files in os.walk(FIXTURES):
        if "PLOT_DATA.DAT" in files and len(HeadlineRates(root)) == 50:
            found.append(root)
    return sorted(found)


class KnownTruth(unittest.TestCase):
    def test_robust_cv_is_its_definition(self):
        """1.4826 x MAD / median of the headline runs: the factor makes the MAD a standard
        deviation of normal data, and without it the CV users read is a third too small."""
        folders = RecordedFolders()
        self.assertGreaterEqual(len(folders), 5)
        for folder in folders:
            with self.subTest(folder=os.path.relpath(folder, FIXTURES)):
                rates = HeadlineRates(folder)
                median = statistics.median(rates)
                mad = statistics.median(abs(r - median) for r in rates)
                [shown] = Report(folder)["folders"]
                self.assertAlmostEqual(shown["robust_cv"], 1.4826 * mad / median, places=12)

    def test_variance_components_of_a_recorded_series(self):
        """One-way analysis of variance over the processes of the quiet series: the variance
        between processes is the mean square between them less the within mean square's share
        of one process mean, (MSB - MSW) / n, cut at 0; both as a share of the series' figure
        (the mean of the processes' medians)."""
        folders = [os.path.join(FIXTURES, "quiet", name) for name in ("1", "2", "3")]
        groups = [HeadlineRates(folder) for folder in folders]
        n = len(groups[0])
        self.assertTrue(all(len(g) == n for g in groups))
        k = len(groups)
        means = [statistics.fmean(g) for g in groups]
        grand = statistics.fmean(means)
        msb = n * sum((m - grand) ** 2 for m in means) / (k - 1)
        msw = sum((r - m) ** 2 for g, m in zip(groups, means) for r in g) / (k * (n - 1))
        figure = statistics.fmean(statistics.median(g) for g in groups)
        between = max(0.0, (msb - msw) / n)

        [series] = Report(*folders)["series"]
        self.assertAlmostEqual(series["within_process"], msw ** 0.5 / figure, places=12)
        self.assertAlmostEqual(series["between_processes"], between ** 0.5 / figure, places=12)
        self.assertAlmostEqual(series["between_share"], between / (between + msw), places=12)
        self.assertGreater(between, 0.0, "the recorded processes differ beyond their runs")

    def test_runs_a_side_of_a_recorded_series(self):
        """The least n for which a true change is found at 95% with 80% power: (t(.975, n - 1) +
        t(.80, n - 1)) sqrt(2 CV^2 / n) <= change, CV the standard deviation of the headlines
        over their mean, the t quantiles worked out here."""
        folders = [os.path.join(FIXTURES, "quiet", name) for name in ("1", "2", "3")]
        headlines = [statistics.median(HeadlineRates(folder)) for folder in folders]
        cv = statistics.stdev(headlines) / statistics.fmean(headlines)
        [series] = Report(*folders)["series"]
        self.assertAlmostEqual(series["headline_cv"], cv, places=12)
        t = {}
        def Enough(n, change):
            if n not in t:
                t[n] = (report_e2e.TQuantile(0.975, n - 1) + report_e2e.TQuantile(0.80, n - 1))
            return t[n] * (2 * cv * cv / n) ** 0.5 <= change
        for change in ("0.05", "0.02"):
            n = series["runs_a_side"][change]
            self.assertTrue(Enough(n, float(change)), change)
            self.assertFalse(Enough(n - 1, float(change)), change)
        # Two runs of pilot plan nothing.
        [two] = Report(*folders[:2])["series"]
        self.assertEqual(set(two["runs_a_side"].values()), {None})

    def test_copies_of_a_run_have_no_interval(self):
        """Three copies of one run: their headlines agree to the last digit, no spread between
        processes to build an interval on. The series says so, and a comparison with it has no
        verdict, in the text as in the JSON."""
        with tempfile.TemporaryDirectory(prefix="malvorine-truth-") as scratch:
            copies = os.path.join(scratch, "copies")
            for name in ("1", "2", "3"):
                shutil.copytree(os.path.join(FIXTURES, "quiet", "1"), os.path.join(copies, name))
            quiet = os.path.join(FIXTURES, "quiet")
            document = Report("--baseline", copies, quiet)
            [flat] = [s for s in document["series"] if s["baseline"]]
            self.assertTrue(flat["unresolved"])
            self.assertIsNone(flat["low"])
            self.assertIsNone(flat["high"])
            [comparison] = document["comparisons"]
            self.assertEqual((comparison["finding"], comparison["verdict"]),
                             ("unresolved", "no verdict"))
            self.assertIsNone(comparison["ratio_low"])
            done = subprocess.run(EMULATOR + [REPORT, "--wide", "--baseline", copies, quiet],
                                  capture_output=True, timeout=300)
            text = done.stdout.decode()
            self.assertIn(": no interval: its 3 headlines agree to within their resolution", text)
            self.assertIn(": no verdict: the headlines of vm (%s) agree to within their "
                          "resolution" % copies, text)

    def test_runs_in_the_order_of_their_numbered_folders(self):
        """Without their end times a series' runs follow their folders' names, numbers by their
        value: 9 before 10 before 11, as the drift tests read them."""
        with tempfile.TemporaryDirectory(prefix="malvorine-truth-") as scratch:
            series = os.path.join(scratch, "series")
            for name, source in (("10", "2"), ("9", "1"), ("11", "3")):
                shutil.copytree(os.path.join(FIXTURES, "quiet", source),
                                os.path.join(series, name))
            for arguments in ([series], [os.path.join(series, n) for n in ("11", "9", "10")]):
                with self.subTest(arguments=[os.path.basename(a) for a in arguments]):
                    [shown] = Report(*arguments)["series"]
                    # The Windows program names folders with backslashes.
                    order = [re.split(r"[\\/]", r["folder"])[-1]
                             for r in shown["run_order"]["runs"]]
                    self.assertEqual(order, ["9", "10", "11"])


def main():
    global REPORT, EMULATOR, FIXTURES
    options, rest = report_cli.ParseOptions(__doc__.splitlines()[0])
    REPORT, EMULATOR, FIXTURES = options.report, options.emulator, options.fixtures
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
