#!/usr/bin/env python3
"""The answer first: the verdict's lines before the detail, warnings beside it in every format,
and the text within 100 columns unless --wide.

    answer_test.py --report build/src/report/malvorine-report --fixtures tests/report/fixtures
                  [--emulator "wine-run.sh"] [TEST...]
"""

import csv
import io
import json
import os
import re
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import report_e2e as e2e  # noqa: E402
from report_e2e import Report, Member, SlowDown, Scratch  # noqa: E402


class Answer(Scratch):
    """The answer first, in every format with its warnings; the text within 100 columns."""

    def NotInTurns(self):
        """The quiet series as the baseline "before", and "after", its runs 5% slower, every run
        of it ending after the last of before."""
        quiet = os.path.join(e2e.FIXTURES, "quiet")
        before, after = os.path.join(self.root, "before"), os.path.join(self.root, "after")
        shutil.copytree(quiet, before)
        for k, run in enumerate(sorted(os.listdir(quiet), key=int)):
            SlowDown(os.path.join(quiet, run), 1.05, into=os.path.join(after, run))
            for side, hour in ((before, 1), (after, 2)):
                with open(os.path.join(side, run, "RUN.json"), "w") as f:
                    json.dump({"ended": "2026-12-19T%02d:%02d:00Z" % (hour, k)}, f)
        return before, after

    def test_text_within_100_columns_and_wide_as_before(self):
        fleet = self.Fleet(12)
        SlowDown(os.path.join(fleet, "node-007"), 3)
        quiet, disturbed = (os.path.join(e2e.FIXTURES, n) for n in ("quiet", "disturbed"))
        runs = [[os.path.join(e2e.FIXTURES, n)] for n in sorted(os.listdir(e2e.FIXTURES))]
        runs += [[fleet], ["--baseline", quiet, disturbed],
                 ["--baseline", quiet, os.path.join(e2e.FIXTURES, "steady"), disturbed],
                 list(self.NotInTurns())]
        for arguments in runs:
            status, out, err = Report(*arguments, wide=False)
            self.assertIn(status, (0, 1), err)
            for line in out.splitlines():
                self.assertLessEqual(len(line), 100, (arguments, line))
        # --wide: today's wide tables, every column, a row a line.
        status, out, err = Report("--baseline", quiet, disturbed)
        self.assertEqual((status, err), (0, ""))
        self.assertRegex(out, r"(?m)^  rank  machine  folder +matrix +runs  GFLOPS    MAD    min"
                         r"    max  ns/store     LLC  TLB reach  note$")
        self.assertRegex(out, r"(?m)^     4  vm       %s +lower triangular  22 partial   0\.079  "
                         r"0\.008  0\.067  0\.096     6\.318  32 MiB      8 MiB  partial, unstable$"
                         % re.escape(Member(disturbed, "1")))
        # Narrow, the same rows in fewer columns, the folder whole where it fits.
        status, narrow, err = Report("--baseline", quiet, disturbed, wide=False)
        [header] = [line for line in narrow.splitlines() if line.startswith("  rank  ")]
        self.assertRegex(header, r"^  rank  machine  folder +matrix +runs  GFLOPS  ns/store  note$")
        # The robust z column only where a score was computed (3 machines or more alike).
        self.assertNotIn("robust z  note", out)
        status, out, err = Report(fleet)
        self.assertIn("robust z", out)

    def test_answer_lines_lead(self):
        quiet, steady = (os.path.join(e2e.FIXTURES, n) for n in ("quiet", "steady"))
        cases = [([quiet], r"vm \(%s\) 0\.087 GFLOPS \(95%% interval 0\.075 to 0\.098, 3 runs\)$"
                  % re.escape(quiet)),
                 ([steady], r"vm \(%s\) 0\.078 GFLOPS \(the median of 50 runs of 250 loops or "
                  r"more; one run, no interval\)$" % re.escape(steady)),
                 (["--baseline", quiet, steady + os.sep],
                  r"%s against %s: no interval \(one run on a side; ratio 0\.\d\d; about \d+ runs "
                  r"a side would tell it\)$" % (re.escape(steady + os.sep), re.escape(quiet)))]
        for arguments, first in cases:
            for options in ((), ("--format", "markdown")):
                status, out, err = Report(*(list(options) + arguments))
                self.assertEqual(status, 0, err)
                line = out.splitlines()[0]
                if options:
                    self.assertTrue(line.startswith("**") and line.endswith("**"), line)
                    line = line[2:-2]
                self.assertRegex(line, first)
        # A fleet without an outlier says so.
        status, out, err = Report(self.Fleet(6))
        self.assertEqual(out.splitlines()[0], "no outlier among 6 machines")

    def test_warnings_travel_with_the_verdict_into_every_format(self):
        before, after = self.NotInTurns()
        turns = ("not measured in turns: every run of %s ended before the first of %s, so a "
                 "drift of the machine counts as a difference" % (before, after))
        few = ("too few runs to tell a drift: %s has 3, %s 3 (5 or more a side)" % (before, after))
        arguments = ["--baseline", before, after]
        status, text, err = Report(*arguments)
        self.assertEqual((status, err), (0, ""))
        lines = text.splitlines()
        self.assertTrue(lines[0].startswith(after + " "), lines[0])
        self.assertEqual(lines[1:3], ["  " + turns, "  " + few])
        status, out, err = Report("--format", "json", *arguments)
        [comparison] = json.loads(out)["comparisons"]
        self.assertEqual(comparison["warnings"], [{"kind": "not_in_turns", "text": turns},
                                                  {"kind": "few_runs", "text": few}])
        self.assertEqual((comparison["baseline"], comparison["series_name"]), (before, after))
        self.assertEqual(comparison["verdict_line"], lines[0])
        status, out, err = Report("--format", "csv", *arguments)
        rows = list(csv.DictReader(io.StringIO(out, newline="")))
        self.assertEqual({r["warnings"] for r in rows if r["series_name"] == after},
                         {turns + "; " + few})
        self.assertEqual({r["warnings"] for r in rows if r["series_name"] == before}, {""})
        status, out, err = Report("--format", "markdown", *arguments)
        self.assertIn("| warnings |", out)
        self.assertIn(" | %s; %s |" % (turns, few), out)
        self.assertIn("- " + turns + "\n", out)
        status, out, err = Report("--format", "prometheus", *arguments)
        self.assertIn('malvorine_comparison_warnings{baseline="%s",series="%s"} 2\n'
                      % (before, after), out)
        page = os.path.join(self.root, "page.html")
        status, out, err = Report("--html", page, *arguments)
        self.assertEqual((status, err), (0, ""))
        with open(page, encoding="utf-8") as f:
            html = f.read()
        self.assertIn('<td class="warnings">%s; %s</td>' % (turns, few), html)
        self.assertIn('<ul class="warnings"><li>%s</li><li>%s</li></ul>' % (turns, few), html)


if __name__ == "__main__":
    e2e.Main(__doc__)
