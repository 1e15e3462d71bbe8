#!/usr/bin/env python3
"""End-to-end runs of malvorine-report on the recorded fixtures and on fleets made of them.

Checks the exit status, the one line per refused folder, every output format, the charts (drawn
by rsvg-convert when it is installed), the machine's description, and that no folder read is
changed in any way.

    report_e2e.py --report build/src/report/malvorine-report --fixtures tests/report/fixtures
                  [--emulator "wine-run.sh"] [TEST...]
"""

import argparse
import csv
import hashlib
import io
import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

REPORT = ""
EMULATOR = []
FIXTURES = ""


def Report(*arguments, cwd=None):
    result = subprocess.run(EMULATOR + [REPORT] + list(arguments), cwd=cwd,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    return result.returncode, result.stdout.decode(), result.stderr.decode()


def Snapshot(root):
    """Every file and folder under root with its size, time of change and content."""
    state = {}
    for folder, subfolders, files in os.walk(root):
        for name in subfolders + files:
            path = os.path.join(folder, name)
            info = os.stat(path)
            digest = ""
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    digest = hashlib.sha256(f.read()).hexdigest()
            state[path] = (info.st_size, info.st_mtime_ns, info.st_mode, digest)
    state[root] = os.stat(root).st_mtime_ns
    return state


def Member(fleet, name):
    """A fleet member's path as the report names it: joined with the system's separator."""
    return fleet + ("\\" if EMULATOR else "/") + name


def Fixed3(thousandths):
    """Thousandths as the benchmark prints them: no zero before the period."""
    text = "%d.%03d" % divmod(thousandths, 1000)
    return (text[1:] if text.startswith("0.") else text).encode()


def SlowDown(folder, factor):
    """Rewrites a run folder as if every run had taken factor times its seconds."""
    with open(os.path.join(folder, "OUTPUT.DAT"), "rb") as f:
        records = f.read().split(b"\r\n")
    loops, rates = 0, []
    for i, record in enumerate(records):
        head, _, figure = record.rpartition(b" ")
        if record.startswith(b" NUMBEER OF TEST LOOPS; "):
            loops = int(figure)
        elif record.startswith(b" TOTAL CPU TIME (SECONDS); "):
            seconds = round(int(figure.replace(b".", b"")) * factor)
            records[i] = head + b" " + Fixed3(seconds)
            rates.append((loops, Fixed3(round(1000 * loops / seconds))))
        elif record.startswith(b" FLOATING POINT OPS PER SEC (GFLOPS); "):
            records[i] = head + b" " + rates[-1][1]
    with open(os.path.join(folder, "OUTPUT.DAT"), "wb") as f:
        f.write(b"\r\n".join(records))
    with open(os.path.join(folder, "PLOT_DATA.DAT"), "wb") as f:
        f.write(b"".join(b"%d %s\r\n" % rate for rate in rates))


class Scratch(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="malvorine-report-")
        self.root = self.scratch.name

    def tearDown(self):
        self.scratch.cleanup()

    def Fleet(self, count, bad=()):
        """A fleet folder of copies of the interrupted run, node-000 on; bad: members emptied."""
        fleet = os.path.join(self.root, "fleet")
        for i in range(count):
            member = os.path.join(fleet, "node-%03d" % i)
            shutil.copytree(os.path.join(FIXTURES, "interrupted"), member)
            os.remove(os.path.join(member, "MACHINE.json"))
            if i in bad:
                open(os.path.join(member, "PLOT_DATA.DAT"), "wb").close()
        return fleet


class Folders(Scratch):
    def test_one_folder_summary(self):
        status, out, err = Report(os.path.join(FIXTURES, "interrupted"))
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
        refused = os.path.join(FIXTURES, "refused")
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
        status, out, err = Report(os.path.join(FIXTURES, "refused"))
        self.assertEqual((status, out), (1, ""))
        self.assertTrue(err.endswith("malvorine-report: no run folder could be read\n"), err)
        for arguments in ([], ["--format", "yaml", FIXTURES], ["--alpha", "2", FIXTURES],
                          ["--no-such-option"], ["--machine", FIXTURES],
                          ["--baseline", FIXTURES, os.path.join(FIXTURES, "interrupted")]):
            status, out, err = Report(*arguments)
            self.assertEqual(status, 2, arguments)
            self.assertEqual(out, "", arguments)
            self.assertNotEqual(err, "", arguments)

    def test_fleet_flags_the_outlier(self):
        fleet = self.Fleet(12)
        # One slow node: every run took three times the seconds, and its rate follows.
        SlowDown(os.path.join(fleet, "node-007"), 3)
        status, out, err = Report(fleet)
        self.assertEqual((status, err), (0, ""))
        rows = [line for line in out.splitlines() if "node-" in line]
        self.assertEqual(len(rows), 12)
        self.assertIn("node-007", rows[-1])  # the slowest, last
        self.assertTrue(rows[-1].endswith("OUTLIER, partial"), rows[-1])
        self.assertEqual(sum("OUTLIER" in row for row in rows), 1)


class Formats(Scratch):
    def Folders(self):
        names = ["interrupted", "lower-triangular", "dense"]
        return [os.path.join(FIXTURES, n) for n in names]

    def test_json_csv_and_markdown_hold_the_same_figures(self):
        folders = self.Folders()
        status, text, err = Report(*folders)
        self.assertEqual((status, err), (0, ""))
        status, out, err = Report("--format", "json", *folders)
        self.assertEqual((status, err), (0, ""))
        document = json.loads(out)
        self.assertEqual(len(document["folders"]), len(folders))
        [first] = [f for f in document["folders"] if f["folder"] == folders[0]]
        headline = "%.3f" % first["gflops"]["median"]
        self.assertIn(headline + " GFLOPS, the median of", text)
        self.assertEqual((len(first["runs"]), first["complete"]), (20, False))
        self.assertEqual([r["loop_count"] for r in first["runs"][:3]], [1, 250, 500])

        status, out, err = Report("--format", "csv", *folders)
        self.assertEqual((status, err), (0, ""))
        self.assertTrue(out.endswith("\r\n"))
        self.assertNotIn("\n", out.replace("\r\n", ""))
        rows = list(csv.DictReader(io.StringIO(out, newline="")))
        self.assertEqual(len(rows), len(folders))
        self.assertEqual([r["folder"] for r in rows], [f["folder"] for f in document["folders"]])
        [row] = [r for r in rows if r["folder"] == folders[0]]
        self.assertEqual(float(row["gflops_median"]), first["gflops"]["median"])

        status, out, err = Report("--format", "markdown", *folders)
        self.assertEqual((status, err), (0, ""))
        self.assertIn("| loop count | runs | median GFLOPS | note |\n|---:|---:|---:|---|\n", out)
        self.assertIn(" | " + headline + " |", out)

    def test_csv_quotes_what_needs_quoting(self):
        odd = os.path.join(self.root, "a, b")
        shutil.copytree(os.path.join(FIXTURES, "interrupted"), odd)
        with open(os.path.join(odd, "MACHINE.json"), "w") as f:
            json.dump({"host": 'node "7"'}, f)
        status, out, err = Report("--format", "csv", odd)
        self.assertEqual((status, err), (0, ""))
        self.assertIn(',"node ""7""","%s",' % odd, out)
        [row] = list(csv.DictReader(io.StringIO(out, newline="")))
        self.assertEqual((row["machine"], row["folder"]), ('node "7"', odd))

    def test_baseline_comparison(self):
        base = os.path.join(FIXTURES, "interrupted")
        copy = os.path.join(self.root, "copy")
        shutil.copytree(base, copy)
        status, out, err = Report("--baseline", base, copy, base, "--format", "json")
        self.assertEqual((status, err), (0, ""))
        document = json.loads(out)
        self.assertEqual(len(document["folders"]), 2)  # the baseline is read once
        [comparison] = document["comparisons"]
        self.assertEqual(comparison["folder"], copy)
        self.assertEqual(comparison["ratio"], 1.0)
        self.assertEqual(comparison["verdict"], "no significant difference")
        self.assertEqual(comparison["p_value"], 1.0)

    def test_machine(self):
        status, out, err = Report("--machine")
        self.assertEqual((status, err), (0, ""))
        machine = json.loads(out)
        for key in ("host", "processor", "logical_processors", "memory_bytes", "os", "kernel",
                    "page_size", "transparent_hugepage", "governor"):
            self.assertIn(key, machine)
        self.assertGreater(machine["logical_processors"], 0)
        self.assertGreater(machine["memory_bytes"], 1 << 20)
        self.assertIn(machine["page_size"], (4096, 16384, 65536))
        self.assertNotEqual(machine["processor"], "")
        if sys.platform.startswith("linux") and not EMULATOR:
            self.assertEqual(machine["host"], os.uname().nodename)
            self.assertEqual(machine["logical_processors"], os.cpu_count())
            self.assertEqual(machine["page_size"], os.sysconf("SC_PAGE_SIZE"))

    def test_no_folder_is_changed(self):
        before = Snapshot(FIXTURES)
        fleet = self.Fleet(6)
        fleet_before = Snapshot(fleet)
        chart = os.path.join(self.root, "chart.svg")
        for format in ("text", "json", "csv", "markdown"):
            Report("--format", format, "--chart", chart, "--baseline",
                   os.path.join(FIXTURES, "interrupted"), FIXTURES, fleet, *self.Folders())
        self.assertEqual(Snapshot(FIXTURES), before)
        self.assertEqual(Snapshot(fleet), fleet_before)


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
        if shutil.which("rsvg-convert"):
            png = chart[:-4] + ".png"
            subprocess.run(["rsvg-convert", "-o", png, chart], check=True, timeout=120)
            with open(png, "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
        return svg.decode()

    def test_run_chart(self):
        svg = self.Draw(os.path.join(FIXTURES, "interrupted"))
        # A point per run, the axes' units, the legend and the headline's label.
        self.assertEqual(svg.count("<circle"), 20 + 5)
        for text in ("loop count (fills per run)", "rate (GFLOPS)", "pass 5",
                     "median of each loop count", "headline 0.0"):
            self.assertIn(text, svg)

    def test_fleet_chart(self):
        fleet = self.Fleet(8)
        SlowDown(Member(fleet, "node-005").replace("\\", "/"), 2)
        svg = self.Draw(fleet)
        self.assertIn("Fleet of 8 machines by headline, fastest at the top; 1 outlier", svg)
        for i in range(8):
            self.assertIn(">node-%03d%s<" % (i, " (outlier)" if i == 5 else ""), svg)
        # The slow machine's row is the last.
        self.assertGreater(svg.index(">node-005 (outlier)<"), svg.index(">node-007<"))


def main():
    global REPORT, EMULATOR, FIXTURES
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--report", required=True)
    parser.add_argument("--fixtures", required=True)
    parser.add_argument("--emulator", default="")
    options, rest = parser.parse_known_args()
    REPORT = os.path.abspath(options.report)
    EMULATOR = shlex.split(options.emulator)
    FIXTURES = os.path.abspath(options.fixtures)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
