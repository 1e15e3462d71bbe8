#!/usr/bin/env python3
"""Series of runs of one machine: their order, intervals, drift and comparisons.

    series_test.py --report build/src/report/malvorine-report --fixtures tests/report/fixtures
                  [--emulator "wine-run.sh"] [TEST...]
"""

import itertools
import json
import math
import os
import shutil
import statistics
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import report_e2e as e2e  # noqa: E402
from report_e2e import Report, SlowDown, Scratch, Headline, TQuantile, Fieller, LayoutFaults  # noqa: E402


class Series(Scratch):
    """The quiet series recorded on the fixtures' machine (fixtures/quiet/1, 2, ...), and known
    effects made from it by a consistent edit of its runs."""

    def setUp(self):
        super().setUp()
        self.quiet = os.path.join(e2e.FIXTURES, "quiet")
        self.runs = sorted((os.path.join(self.quiet, name) for name in os.listdir(self.quiet)),
                           key=lambda path: int(os.path.basename(path)))
        self.assertGreaterEqual(len(self.runs), 3)

    def Edited(self, name, factor):
        """The quiet series with every run's seconds times factor, in <scratch>/name/."""
        folder = os.path.join(self.root, name)
        os.makedirs(folder)
        for run in self.runs:
            SlowDown(run, factor, into=os.path.join(folder, os.path.basename(run)))
        return folder

    def Compare(self, baseline, *others):
        status, out, err = Report("--baseline", baseline, *others, "--format", "json")
        self.assertEqual((status, err), (0, ""))
        return json.loads(out)

    def test_the_series_is_one_machine_with_an_interval(self):
        document = self.Compare(self.quiet, self.Edited("same", 1))
        [base] = [s for s in document["series"] if s["baseline"]]
        self.assertEqual(len(base["folders"]), len(self.runs))
        headlines = [Headline(run) for run in self.runs]
        self.assertEqual(len(base["headlines"]), len(headlines))
        for shown, headline in zip(base["headlines"], headlines):
            self.assertAlmostEqual(shown, headline, places=15)
        mean, sd = statistics.mean(headlines), statistics.stdev(headlines)
        half = TQuantile(0.975, len(headlines) - 1) * sd / math.sqrt(len(headlines))
        self.assertAlmostEqual(base["gflops"], mean, places=12)
        self.assertAlmostEqual(base["low"], mean - half, places=6)
        self.assertAlmostEqual(base["high"], mean + half, places=6)
        for key in ("within_process", "between_processes", "between_share"):
            self.assertIsNotNone(base[key], key)
        self.assertTrue(all(base["runs_a_side"][k] for k in ("0.01", "0.02", "0.05")))

    def test_a_known_effect_has_its_factor_inside_the_interval(self):
        # 10% and twice either way. The factor always lies inside the interval; the verdict
        # names the change exactly when the interval excludes 1 (the quiet series' spread
        # between processes decides whether three runs a side can tell 10%), and twice is found.
        for factor, verdict in ((1.10, "slower"), (1 / 1.10, "faster"), (2, "slower"),
                                (1 / 2, "faster")):
            edited = self.Edited("edited", factor)
            [comparison] = self.Compare(self.quiet, edited)["comparisons"]
            self.assertLess(comparison["ratio_low"], 1 / factor, comparison)
            self.assertGreater(comparison["ratio_high"], 1 / factor, comparison)
            excludes = comparison["ratio_high"] < 1 or comparison["ratio_low"] > 1
            self.assertEqual(comparison["verdict"],
                             verdict if excludes else "no difference found", comparison)
            if factor in (2, 1 / 2):
                self.assertEqual(comparison["verdict"], verdict, comparison)
            shutil.rmtree(edited)

    def test_splits_of_one_series_are_not_called_different(self):
        # An identical copy: no difference found, the interval holding 1.
        [comparison] = self.Compare(self.quiet, self.Edited("copy", 1))["comparisons"]
        self.assertEqual(comparison["verdict"], "no difference found")
        self.assertEqual(comparison["ratio"], 1.0)
        self.assertLess(comparison["ratio_low"], 1)
        self.assertGreater(comparison["ratio_high"], 1)
        # Every split of the series in two: never faster or slower.
        for size in range(1, len(self.runs)):
            for part in itertools.combinations(self.runs, size):
                rest = [run for run in self.runs if run not in part]
                side = os.path.join(self.root, "side-%d" % size)
                shutil.rmtree(side, ignore_errors=True)
                for run in part:
                    shutil.copytree(run, os.path.join(side, os.path.basename(run)))
                [comparison] = self.Compare(side, *rest)["comparisons"]
                self.assertNotIn(comparison["verdict"], ("faster", "slower"), (part, comparison))
                if size == 1 or len(rest) == 1:
                    self.assertEqual(comparison["finding"], "one_run_a_side")

    def test_the_interval_against_an_independent_computation(self):
        edited = self.Edited("edited", 1.03)
        [comparison] = self.Compare(self.quiet, edited)["comparisons"]
        x = [Headline(run) for run in self.runs]
        y = [Headline(os.path.join(edited, os.path.basename(run))) for run in self.runs]
        ratio, low, high = Fieller(x, y)
        self.assertAlmostEqual(comparison["ratio"], ratio, places=12)
        self.assertAlmostEqual(comparison["ratio_low"], low, places=6)
        self.assertAlmostEqual(comparison["ratio_high"], high, places=6)

    def test_two_settings_of_one_machine_are_two_series(self):
        # Two folders of runs of the same machine (same MACHINE.json): each its own series and
        # its own comparison, never merged into one.
        same, twice = self.Edited("same", 1), self.Edited("twice", 2)
        comparisons = self.Compare(self.quiet, same, twice)["comparisons"]
        self.assertEqual([(len(c["folders"]), c["verdict"]) for c in comparisons],
                         [(len(self.runs), "no difference found"), (len(self.runs), "slower")])
        # (the Windows program joins with a backslash)
        sides = [os.path.dirname(c["folders"][0].replace("\\", "/")) for c in comparisons]
        self.assertEqual(sides, [same, twice])

    def test_one_run_a_side_says_how_many_runs_would_tell(self):
        status, out, err = Report("--baseline", self.quiet, os.path.join(self.Edited("one", 1.10), "1"))
        self.assertEqual((status, err), (0, ""))
        self.assertIn("no verdict. One run on a side cannot tell a change from the spread "
                      "between processes", out)
        self.assertRegex(out, r"From the spread of the series' headlines, \d+ runs a side would "
                              r"tell a change of \d+\.\d% apart \(at 95% with 80% power\)\.")

    def test_a_fleet_of_series_reads_each_node_as_its_series(self):
        # <fleet>/<host>/<k>/: five nodes of the quiet series, each its own host name; node-3's
        # runs take three times the seconds. Its own interval excludes the fleet's median: an
        # outlier, and not one flagged on one run.
        fleet = os.path.join(self.root, "fleet")
        for n in range(5):
            for run in self.runs:
                member = os.path.join(fleet, "node-%d" % n, os.path.basename(run))
                SlowDown(run, 3 if n == 3 else 1, into=member)
                path = os.path.join(member, "MACHINE.json")
                with open(path) as f:
                    machine = json.load(f)
                machine["host"] = "node-%d" % n
                with open(path, "w") as f:
                    json.dump(machine, f)
        status, out, err = Report(fleet, "--format", "json")
        self.assertEqual((status, err), (0, ""))
        series = json.loads(out)["series"]
        self.assertEqual([len(s["folders"]) for s in series], [len(self.runs)] * 5)
        flagged = [s["machine_name"] for s in series if s["outlier"]]
        self.assertEqual(flagged, ["node-3"])
        self.assertFalse(any(s["outlier_on_one_run"] for s in series))

    def test_the_series_chart(self):
        chart = os.path.join(self.root, "series.svg")
        status, out, err = Report(self.quiet, "--chart", chart)
        self.assertEqual((status, err), (0, ""))
        root = ElementTree.parse(chart).getroot()
        texts = [t.text for t in root.iter("{http://www.w3.org/2000/svg}text")]
        self.assertIn("1 series of %d runs, fastest at the top; a row per run (one process each)"
                      % len(self.runs), texts)
        self.assertEqual(LayoutFaults(root), [])
        if shutil.which("rsvg-convert"):
            subprocess.run(["rsvg-convert", chart, "-o", chart + ".png"], check=True)

    def test_a_long_series_in_run_order_keeps_its_labels_apart(self):
        """A series of hundreds of runs on one line of time (an experiment of short processes):
        the run axis labels fewer runs, and no label meets another."""
        series = os.path.join(self.root, "long")
        for k in range(400):
            run = os.path.join(series, str(k + 1))
            SlowDown(self.runs[k % len(self.runs)], 1 + (k % 7) / 100, into=run)
            with open(os.path.join(run, "RUN.json"), "w") as f:
                json.dump({"ended": "2027-01-04T%02d:%02d:00.000Z" % divmod(k, 60)}, f)
        chart = os.path.join(self.root, "long.svg")
        status, out, err = Report(series, "--chart", chart)
        self.assertEqual((status, err), (0, ""))
        root = ElementTree.parse(chart).getroot()
        texts = [t.text for t in root.iter("{http://www.w3.org/2000/svg}text")]
        self.assertIn("Headline of each run in the order the runs ended", texts)
        self.assertEqual(LayoutFaults(root), [])


if __name__ == "__main__":
    e2e.Main(__doc__)
