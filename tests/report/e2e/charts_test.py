#!/usr/bin/env python3
"""The charts: their marks, axes, answers and layout, each drawn by rsvg-convert when it is
installed.

    charts_test.py --report build/src/report/malvorine-report --fixtures tests/report/fixtures
                  [--emulator "wine-run.sh"] [TEST...]
"""

import itertools
import json
import os
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import report_e2e as e2e  # noqa: E402
from report_e2e import Report, Member, SlowDown, Scratch, Headline, SVG, LayoutFaults  # noqa: E402


def Marked(element, kind, name):
    """The elements of a kind (text, rect, path, ...) under element whose class is name."""
    return [e for e in element.iter(SVG + kind) if e.get("class") == name]


def AxisOf(element, coordinate, shift=0.0):
    """The rate axis read from an element's tick labels: the rate's coordinate on the page
    ("x" or "y", each label drawn `shift` past its tick), as a function of the rate."""
    ticks = [(float(t.text), float(t.get(coordinate)) - shift)
             for t in Marked(element, "text", "tick")]
    (v0, c0), (v1, c1) = ticks[0], ticks[-1]
    return lambda rate: c0 + (rate - v0) * (c1 - c0) / (v1 - v0)


def Tip(path):
    """Where a triangle's tip is: the first point of its path."""
    x, y = path.get("d")[1:].split(" L")[0].split()
    return float(x), float(y)


