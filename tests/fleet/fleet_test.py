#!/usr/bin/env python3
"""The fleet batch script on a real one-node Slurm cluster, started by this test.

The README's fleet commands, run as they are written there, from a folder that holds the
examples as a checkout does: two complete schedules in one job array, checked record by record
as the end-to-end schedule test checks them, then the fleet report and its chart; and the two
ways to cancel a job.

    fleet_test.py --program build/src/malvorine --report build/src/report/malvorine-report
                  [--examples examples] [--readme README.md] [TEST...]
"""

import argparse
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True  # the modules below are imported from the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
sys.path.insert(0, HERE)
import e2e  # noqa: E402
import slurm_cluster  # noqa: E402

REPORT = ""
README = ""
SKIPPED = 77  # what CTest counts as a skipped test

# The README's fleet commands, word for word; the test checks that the README still holds each.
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
REPORT_AGAIN = '"$MALVORINE_REPORT" "$results" --chart "$results/FLEET.SVG"'
README_COMMANDS = [SUBMIT_ONE_TASK_PER_NODE, SUBMIT_ARRAY, SUBMIT_ARRAY_OF_BOTH_TYPES,
                   FOLLOW, STOP, CANCEL, REPORT_AGAIN]

# What each run folder holds after the job: the input, the machine, the outputs, standard error.
RUN_FILES = ["INPUT.DAT", "MACHINE.json", "OUTPUT.DAT", "PLOT_DATA.DAT", "STDERR.TXT"]
SECOND_RUN = b" NUMBEER OF TEST LOOPS; 250" + e2e.CRLF
SCHEDULE_TIMEOUT = 3 * 3600  # two complete schedules, taking turns with others on the machine


