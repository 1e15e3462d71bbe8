#!/usr/bin/env python3
"""malvorine-report --format prometheus, read by the real node_exporter and Prometheus.

A fleet of four nodes made of the recorded fixtures (one of them slowed down, one host name with a
double quote, a backslash and a line feed, one folder name that is not UTF-8), a textfile each as
the fleet script writes it; then node_exporter's textfile collector serves them, Prometheus
scrapes it, and the queries of the report's manual (docs/report.md) are asked through its HTTP API. The figures expected are the
same report's JSON of the same folders; the report's version and commit stand in
malvorine_build_info alone.

    metrics_test.py --report build/release/src/report/malvorine-report
                    --fixtures tests/report/fixtures --manual docs/report.md [TEST...]

Exits 77 (skipped) when the services are not installed.
"""

import fractions
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import monitoring  # noqa: E402
import report_e2e  # noqa: E402
from services import Fetch, ProgramPath, Services  # noqa: E402

MANUAL = ""

HEADLINE = "malvorine_headline_flops_per_second"
BUILD_INFO = "malvorine_build_info"
# The manual's queries: the nodes more than 10% below the median of the fleet's nodes of their
# matrix type and detail, each node's headline against its own 30 days before, and each
# headline with the version of the report that wrote it.
BELOW_MEDIAN = ("malvorine_headline_flops_per_second\n"
                "  < on(matrix, detail) group_left\n"
                "    0.9 * quantile by (matrix, detail) (0.5, malvorine_headline_flops_per_second)")
AGAINST_30_DAYS_AGO = ("malvorine_headline_flops_per_second\n"
                       "  / (malvorine_headline_flops_per_second offset 30d)")
WITH_VERSION = ("malvorine_headline_flops_per_second\n"
                "  * on(instance) group_left(version) malvorine_build_info")

# Folder name, fixture, host name in MACHINE.json (None: no MACHINE.json), slowed down by.
NODES = [(b"node-a", "lower-triangular", 'rack "7" \\ node\nA', 1),
         (b"node-b", "lower-triangular", "node-b", 1),
         (b"node-c", "lower-triangular", "node-c", 1.4),
         (b"n\xffde-d", "dense", None, 1)]

SAMPLE = re.compile(r'^([a-zA-Z_:][a-zA-Z0-9_:]*)(?:\{(.*)\})? (\S+)$')
LABEL = re.compile(r'([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\]|\\.)*)",?')


def Escape(value):
    return value.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n")


def Unescape(value):
    return re.sub(r'\\(.)', lambda m: {"n": "\n"}.get(m.group(1), m.group(1)), value)


def ParseSamples(text):
    """Every sample of a text exposition: {(name, frozenset of (label, value))}: value}."""
    samples = {}
    for line in text.splitlines():
        if not line or line.startswith("#"):
            continue
        match = SAMPLE.match(line)
        if not match:
            raise ValueError("not a sample line: %r" % line)
        name, labels, value = match.groups()
        pairs = LABEL.findall(labels or "")
        if "".join('%s="%s",' % p for p in pairs).rstrip(",") != (labels or "").rstrip(","):
            raise ValueError("labels not understood: %r" % line)
        samples[(name, frozenset((k, Unescape(v)) for k, v in pairs))] = float(value)
    return samples


