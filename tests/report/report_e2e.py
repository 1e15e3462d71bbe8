#!/usr/bin/env python3
"""End-to-end runs of malvorine-report on the recorded fixtures and on fleets made of them.

Checks the exit status, the one line per refused folder, every output format, the charts (drawn
by rsvg-convert when it is installed), the machine's description, and that no folder read is
changed in any way.

    report_e2e.py --report build/src/report/malvorine-report --fixtures tests/report/fixtures
                  [--emulator "wine-run.sh"] [TEST...]
"""

import csv
import datetime
import fractions
import hashlib
import io
import itertools
import math
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import report_cli  # noqa: E402

REPORT = ""
EMULATOR = []
FIXTURES = ""


def Report(*arguments, cwd=None, wide=True):
    """The report's status, standard output and standard error. wide: the text laid out as wide
    as its lines (--wide), so that a sentence of the detail is found on one line."""
    result = subprocess.run(EMULATOR + [REPORT] + (["--wide"] if wide else []) + list(arguments),
                            cwd=cwd,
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


def SlowDown(folder, factor, into=None):
    """Rewrites a run folder (or writes a copy of it into `into`) as if every run had taken
    factor times its seconds (a number or a fractions.Fraction): the seconds and the rate
    rounded from the exact figures, half to even, as the benchmark prints them."""
    with open(os.path.join(folder, "OUTPUT.DAT"), "rb") as f:
        records = f.read().split(b"\r\n")
    loops, rates = 0, []
    for i, record in enumerate(records):
        head, _, figure = record.rpartition(b" ")
        if record.startswith(b" NUMBEER OF TEST LOOPS; "):
            loops = int(figure)
        elif record.startswith(b" TOTAL CPU TIME (SECONDS); "):
            exact = int(figure.replace(b".", b"")) * fractions.Fraction(factor)
            seconds = round(exact)
            records[i] = head + b" " + Fixed3(seconds)
            rate = b"Inf" if exact == 0 else Fixed3(round(1000 * loops / exact))
            rates.append((loops, rate))
        elif record.startswith(b" FLOATING POINT OPS PER SEC (GFLOPS); "):
            records[i] = head + b" " + rates[-1][1]
    if into:
        shutil.copytree(folder, into)
        folder = into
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

    def test_outputs_that_would_lose_one_and_a_baseline_alone_are_refused(self):
        run = os.path.join(FIXTURES, "lower-triangular")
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
        folder = os.path.join(FIXTURES, "interrupted")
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
        # CSV's numbers have six significant digits.
        self.assertEqual(row["gflops_median"], "%.6g" % first["gflops"]["median"])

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

    def test_json_context_says_what_made_it(self):
        # The program, its version and commit (as --version tells them), the layout's version,
        # the arguments as given and when; the rest of the document the same from run to run.
        status, out, err = Report("--version")
        self.assertEqual((status, err), (0, ""))
        version, commit = re.fullmatch(r"malvorine-report (\S+) \(commit (\S+)\)\r?\n",
                                       out).groups()
        arguments = ["--format", "json", "--alpha", "0.1", "--baseline",
                     os.path.join(FIXTURES, "quiet"), os.path.join(FIXTURES, "steady"),
                     os.path.join(FIXTURES, "disturbed") + os.sep]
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
            shutil.copytree(os.path.join(FIXTURES, "quiet", k), os.path.join(self.root, formula,
                                                                              k))
        with open(os.path.join(self.root, formula, "2", "MACHINE.json")) as f:
            machine = json.load(f)
        for k in ("1", "2"):  # another machine than the quiet series'
            with open(os.path.join(self.root, formula, k, "MACHINE.json"), "w") as f:
                json.dump(dict(machine, host="other"), f)
        quiet, steady = os.path.join(FIXTURES, "quiet"), os.path.join(FIXTURES, "steady")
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


def Describe(folder, host, cache_mib, tlb_entries=2048):
    """Writes a MACHINE.json with a memory hierarchy: its last-level cache and TLB as given."""
    machine = {
        "host": host, "processor": "x", "logical_processors": 15, "memory_bytes": 1 << 34,
        "caches": [
            {"level": 1, "type": "data", "size_bytes": 32768, "line_bytes": 64, "shared_by": 1},
            {"level": 3, "type": "unified", "size_bytes": cache_mib << 20, "line_bytes": 64,
             "shared_by": 15}],
        "data_tlb_4k": [{"level": 1, "type": "data", "entries": 64},
                        {"level": 2, "type": "data", "entries": tlb_entries}],
        "numa_nodes": [{"node": 0, "memory_bytes": 1 << 34, "processors": 15}]}
    with open(os.path.join(folder, "MACHINE.json"), "w") as f:
        json.dump(machine, f)


class Memory(Scratch):
    def Copy(self, name, cache_mib=None, tlb_entries=2048):
        folder = os.path.join(self.root, name)
        shutil.copytree(os.path.join(FIXTURES, "interrupted"), folder)
        if cache_mib is None:
            os.remove(os.path.join(folder, "MACHINE.json"))
        else:
            Describe(folder, name, cache_mib, tlb_entries)
        return folder

    def test_summary_says_what_the_run_measured(self):
        cases = [
            (self.Copy("fits", 32), "the cache: working set 15.3 MiB within the last-level cache "
             "(32 MiB, shared by 15 processors), beyond the TLB's reach (2048 x 4 KiB = 8 MiB)"),
            (self.Copy("small", 8, 1536), "the memory: working set 15.3 MiB beyond the "
             "last-level cache (8 MiB, shared by 15 processors), beyond the TLB's reach "
             "(1536 x 4 KiB = 6 MiB)"),
            (self.Copy("large", 256, 8192), "the cache: working set 15.3 MiB within the "
             "last-level cache (256 MiB, shared by 15 processors), within the TLB's reach "
             "(8192 x 4 KiB = 32 MiB)"),
            (os.path.join(FIXTURES, "dense"), "not told: the machine's description has no "
             "last-level cache (working set 15.3 MiB)"),
            (self.Copy("undescribed"), "not told: no MACHINE.json (working set 15.3 MiB)"),
        ]
        for folder, line in cases:
            status, out, err = Report(folder)
            self.assertEqual((status, err), (0, ""))
            self.assertIn("\n  measures   " + line + "\n", out)
        status, out, err = Report("--format", "json", cases[1][0])
        [entry] = json.loads(out)["folders"]
        self.assertEqual(entry["memory"], {
            "working_set_bytes": 16008000, "last_level_cache_bytes": 8 << 20,
            "tlb_entries_4k": 1536, "tlb_reach_bytes": 6 << 20, "measures": "memory",
            "differs_from_most": None})

    def test_fleet_tells_a_different_machine_from_a_bad_one(self):
        fleet = self.Fleet(10)
        for i in range(10):
            Describe(os.path.join(fleet, "node-%03d" % i), "node-%03d" % i, 16 if i == 3 else 32)
        # Both slow: node-003 has half the others' cache, node-007 is like the others.
        SlowDown(os.path.join(fleet, "node-003"), 3)
        SlowDown(os.path.join(fleet, "node-007"), 3)
        status, out, err = Report(fleet)
        self.assertEqual((status, err), (0, ""))
        rows = {line.split()[1]: line for line in out.splitlines() if " node-" in line}
        self.assertRegex(rows["node-007"], r"  32 MiB +8 MiB .*OUTLIER, partial")
        self.assertNotIn("OUTLIER", rows["node-003"])
        self.assertRegex(rows["node-003"], r"  16 MiB +8 MiB +- +a different machine from most: "
                                           r"last-level cache 16 MiB against 32 MiB, partial")
        self.assertEqual(sum("different machine" in row for row in rows.values()), 1)
        status, out, err = Report("--format", "csv", fleet)
        by_machine = {r["machine"]: r for r in csv.DictReader(io.StringIO(out, newline=""))}
        self.assertEqual(by_machine["node-003"]["last_level_cache_bytes"], str(16 << 20))
        self.assertEqual(by_machine["node-003"]["differs_from_most"],
                         "last-level cache 16 MiB against 32 MiB")
        self.assertEqual(by_machine["node-005"]["differs_from_most"], "")

    def test_comparison_says_the_machines_differ(self):
        base = self.Copy("base", 32)
        other = self.Copy("other", 16, 1536)
        alike = self.Copy("alike", 32)
        undescribed = self.Copy("undescribed")
        SlowDown(other, 2)
        status, out, err = Report("--baseline", base, other, alike, undescribed)
        self.assertEqual((status, err), (0, ""))
        table = out.split("Against the baseline")[1].splitlines()[2:]
        rows = {line.split()[0]: line for line in table if "): " not in line}
        self.assertEqual(len(rows), 3, table)
        self.assertRegex(rows["other"], r" no verdict +different machines: last-level cache "
                                        r"16 MiB against 32 MiB, TLB reach 6 MiB against 8 MiB$")
        self.assertRegex(rows["alike"], r" no verdict +alike in cache and TLB$")
        self.assertRegex(rows["undescribed"], r" no verdict +not told$")
        # The recorded fixtures: two machines (their descriptions differ) that tell no caches;
        # a copy of a folder: the same machine.
        dense, triangular = (os.path.join(FIXTURES, n) for n in ("dense", "lower-triangular"))
        status, out, err = Report("--baseline", dense, triangular)
        # (not compared as well: one fills the dense matrix, the other the lower triangular)
        self.assertRegex(out, r" not compared: another matrix +different machines, their caches "
                              r"not told\n")
        status, out, err = Report("--baseline", base, self.Copy("again", 32))
        self.assertIn("alike in cache and TLB", out)
        again = os.path.join(self.root, "copy-of-base")
        shutil.copytree(base, again)
        status, out, err = Report("--baseline", base, again)
        self.assertRegex(out, r" no verdict +the same machine\n")
        status, out, err = Report("--baseline", base, other, "--format", "json")
        [comparison] = json.loads(out)["comparisons"]
        self.assertEqual(comparison["memory_difference"],
                         "last-level cache 16 MiB against 32 MiB, TLB reach 6 MiB against 8 MiB")


SVG = "{http://www.w3.org/2000/svg}"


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


def Translation(transform):
    """The (x, y) shift of a "translate(x y)" transform; (0, 0) for none."""
    if not transform or not transform.startswith("translate("):
        return 0.0, 0.0
    parts = transform[len("translate("):-1].replace(",", " ").split()
    return float(parts[0]), float(parts[1]) if len(parts) > 1 else 0.0


def TextBox(text, dx, dy):
    """A text's box on the page, estimated conservatively: 0.6 em a character (0.68 in bold),
    from 0.85 em above its baseline to 0.25 em below; turned where it is rotated by -90."""
    size = float(text.get("font-size"))
    chars = len(text.text or "")
    width = chars * size * (0.68 if text.get("font-weight") == "bold" else 0.6)
    x, y = float(text.get("x")) + dx, float(text.get("y")) + dy
    start = {"start": 0.0, "middle": -0.5, "end": -1.0}[text.get("text-anchor", "start")]
    transform = text.get("transform", "")
    if transform.startswith("rotate(-90"):
        # Along the page upwards: the text's start at the bottom.
        return (x - 0.85 * size, y - (start + 1) * width, x + 0.25 * size, y - start * width)
    return (x + start * width, y - 0.85 * size, x + (start + 1) * width, y + 0.25 * size)


def MarkBoxes(element, kind, dx, dy):
    """The boxes a mark covers: a filled rect's area, an empty rect's four edges, a circle's
    square, a line's extent widened by half its stroke."""
    get = lambda name: float(element.get(name))
    half = float(element.get("stroke-width", "0")) / 2
    if kind == "rect":
        x, y, w, h = get("x") + dx, get("y") + dy, get("width"), get("height")
        if element.get("fill") != "none":
            return [(x, y, x + w, y + h)]
        return [(x - half, y - half, x + w + half, y + half),
                (x - half, y + h - half, x + w + half, y + h + half),
                (x - half, y - half, x + half, y + h + half),
                (x + w - half, y - half, x + w + half, y + h + half)]
    if kind == "circle":
        x, y, r = get("cx") + dx, get("cy") + dy, get("r")
        return [(x - r, y - r, x + r, y + r)]
    x1, y1, x2, y2 = get("x1") + dx, get("y1") + dy, get("x2") + dx, get("y2") + dy
    return [(min(x1, x2) - half, min(y1, y2) - half, max(x1, x2) + half, max(y1, y2) + half)]


def Meet(a, b, slack=0.01):
    return a[0] < b[2] - slack and b[0] < a[2] - slack and a[1] < b[3] - slack and \
        b[1] < a[3] - slack


def LayoutFaults(root):
    """What of a chart overlaps or lies outside it: each text against every other text and every
    mark (rect, circle, line; a backdrop class is ground, not a mark), everything against the
    SVG's width and height. Empty when the chart is clean."""
    width, height = float(root.get("width")), float(root.get("height"))
    texts, marks, faults = [], [], []

    def Walk(element, dx, dy):
        tx, ty = Translation(element.get("transform")) if element.tag == SVG + "g" else (0, 0)
        dx, dy = dx + tx, dy + ty
        kind = element.tag[len(SVG):]
        if kind == "text":
            texts.append((element.text, TextBox(element, dx, dy)))
        elif kind in ("rect", "circle", "line"):
            boxes = MarkBoxes(element, kind, dx, dy)
            name = "%s %s" % (kind, sorted(element.attrib.items()))
            for box in boxes:
                if not (-0.01 <= box[0] and box[2] <= width + 0.01 and -0.01 <= box[1] and
                        box[3] <= height + 0.01):
                    faults.append("outside the image: %s at %s" % (name, box))
            if element.get("class") != "backdrop":
                marks.extend((name, box) for box in boxes)
        for child in element:
            Walk(child, dx, dy)

    Walk(root, 0.0, 0.0)
    for k, (text, box) in enumerate(texts):
        if not (0 <= box[0] and box[2] <= width and 0 <= box[1] and box[3] <= height):
            faults.append("outside the image: text %r at %s" % (text, box))
        for other, other_box in texts[k + 1:]:
            if Meet(box, other_box):
                faults.append("text %r over text %r" % (text, other))
        for name, mark in marks:
            if Meet(box, mark):
                faults.append("text %r over %s" % (text, name))
    return faults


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
        svg = self.Draw(os.path.join(FIXTURES, "interrupted"))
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
        folder = os.path.join(FIXTURES, "lower-triangular")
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
                SlowDown(os.path.join(FIXTURES, fixture), factor, into=os.path.join(fleet, name))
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
        quiet = os.path.join(FIXTURES, "quiet")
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
        quiet, disturbed = (os.path.join(FIXTURES, name) for name in ("quiet", "disturbed"))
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
        interrupted, triangular = (os.path.join(FIXTURES, name)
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


def Runs(folder):
    """Each run's loop count and seconds in thousandths, from OUTPUT.DAT's records."""
    runs, loops = [], 0
    with open(os.path.join(folder, "OUTPUT.DAT"), "rb") as f:
        for record in f.read().split(b"\r\n"):
            figure = record.rpartition(b" ")[2]
            if record.startswith(b" NUMBEER OF TEST LOOPS; "):
                loops = int(figure)
            elif record.startswith(b" TOTAL CPU TIME (SECONDS); "):
                runs.append((loops, int(figure.replace(b".", b""))))
    # A run counts once its rate is printed: in PLOT_DATA.DAT.
    with open(os.path.join(folder, "PLOT_DATA.DAT"), "rb") as f:
        return runs[:f.read().count(b"\r\n")]


def HeadlineRates(folder):
    """The rates of the runs of 250 loops or more from their loop counts and seconds: the GFLOP
    (a thousandth of the loop count) over the seconds; a run of no time left out."""
    return [loops / thousandths for loops, thousandths in Runs(folder)
            if loops >= 250 and thousandths > 0]


def Headline(folder):
    """The median of the folder's rates of 250 loops or more."""
    return statistics.median(HeadlineRates(folder))


def TQuantile(p, df):
    """Student's t quantile, computed here apart from the report: the density integrated by
    Simpson's rule from 0, and the bound found by bisection."""
    density = lambda t: math.exp(math.lgamma((df + 1) / 2) - math.lgamma(df / 2)
                                 - (df + 1) / 2 * math.log1p(t * t / df)) / math.sqrt(df * math.pi)
    def Cdf(x, steps=20000):
        h = x / steps
        total = density(0) + density(x) + sum((4 if i % 2 else 2) * density(i * h)
                                              for i in range(1, steps))
        return 0.5 + total * h / 3
    low, high = 0.0, 1.0
    while Cdf(high) < p:
        high *= 2
    for _ in range(60):
        middle = (low + high) / 2
        low, high = (middle, high) if Cdf(middle) < p else (low, middle)
    return (low + high) / 2


def Fieller(x, y, level=0.95):
    """The interval of mean(y) / mean(x) by Fieller's theorem, Welch's degrees of freedom."""
    mx, my = statistics.mean(x), statistics.mean(y)
    vx, vy = statistics.variance(x) / len(x), statistics.variance(y) / len(y)
    r = my / mx
    df = (vy + r * r * vx) ** 2 / (vy ** 2 / (len(y) - 1) + r ** 4 * vx ** 2 / (len(x) - 1))
    t2 = TQuantile(0.5 + level / 2, df) ** 2
    a, b, c = mx * mx - t2 * vx, mx * my, my * my - t2 * vy
    root = math.sqrt(b * b - a * c)
    return r, (b - root) / a, (b + root) / a


class Answer(Scratch):
    """The answer first, in every format with its warnings; the text within 100 columns."""

    def NotInTurns(self):
        """The quiet series as the baseline "before", and "after", its runs 5% slower, every run
        of it ending after the last of before."""
        quiet = os.path.join(FIXTURES, "quiet")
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
        quiet, disturbed = (os.path.join(FIXTURES, n) for n in ("quiet", "disturbed"))
        runs = [[os.path.join(FIXTURES, n)] for n in sorted(os.listdir(FIXTURES))]
        runs += [[fleet], ["--baseline", quiet, disturbed],
                 ["--baseline", quiet, os.path.join(FIXTURES, "steady"), disturbed],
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
        quiet, steady = (os.path.join(FIXTURES, n) for n in ("quiet", "steady"))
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


class Series(Scratch):
    """The quiet series recorded on the fixtures' machine (fixtures/quiet/1, 2, ...), and known
    effects made from it by a consistent edit of its runs."""

    def setUp(self):
        super().setUp()
        self.quiet = os.path.join(FIXTURES, "quiet")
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
                path = os.path.join(FIXTURES, name)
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
                path = os.path.join(FIXTURES, name)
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


def ReportOptions(description, *extra):
    """Parses --report, --fixtures and --emulator into this module's REPORT, FIXTURES and
    EMULATOR, and the extra options (each required); returns them and the arguments left for
    unittest."""
    global REPORT, EMULATOR, FIXTURES
    options, rest = report_cli.ParseOptions(description, *extra)
    REPORT, EMULATOR, FIXTURES = options.report, options.emulator, options.fixtures
    return options, rest


RunCases = report_cli.RunCases


def main():
    global REPORT, EMULATOR, FIXTURES
    options, rest = report_cli.ParseOptions(__doc__.splitlines()[0])
    REPORT, EMULATOR, FIXTURES = options.report, options.emulator, options.fixtures
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