class Fleet(e2e.Folder):
    """One cluster for every case; each case submits from a checkout-like folder of its own."""

    @classmethod
    def setUpClass(cls):
        cls.cluster = slurm_cluster.OneNodeCluster()
        cls.cluster.__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.cluster.Stop()

    def setUp(self):
        super().setUp()
        os.symlink(e2e.EXAMPLES, os.path.join(self.folder, "examples"))
        self.results = os.path.join(os.path.realpath(self.folder), "results")  # as the job names it
        self.host = self.cluster.host
        self.shell_env = dict(self.cluster.env, MALVORINE=e2e.PROGRAM, MALVORINE_REPORT=REPORT,
                              results=self.results, nodes="1", last="1")
        self.shell_env.pop("MALVORINE_LAUNCHER", None)

    def run(self, result=None):
        """Prints the daemons' logs when the case fails or errs."""
        result = result if result is not None else self.defaultTestResult()
        failures = len(result.failures) + len(result.errors)
        super().run(result)
        if len(result.failures) + len(result.errors) > failures:
            self.cluster.PrintLogs()
        return result

    # ---- helpers --------------------------------------------------------------------------

    def Shell(self, *lines):
        """Runs the lines in one bash, from the checkout-like folder; returns its output."""
        script = "set -e\n" + "\n".join(lines) + "\n"
        return self.cluster.Shell(script, cwd=self.folder, env=self.shell_env)

    def Submit(self, command):
        """Runs a README submit command; returns the job's id."""
        job = self.Shell(command, 'echo "$job"').strip()
        self.assertRegex(job, r"^[0-9]+$")
        self.shell_env["job"] = job
        return job

    def WaitForSecondRun(self, folder, job, timeout=120):
        report = os.path.join(folder, "OUTPUT.DAT")

        def Begun():
            return os.path.exists(report) and SECOND_RUN in e2e.ReadFile(folder, "OUTPUT.DAT")
        try:
            self.cluster.Poll("the second run in " + folder, Begun, timeout, interval=0.005)
        except slurm_cluster.ClusterError:
            self.fail("no second run in %s; job: %s" % (folder, self.cluster.Jobs(job)))

    def JobLog(self, task):
        with open(task["StdOut"], "rb") as f:
            return f.read().decode(errors="replace")

    def InputOf(self, example):
        return e2e.ReadFile(os.path.join(e2e.EXAMPLES, example), "INPUT.DAT")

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

    def assertCompleteSchedule(self, folder, mtype, dinfo):
        """Every record of a complete schedule, as the end-to-end schedule test checks it."""
        schedule = e2e.Schedule()
        expected = list(e2e.START_BANNER)
        for loop_count in schedule:
            expected += e2e.RunRecords(mtype, dinfo, loop_count)
        expected += e2e.END_BANNER
        figures = self.assertRecords(e2e.ReadFile(folder, "OUTPUT.DAT"), expected)
        seconds, rates = figures[0::2], figures[1::2]
        self.assertEqual(len(rates), 55)
        for loop_count, second, rate in zip(schedule, seconds, rates):
            if rate == b"Inf":
                self.assertEqual(second, b".000")
            elif float(second) >= 0.1:  # the rate is the quotient of the unrounded figures
                quotient = (1.0e6 * loop_count / 1.0e9) / float(second)
                self.assertLessEqual(abs(float(rate) - quotient), quotient * 0.006 + 0.0006)
        self.assertEqual(e2e.ReadFile(folder, "PLOT_DATA.DAT"),
                         b"".join(b"%d %s\r\n" % (n, r) for n, r in zip(schedule, rates)))
        return sum(float(s) for s in seconds)

    def assertMachine(self, folder):
        with open(os.path.join(folder, "MACHINE.json")) as f:
            machine = json.load(f)
        self.assertIsInstance(machine, dict)
        self.assertTrue(machine)

    # ---- cases ----------------------------------------------------------------------------

    def test_readme_holds_the_commands(self):
        with open(README) as f:
            readme = f.read()
        for command in README_COMMANDS:
            self.assertIn(command, readme)

    def test_stop_with_interrupt(self):
        """scancel --signal=INT during the second run: control-C's message, status 0, whole
        records, and the job goes on to its report."""
        textfiles = os.path.join(self.folder, "textfiles")  # node_exporter's folder on the node
        os.mkdir(textfiles)
        self.shell_env["MALVORINE_TEXTFILE_DIR"] = textfiles
        job = self.Submit(SUBMIT_ONE_TASK_PER_NODE)
        folder = os.path.join(self.results, self.host)  # one task on the node: the host's name
        self.WaitForSecondRun(folder, job)
        self.Shell(STOP)
        (task,) = self.cluster.WaitForJob(job, timeout=120)
        self.assertEqual((task["JobState"], task["ExitCode"]), ("COMPLETED", "0:0"), task)
        log = self.JobLog(task)
        self.assertIn("%s: malvorine ended with status 0\n" % self.host, log)
        self.assertIn(folder, log)  # the report of what was measured follows
        self.assertMessage(e2e.ReadFile(folder, "STDERR.TXT"),
                           b"forrtl: error (200): program aborting due to control-C event")
        self.assertWholeRecordsUpToARun(folder, 1, 2)
        self.assertEqual(e2e.ReadFile(folder, "INPUT.DAT"), self.InputOf("lower-triangular"))
        self.assertMachine(folder)
        self.assertFiles(folder, RUN_FILES)
        self.assertTrue(os.path.exists(os.path.join(self.results, "FLEET.SVG")))
        # The node's metrics, renamed into place: nothing else left in the folder.
        self.assertEqual(os.listdir(textfiles), ["malvorine.prom"])
        metrics = e2e.ReadFile(textfiles, "malvorine.prom").decode()
        self.assertRegex(metrics, r'\nmalvorine_runs\{host="[^"]*",folder="%s",[^}]*\} [1-9]\d*\n'
                         % re.escape(self.host))

    def test_plain_cancel(self):
        """A plain scancel during the second run of an array's first task: no message, whole
        records; the task still waiting never starts, and no report is made."""
        job = self.Submit(SUBMIT_ARRAY)
        folder = os.path.join(self.results, self.host + "-0")
        self.WaitForSecondRun(folder, job)
        self.Shell(CANCEL)
        tasks = self.cluster.WaitForJob(job, timeout=120)
        self.assertEqual(sorted(t["JobState"] for t in tasks), ["CANCELLED"] * 2, tasks)
        self.assertEqual(e2e.ReadFile(folder, "STDERR.TXT"), b"")
        self.assertWholeRecordsUpToARun(folder, 1, 2)
        self.assertMachine(folder)
        self.assertFiles(folder, RUN_FILES)
        self.assertEqual(os.listdir(self.results), [self.host + "-0"])

    def test_two_complete_schedules_and_the_fleet_report(self):
        """An array of two tasks, one of each matrix type, on the one node. The node is shared
        by the job's own tasks here (SBATCH_EXCLUSIVE=user overrides the script's --exclusive
        from the environment), so that both may start at once: each run then takes its turn
        with the machine's other complete schedules through the script's launcher, one after
        the other or side by side as the machine's schedule slots allow. CI leaves it out with
        MALVORINE_FLEET_SCHEDULES=0 where its two schedules would not end in time: the native
        schedule tests check the same records."""
        if os.environ.get("MALVORINE_FLEET_SCHEDULES", "1") == "0":
            self.skipTest("MALVORINE_FLEET_SCHEDULES=0: the two complete schedules are left out")
        self.shell_env["SBATCH_EXCLUSIVE"] = "user"
        self.shell_env["MALVORINE_LAUNCHER"] = "%s %s" % (
            sys.executable, os.path.join(HERE, "..", "e2e", "turn.py"))
        started = time.monotonic()
        job = self.Submit(SUBMIT_ARRAY_OF_BOTH_TYPES)
        self.Shell(FOLLOW)
        tasks = self.cluster.WaitForJob(job, timeout=SCHEDULE_TIMEOUT)
        wall = time.monotonic() - started
        for task in tasks:
            self.assertEqual((task["JobState"], task["ExitCode"]), ("COMPLETED", "0:0"), task)

        printed = {}
        for index, (example, mtype, dinfo) in enumerate([("lower-triangular", 1, 2),
                                                          ("dense", 2, 1)]):
            name = "%s-%d" % (self.host, index)
            folder = os.path.join(self.results, name)
            with self.subTest(folder=name):
                self.assertFiles(folder, RUN_FILES)
                self.assertEqual(e2e.ReadFile(folder, "STDERR.TXT"), b"")
                self.assertEqual(e2e.ReadFile(folder, "INPUT.DAT"), self.InputOf(example))
                self.assertMachine(folder)
                printed[name] = self.assertCompleteSchedule(folder, mtype, dinfo)
        logs = [self.JobLog(task) for task in tasks]
        for name in printed:
            self.assertIn("%s: malvorine ended with status 0\n" % name, "".join(logs))
        # The task that ended last reported the whole fleet.
        self.assertTrue(any(all(os.path.join(self.results, name) in log for name in printed)
                            for log in logs), logs)
        self.assertEqual(sorted(os.listdir(self.results)), sorted(list(printed) + ["FLEET.SVG"]))

        os.remove(os.path.join(self.results, "FLEET.SVG"))  # the job's chart, made again here
        result = self.cluster.Client(["bash", "-c", REPORT_AGAIN], check=False, cwd=self.folder,
                                     env=self.shell_env)
        table = result.stdout.decode(errors="replace")
        self.assertEqual(result.returncode, 0, result.stderr)
        for name in printed:
            self.assertIn(name, table)
        chart = os.path.join(self.results, "FLEET.SVG")
        picture = os.path.join(self.folder, "FLEET.PNG")
        subprocess.run(["rsvg-convert", "--output", picture, chart], check=True)
        with open(picture, "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
        sys.stderr.write("fleet of two complete schedules: wall %.1f s, printed seconds %s\n"
                         "%s" % (wall, ", ".join("%s %.3f s" % kv for kv in printed.items()),
                                 table))


def main():
    global REPORT, README
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True, help="the benchmark's executable")
    parser.add_argument("--report", required=True, help="malvorine-report's executable")
    parser.add_argument("--examples", default=os.path.join(HERE, "..", "..", "examples"))
    parser.add_argument("--readme", default=os.path.join(HERE, "..", "..", "README.md"))
    options, rest = parser.parse_known_args()
    missing = slurm_cluster.Missing()
    if missing:
        print("Slurm is not installed here (no %s): the fleet test is skipped" % ", ".join(missing))
        sys.exit(SKIPPED)
    e2e.PROGRAM = os.path.abspath(options.program)
    e2e.EXAMPLES = os.path.abspath(options.examples)
    REPORT = os.path.abspath(options.report)
    README = os.path.abspath(options.readme)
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
