#!/usr/bin/env python3
"""examples/compare/malvorine-turns with a stand-in benchmark (recorded_run.py) that writes
recorded runs: the order of the turns, the folders, control-C between runs and inside one (to the
script or to the benchmark alone), the command lines refused before anything is made, and the
report's comparison at the end.

    turns_test.py --script examples/compare/malvorine-turns --report build/.../malvorine-report
                  --fixtures tests/report/fixtures [TEST...]
"""

import argparse
import datetime
import json
import os
import re
import runpy
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
STAND_IN = os.path.join(HERE, "recorded_run.py")
SCRIPT = ""
REPORT = ""
CMAKE = ""
SAVE_RUN_END = os.path.join(HERE, "..", "..", "cmake", "save-run-end.cmake")
FIXTURES = ""
# Bounds that only end a test whose point never comes; nothing waits for them to pass.
POLL_LIMIT = 300  # seconds: the longest wait for the stand-in to reach a point
# Seconds between runs, when control-C comes between them: the pause after A/1 passes whole, and
# the one after B/1 is the window in which the poll (every 10 ms) sends control-C, 3,000 polls.
PAUSE = 30


def Read(path):
    with open(path, "rb") as f:
        return f.read()


class Turns(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory(prefix="malvorine-turns-")
        self.into = os.path.join(self.work.name, "series")
        self.log = os.path.join(self.work.name, "order.log")
        self.runs = {"A": [os.path.join(FIXTURES, "lower-triangular")],
                     "B": [os.path.join(FIXTURES, "lower-triangular")]}

    def tearDown(self):
        self.work.cleanup()

    def Command(self, side, hold="", interrupt=""):
        words = [sys.executable, STAND_IN, "--side", side, "--log", self.log]
        if hold:
            words += ["--hold", hold]
        if interrupt:
            words += ["--interrupt", interrupt]
        return shlex.join(words + self.runs[side])

    def Start(self, turns, hold="", pause=0, extra=(), interrupt=""):
        arguments = [sys.executable, SCRIPT, "--into", self.into, "--report", REPORT,
                     "--pause", str(pause)] + list(extra) + [str(turns)]
        arguments += [self.Command(side, hold, interrupt) for side in ("A", "B")]
        # A session of its own: control-C from a terminal reaches the whole process group.
        return subprocess.Popen(arguments, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                start_new_session=True)

    def Finish(self, process):
        out, err = process.communicate(timeout=300)
        return process.returncode, out.decode(), err.decode()

    def Logged(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return f.read().split("\n")[:-1]

    def WaitFor(self, process, ready):
        deadline = time.monotonic() + POLL_LIMIT
        while not ready():
            if process.poll() is not None or time.monotonic() > deadline:
                process.kill()
                self.fail("the point was not reached: %r, %r" % (self.Logged(),
                                                                 self.Finish(process)))
            time.sleep(0.01)

    def Finished(self, label):
        return os.path.exists(os.path.join(self.into, label, "RUN.json"))

    def Ends(self, labels):
        """The end times of the given runs, checked against their RUN.json's other keys."""
        ends = []
        for place, label in enumerate(labels, 1):
            with open(os.path.join(self.into, label, "RUN.json")) as f:
                run = json.load(f)
            self.assertEqual((run["side"], run["order"]), (label.split("/")[0], place))
            ended = datetime.datetime.fromisoformat(run["ended"].replace("Z", "+00:00"))
            started = datetime.datetime.fromisoformat(run["started"].replace("Z", "+00:00"))
            self.assertLessEqual(started, ended)
            ends.append(ended)
        return ends

    def CheckKept(self, labels, interrupted=None):
        """The finished runs hold the recorded files; the interrupted one holds what the
        stand-in wrote and no RUN.json; no other run folder was made."""
        sides = sorted(os.listdir(self.into))
        self.assertEqual(sides, ["A", "B", "INPUT.DAT", "MACHINE.json", "REPORT.SVG"])
        made = sorted("%s/%s" % (side, turn) for side in ("A", "B")
                      for turn in os.listdir(os.path.join(self.into, side)))
        self.assertEqual(made, sorted(labels + ([interrupted] if interrupted else [])))
        machine = Read(os.path.join(self.into, "MACHINE.json"))
        self.assertTrue(json.loads(machine)["logical_processors"] >= 1)
        for label in labels + ([interrupted] if interrupted else []):
            folder = os.path.join(self.into, label)
            self.assertEqual(Read(os.path.join(folder, "MACHINE.json")), machine, label)
            self.assertEqual(Read(os.path.join(folder, "INPUT.DAT")),
                             Read(os.path.join(self.into, "INPUT.DAT")), label)
        if interrupted:
            folder = os.path.join(self.into, interrupted)
            self.assertFalse(os.path.exists(os.path.join(folder, "RUN.json")))
            for name in ("OUTPUT.DAT", "PLOT_DATA.DAT"):
                self.assertEqual(Read(os.path.join(folder, name)),
                                 Read(os.path.join(FIXTURES, "interrupted", name)))
        ends = self.Ends(labels)
        self.assertEqual(ends, sorted(ends))

    def CheckComparison(self, out, err):
        """The report read every folder: no refusal, and its comparison of B with A."""
        self.assertNotIn("malvorine-report:", err)
        self.assertIn(os.path.join(self.into, "A"), out)
        self.assertIn(os.path.join(self.into, "B"), out)
        self.assertIn("Against the baseline vm (%s)" % os.path.join(self.into, "A"), out)
        self.assertTrue(os.path.getsize(os.path.join(self.into, "REPORT.SVG")) > 0)

    def test_turns_in_order(self):
        status, out, err = self.Finish(self.Start(3))
        self.assertEqual(status, 0, out + err)
        labels = ["A/1", "B/1", "A/2", "B/2", "A/3", "B/3"]
        self.assertEqual(self.Logged(), ["%s %s" % (label[0], label) for label in labels])
        self.CheckKept(labels)
        for place, label in enumerate(labels, 1):
            self.assertIn("run %d of 6, %s: started at " % (place, label), out)
            self.assertIn("run %d of 6, %s: ended after " % (place, label), out)
        self.assertIn("so far, about ", out)
        self.assertIn("6 runs in turns in ", out)
        self.CheckComparison(out, err)
        # Each side's runs in the order they ended, and no warning: they were measured in turns.
        for side in ("A", "B"):
            self.assertIn("Series vm (%s) in run order\n" % os.path.join(self.into, side), out)
        self.assertNotIn("not measured in turns", out)

    def test_three_sides(self):
        self.runs["C"] = self.runs["A"]
        arguments = [sys.executable, SCRIPT, "--into", self.into, "--report", REPORT, "1"]
        arguments += [self.Command(side) for side in ("A", "B", "C")]
        result = subprocess.run(arguments, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                timeout=300)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.Logged(), ["A A/1", "B B/1", "C C/1"])
        # Each other side against the first, in a report and a chart of its own.
        out = result.stdout.decode()
        self.assertEqual(out.count("Against the baseline vm (%s)" % os.path.join(self.into, "A")),
                         2)
        for side in ("B", "C"):
            self.assertTrue(os.path.exists(os.path.join(self.into, "REPORT-%s.SVG" % side)))

    def test_control_c(self):
        # (what stops it, the run it stops in or after, the finished runs, the interrupted one)
        cases = [
            ("control-C inside a run, to the process group", "group", "B/2",
             ["A/1", "B/1", "A/2"], "B/2"),
            ("control-C inside a run, to the script alone", "script", "A/2",
             ["A/1", "B/1"], "A/2"),
            ("control-C between runs", "between", "B/1", ["A/1", "B/1"], None),
        ]
        for name, how, where, finished, interrupted in cases:
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                if how == "between":
                    process = self.Start(3, pause=PAUSE)
                    self.WaitFor(process, lambda: self.Finished(where))
                    os.killpg(process.pid, signal.SIGINT)
                else:
                    process = self.Start(3, hold=where)
                    self.WaitFor(process, lambda: self.Logged()[-1:] == ["holding"])
                    if how == "group":
                        os.killpg(process.pid, signal.SIGINT)
                    else:
                        process.send_signal(signal.SIGINT)
                status, out, err = self.Finish(process)
                self.assertEqual(status, 130, out + err)
                self.CheckKept(finished, interrupted)
                self.assertIn("stopped by control-C after %d finished run%s of 6"
                              % (len(finished), "" if len(finished) == 1 else "s"), out)
                if interrupted:
                    self.assertIn("%s was interrupted and is left as the benchmark left it"
                                  % interrupted, out)
                    self.assertIn("program aborting due to control-C event", err)
                else:
                    self.assertNotIn("interrupted", out)
                self.CheckComparison(out, err)

    def test_control_c_to_the_benchmark_alone(self):
        """A run ended by control-C sent to the benchmark alone, the script never signalled:
        status 0, the benchmark's message and the records of a schedule cut short. That run is
        interrupted and left without RUN.json, the turns stop there with status 130, and what
        finished is compared."""
        # (the run that control-C ends, the finished runs before it)
        cases = [("A/1", []),
                 ("B/1", ["A/1"]),
                 ("B/2", ["A/1", "B/1", "A/2"])]
        for interrupted, finished in cases:
            with self.subTest(interrupted):
                self.tearDown()
                self.setUp()
                status, out, err = self.Finish(self.Start(3, interrupt=interrupted))
                self.assertEqual(status, 130, out + err)
                self.assertEqual(self.Logged(), ["%s %s" % (label[0], label)
                                                 for label in finished + [interrupted]])
                self.CheckKept(finished, interrupted)
                summary = [line for line in out.splitlines() if line.startswith("stopped")]
                self.assertEqual(len(summary), 1, out)
                self.assertRegex(summary[0], r"^stopped after %d finished runs? of 6; %s was "
                                 r"interrupted and is left as the benchmark left it, in "
                                 r"\d+:\d\d:\d\d$" % (len(finished), re.escape(interrupted)))
                for label in finished:
                    self.assertIn(", %s: ended after " % label, out)
                self.assertNotIn(", %s: ended after " % interrupted, out)
                self.assertIn("program aborting due to control-C event", err)
                if finished:
                    self.CheckComparison(out, err)
                else:
                    # B never ran: the report reads side A alone, and compares nothing.
                    self.assertNotIn("malvorine-report:", err)
                    self.assertIn(os.path.join(self.into, "A", "1"), out)
                    self.assertNotIn("Against the baseline", out)

    def test_estimate_of_what_is_left(self):
        left = runpy.run_path(SCRIPT, run_name="turns")["Left"]
        # (finished runs' seconds, runs after the one going on, its seconds so far, the estimate)
        cases = [([10, 20], 2, 5, "about 0:00:40 left"),
                 ([10, 20], 0, 0, "about 0:00:15 left"),
                 ([60], 1, 90, "about 0:01:00 left"),
                 ([], 3, 0, "what is left known after the first run")]
        for durations, remaining, elapsed, expected in cases:
            with self.subTest(durations=durations, remaining=remaining, elapsed=elapsed):
                self.assertEqual(left(durations, remaining, elapsed), expected)

    def test_the_run_targets_end_file(self):
        """The run target's RUN.json (cmake/save-run-end.cmake) in the script's form, and the
        report places the run by it."""
        folder = os.path.join(self.work.name, "run")
        shutil.copytree(os.path.join(FIXTURES, "lower-triangular"), folder)
        before = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
        subprocess.run([CMAKE, "-DFOLDER=" + folder, "-P", SAVE_RUN_END], check=True, timeout=60)
        with open(os.path.join(folder, "RUN.json")) as f:
            ended = json.load(f)["ended"]
        self.assertRegex(ended, r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$")
        when = datetime.datetime.fromisoformat(ended.replace("Z", "+00:00"))
        self.assertLessEqual(before, when)
        result = subprocess.run([REPORT, "--format", "json", folder], stdout=subprocess.PIPE,
                                timeout=60, check=True)
        runs = json.loads(result.stdout)["series"][0]["run_order"]["runs"]
        self.assertAlmostEqual(runs[0]["ended"], when.timestamp(), places=3)

    def test_refused_command_lines(self):
        """Each is refused before anything is made: status 2, one line on standard error (after
        the usage where the command line's shape is wrong), nothing on standard output, no
        folder, no run; and the same command again is refused the same way."""
        os.makedirs(os.path.join(self.into, "old"))
        new = os.path.join(self.work.name, "new")
        plain_file = os.path.join(self.work.name, "plain-file")
        with open(plain_file, "w") as f:
            f.write("a file, not a folder\n")
        false = shutil.which("false")
        a, b = self.Command("A"), self.Command("B")
        long_name = "x" * 300  # longer than a file name may be: its folder cannot be made
        missing_input = os.path.join(self.work.name, "no-such-INPUT.DAT")
        # (what is wrong, --into, the options, the commands, the line, whether the usage leads)
        cases = [
            ("a folder that holds files", self.into, [], [a, b],
             "%s is not a new or empty folder" % self.into, False),
            ("names that repeat", new, ["--names", "x,x"], [a, b], "the names repeat", False),
            ("a name that is a path", new, ["--names", "x,../y"], [a, b],
             "'../y' cannot name a folder of runs", False),
            ("a name that is the series' input", new, ["--names", "INPUT.DAT,B"], [a, b],
             "'INPUT.DAT' is the name of a file of the series", False),
            ("a name that is a chart of the series", new, ["--names", "A,report-b.svg"], [a, b],
             "'report-b.svg' is the name of a file of the series", False),
            ("one command", new, [], [a], "two or more commands are compared", True),
            ("an empty command", new, [], [a, "  "], "an empty command", False),
            ("a command that does not exist", new, [], [a, "no-such-benchmark --fast"],
             "side B: no program 'no-such-benchmark'", False),
            ("a command's path that does not exist", new, ["--names", "A,slow"],
             [a, "./no/such/malvorine"], "side slow: no program './no/such/malvorine'", False),
            ("an input that does not exist", new, ["--input", missing_input], [a, b],
             "no input file %s" % missing_input, False),
            ("a report program that does not exist", new,
             ["--report", os.path.join(self.work.name, "no-such-report")], [a, b],
             "no report program '%s'" % os.path.join(self.work.name, "no-such-report"), False),
            ("a report program that fails", new, ["--report", false], [a, b],
             "the report program %s ended with status 1 on --machine" % false, False),
            ("a folder under a file", os.path.join(plain_file, "series"), [], [a, b],
             "cannot make the folder %s: %s is not a folder"
             % (os.path.join(plain_file, "series"), plain_file), False),
            ("a side's folder that cannot be made", new, ["--names", "A," + long_name], [a, b],
             "cannot make the folder %s: File name too long" % new, False),
        ]
        for name, into, options, commands, line, usage in cases:
            with self.subTest(name):
                for attempt in ("first", "again"):
                    result = subprocess.run(
                        [sys.executable, SCRIPT, "--into", into, "--report", REPORT] + options
                        + ["1"] + commands,
                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
                    lines = result.stderr.decode().splitlines()
                    self.assertEqual((result.returncode, result.stdout, lines[-1:]),
                                     (2, b"", ["malvorine-turns: error: " + line]),
                                     (attempt, result.stderr))
                    if usage:
                        self.assertTrue(lines[0].startswith("usage: malvorine-turns "), lines)
                    else:
                        self.assertEqual(len(lines), 1, (attempt, lines))
                    self.assertFalse(os.path.exists(new), attempt)
                    self.assertEqual(os.listdir(self.into), ["old"])
                    self.assertTrue(os.path.isfile(plain_file))
                    self.assertEqual(self.Logged(), [])


def main():
    global SCRIPT, REPORT, FIXTURES, CMAKE
    parser = argparse.ArgumentParser()
    parser.add_argument("--script", required=True)
    parser.add_argument("--report", required=True)
    parser.add_argument("--fixtures", required=True)
    parser.add_argument("--cmake", default="cmake")
    options, rest = parser.parse_known_args()
    SCRIPT = os.path.abspath(options.script)
    REPORT = os.path.abspath(options.report)
    FIXTURES = os.path.abspath(options.fixtures)
    CMAKE = options.cmake
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