def Report(*arguments, cwd=None):
    result = subprocess.run([report_e2e.REPORT] + list(arguments), cwd=cwd,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    return result.returncode, result.stdout.decode(), result.stderr.decode()


class Fleet(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="malvorine-metrics-")
        cls.fleet = os.path.join(cls.scratch.name, "results")
        cls.textfiles = os.path.join(cls.scratch.name, "textfiles")
        os.mkdir(cls.textfiles)
        cls.expected = {}  # folder name (text, as the report writes it) -> JSON entry
        for folder, fixture, host, factor in NODES:
            folder = os.fsdecode(folder)  # a name that is not UTF-8 as surrogates
            path = os.path.join(cls.fleet, folder)
            shutil.copytree(os.path.join(report_e2e.FIXTURES, fixture), path)
            machine = os.path.join(path, "MACHINE.json")
            if host is None:
                os.remove(machine)
            else:
                with open(machine) as f:
                    description = json.load(f)
                description["host"] = host
                with open(machine, "w") as f:
                    json.dump(description, f)
            if factor != 1:
                report_e2e.SlowDown(path, factor)
            # The same analysis as JSON, for the figures to expect, with the names as the report
            # shows them (a byte that is not UTF-8 as \xHH, a newline as \n).
            status, out, err = Report("--format", "json", folder, cwd=cls.fleet)
            if status != 0:
                raise AssertionError("the JSON report failed: %s" % err)
            (entry,) = json.loads(out)["folders"]
            name = entry["folder"]
            cls.expected[name] = entry
            # As the fleet script does on each node: the report of the node's folder, named as
            # under the results folder, written under a name the collector does not read, then
            # renamed.
            result = subprocess.run([report_e2e.REPORT, "--format", "prometheus", folder],
                                    cwd=cls.fleet, stdout=subprocess.PIPE, check=True)
            temporary = os.path.join(cls.textfiles, ".%s.prom.tmp" % name)
            with open(temporary, "wb") as f:
                f.write(result.stdout)
            os.rename(temporary, os.path.join(cls.textfiles, "malvorine-%s.prom" % name))

        # A node that ran a series of three (the fleet script's MALVORINE_REPEAT=3): a folder
        # of its runs, the series' figure and interval besides each run's.
        cls.series_node = os.path.join(cls.fleet, "node-s")
        for k, factor in (("1", 1), ("2", fractions.Fraction(102, 100)),
                          ("3", fractions.Fraction(97, 100))):
            report_e2e.SlowDown(os.path.join(report_e2e.FIXTURES, "lower-triangular"), factor,
                                into=os.path.join(cls.series_node, k))
        result = subprocess.run([report_e2e.REPORT, "--format", "prometheus", "node-s"],
                                cwd=cls.fleet, stdout=subprocess.PIPE, check=True)
        with open(os.path.join(cls.textfiles, "malvorine-node-s.prom"), "wb") as f:
            f.write(result.stdout)
        status, out, err = Report("--format", "json", "node-s", cwd=cls.fleet)
        (cls.series,) = json.loads(out)["series"]

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def Textfile(self, folder):
        with open(os.path.join(self.textfiles, "malvorine-%s.prom" % folder), "rb") as f:
            return f.read()

    def Labels(self, entry):
        """The labels of a node's samples, from its JSON entry."""
        return {"host": entry["machine_name"], "folder": entry["folder"],
                "matrix": entry["matrix"],
                "detail": {True: "with samples", False: "no samples"}.get(entry["samples"],
                                                                          "samples unknown")}

    def BuildInfoLabels(self):
        """The labels of malvorine_build_info: the version, and the commit when it is known."""
        return dict(version=VERSION, **({} if COMMIT == "unknown" else {"commit": COMMIT}))

    def ExpectedSamples(self, folder):
        """The samples one node's file must hold, worked out from the JSON report."""
        entry = self.expected[folder]
        labels = frozenset(self.Labels(entry).items())
        return {(HEADLINE, labels): entry["gflops"]["median"] * 1e9,
                ("malvorine_store_seconds", labels): entry["ns_per_store"]["median"] * 1e-9,
                ("malvorine_runs", labels): len(entry["runs"]),
                ("malvorine_complete", labels): int(entry["complete"]),
                ("malvorine_stable", labels): int(entry["stable"])}

    def assertSamplesIn(self, expected, samples):
        for key, value in expected.items():
            self.assertIn(key, samples)
            self.assertTrue(math.isclose(samples[key], value, rel_tol=1e-9),
                            "%s: %r, expected %r" % (key, samples[key], value))


class Format(Fleet):
    """The files alone: what they hold, their labels escaped, and promtool's lint."""

    def test_each_node_file_holds_its_figures(self):
        for folder in self.expected:
            with self.subTest(folder=folder):
                text = self.Textfile(folder).decode("utf-8")  # fails on bytes that are not
                samples = ParseSamples(text)
                self.assertSamplesIn(self.ExpectedSamples(folder), samples)
                # Nothing but the node's own samples, and the report's build.
                self.assertEqual({dict(labels)["folder"] for name, labels in samples
                                  if name != BUILD_INFO}, {folder})

    def test_a_series_has_its_figure_and_interval(self):
        samples = ParseSamples(self.Textfile("node-s").decode())
        labels = frozenset({"host": self.series["machine_name"], "folder": "node-s",
                            "matrix": "lower triangular", "detail": "no samples"}.items())
        for name, value in (("headline", self.series["gflops"]), ("headline_low",
                            self.series["low"]), ("headline_high", self.series["high"])):
            key = ("malvorine_series_%s_flops_per_second" % name, labels)
            self.assertIn(key, samples)
            self.assertTrue(math.isclose(samples[key], value * 1e9, rel_tol=1e-9), key)
        self.assertLess(self.series["low"], self.series["high"])
        self.assertEqual(samples[("malvorine_series_runs", labels)], 3)
        # Each run's own samples too, and when it ended.
        runs = {dict(l)["folder"] for n, l in samples if n == "malvorine_end_timestamp_seconds"}
        self.assertEqual(runs, {"node-s/1", "node-s/2", "node-s/3"})
        ended = samples[("malvorine_series_end_timestamp_seconds", labels)]
        self.assertAlmostEqual(ended, max(os.path.getmtime(os.path.join(self.series_node, k,
                                                                        "OUTPUT.DAT"))
                                          for k in "123"), delta=1)

    def test_names_are_escaped(self):
        text = self.Textfile("node-a").decode()
        # The report shows the newline as \n, which the label's escaping keeps as it is.
        self.assertIn('host="rack \\"7\\" \\\\ node\\\\nA"', text)
        self.assertEqual(text.count("\n"), len(text.splitlines()))  # no line broken by a name
        self.assertIn('folder="n\\\\xFFde-d"', self.Textfile("n\\xFFde-d").decode())

    def test_the_version_stands_in_build_info_alone(self):
        # Its HELP, TYPE and one sample first; no other sample carries the version or commit.
        labels = ",".join('%s="%s"' % item for item in self.BuildInfoLabels().items())
        opening = ("# HELP malvorine_build_info The malvorine-report that wrote these samples: "
                   "its version and, when known, its commit; 1.\n"
                   "# TYPE malvorine_build_info gauge\n"
                   "malvorine_build_info{%s} 1\n" % labels)
        for folder in list(self.expected) + ["node-s"]:
            with self.subTest(folder=folder):
                text = self.Textfile(folder).decode()
                self.assertTrue(text.startswith(opening), text[:400])
                samples = ParseSamples(text)
                self.assertEqual([key for key in samples if key[0] == BUILD_INFO],
                                 [(BUILD_INFO, frozenset(self.BuildInfoLabels().items()))])
                for name, labels in samples:
                    if name != BUILD_INFO:
                        self.assertFalse({"version", "commit"} & {k for k, _ in labels}, name)

    def test_no_timestamps_and_names_as_prometheus_wants(self):
        for folder in list(self.expected) + ["node-s"]:
            text = self.Textfile(folder).decode()
            for line in text.splitlines():
                if line.startswith("# TYPE "):
                    name, kind = line.split()[2:]
                    self.assertEqual(kind, "gauge")
                    self.assertTrue(name.startswith("malvorine_"), name)
                    self.assertNotRegex(name, "(nano|milli|micro|giga|kilo)", name)
                elif not line.startswith("#"):
                    self.assertRegex(line, r"\} \S+$")  # a value, and no timestamp after it

    def test_promtool_lints_clean(self):
        promtool = ProgramPath("promtool")
        if not promtool:
            self.skipTest("promtool is not installed (Debian: prometheus)")
        for folder in list(self.expected) + ["node-s"]:
            text = self.Textfile(folder)
            # Every family linted, the build's among them.
            families = re.findall(rb"^# TYPE (\S+) gauge$", text, re.M)
            self.assertEqual(families[:2], [BUILD_INFO.encode(), HEADLINE.encode()], folder)
            result = subprocess.run([promtool, "check", "metrics"], input=text,
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            self.assertEqual((result.returncode, result.stdout), (0, b""), folder)
        # A comparison's families: its warnings counted, its verdict and warnings as labels.
        fixtures = report_e2e.FIXTURES
        done = subprocess.run([report_e2e.REPORT, "--format", "prometheus", "--baseline",
                               os.path.join(fixtures, "quiet"), os.path.join(fixtures, "disturbed")],
                              stdout=subprocess.PIPE, check=True)
        self.assertIn(b"# TYPE malvorine_comparison_warnings gauge\n", done.stdout)
        self.assertIn(b"# TYPE malvorine_comparison_verdict_info gauge\n", done.stdout)
        result = subprocess.run([promtool, "check", "metrics"], input=done.stdout,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.assertEqual((result.returncode, result.stdout), (0, b""))


class Scraped(Fleet):
    """node_exporter serves the files; Prometheus scrapes it and answers the manual's queries."""

    def test_node_exporter_and_prometheus(self):
        missing = monitoring.Missing()
        if missing:
            self.skipTest(missing)
        # One exporter serves the whole fleet here, where each node has its own: the nodes' files
        # share one malvorine_build_info sample, which it takes from one file alone (a second
        # one is an error of its scrape).
        served = os.path.join(self.scratch.name, "served")
        os.mkdir(served)
        for k, name in enumerate(sorted(os.listdir(self.textfiles))):
            with open(os.path.join(self.textfiles, name), "rb") as f:
                text = f.read()
            if k:
                text = b"".join(line for line in text.splitlines(True)
                                if BUILD_INFO.encode() not in line)
            with open(os.path.join(served, name), "wb") as f:
                f.write(text)
        with Services("malvorine-metrics-services-") as services:
            exporter = monitoring.StartNodeExporter(services, served)
            exposed = ParseSamples(Fetch(exporter + "/metrics").decode())
            self.assertEqual(exposed[("node_textfile_scrape_error", frozenset())], 0)
            for folder in self.expected:
                with self.subTest(folder=folder):
                    self.assertSamplesIn(ParseSamples(self.Textfile(folder).decode()), exposed)
            # The errors of the scrape before are counted in the next.
            exposed = ParseSamples(Fetch(exporter + "/metrics").decode())
            self.assertEqual(exposed[("promhttp_metric_handler_errors_total",
                                      frozenset({("cause", "gathering")}))], 0)

            # 30 days ago, under an older version of the report: every node as fast as the
            # first, node-c too.
            instance = urllib.parse.urlsplit(exporter).netloc
            then = time.time() - 30 * 86400 - 60
            scraped = {"instance": instance, "job": "node"}
            history = "# TYPE %s gauge\n" % HEADLINE
            for folder, entry in self.expected.items():
                labels = dict(self.Labels(entry), **scraped)
                history += "%s{%s} %r %.3f\n" % (
                    HEADLINE, ",".join('%s="%s"' % (k, Escape(v)) for k, v in labels.items()),
                    self.expected["node-a"]["gflops"]["median"] * 1e9
                    if entry["matrix"] == "lower triangular" else entry["gflops"]["median"] * 1e9,
                    then)
            history += "# TYPE %s gauge\n%s{%s} 1 %.3f\n" % (
                BUILD_INFO, BUILD_INFO, ",".join('%s="%s"' % item for item in dict(
                    version="0.0", commit="0123456789ab", **scraped).items()), then)
            history += "# EOF\n"
            server = monitoring.StartPrometheus(services, exporter, history)
            headlines = monitoring.Query(services, server, HEADLINE,
                                         until=lambda r: len(r) == len(NODES) + 3)
            got = {r["metric"]["folder"]: (r["metric"]["host"], float(r["value"][1]))
                   for r in headlines if not r["metric"]["folder"].startswith("node-s/")}
            sys.stderr.write("Prometheus: %s\n" % HEADLINE)
            for r in headlines:
                sys.stderr.write("  %s %s\n" % (json.dumps(r["metric"], ensure_ascii=False),
                                                r["value"][1]))
            self.assertEqual(set(got), set(self.expected))
            for folder, entry in self.expected.items():
                host, value = got[folder]
                self.assertEqual(host, entry["machine_name"])
                self.assertTrue(math.isclose(value, entry["gflops"]["median"] * 1e9,
                                             rel_tol=1e-9), (folder, value))

            below = monitoring.Query(services, server, BELOW_MEDIAN, until=lambda r: True)
            sys.stderr.write("Prometheus: %s\n" % BELOW_MEDIAN.replace("\n", " "))
            for r in below:
                host = json.dumps(r["metric"]["host"], ensure_ascii=False)
                sys.stderr.write("  %s %s\n" % (host, r["value"][1]))
            # The slowed node alone: the other lower triangular nodes are at the median, and the
            # dense node is the median of its own type.
            self.assertEqual([r["metric"]["folder"] for r in below], ["node-c"])

            ratios = monitoring.Query(services, server, AGAINST_30_DAYS_AGO,
                                      until=lambda r: len(r) == len(NODES))
            sys.stderr.write("Prometheus: %s\n" % AGAINST_30_DAYS_AGO.replace("\n", " "))
            for r in ratios:
                host = json.dumps(r["metric"]["host"], ensure_ascii=False)
                sys.stderr.write("  %s %s\n" % (host, r["value"][1]))
            ratio = {r["metric"]["folder"]: float(r["value"][1]) for r in ratios}
            slowed = dict(zip(self.expected, (n[3] for n in NODES)))  # in the order of NODES
            for folder in self.expected:
                self.assertAlmostEqual(ratio[folder], 1 / slowed[folder], delta=0.02)
            self.assertEqual(set(ratio), set(self.expected))

            versioned = monitoring.Query(services, server, WITH_VERSION,
                                         until=lambda r: len(r) == len(NODES) + 3)
            sys.stderr.write("Prometheus: %s\n" % WITH_VERSION.replace("\n", " "))
            for r in versioned:
                host = json.dumps(r["metric"]["host"], ensure_ascii=False)
                sys.stderr.write("  %s %s %s\n" % (host, r["metric"]["version"], r["value"][1]))
            # Each headline as it is, with the version of the report that wrote it now.
            self.assertEqual({r["metric"]["folder"]: (r["metric"]["version"], float(r["value"][1]))
                              for r in versioned if r["metric"]["folder"] in self.expected},
                             {folder: (VERSION, got[folder][1]) for folder in self.expected})
            self.assertEqual({r["metric"]["version"] for r in versioned}, {VERSION})

    def test_manual_holds_the_queries(self):
        with open(MANUAL) as f:
            manual = f.read()
        self.assertNotIn("ignoring(version)", manual)
        for query in (BELOW_MEDIAN, AGAINST_30_DAYS_AGO, WITH_VERSION):
            self.assertIn(query, manual, "the manual lacks the query")


VERSION = ""
COMMIT = ""


def main():
    global MANUAL, VERSION, COMMIT
    options, rest = report_e2e.ReportOptions(__doc__.splitlines()[0], "manual")
    MANUAL = options.manual
    version = subprocess.run([report_e2e.REPORT, "--version"], stdout=subprocess.PIPE,
                             check=True).stdout.decode()
    VERSION, COMMIT = re.fullmatch(r"malvorine-report (\S+) \(commit (\S+)\)\n",
                                   version).groups()
    report_e2e.RunCases(rest)


if __name__ == "__main__":
    main()
