#!/usr/bin/env python3
"""A run's stability: far-out runs by their definition, and steps between passes counted only
beyond what the passes' own spread explains.

    stability_test.py --report build/src/report/malvorine-report --fixtures tests/report/fixtures
                  [--emulator "wine-run.sh"] [TEST...]
"""

import json
import math
import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import report_e2e as e2e  # noqa: E402
from report_e2e import Report, Scratch, Runs, HeadlineRates  # noqa: E402


def FUpperTail(f, df1, df2, steps=20000):
    """P(F >= f) for Fisher's F, worked out here apart from the report: 1 less the regularized
    incomplete beta I(df1 f / (df1 f + df2); df1 / 2, df2 / 2), its integral taken over u = sqrt(t)
    (smooth from 0 for every df1 >= 1) by Simpson's rule."""
    if f <= 0:
        return 1.0
    if math.isinf(f):
        return 0.0
    a, b = df1 / 2, df2 / 2
    top = math.sqrt(df1 * f / (df1 * f + df2))
    integrand = lambda u: 2 * u ** (2 * a - 1) * (1 - u * u) ** (b - 1)
    h = top / steps
    total = integrand(0) + integrand(top) + sum((4 if i % 2 else 2) * integrand(i * h)
                                                for i in range(1, steps))
    beta = math.exp(math.lgamma(a) + math.lgamma(b) - math.lgamma(a + b))
    return 1 - total * h / 3 / beta


def PassesTest(folder):
    """The p of the passes' difference beyond their runs' spread: the analysis of variance of the
    log rates in blocks of one loop count (250 or more) and treatments of one pass, over the
    passes and loop counts of the fullest complete table (the passes with the most runs first,
    more passes when as full). None without two passes of two loop counts in common."""
    cells = {}
    for k, (loops, thousandths) in enumerate(Runs(folder)):
        if loops >= 250 and thousandths > 0:
            cells.setdefault((k // 11 + 1, loops), math.log(loops / thousandths))
    passes = sorted({p for p, _ in cells}, key=lambda p: -sum(q == p for q, _ in cells))
    best = None
    for t in range(2, len(passes) + 1):
        shared = sorted({l for _, l in cells if all((p, l) in cells for p in passes[:t])})
        if len(shared) >= 2 and (best is None or t * len(shared) >= len(best[0]) * len(best[1])):
            best = passes[:t], shared
    if best is None:
        return None
    columns, rows = best
    table = [[cells[(p, l)] for p in columns] for l in rows]
    b, k = len(rows), len(columns)
    grand = statistics.fmean(v for row in table for v in row)
    column = [statistics.fmean(row[j] for row in table) for j in range(k)]
    row = [statistics.fmean(r) for r in table]
    between = b * sum((c - grand) ** 2 for c in column)
    residual = sum((table[i][j] - row[i] - column[j] + grand) ** 2
                   for i in range(b) for j in range(k))
    df1, df2 = k - 1, (k - 1) * (b - 1)
    return FUpperTail(between / df1 / (residual / df2), df1, df2)


class Stability(Scratch):
    """The stability rule on real runs, worked out here from each run's loop counts and seconds:
    3 runs or more far out (robust z beyond 3.5, the MAD at least the rates' resolution), or a
    step beyond 5% between the medians of two passes in a run whose passes differ beyond their
    runs' spread (the analysis of variance above, at 5%). The quiet runs' machine changed by
    itself (nothing else running), the disturbed ones had a second instance beside them; the
    steady one's passes agree within 4.4%."""

    def Folder(self, path):
        status, out, err = Report(path, "--format", "json")
        self.assertEqual((status, err), (0, ""))
        [folder] = json.loads(out)["folders"]
        return folder

    def test_far_out_runs_by_their_definition(self):
        for name in ("steady", "dense", "quiet/1", "lower-triangular"):
            with self.subTest(name=name):
                path = os.path.join(e2e.FIXTURES, name)
                rates = HeadlineRates(path)
                median = statistics.median(rates)
                mad = statistics.median(abs(r - median) for r in rates)
                resolution = statistics.median(loops / thousandths ** 2
                                               for loops, thousandths in Runs(path)
                                               if loops >= 250 and thousandths > 0)
                scale = max(mad, resolution) / 0.6745
                far = sum(abs(r - median) / scale > 3.5 for r in rates)
                self.assertEqual(self.Folder(path)["far_out_runs"], far)

    def test_steps_count_only_beyond_the_spread_of_their_runs(self):
        verdicts = {}
        for name in ("steady", "quiet/1", "quiet/2", "quiet/3", "disturbed/1", "disturbed/2",
                     "lower-triangular", "interrupted"):
            with self.subTest(name=name):
                path = os.path.join(e2e.FIXTURES, name)
                folder = self.Folder(path)
                runs = Runs(path)
                passes = []
                for p in range(5):
                    rates = [l / t for l, t in runs[11 * p:11 * p + 11] if l >= 250 and t > 0]
                    passes.append(statistics.median(rates) if rates else None)
                for shown, median in zip(folder["pass_gflops"], passes):
                    self.assertTrue(shown is None if median is None else
                                    abs(shown - median) < 1e-15, (shown, median))
                p = PassesTest(path)
                self.assertAlmostEqual(folder["pass_test_p"], p, delta=1e-9)
                steps = [(k + 2, (b - a) / a) for k, (a, b) in enumerate(zip(passes, passes[1:]))
                         if None not in (a, b) and abs(b - a) / a > 0.05]
                expected = steps if p <= 0.05 else []
                reasons = [r for r in folder["stability_reasons"]
                           if r["reason"] == "step_between_passes"]
                self.assertEqual([r["pass"] for r in reasons], [k for k, _ in expected])
                for (_, step), reason in zip(expected, reasons):
                    self.assertAlmostEqual(reason["step"], step, places=12)
                    self.assertEqual(reason["p"], folder["pass_test_p"])
                self.assertEqual(folder["stable"], not expected and folder["far_out_runs"] < 3)
                verdicts[name] = (bool(steps), bool(expected))
        # Both sides of the rule on real runs: steps beyond 5% that their spread explains, and
        # steps it does not.
        self.assertIn((True, False), verdicts.values())
        self.assertIn((True, True), verdicts.values())
        self.assertEqual(verdicts["disturbed/1"], (True, True))
        self.assertEqual(verdicts["steady"], (False, False))


if __name__ == "__main__":
    e2e.Main(__doc__)
