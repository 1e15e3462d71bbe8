#!/usr/bin/env python3
"""Every output format of the report on the recorded fixtures, and the folders read left unchanged.

    formats_test.py --report build/src/report/malvorine-report --fixtures tests/report/fixtures
                  [--emulator "wine-run.sh"] [TEST...]
"""

import csv
import datetime
import io
import json
import os
import re
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import report_e2e as e2e  # noqa: E402
from report_e2e import Report, Snapshot, Member, Scratch  # noqa: E402


class Formats(Scratch):
    def Folders(self):
        names = ["interrupted", "lower-triangular", "dense"]
        return [os.path.join(e2e.FIXTURES, n) for n in names]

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
        # CSV's numbers have six significant digits.
        self.assertEqual(row["gflops_median"], "%.6g" % first["gflops"]["median"])

        status, out, err = Report("--format", "markdown", *folders)
        self.assertEqual((status, err), (0, ""))
        self.assertIn("| loop count | runs | median GFLOPS | note |\n|---:|---:|---:|---|\n", out)
        self.assertIn(" | " + headline + " |", out)

    def test_csv_quotes_what_needs_quoting(self):
        odd = os.path.join(self.root, "a, b")
        shutil.copytree(os.path.join(e2e.FIXTURES, "interrupted"), odd)
        with open(os.path.join(odd, "MACHINE.json"), "w") as f:
            json.dump({"host": 'node "7"'}, f)
        status, out, err = Report("--format", "csv", odd)
        self.assertEqual((status, err), (0, ""))
        self.assertIn(',"node ""7""","%s",' % odd, out)
        [row] = list(csv.DictReader(io.StringIO(out, newline="")))
        self.assertEqual((row["machine"], row["folder"]), ('node "7"', odd))

    def test_json_context_says_what_made_it(self):
        # The program, its version and commit (as --version tells them), the layout's version,
        # the arguments as given and when; the rest of the document the same from run to run.
        status, out, err = Report("--version")
        self.assertEqual((status, err), (0, ""))
        version, commit = re.fullmatch(r"malvorine-report (\S+) \(commit (\S+)\)\r?\n",
                                       out).groups()
        arguments = ["--format", "json", "--alpha", "0.1", "--baseline",
                     os.path.join(e2e.FIXTURES, "quiet"), os.path.join(e2e.FIXTURES, "steady"),
                     os.path.join(e2e.FIXTURES, "disturbed") + os.sep]
        documents = []
        for _ in range(2):
            before = datetime.datetime.now(datetime.timezone.utc)
            status, out, err = Report(*arguments, wide=False)
            after = datetime.datetime.now(datetime.timezone.utc)
            self.assertEqual((status, err), (0, ""))
            document = json.loads(out)
            context = document.pop("context")
            self.assertEqual(context, {"program": "malvorine-report", "version": version,
                                       "commit": None if commit == "unknown" else commit,
                                       "schema_version": 3, "arguments": arguments,
                                       "date": context["date"]})
            self.assertRegex(context["date"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$")
            made = datetime.datetime.strptime(context["date"], "%Y-%m-%dT%H:%M:%S.%fZ").replace(
                tzinfo=datetime.timezone.utc)
            self.assertLessEqual(before.replace(microsecond=before.microsecond // 1000 * 1000),
                                 made)
            self.assertLessEqual(made, after)
            documents.append(document)
        self.assertEqual(documents[0], documents[1])

    def test_series_are_named_in_every_format(self):
        # A series' folder, a run folder alone, and a series named with a spreadsheet's formula:
        # JSON and CSV name each series by the folder it was named by (CSV neutralising the
        # formula), Markdown by its machine and that folder, as the text does.
        formula = "=1+2"
        for k in ("1", "2"):
            shutil.copytree(os.path.join(e2e.FIXTURES, "quiet", k), os.path.join(self.root, formula,
                                                                              k))
        with open(os.path.join(self.root, formula, "2", "MACHINE.json")) as f:
            machine = json.load(f)
        for k in ("1", "2"):  # another machine than the quiet series'
            with open(os.path.join(self.root, formula, k, "MACHINE.json"), "w") as f:
                json.dump(dict(machine, host="other"), f)
        quiet, steady = os.path.join(e2e.FIXTURES, "quiet"), os.path.join(e2e.FIXTURES, "steady")
        arguments = [quiet, steady, formula]
        status, out, err = Report("--format", "json", *arguments, cwd=self.root)
        self.assertEqual((status, err), (0, ""))
        document = json.loads(out)
        self.assertEqual([(s["series"], s["name"]) for s in document["series"]],
                         [(1, quiet), (2, steady), (3, formula)])
        named = {f["folder"]: (f["series"], f["series_name"]) for f in document["folders"]}
        self.assertEqual(named, {Member(quiet, "1"): (1, quiet), Member(quiet, "2"): (1, quiet),
                                 Member(quiet, "3"): (1, quiet), steady: (2, steady),
                                 Member(formula, "1"): (3, formula),
                                 Member(formula, "2"): (3, formula)})

        status, out, err = Report("--format", "csv", *arguments, cwd=self.root)
        self.assertEqual((status, err), (0, ""))
        header, *rows = list(csv.reader(io.StringIO(out, newline="")))
        self.assertEqual(header[header.index("series"):header.index("series") + 3],
                         ["series", "series_name", "series_runs"])
        cells = {r[header.index("folder")]: (r[header.index("series")],
                                             r[header.index("series_name")]) for r in rows}
        self.assertEqual(cells, {Member(quiet, "1"): ("1", quiet), Member(quiet, "2"): ("1", quiet),
                                 Member(quiet, "3"): ("1", quiet), steady: ("2", steady),
                                 "'" + Member(formula, "1"): ("3", "'" + formula),
                                 "'" + Member(formula, "2"): ("3", "'" + formula)})
        self.assertIn(',3,"\'%s",2,' % formula, out)

        status, out, err = Report("--format", "markdown", *arguments, cwd=self.root)
        self.assertEqual((status, err), (0, ""))
        for name, runs in (("vm (%s)" % quiet, 3), ("vm (%s)" % steady, 1),
                           ("other (%s)" % formula, 2)):
            self.assertIn("\n| %s | lower triangular | %d | " % (name, runs), out)

    def test_baseline_comparison(self):
        base = os.path.join(e2e.FIXTURES, "interrupted")
        copy = os.path.join(self.root, "copy")
        shutil.copytree(base, copy)
        status, out, err = Report("--baseline", base, copy, base, "--format", "json")
        self.assertEqual((status, err), (0, ""))
        document = json.loads(out)
        self.assertEqual(len(document["folders"]), 2)  # the baseline is read once
        [comparison] = document["comparisons"]
        self.assertEqual(comparison["folder"], copy)
        self.assertEqual(comparison["ratio"], 1.0)
        # One run a side: no verdict, and no test over one headline a side.
        self.assertEqual(comparison["verdict"], "no verdict")
        self.assertEqual(comparison["finding"], "one_run_a_side")
        self.assertIsNone(comparison["p_value"])

    def test_machine(self):
        status, out, err = Report("--machine")
        self.assertEqual((status, err), (0, ""))
        machine = json.loads(out)
        for key in ("host", "processor", "logical_processors", "memory_bytes", "os", "kernel",
                    "page_size", "transparent_hugepage", "governor", "caches", "data_tlb_4k",
                    "numa_nodes"):
            self.assertIn(key, machine)
        # Under Wine the caches come from GetLogicalProcessorInformationEx, which Wine builds
        # from sysfs: both must agree with it.
        sysfs = "/sys/devices/system/cpu/cpu0/cache"
        if sys.platform.startswith("linux") and os.path.isdir(sysfs):
            levels = []
            for index in [n for n in os.listdir(sysfs) if n.startswith("index")]:
                with open(os.path.join(sysfs, index, "level")) as f:
                    levels.append(int(f.read()))
            self.assertEqual(sorted(c["level"] for c in machine["caches"]), sorted(levels))
        self.assertGreater(machine["logical_processors"], 0)
        self.assertGreater(machine["memory_bytes"], 1 << 20)
        self.assertIn(machine["page_size"], (4096, 16384, 65536))
        self.assertNotEqual(machine["processor"], "")
        if sys.platform.startswith("linux") and not e2e.EMULATOR:
            self.assertEqual(machine["host"], os.uname().nodename)
            self.assertEqual(machine["logical_processors"], os.cpu_count())
            self.assertEqual(machine["page_size"], os.sysconf("SC_PAGE_SIZE"))

    def test_no_folder_is_changed(self):
        before = Snapshot(e2e.FIXTURES)
        fleet = self.Fleet(6)
        fleet_before = Snapshot(fleet)
        chart = os.path.join(self.root, "chart.svg")
        for format in ("text", "json", "csv", "markdown"):
            Report("--format", format, "--chart", chart, "--baseline",
                   os.path.join(e2e.FIXTURES, "interrupted"), e2e.FIXTURES, fleet, *self.Folders())
        self.assertEqual(Snapshot(e2e.FIXTURES), before)
        self.assertEqual(Snapshot(fleet), fleet_before)


if __name__ == "__main__":
    e2e.Main(__doc__)
