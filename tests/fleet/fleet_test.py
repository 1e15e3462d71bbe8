#!/usr/bin/env python3
"""The fleet batch script on a real Slurm cluster of three nodes, started by this test.

The fleet manual's commands (docs/fleet.md), run as they are written there, from a folder that holds the
examples as a checkout does. The complete runs are a recorded one, written on each node by a
stand-in for the benchmark (tests/fleet/standin.py, named through MALVORINE), on one node with
every second 1.5 times as long: the folders, the fleet report and its chart, the slow node, the
repeats of MALVORINE_REPEAT and a job array with a node a task. The real benchmark runs in the
two ways to cancel a job, stopped in its second run.

    fleet_test.py --program build/src/malvorine --report build/src/report/malvorine-report
                  [--examples examples] [--manual docs/fleet.md] [TEST...]
"""

import argparse
import fractions
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import unittest

sys.dont_write_bytecode = True  # the modules below are imported from the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "report"))
sys.path.insert(0, HERE)
import e2e  # noqa: E402
import report_e2e  # noqa: E402
import slurm_cluster  # noqa: E402

REPORT = ""
MANUAL = ""
SKIPPED = 77  # what CTest counts as a skipped test
STANDIN = os.path.join(HERE, "standin.py")
FAILING_REPORT = os.path.join(HERE, "failing_report.py")
FIXTURES = os.path.join(HERE, "..", "report", "fixtures")
RECORDED = {example: os.path.join(FIXTURES, example) for example in ("lower-triangular", "dense")}
SLOW_NODE, SLOW_FACTOR = "node2", "3/2"

# The manual's fleet commands, word for word; the test checks that the manual still holds each.
SUBMIT_ONE_TASK_PER_NODE = ('job=$(sbatch --parsable --nodes="$nodes" '
                            'examples/fleet/malvorine-fleet.sbatch "$results" '
                            'examples/lower-triangular/INPUT.DAT)')
SUBMIT_ARRAY = ('job=$(sbatch --parsable --array=0-"$last" '
                'examples/fleet/malvorine-fleet.sbatch "$results" '
                'examples/lower-triangular/INPUT.DAT)')
SUBMIT_ARRAY_OF_BOTH_TYPES = ('job=$(sbatch --parsable --array=0-"$last" '
                              'examples/fleet/malvorine-fleet.sbatch "$results" '
                              'examples/lower-triangular/INPUT.DAT examples/dense/INPUT.DAT)')
FOLLOW = 'squeue --jobs="$job"'
STOP = 'scancel --signal=INT "$job"'
CANCEL = 'scancel "$job"'
REPORT_AGAIN = '"$MALVORINE_REPORT" "$results" --chart "$results.svg"'
MANUAL_COMMANDS = [SUBMIT_ONE_TASK_PER_NODE, SUBMIT_ARRAY, SUBMIT_ARRAY_OF_BOTH_TYPES,
                   FOLLOW, STOP, CANCEL, REPORT_AGAIN]

# What each run folder holds after the job: the input, the machine, the outputs, standard error.
RUN_FILES = ["INPUT.DAT", "MACHINE.json", "OUTPUT.DAT", "PLOT_DATA.DAT", "STDERR.TXT"]
SECOND_RUN = b" NUMBEER OF TEST LOOPS; 250" + e2e.CRLF
JOB_TIMEOUT = 300  # a job of stand-ins, or of real runs stopped in their second run: a bound
# that only ends a test whose job never gets there