class Charts(Scratch):
    def Draw(self, *folders):
        chart = os.path.join(self.root, "chart.svg")
        status, _, err = Report("--chart", chart, *folders)
        self.assertEqual((status, err), (0, ""))
        with open(chart, "rb") as f:
            svg = f.read()
        root = ElementTree.fromstring(svg)  # well-formed XML
        self.assertEqual(root.tag, "{http://www.w3.org/2000/svg}svg")
        self.assertNotIn(b"href", svg)  # self-contained
        # No text over another or over a mark, nothing beyond the image's edges.
        self.assertEqual(LayoutFaults(root), [])
        if shutil.which("rsvg-convert"):
            png = chart[:-4] + ".png"
            subprocess.run(["rsvg-convert", "-o", png, chart], check=True, timeout=120)
            with open(png, "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
        return svg.decode()

    def test_run_chart(self):
        svg = self.Draw(os.path.join(e2e.FIXTURES, "interrupted"))
        # A point per run, the axes' units, the legend of the two passes the interrupted run
        # had, and the headline's label.
        self.assertEqual(svg.count("<circle"), 20 + 2)
        for text in ("loop count (fills per run)", "rate (GFLOPS)", "pass 2",
                     "median of each loop count", "headline 0.0"):
            self.assertIn(text, svg)
        self.assertNotIn("pass 3", svg)

    def test_run_chart_geometry(self):
        # Read back from the SVG: each run's point at its loop count (shifted by its pass), and a
        # higher rate higher on the page; the axis from 0 at the frame's bottom.
        folder = os.path.join(e2e.FIXTURES, "lower-triangular")
        svg = self.Draw(folder)
        root = ElementTree.fromstring(svg)
        points = [(float(c.get("cx")), float(c.get("cy")))
                  for c in root.iter("{http://www.w3.org/2000/svg}circle") if c.get("r") == "3.5"]
        with open(os.path.join(folder, "PLOT_DATA.DAT")) as f:
            runs = [(int(loops), float(rate)) for loops, rate in
                    (line.split() for line in f.read().splitlines())]
        self.assertEqual(len(points), len(runs))
        unshifted = [(x - (k // 11 + 1 - 3) * 4.0, y) for k, (x, y) in enumerate(points)]
        # x is one linear function of the loop count.
        (x1, _), (x2, _) = unshifted[1], unshifted[10]  # 250 and 2500 loops
        per_loop = (x2 - x1) / (2500 - 250)
        self.assertGreater(per_loop, 0)
        for (loops, _), (x, _) in zip(runs, unshifted):
            self.assertAlmostEqual(x, x1 + (loops - 250) * per_loop, delta=0.15)
        # y falls as the rate rises, in one linear scale, 0 at the bottom of the frame.
        (r1, y1), (r2, y2) = min((r, y) for (_, r), (_, y) in zip(runs, unshifted)), \
            max((r, y) for (_, r), (_, y) in zip(runs, unshifted))
        self.assertLess(y2, y1)
        per_rate = (y2 - y1) / (r2 - r1)
        for (_, rate), (_, y) in zip(runs, unshifted):
            self.assertAlmostEqual(y, y1 + (rate - r1) * per_rate, delta=0.15)
        frame = [r for r in root.iter("{http://www.w3.org/2000/svg}rect")
                 if r.get("fill") == "none" and r.get("stroke") == "#333"][0]
        bottom = float(frame.get("y")) + float(frame.get("height"))
        self.assertAlmostEqual(y1 - r1 * per_rate, bottom, delta=0.15)

    def test_fleet_chart(self):
        fleet = self.Fleet(8)
        SlowDown(Member(fleet, "node-005").replace("\\", "/"), 2)
        svg = self.Draw(fleet)
        self.assertIn("Fleet of 8 machines by headline, fastest at the top; 1 outlier", svg)
        for i in range(8):
            self.assertIn(">node-%03d%s<" % (i, " (outlier)" if i == 5 else ""), svg)
        # The slow machine's row is the last.
        self.assertGreater(svg.index(">node-005 (outlier)<"), svg.index(">node-007<"))


    def test_fleet_chart_a_panel_a_matrix_type(self):
        # Five lower-triangular machines and three dense ones, about twenty times faster: a panel
        # each type, the type in its title, its rows alone in it, on a rate axis of its own from
        # 0 at the frame's left, on which each row's headline stands where its rate is.
        fleet = os.path.join(self.root, "fleet")
        types = {}
        for fixture, factors in (("lower-triangular", (1, 1.1, 1.2, 1.3, 1.4)),
                                 ("dense", (1, 1.25, 1.5))):
            for k, factor in enumerate(factors):
                name = "%s-%d" % (fixture, k)
                SlowDown(os.path.join(e2e.FIXTURES, fixture), factor, into=os.path.join(fleet, name))
                os.remove(os.path.join(fleet, name, "MACHINE.json"))
                types[name] = fixture
        root = ElementTree.fromstring(self.Draw(fleet))
        panels = Marked(root, "g", "panel")
        self.assertEqual([next(p.iter(SVG + "text")).text for p in panels],
                         ["dense matrix: 3 machines", "lower triangular matrix: 5 machines"])
        for panel, fixture in zip(panels, ("dense", "lower-triangular")):
            X = AxisOf(panel, "x")
            [frame] = Marked(panel, "rect", "frame")
            left, width = float(frame.get("x")), float(frame.get("width"))
            self.assertAlmostEqual(X(0), left, delta=0.15)
            names = [t.text for t in Marked(panel, "text", "row")]
            self.assertEqual(sorted(names), sorted(n for n, f in types.items() if f == fixture))
            headlines = [Headline(os.path.join(fleet, name)) for name in names]
            self.assertEqual(headlines, sorted(headlines, reverse=True))  # fastest at the top
            marks = Marked(panel, "line", "headline")
            self.assertEqual(len(marks), len(names))
            for headline, mark in zip(headlines, marks):
                self.assertAlmostEqual(float(mark.get("x1")), X(headline), delta=0.15)
            # The axis is the type's own: its fastest machine reaches past the frame's middle.
            self.assertGreater(X(headlines[0]), left + width / 2)

    def SeriesSides(self, baseline, other, factors, ended=False):
        """The quiet series copied to <scratch>/<baseline>, and its first runs, each one's seconds
        times its factor, to <scratch>/<other>; ended: every run with RUN.json, the two sides'
        runs ending in turns."""
        quiet = os.path.join(e2e.FIXTURES, "quiet")
        runs = sorted(os.listdir(quiet), key=int)
        sides = os.path.join(self.root, baseline), os.path.join(self.root, other)
        shutil.copytree(quiet, sides[0])
        for run, factor in zip(runs, factors):
            SlowDown(os.path.join(quiet, run), factor, into=os.path.join(sides[1], run))
        for side, count in ((0, len(runs)), (1, len(factors))) if ended else ():
            for k in range(count):
                with open(os.path.join(sides[side], runs[k], "RUN.json"), "w") as f:
                    json.dump({"ended": "2026-12-19T01:%02d:00Z" % (2 * k + side)}, f)
        return sides, len(runs)

    def test_grouped_chart_names_each_row_and_frames_the_baseline(self):
        # Two series of the one machine "vm", the second 5% slower: every row named by its
        # machine, its series' folder and its run; the baseline's rows framed and in its colour,
        # its interval called the baseline, the other's given as a ratio to it.
        (base, other), runs = self.SeriesSides("before", "after", [1.05] * 3)
        root = ElementTree.fromstring(self.Draw("--baseline", base, other))
        rows = Marked(root, "text", "row")
        expected = (["vm (before) run %d" % k for k in range(1, runs + 1)] +
                    ["vm (after) run %d" % k for k in range(1, runs + 1)])
        self.assertEqual([t.text for t in rows], expected)
        [frame] = Marked(root, "rect", "baseline")
        self.assertEqual(frame.get("stroke-dasharray"), "8 4")
        top = float(frame.get("y"))
        bottom = top + float(frame.get("height"))
        for row in rows:
            middle = float(row.get("y")) - 4
            inside = row.text.startswith("vm (before)")
            self.assertEqual(top < middle < bottom, inside, row.text)
            self.assertEqual(row.get("fill") == "#8c2d04", inside, row.text)
        # The frame lies between the rows' names (drawn to their right end) and the image's edge.
        self.assertGreater(float(frame.get("x")), max(float(row.get("x")) for row in rows))
        self.assertLessEqual(float(frame.get("x")) + float(frame.get("width")),
                             float(root.get("width")))
        # The series' figures in a column of their own, right of the rows' frame.
        labels = Marked(root, "text", "series-label")
        self.assertEqual([t.get("fill") for t in labels], ["#a63603"] * 3)
        texts = [t.text for t in labels]
        self.assertRegex(texts[0], r"^baseline: mean 0\.\d{3}, 0\.\d{3} to 0\.\d{3}$")
        self.assertRegex(texts[1], r"^mean 0\.\d{3}, 0\.\d{3} to 0\.\d{3}$")
        self.assertRegex(texts[2], r"^0\.9\d\d times the baseline$")
        [plot] = Marked(root, "rect", "frame")
        for label in labels:
            self.assertGreater(float(label.get("x")), float(plot.get("x")) + float(plot.get("width")))

    def test_comparison_chart_answers(self):
        # The two recorded series, quiet against disturbed: at the top the ratio of the disturbed
        # series' mean to the quiet one's on its own axis, its interval, the line at 1, which way
        # is faster, the report's verdict and its sentence; the title tells each series' runs.
        quiet, disturbed = (os.path.join(e2e.FIXTURES, name) for name in ("quiet", "disturbed"))
        status, out, err = Report("--format", "json", "--baseline", quiet, disturbed)
        self.assertEqual((status, err), (0, ""))
        [comparison] = json.loads(out)["comparisons"]
        status, text, err = Report("--baseline", quiet, disturbed)
        # The verdict as the text's answer words it, its warnings under it.
        note = text.splitlines()[0]
        warnings = [line.strip() for line in
                    itertools.takewhile(lambda line: line.startswith("  "), text.splitlines()[1:])]
        self.assertTrue(warnings)
        self.assertTrue(note.startswith("%s against %s: not significant" % (disturbed, quiet)), note)
        root = ElementTree.fromstring(self.Draw("--baseline", quiet, disturbed))
        [block] = Marked(root, "g", "comparison")
        self.assertIs(root.findall(SVG + "g")[0], block)  # first, before the chart's body
        [title] = Marked(block, "text", "answer")
        self.assertEqual(title.text, "Against the baseline vm (%s)" % quiet)
        ticks = [(float(t.text), float(t.get("x"))) for t in Marked(block, "text", "ratio-tick")]
        (v0, c0), (v1, c1) = ticks[0], ticks[-1]
        X = lambda ratio: c0 + (ratio - v0) * (c1 - c0) / (v1 - v0)
        [point] = Marked(block, "circle", "ratio")
        self.assertAlmostEqual(float(point.get("cx")), X(comparison["ratio"]), delta=0.15)
        [interval] = Marked(block, "line", "ratio-interval")
        self.assertAlmostEqual(float(interval.get("x1")), X(comparison["ratio_low"]), delta=0.15)
        self.assertAlmostEqual(float(interval.get("x2")), X(comparison["ratio_high"]), delta=0.15)
        [reference] = Marked(block, "line", "reference")
        self.assertAlmostEqual(float(reference.get("x1")), X(1), delta=0.15)
        self.assertEqual([t.text for t in Marked(block, "text", "ratio-row")],
                         ["vm (disturbed)"])  # as the rows below name it
        self.assertEqual([t.text for t in Marked(block, "text", "verdict")],
                         [comparison["verdict"]])
        self.assertEqual(comparison["verdict"], "no difference found")
        self.assertEqual(" ".join(t.text for t in Marked(block, "text", "verdict-note")), note)
        self.assertEqual(" ".join(t.text for t in Marked(block, "text", "verdict-warning")),
                         " ".join("warning: " + w for w in warnings))
        captions = [t.text for t in block.iter(SVG + "text")]
        self.assertIn("ratio of the mean to the baseline's, its 95% interval; dashed: the "
                      "baseline (1); right is faster", captions)
        texts = [t.text for t in root.iter(SVG + "text")]
        self.assertIn("2 series: 3 and 2 runs, fastest at the top; a row per run (one process "
                      "each)", texts)
        self.assertIn("lower triangular matrix: 2 series: 3 and 2 runs", texts)
        self.assertIn("rate (GFLOPS), right is faster", texts)

    def test_every_chart_with_a_baseline_opens_with_its_answer(self):
        # A few single runs (a panel each), a fleet of single runs, and series in the order their
        # runs ended: each opens with a row a compared series and its verdict, and is clean.
        fleet = self.Fleet(6)
        (base, other), _ = self.SeriesSides("before", "after", [1.2] * 3, ended=True)
        interrupted, triangular = (os.path.join(e2e.FIXTURES, name)
                                   for name in ("interrupted", "lower-triangular"))
        for folders, rows, axis in (
                ((triangular, triangular, interrupted), 1, "rate (GFLOPS), higher is faster"),
                ((interrupted, fleet), 6, "rate (GFLOPS), right is faster"),
                ((base, base, other), 1, "headline (GFLOPS), higher is faster")):
            with self.subTest(folders=folders):
                status, out, err = Report("--format", "json", "--baseline", *folders)
                verdicts = [c["verdict"] for c in json.loads(out)["comparisons"]]
                root = ElementTree.fromstring(self.Draw("--baseline", *folders))
                [block] = Marked(root, "g", "comparison")
                self.assertEqual([t.text for t in Marked(block, "text", "verdict")], verdicts)
                self.assertEqual(len(verdicts), rows)
                self.assertIn(axis, [t.text for t in root.iter(SVG + "text")])

    def CheckBands(self, root, series, rate, along, belongs):
        """Each series' band (series in the order the bands are drawn) reaches its interval's
        ends, or the frame with a triangle on the frame where the interval goes on. rate: a
        rate's page coordinate; along: "x" or "y", the rate's direction; belongs(triangle,
        band): whether a triangle marks that band. Returns how many ends were cut."""
        def Ends(rect):  # the page coordinates of its low end and its high end
            x, y, w, h = (float(rect.get(k)) for k in ("x", "y", "width", "height"))
            return (x, x + w) if along == "x" else (y + h, y)
        [frame] = Marked(root, "rect", "frame")
        edges = Ends(frame)
        bands = Marked(root, "rect", "band")
        self.assertEqual(len(bands), len(series))
        cut = 0
        for s, band in zip(series, bands):
            for bound, end, edge, name in zip((s["low"], s["high"]), Ends(band), edges,
                                              ("beyond-low", "beyond-high")):
                beyond = not min(edges) <= rate(bound) <= max(edges)
                what = (s["folders"][0], name)
                self.assertAlmostEqual(end, edge if beyond else rate(bound), delta=0.15, msg=what)
                tips = [Tip(t) for t in Marked(root, "path", name) if belongs(t, band)]
                self.assertEqual(len(tips), int(beyond), what)
                for tip in tips:
                    self.assertAlmostEqual(tip[0 if along == "x" else 1], edge, delta=0.15,
                                           msg=what)
                cut += beyond
        return cut

    def test_bands_beyond_the_axis_are_drawn_to_the_frame_and_marked(self):
        # A series of two runs, one of them taking three times the seconds: its t interval (12.7
        # times the standard error) reaches past both ends of either chart's axis; the quiet
        # series' lies inside it. Each drawn to the frame, with a triangle on the frame at an end that
        # goes on beyond it.
        for ended in (False, True):
            with self.subTest("the run-order chart" if ended else "the grouped chart"):
                for side in ("quiet", "wide"):
                    shutil.rmtree(os.path.join(self.root, side), ignore_errors=True)
                (base, wide), _ = self.SeriesSides("quiet", "wide", [1, 3], ended=ended)
                status, out, err = Report("--format", "json", "--baseline", base, wide)
                self.assertEqual((status, err), (0, ""))
                series = json.loads(out)["series"]
                root = ElementTree.fromstring(self.Draw("--baseline", base, wide))
                titles = [t.text for t in root.iter(SVG + "text")]
                self.assertEqual("Headline of each run in the order the runs ended" in titles,
                                 ended)
                if ended:  # the rate upwards; the bands across the frame, in the series' order
                    cut = self.CheckBands(root, series, AxisOf(root, "y", shift=4), "y",
                                          lambda t, band: t.get("fill") == band.get("fill"))
                else:  # the rate to the right; a band over its series' rows, fastest first
                    [panel] = Marked(root, "g", "panel")
                    inside = lambda t, band: (float(band.get("y")) < Tip(t)[1] <
                                              float(band.get("y")) + float(band.get("height")))
                    cut = self.CheckBands(root, sorted(series, key=lambda s: -s["gflops"]),
                                          AxisOf(panel, "x"), "x", inside)
                self.assertEqual(cut, 2)  # the two-run series' ends, and no end of the quiet one


if __name__ == "__main__":
    e2e.Main(__doc__)