class Fleet(e2e.Folder):
    """One cluster for every case; each case submits from a checkout-like folder of its own."""

    @classmethod
    def setUpClass(cls):
        cls.cluster = slurm_cluster.ThreeNodeCluster()
        cls.cluster.__enter__()
        sys.stderr.write("three-node cluster up in %.2f s (load average %s)\n"
                         % (cls.cluster.started, LoadAverage()))

    @classmethod
    def tearDownClass(cls):
        cls.cluster.Stop()
        sys.stderr.write("three-node cluster stopped in %.2f s (load average %s)\n"
                         % (cls.cluster.stopped, LoadAverage()))

    def setUp(self):
        super().setUp()
        os.symlink(e2e.EXAMPLES, os.path.join(self.folder, "examples"))
        self.results = os.path.join(os.path.realpath(self.folder), "results")  # as the job names it
        self.nodes = self.cluster.nodes
        self.shell_env = dict(self.cluster.env, MALVORINE=e2e.PROGRAM, MALVORINE_REPORT=REPORT,
                              results=self.results, nodes=str(len(self.nodes)),
                              last=str(len(self.nodes) - 1))
        for name in ("MALVORINE_LAUNCHER", "MALVORINE_REPEAT", "SBATCH_EXCLUSIVE"):
            self.shell_env.pop(name, None)

    def run(self, result=None):
        """Prints the daemons' logs when the case fails or errs."""
        result = result if result is not None else self.defaultTestResult()
        failures = len(result.failures) + len(result.errors)
        super().run(result)
        if len(result.failures) + len(result.errors) > failures:
            self.cluster.PrintLogs()
        return result

    # ---- helpers --------------------------------------------------------------------------

    def UseStandIn(self):
        """Every node runs the stand-in, which writes the recorded run of its INPUT.DAT; the slow
        node's every second is SLOW_FACTOR times longer."""
        self.shell_env.update(MALVORINE=STANDIN, STANDIN_RUNS=os.pathsep.join(RECORDED.values()),
                              STANDIN_SLOW_HOST=SLOW_NODE, STANDIN_FACTOR=SLOW_FACTOR)

    def Expected(self, node, example):
        """The run folder's two output files as the stand-in writes them on node."""
        folder = os.path.join(self.folder, "expected-%s-%s" % (node, example))
        if not os.path.isdir(folder):
            shutil.copytree(RECORDED[example], folder)
            if node == SLOW_NODE:
                report_e2e.SlowDown(folder, fractions.Fraction(SLOW_FACTOR))
        return {name: e2e.ReadFile(folder, name) for name in ("OUTPUT.DAT", "PLOT_DATA.DAT")}

    def Shell(self, *lines):
        """Runs the lines in one bash, from the checkout-like folder; returns its output."""
        script = "set -e\n" + "\n".join(lines) + "\n"
        return self.cluster.Shell(script, cwd=self.folder, env=self.shell_env)

    def Submit(self, command):
        """Runs a submit command of the manual; returns the job's id."""
        job = self.Shell(command, 'echo "$job"').strip()
        self.assertRegex(job, r"^[0-9]+$")
        self.shell_env["job"] = job
        return job

    def WaitForSecondRuns(self, folders, job):
        """Waits until every folder's run has begun its second run of the schedule."""
        def Begun():
            return all(os.path.exists(os.path.join(folder, "OUTPUT.DAT")) and
                       SECOND_RUN in e2e.ReadFile(folder, "OUTPUT.DAT") for folder in folders)
        try:
            self.cluster.Poll("the second runs in " + ", ".join(folders), Begun, JOB_TIMEOUT,
                              interval=0.005)
        except slurm_cluster.ClusterError:
            self.fail("no second run in each of %s; job: %s" % (folders, self.cluster.Jobs(job)))

    def JobLog(self, task):
        with open(task["StdOut"], "rb") as f:
            return f.read().decode(errors="replace")

    def InputOf(self, example):
        return e2e.ReadFile(os.path.join(e2e.EXAMPLES, example), "INPUT.DAT")

    def Machine(self, folder):
        with open(os.path.join(folder, "MACHINE.json")) as f:
            return json.load(f)

    def FleetJson(self, *folders):
        result = subprocess.run([REPORT, "--format", "json"] + list(folders),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual(result.returncode, 0, result.stderr)
        return {os.path.basename(f["folder"].rstrip("/")): f
                for f in json.loads(result.stdout)["folders"]}

    def assertStandInFolder(self, folder, node, example="lower-triangular"):
        """A folder of the stand-in's run on node: the five files, the example's INPUT.DAT and
        its recorded run's records (slowed down on the slow node), the node's own host name in
        MACHINE.json."""
        self.assertFiles(folder, RUN_FILES)
        self.assertEqual(e2e.ReadFile(folder, "STDERR.TXT"), b"")
        self.assertEqual(e2e.ReadFile(folder, "INPUT.DAT"), self.InputOf(example))
        self.assertEqual(self.Machine(folder)["host"], node)
        expected = self.Expected(node, example)
        for name in ("OUTPUT.DAT", "PLOT_DATA.DAT"):
            self.assertEqual(e2e.ReadFile(folder, name), expected[name], (folder, name))

    def assertWholeRecordsUpToARun(self, folder, mtype, dinfo):
        """OUTPUT.DAT holds whole records: the start banner, K complete runs of the schedule
        (K at least 1) and the header of run K + 1; PLOT_DATA.DAT holds the K rates."""
        output = e2e.ReadFile(folder, "OUTPUT.DAT")
        schedule = e2e.Schedule()
        complete = output.count(b" FLOATING POINT OPS PER SEC (GFLOPS); ")
        self.assertGreaterEqual(complete, 1)
        self.assertLess(complete, len(schedule))
        expected = list(e2e.START_BANNER)
        for loop_count in schedule[:complete]:
            expected += e2e.RunRecords(mtype, dinfo, loop_count)
        expected += e2e.RunHeader(schedule[complete])
        rates = self.assertRecords(output, expected)[1::2]
        self.assertEqual(e2e.ReadFile(folder, "PLOT_DATA.DAT"),
                         b"".join(b"%d %s\r\n" % (n, r) for n, r in zip(schedule, rates)))

    def assertChartRenders(self, chart):
        picture = os.path.join(self.folder, os.path.basename(chart) + ".png")
        subprocess.run(["rsvg-convert", "--output", picture, chart], check=True)
        with open(picture, "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
        kept = os.environ.get("MALVORINE_FLEET_CHART")  # where to keep it, to look at
        if kept:
            shutil.copyfile(picture, kept)

    def RunSlowFleet(self):
        """The manual's one-task-per-node job over the three nodes, of stand-ins; returns its
        one task's fields once it has ended."""
        self.UseStandIn()
        job = self.Submit(SUBMIT_ONE_TASK_PER_NODE)
        self.Shell(FOLLOW)
        (task,) = self.cluster.WaitForJob(job, timeout=JOB_TIMEOUT)
        self.assertEqual((task["JobState"], task["ExitCode"]), ("COMPLETED", "0:0"), task)
        return task

    # ---- cases ----------------------------------------------------------------------------

    def test_manual_holds_the_commands(self):
        with open(MANUAL) as f:
            manual = f.read()
        for command in MANUAL_COMMANDS:
            self.assertIn(command, manual)

    def test_one_task_per_node_and_the_slow_node(self):
        """nodes=3: a folder named by each node's host name with the five files, the fleet
        report of the three in the job's output, its chart; the slow node has the lowest
        headline and the only robust z that is not 0."""
        # node_exporter's textfile folder: one path, which the nodes here share (on a real
        # fleet each node has its own), so the last to end leaves its file.
        textfiles = os.path.join(self.folder, "textfiles")
        os.mkdir(textfiles)
        self.shell_env["MALVORINE_TEXTFILE_DIR"] = textfiles
        task = self.RunSlowFleet()
        self.assertEqual(sorted(os.listdir(self.results)), sorted(self.nodes))
        # The metrics, renamed into place: nothing else left in the folder.
        self.assertEqual(os.listdir(textfiles), ["malvorine.prom"])
        metrics = e2e.ReadFile(textfiles, "malvorine.prom").decode()
        node = re.search(r'\nmalvorine_runs\{host="([^"]*)",folder="\1",[^}]*\} 55\n', metrics)
        self.assertTrue(node and node.group(1) in self.nodes, metrics)
        # The report's version in its build's sample alone, the file's first.
        version, commit = re.fullmatch(r"malvorine-report (\S+) \(commit (\S+)\)\n",
                                       subprocess.run([REPORT, "--version"], check=True,
                                                      stdout=subprocess.PIPE).stdout.decode()
                                       ).groups()
        build = 'malvorine_build_info{version="%s"%s} 1\n' % (
            version, "" if commit == "unknown" else ',commit="%s"' % commit)
        self.assertEqual(metrics.splitlines(True)[2], build, metrics)
        self.assertEqual(metrics.count("version="), 1, metrics)
        for node in self.nodes:
            with self.subTest(node=node):
                self.assertStandInFolder(os.path.join(self.results, node), node)
        log = self.JobLog(task)
        for node in self.nodes:
            self.assertIn("%s: malvorine ended with status 0\n" % node, log)
        table = log[log.index("\nRuns by headline (3 folders;"):].splitlines()[3:]
        rows = [row for row in table if re.match(r" +\d+  ", row)]
        self.assertEqual([row.split()[1] for row in rows],  # the machines, by headline
                         [node for node in self.nodes if node != SLOW_NODE] + [SLOW_NODE], log)
        self.assertIn("OUTLIER", rows[-1])
        self.assertIn("%s (%s) is an outlier on one run: run it again" % (
            SLOW_NODE, os.path.join(self.results, SLOW_NODE)), log)
        self.assertChartRenders(self.results + ".svg")

        fleet = self.FleetJson(self.results)
        self.assertEqual(sorted(fleet), self.nodes)
        slow = fleet[SLOW_NODE]
        self.assertLess(slow["robust_z"], 0)
        for node in self.nodes:
            if node != SLOW_NODE:
                self.assertEqual(fleet[node]["robust_z"], 0, fleet[node])
                # Every second 1.5 times as long: the headline is the recorded one over 1.5.
                self.assertAlmostEqual(slow["gflops"]["median"] * 1.5,
                                       fleet[node]["gflops"]["median"], delta=0.0015)
        sys.stderr.write("fleet of three nodes, %s slowed down by %s:\n%s" % (SLOW_NODE,
                         SLOW_FACTOR, log[log.index("\n", log.rindex("malvorine ended")) + 1:]))

    def test_failed_metrics_leave_the_last(self):
        """A report that fails while it writes the metrics (half of them, then status 1) leaves
        the node's last malvorine.prom as it was, whole, and nothing else in the folder; each
        node says so, and the job still ends as its runs did."""
        textfiles = os.path.join(self.folder, "textfiles")
        os.mkdir(textfiles)
        last = subprocess.run([REPORT, "--format", "prometheus", RECORDED["lower-triangular"]],
                              stdout=subprocess.PIPE, check=True).stdout
        self.assertIn(b"\nmalvorine_runs{", last)
        with open(os.path.join(textfiles, "malvorine.prom"), "wb") as f:
            f.write(last)
        self.UseStandIn()
        self.shell_env.update(MALVORINE_TEXTFILE_DIR=textfiles, MALVORINE_REPORT=FAILING_REPORT,
                              STANDIN_REPORT=REPORT)
        job = self.Submit(SUBMIT_ONE_TASK_PER_NODE)
        (task,) = self.cluster.WaitForJob(job, timeout=JOB_TIMEOUT)
        self.assertEqual((task["JobState"], task["ExitCode"]), ("COMPLETED", "0:0"), task)
        log = self.JobLog(task)
        for node in self.nodes:
            with self.subTest(node=node):
                self.assertIn("%s: malvorine ended with status 0\n" % node, log)
                self.assertIn("%s: no metrics in %s (%s failed)\n"
                              % (node, textfiles, FAILING_REPORT), log)
                self.assertStandInFolder(os.path.join(self.results, node), node)
        self.assertEqual(log.count("failing_report: ended half-way through the metrics\n"),
                         len(self.nodes), log)
        self.assertEqual(os.listdir(textfiles), ["malvorine.prom"])
        self.assertEqual(e2e.ReadFile(textfiles, "malvorine.prom"), last)

    def test_the_slow_node_is_flagged(self):
        """The report flags the slow node and no other. The two other nodes print the same
        recorded run, so their headlines are equal and the MAD is 0: the scale is then the
        spread of one process's runs, and the slow node lies far beyond it."""
        self.RunSlowFleet()
        fleet = self.FleetJson(self.results)
        self.assertEqual([node for node in self.nodes if fleet[node]["outlier"]], [SLOW_NODE])

    def test_repeats_one_after_the_other(self):
        """MALVORINE_REPEAT=2: each node's folder holds a folder for each run, 1 and 2, each
        with the five files, run one after the other; each node's folder reads as its runs."""
        self.UseStandIn()
        self.shell_env["MALVORINE_REPEAT"] = "2"
        job = self.Submit(SUBMIT_ONE_TASK_PER_NODE)
        (task,) = self.cluster.WaitForJob(job, timeout=JOB_TIMEOUT)
        log = self.JobLog(task)
        self.assertEqual(sorted(os.listdir(self.results)), self.nodes)
        for node in self.nodes:
            with self.subTest(node=node):
                self.assertEqual(sorted(os.listdir(os.path.join(self.results, node))),
                                 ["1", "2"])
                for k in ("1", "2"):
                    self.assertStandInFolder(os.path.join(self.results, node, k), node)
                lines = [line for line in log.splitlines() if line.startswith(node + "/")]
                self.assertEqual(lines, ["%s/1: malvorine started on %s" % (node, node),
                                         "%s/1: malvorine ended with status 0" % node,
                                         "%s/2: malvorine started on %s" % (node, node),
                                         "%s/2: malvorine ended with status 0" % node])
                runs = self.FleetJson(os.path.join(self.results, node))
                self.assertEqual(sorted(runs), ["1", "2"])
                self.assertEqual(runs["1"]["gflops"], runs["2"]["gflops"])
        # The fleet's folder reads as one series a node, of its two runs; the slow node is
        # flagged on its series, and no other.
        result = subprocess.run([REPORT, "--format", "json", self.results],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual(result.returncode, 0, result.stderr)
        series = {s["machine_name"]: s for s in json.loads(result.stdout)["series"]}
        self.assertEqual(sorted(series), self.nodes)
        for node, s in series.items():
            with self.subTest(node=node):
                # Named by the node's folder, as the fleet's argument leads to it.
                self.assertEqual(s["name"], os.path.join(self.results, node))
                self.assertEqual(len(s["headlines"]), 2)
                self.assertEqual(s["outlier"], node == SLOW_NODE, s)
                self.assertFalse(s["outlier_on_one_run"])
        self.assertIn("OUTLIER", log)

    def test_array_a_node_a_task(self):
        """An array of three tasks: the script's --exclusive gives each its own node (each node
        has two processors, room for two tasks without it); the two INPUT.DAT files go to the
        tasks in turn; the last task reports all three."""
        self.UseStandIn()
        job = self.Submit(SUBMIT_ARRAY_OF_BOTH_TYPES)
        tasks = self.cluster.WaitForJob(job, timeout=JOB_TIMEOUT)
        self.assertEqual(len(tasks), 3)
        for task in tasks:
            self.assertEqual((task["JobState"], task["ExitCode"]), ("COMPLETED", "0:0"), task)
        self.assertEqual(sorted(task["NodeList"] for task in tasks), self.nodes, tasks)
        folders = ["%s-%s" % (task["NodeList"], task["ArrayTaskId"]) for task in tasks]
        self.assertEqual(sorted(os.listdir(self.results)), sorted(folders))
        for task, name in zip(tasks, folders):
            example = ["lower-triangular", "dense"][int(task["ArrayTaskId"]) % 2]
            self.assertStandInFolder(os.path.join(self.results, name), task["NodeList"], example)
        logs = [self.JobLog(task) for task in tasks]
        self.assertTrue(any(all(os.path.join(self.results, name) in log for name in folders)
                            for log in logs), logs)

    def test_stop_with_interrupt(self):
        """The real program on the three nodes, nodes=3; scancel --signal=INT during their
        second runs: control-C's message in each folder, status 0, whole records, and the job
        goes on to report what was measured."""
        job = self.Submit(SUBMIT_ONE_TASK_PER_NODE)
        folders = [os.path.join(self.results, node) for node in self.nodes]
        self.WaitForSecondRuns(folders, job)
        self.Shell(STOP)
        (task,) = self.cluster.WaitForJob(job, timeout=JOB_TIMEOUT)
        self.assertEqual((task["JobState"], task["ExitCode"]), ("COMPLETED", "0:0"), task)
        log = self.JobLog(task)
        self.assertEqual(sorted(os.listdir(self.results)), sorted(self.nodes))
        for node, folder in zip(self.nodes, folders):
            with self.subTest(node=node):
                self.assertIn("%s: malvorine ended with status 0\n" % node, log)
                self.assertIn(folder, log)  # the report of what was measured follows
                self.assertMessage(e2e.ReadFile(folder, "STDERR.TXT"),
                                   b"forrtl: error (200): program aborting due to control-C event")
                self.assertWholeRecordsUpToARun(folder, 1, 2)
                self.assertEqual(e2e.ReadFile(folder, "INPUT.DAT"),
                                 self.InputOf("lower-triangular"))
                self.assertEqual(self.Machine(folder)["host"], node)
                self.assertFiles(folder, RUN_FILES)

    def test_stop_with_interrupt_starts_no_further_repeat(self):
        """MALVORINE_REPEAT=2, the real program; scancel --signal=INT during each node's first
        run: that run ends as control-C ends it, the second never starts."""
        self.shell_env["MALVORINE_REPEAT"] = "2"
        job = self.Submit(SUBMIT_ONE_TASK_PER_NODE)
        folders = [os.path.join(self.results, node, "1") for node in self.nodes]
        self.WaitForSecondRuns(folders, job)
        self.Shell(STOP)
        (task,) = self.cluster.WaitForJob(job, timeout=JOB_TIMEOUT)
        log = self.JobLog(task)
        for node, folder in zip(self.nodes, folders):
            with self.subTest(node=node):
                self.assertEqual(os.listdir(os.path.join(self.results, node)), ["1"])
                self.assertIn("%s/1: malvorine ended with status 0\n" % node, log)
                self.assertNotIn("%s/2:" % node, log)
                self.assertMessage(e2e.ReadFile(folder, "STDERR.TXT"),
                                   b"forrtl: error (200): program aborting due to control-C event")
                self.assertWholeRecordsUpToARun(folder, 1, 2)

    def test_plain_cancel(self):
        """An array of four tasks on three nodes, the real program; a plain scancel during the
        second runs of the three running: no message, whole records; the task still waiting
        never starts, and no report is made."""
        self.shell_env["last"] = str(len(self.nodes))
        job = self.Submit(SUBMIT_ARRAY)

        def Running():
            return [t for t in self.cluster.Jobs(job) if t.get("JobState") == "RUNNING"]
        self.cluster.Poll("three running tasks", lambda: len(Running()) == 3, JOB_TIMEOUT)
        folders = [os.path.join(self.results, "%s-%s" % (t["NodeList"], t["ArrayTaskId"]))
                   for t in Running()]
        self.WaitForSecondRuns(folders, job)
        self.Shell(CANCEL)
        tasks = self.cluster.WaitForJob(job, timeout=JOB_TIMEOUT)
        self.assertEqual(sorted(t["JobState"] for t in tasks), ["CANCELLED"] * 4, tasks)
        self.assertEqual(sorted(os.listdir(self.results)),
                         sorted(os.path.basename(f) for f in folders))
        for folder in folders:
            with self.subTest(folder=folder):
                self.assertEqual(e2e.ReadFile(folder, "STDERR.TXT"), b"")
                self.assertWholeRecordsUpToARun(folder, 1, 2)
                self.assertFiles(folder, RUN_FILES)


def LoadAverage():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def main():
    global REPORT, MANUAL
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True, help="the benchmark's executable")
    parser.add_argument("--report", required=True, help="malvorine-report's executable")
    parser.add_argument("--examples", default=os.path.join(HERE, "..", "..", "examples"))
    parser.add_argument("--manual", default=os.path.join(HERE, "..", "..", "docs", "fleet.md"))
    options, rest = parser.parse_known_args()
    unavailable = slurm_cluster.Unavailable()
    if unavailable:
        print("no three-node cluster here (%s): the fleet test is skipped" % unavailable)
        sys.exit(SKIPPED)
    e2e.PROGRAM = os.path.abspath(options.program)
    e2e.EXAMPLES = os.path.abspath(options.examples)
    REPORT = os.path.abspath(options.report)
    MANUAL = os.path.abspath(options.manual)
    signal.signal(signal.SIGTERM, Interrupted)  # so that the cluster is stopped below
    try:
        unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
    finally:
        if hasattr(Fleet, "cluster"):
            Fleet.cluster.Stop()


def Interrupted(number, frame):
    raise KeyboardInterrupt("signal %d" % number)


if __name__ == "__main__":
    main()
