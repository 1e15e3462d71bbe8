#!/usr/bin/env python3
"""examples/compare/malvorine-turns with a stand-in benchmark (recorded_run.py) that writes
recorded runs: the order of the turns, the folders, control-C between runs and inside one (to the
script or to the benchmark alone), the command lines refused before anything is made, the lines
that follow a run through its schedule (in place on a terminal, plain lines otherwise), a shorter
schedule and the conditions in RUN.json, and the report's comparison at the end. The names of
schedules are read as the benchmark reads them (the known program, malvorine_known).

    turns_test.py --script examples/compare/malvorine-turns --report build/.../malvorine-report
                  --fixtures tests/report/fixtures --known build/.../malvorine_known [TEST...]
"""

import argparse
import datetime
import fcntl
import json
import os
import pty
import re
import runpy
import shlex
import shutil
import signal
import subprocess
import struct
import sys
import tempfile
import termios
import threading
import time
import unittest

import run_records

HERE = os.path.dirname(os.path.abspath(__file__))
STAND_IN = os.path.join(HERE, "recorded_run.py")
SCRIPT = ""
REPORT = ""
CMAKE = ""
KNOWN = ""
SAVE_RUN_END = os.path.join(HERE, "..", "..", "cmake", "save-run-end.cmake")
FIXTURES = ""
# Bounds that only end a test whose point never comes; nothing waits for them to pass.
POLL_LIMIT = 300  # seconds: the longest wait for the stand-in to reach a point
# Seconds between runs, when control-C comes between them: the pause after A/1 passes whole, and
# the one after B/1 is the window in which the poll (every 10 ms) sends control-C, 3,000 polls.
PAUSE = 30
CLOCK = r"\d+:\d\d:\d\d"
UTC = r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z"
UNKNOWN = "what is left known after 251 fills"
# The loop counts of the complete schedule's runs.
COMPLETE = list(run_records.PASS_LOOP_COUNTS) * 5
# The keys of a finished run's RUN.json, in their order.
RUN_KEYS = ["ended", "started", "side", "order", "schedule", "load_average", "affinity",
            "governor", "huge_pages"]


def RunLine(runs=55):
    """A line while a run goes: its place, the schedule's pass and run (of `runs`), so far, what
    is left."""
    return re.compile(r"run (\d+) of (\d+), ([A-Z]/\d+): pass (\d), run (\d+) of %d, %s so far, "
                      r"(about %s left|%s)" % (runs, CLOCK, CLOCK, UNKNOWN))


RUN_LINE = RunLine()
# What the script writes before a line it rewrites on a terminal.
IN_PLACE = b"\r\033[K"


class Stream:
    """What a process writes to a pipe or a terminal, read as it comes; a terminal's side of
    the test (owned) is closed at its end."""

    def __init__(self, fd, owned=False):
        self.fd = fd
        self.owned = owned
        self.data = b""
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self.Read)
        self.reader.start()

    def Read(self):
        while True:
            try:
                more = os.read(self.fd, 65536)
            except OSError:  # a terminal whose other side closed
                more = b""
            if not more:
                break
            with self.lock:
                self.data += more
        if self.owned:
            os.close(self.fd)

    def Text(self):
        with self.lock:
            return self.data

    def End(self):
        self.reader.join(timeout=POLL_LIMIT)
        return self.Text()


def Reads(pid):
    """The read calls the process has made (Linux), or None. The script reads nothing else while
    a run goes, and one reading of a file that no longer grows makes one read call (the one that
    was going on, two): three more calls hold a whole reading begun after the count."""
    try:
        with open("/proc/%d/io" % pid) as f:
            return int(dict(line.split(":") for line in f.read().splitlines())["syscr"])
    except (OSError, KeyError, ValueError):
        return None


def Segments(shown):
    """A terminal's output cut where the script went back to blank the line: each piece is a
    line written in place, or one ended by its line end."""
    return shown.replace(b"\r\n", b"\n").split(IN_PLACE)[1:]


def Expected(place, total, label, current, known=True, runs=55, per_pass=11):
    """The line while run `current` of the schedule goes, its clocks as patterns."""
    return (r"run %d of %d, %s: pass %d, run %d of %d, %s so far, %s"
            % (place, total, re.escape(label), (current - 1) // per_pass + 1, current, runs, CLOCK,
               "about %s left" % CLOCK if known else UNKNOWN))


def SystemLine(path):
    """The first line of a file of this system, or None."""
    try:
        with open(path) as f:
            return f.readline().strip() or None
    except OSError:
        return None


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
        self.schedule = "complete"  # the name every RUN.json gives
        self.pinned = {}  # a side's processor, for taskset

    def tearDown(self):
        self.work.cleanup()

    def Command(self, side, hold="", interrupt="", at=()):
        words = ["taskset", "-c", str(self.pinned[side])] if side in self.pinned else []
        words += [sys.executable, STAND_IN, "--side", side, "--log", self.log]
        if hold:
            words += ["--hold", hold]
        if interrupt:
            words += ["--interrupt", interrupt]
        for point in at:
            words += ["--at", point]
        if at:
            words += ["--release", self.Release()]
        return shlex.join(words + self.runs[side])

    def Start(self, turns, hold="", pause=0, extra=(), interrupt="", at=(),
              stdout=subprocess.PIPE):
        arguments = [sys.executable, SCRIPT, "--into", self.into, "--report", REPORT,
                     "--pause", str(pause)] + list(extra) + [str(turns)]
        arguments += [self.Command(side, hold, interrupt, at) for side in ("A", "B")]
        # A session of its own: control-C from a terminal reaches the whole process group.
        return subprocess.Popen(arguments, stdout=stdout, stderr=subprocess.PIPE,
                                start_new_session=True)

    def Release(self):
        """The file whose making lets the stand-in go on from a point."""
        return os.path.join(self.work.name, "release")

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

    def Until(self, process, ready, streams):
        """Waits until ready() holds while the script runs; a point never reached ends the
        test with what the script wrote."""
        deadline = time.monotonic() + POLL_LIMIT
        while not ready():
            if process.poll() is not None or time.monotonic() > deadline:
                self.Stop(process)
                self.fail("the point was not reached: %r, %r"
                          % (self.Logged(), [stream.End() for stream in streams]))
            time.sleep(0.01)

    def Stop(self, process):
        """Ends the script and what it started, the stand-in waiting at a point among them."""
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()

    def Finished(self, label):
        return os.path.exists(os.path.join(self.into, label, "RUN.json"))

    def Ends(self, labels):
        """The end times of the given runs, checked against their RUN.json's other keys."""
        ends = []
        for place, label in enumerate(labels, 1):
            with open(os.path.join(self.into, label, "RUN.json")) as f:
                run = json.load(f)
            self.assertEqual(list(run), RUN_KEYS)
            self.assertEqual((run["side"], run["order"]), (label.split("/")[0], place))
            self.assertEqual(run["schedule"], self.schedule)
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

    def test_one_side_is_a_series(self):
        """One command: K runs of one setting, reported as one series (a plan's pilot)."""
        arguments = [sys.executable, SCRIPT, "--into", self.into, "--report", REPORT, "3",
                     self.Command("A")]
        result = subprocess.run(arguments, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                timeout=300)
        out, err = result.stdout.decode(), result.stderr.decode()
        self.assertEqual(result.returncode, 0, err)
        self.assertEqual(self.Logged(), ["A A/1", "A A/2", "A A/3"])
        self.assertEqual(sorted(os.listdir(self.into)),
                         ["A", "INPUT.DAT", "MACHINE.json", "REPORT.SVG"])
        ends = self.Ends(["A/1", "A/2", "A/3"])
        self.assertEqual(ends, sorted(ends))
        self.assertIn("3 runs in ", out)
        self.assertNotIn("in turns in", out)
        self.assertIn("Series vm (%s) in run order\n" % os.path.join(self.into, "A"), out)
        self.assertNotIn("Against the baseline", out)
        self.assertNotIn("malvorine-report:", err)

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
                 ([], 3, 0, "what is left known after 251 fills")]
        for durations, remaining, elapsed, expected in cases:
            with self.subTest(durations=durations, remaining=remaining, elapsed=elapsed):
                self.assertEqual(left(durations, remaining, elapsed), expected)

    def test_estimate_of_what_is_left_from_the_fills(self):
        left = runpy.run_path(SCRIPT, run_name="turns")["LeftOfFills"]
        # (fills done, the seconds they took, seconds now, fills of the run of the schedule under
        # way, all the fills, the estimate)
        cases = [(0, 0, 3, 1, 137510, UNKNOWN),
                 (1, 1, 5, 250, 137510, UNKNOWN),  # the schedule's first run alone
                 (251, 2.51, 2.51, 500, 68755, "about 0:11:25 left"),
                 (1000, 10, 10, 500, 3000, "about 0:00:20 left"),
                 # counted down while the run of the schedule goes, to what is left after it
                 (1000, 10, 13, 500, 3000, "about 0:00:17 left"),
                 (1000, 10, 30, 500, 3000, "about 0:00:15 left"),
                 (68755, 100, 100, 1, 137510, "about 0:01:40 left"),
                 (137510, 200, 210, 0, 137510, "about 0:00:00 left")]
        for done, seen, now, under_way, total, expected in cases:
            with self.subTest(done=done, seen=seen, now=now):
                self.assertEqual(left(done, seen, now, under_way, total), expected)

    def test_the_line_of_a_run_going_on(self):
        script = runpy.run_path(SCRIPT, run_name="turns")
        line, fit = script["RunLine"], script["Fit"]
        # (runs of the schedule finished, the line)
        cases = [(0, "run 1 of 6, A/1: pass 1, run 1 of 55, 0:00:21 so far, L"),
                 (10, "run 1 of 6, A/1: pass 1, run 11 of 55, 0:00:21 so far, L"),
                 (11, "run 1 of 6, A/1: pass 2, run 12 of 55, 0:00:21 so far, L"),
                 (13, "run 1 of 6, A/1: pass 2, run 14 of 55, 0:00:21 so far, L"),
                 (54, "run 1 of 6, A/1: pass 5, run 55 of 55, 0:00:21 so far, L"),
                 (55, "run 1 of 6, A/1: pass 5, run 55 of 55, 0:00:21 so far, L")]
        for finished, expected in cases:
            with self.subTest(finished=finished):
                self.assertEqual(line(1, 6, "A/1", finished, 21.2, "L"), expected)
        # Cut to a terminal's width less one; a width not known cuts nothing.
        self.assertEqual(fit("run 1 of 6", 80), "run 1 of 6")
        self.assertEqual(fit("run 1 of 6", 6), "run 1")
        self.assertEqual(fit("run 1 of 6", 0), "run 1 of 6")

    def test_reading_the_schedule_as_it_grows(self):
        """The finished runs of the schedule, read on as OUTPUT.DAT grows; a rate record not yet
        ended by its CR LF is not counted, and no file yet is none."""
        read = runpy.run_path(SCRIPT, run_name="turns")["ScheduleRead"]
        recorded = Read(os.path.join(FIXTURES, "lower-triangular", "OUTPUT.DAT"))
        rates = [m.start() + 2 for m in re.finditer(rb"\r\n FLOATING POINT OPS PER SEC", recorded)]
        self.assertEqual(len(rates), 55)
        path = os.path.join(self.work.name, "OUTPUT.DAT")
        schedule = read(path)
        self.assertEqual(schedule.Finished(), 0)
        # (bytes of the recording written, the runs finished)
        cases = [(rates[0] - 1, 0),
                 (recorded.index(b"\r\n", rates[0]), 0),  # the rate without its CR LF
                 (recorded.index(b"\r\n", rates[0]) + 1, 0),  # and its CR
                 (recorded.index(b"\r\n", rates[0]) + 2, 1),
                 (rates[13] + 5, 13),
                 (recorded.index(b"\r\n", rates[13]) + 2, 14),
                 (len(recorded), 55)]
        with open(path, "wb", buffering=0) as f:
            written = 0
            for size, finished in cases:
                f.write(recorded[written:size])
                written = size
                self.assertEqual(schedule.Finished(), finished, size)
        self.assertEqual(read(path).Finished(), 55)

    def test_progress_in_plain_lines(self):
        """Standard output not a terminal: a line when a run of the schedule begins, from the
        second on, never two for one; each point where the stand-in stops has its line."""
        points = [("A/1", 1), ("A/1", 13), ("A/1", 54), ("B/1", 20)]
        process = self.Start(1, at=["%s:%d" % point for point in points])
        self.addCleanup(self.Stop, process)
        out, err = Stream(process.stdout.fileno()), Stream(process.stderr.fileno())
        self.PlainLinesAt(process, out, err, points)
        status = process.wait(timeout=POLL_LIMIT)
        out, err = out.End().decode(), err.End().decode()
        process.stdout.close()
        process.stderr.close()
        self.assertEqual(status, 0, out + err)
        self.assertEqual(self.Logged(), ["A A/1", "A/1 at 1", "A/1 at 13", "A/1 at 54",
                                         "B B/1", "B/1 at 20"])
        self.CheckKept(["A/1", "B/1"])
        self.CheckPlainLines(out, points)

    def PlainLinesAt(self, process, out, err, points, runs=COMPLETE, per_pass=11):
        """At each point where the stand-in stops, the last plain line of that run once the
        script has read the stand-in stopped there; then the stand-in goes on. runs: the loop
        counts of the schedule's runs."""
        pattern = RunLine(len(runs))
        for label, point in points:
            place = 1 if label == "A/1" else 2

            def Lines():
                """The lines of this run going on, so far."""
                return [line for line in out.Text().decode().split("\n")
                        if line.startswith("run %d of 2, %s: pass " % (place, label))]

            def Current():
                match = pattern.fullmatch(Lines()[-1]) if Lines() else None
                return int(match.group(5)) if match else 0
            self.Until(process, lambda: "%s at %d" % (label, point) in self.Logged()
                       and Current() > point, (out, err))
            # A reading of the file after the stand-in stopped, which would add a second line.
            reads = Reads(process.pid)
            if reads is not None:
                self.Until(process, lambda: Reads(process.pid) >= reads + 3, (out, err))
            known = place > 1 or sum(runs[:point]) >= 251
            self.assertRegex(Lines()[-1], "^%s$" % Expected(place, 2, label, point + 1, known,
                                                              len(runs), per_pass))
            with open(self.Release(), "w"):
                pass

    def CheckPlainLines(self, out, points, runs=COMPLETE, per_pass=11):
        """The plain lines of two runs, A/1 and B/1, of a schedule whose runs have the loop
        counts runs: each run's start and end, and between them one line at most a run of the
        schedule, in its order, from the second on; then the summary."""
        pattern = RunLine(len(runs))
        lines = out.split("\n")
        summary = [i for i, line in enumerate(lines) if line.startswith("2 runs in turns in ")]
        self.assertEqual(len(summary), 1, out)
        lines = lines[:summary[0] + 1]
        self.assertRegex(lines[0], r"^run 1 of 2, A/1: started at %s, 0:00:00 so far, %s$"
                         % (UTC, UNKNOWN))
        self.assertRegex(lines[-1], r"^2 runs in turns in %s$" % CLOCK)
        ended = [i for i, line in enumerate(lines) if ": ended after " in line]
        self.assertEqual(len(ended), 2, out)
        self.assertRegex(lines[ended[0]], r"^run 1 of 2, A/1: ended after %s$" % CLOCK)
        self.assertRegex(lines[ended[0] + 1], r"^run 2 of 2, B/1: started at %s, %s so far, "
                         r"about %s left$" % (UTC, CLOCK, CLOCK))
        self.assertRegex(lines[ended[1]], r"^run 2 of 2, B/1: ended after %s$" % CLOCK)
        self.assertEqual(ended[1], len(lines) - 2)
        for place, label, first, last in ((1, "A/1", 1, ended[0]),
                                          (2, "B/1", ended[0] + 2, ended[1])):
            seen = []
            for line in lines[first:last]:
                match = pattern.fullmatch(line)
                self.assertIsNotNone(match, line)
                current = int(match.group(5))
                self.assertEqual(match.group(1, 2, 3), (str(place), "2", label))
                self.assertEqual(int(match.group(4)), (current - 1) // per_pass + 1, line)
                self.assertEqual(match.group(6) == UNKNOWN,
                                 label == "A/1" and sum(runs[:current - 1]) < 251, line)
                seen.append(current)
            # One line at most a run of the schedule, in its order, from the second to the last.
            self.assertEqual(seen, sorted(set(seen)))
            self.assertTrue(set(point + 1 for at, point in points if at == label) <= set(seen))
            self.assertTrue(all(2 <= run <= len(runs) for run in seen), seen)

    def Terminal(self, columns):
        """A pseudo-terminal of the given width: the side for the script, and what it shows."""
        terminal, side = pty.openpty()
        fcntl.ioctl(side, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
        return side, Stream(terminal, owned=True)

    def StartOnTerminal(self, columns, at):
        side, shown = self.Terminal(columns)
        process = self.Start(1, at=at, stdout=side)
        self.addCleanup(self.Stop, process)
        os.close(side)
        return process, shown, Stream(process.stderr.fileno())

    def AtPoint(self, process, shown, err, label, point):
        """Waits for the stand-in to stop at the point and for two lines written in place after
        it, so that the script has read it stopped there; returns the last, and lets it go on."""
        self.Until(process, lambda: "%s at %d" % (label, point) in self.Logged(), (shown, err))
        since = len(shown.Text())
        self.Until(process, lambda: len(Segments(shown.Text()[since:])) >= 3, (shown, err))
        last = Segments(shown.Text()[since:])[-2].decode()
        with open(self.Release(), "w"):
            pass
        return last

    def test_progress_in_place_on_a_terminal(self):
        """Standard output a terminal: the line is rewritten in place every second, the whole
        lines of each run's start and end between."""
        points = [("A/1", 0), ("A/1", 1), ("A/1", 13), ("A/1", 54), ("B/1", 0), ("B/1", 11)]
        process, shown, err = self.StartOnTerminal(120, ["%s:%d" % point for point in points])
        for label, point in points:
            place = 1 if label == "A/1" else 2
            last = self.AtPoint(process, shown, err, label, point)
            self.assertRegex(last, "^%s$" % Expected(place, 2, label, point + 1,
                                                     place == 2 or point > 1))
        status = process.wait(timeout=POLL_LIMIT)
        shown, err = shown.End().decode(), err.End().decode()
        process.stderr.close()
        self.assertEqual(status, 0, shown + err)
        self.CheckKept(["A/1", "B/1"])
        whole = []
        for segment in Segments(shown.encode()):
            text = segment.decode()
            if "\n" in text:  # a line of its own, and after the last of them the report
                whole.append(text.split("\n")[0])
                if text.startswith("2 runs in turns in "):
                    break
            else:
                match = RUN_LINE.fullmatch(text)
                self.assertIsNotNone(match, text)
                self.assertEqual(match.group(1) == "1", match.group(3) == "A/1")
        self.assertEqual(len(whole), 5, whole)
        for line, pattern in zip(whole, [
                r"run 1 of 2, A/1: started at %s, 0:00:00 so far, %s" % (UTC, UNKNOWN),
                r"run 1 of 2, A/1: ended after %s" % CLOCK,
                r"run 2 of 2, B/1: started at %s, %s so far, about %s left" % (UTC, CLOCK, CLOCK),
                r"run 2 of 2, B/1: ended after %s" % CLOCK,
                r"2 runs in turns in %s" % CLOCK]):
            self.assertRegex(line, "^%s$" % pattern)

    def test_progress_on_a_narrow_terminal(self):
        """The line written in place is cut to the terminal's width less one, so that it never
        wraps; the whole lines are not."""
        process, shown, err = self.StartOnTerminal(35, ["A/1:13"])
        last = self.AtPoint(process, shown, err, "A/1", 13)
        self.assertEqual(last, "run 1 of 2, A/1: pass 2, run 14 of")
        status = process.wait(timeout=POLL_LIMIT)
        shown, err = shown.End().decode(), err.End().decode()
        process.stderr.close()
        self.assertEqual(status, 0, shown + err)
        segments = Segments(shown.encode())
        self.assertRegex(segments[0].decode(), r"^run 1 of 2, A/1: started at %s, 0:00:00 so far, "
                         r"%s\n$" % (UTC, UNKNOWN))
        for segment in segments:
            if b"\n" not in segment:
                self.assertLessEqual(len(segment), 34, segment)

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

    def test_schedules_are_read_as_the_benchmark_reads_them(self):
        """Each name, good or bad, is read by the script as by the benchmark (the known program,
        which makes the runs of a schedule at once): the same runs, or the same refusal."""
        read, quoted = [runpy.run_path(SCRIPT, run_name="turns")[name]
                        for name in ("ReadSchedule", "Quoted")]
        names = ["complete", "pass", "2xpass", "4xpass", "1", "1000", "2500", "250,1000,2500",
                 "2x250,1000,2500", "5x1,2500", "3x1000",
                 "1,250,500,750,1000,1250,1500,1750,2000,2250",
                 "", "Complete", "PASS", "0", "10", "251", "0250", "+250", " 1000", "1000 ",
                 "250, 1000", "250,,1000", "250,", "2x", "2x2x250", "1000,250", "1,2500,250",
                 "250,250", "pass,1000", "1x1000", "1xpass", "0x1000", "6x1000", "10x1000",
                 "x1000", "2X1000", "5xpass", "1,250,500,750,1000,1250,1500,1750,2000,2250,2500",
                 "3x1,250,500,750,1000,1250,1500,1750,2000,2250,2500", "1000\t", "a\"b\\c",
                 "7" * 41, "\u00e9"]
        for name in names:
            with self.subTest(name=name):
                folder = tempfile.mkdtemp(dir=self.work.name)
                with open(os.path.join(folder, "INPUT.DAT"), "w") as f:
                    f.write("1\n2\n")
                result = subprocess.run([KNOWN], cwd=folder, capture_output=True, timeout=60,
                                        env=dict(os.environ, MALVORINE_SCHEDULE=name))
                try:
                    schedule = read(name)
                except ValueError as e:
                    self.assertEqual((result.returncode, result.stdout), (78, b""))
                    self.assertEqual(result.stderr, os.fsencode(
                        "MALVORINE_SCHEDULE=%s is not a schedule: %s\n" % (quoted(name), e)))
                    self.assertEqual(os.listdir(folder), ["INPUT.DAT"])
                    continue
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertEqual(schedule.name, name)
                plot = Read(os.path.join(folder, "PLOT_DATA.DAT")).split()[0::2]
                self.assertEqual([int(n) for n in plot], list(schedule.runs))

    def test_a_shorter_schedule_in_turns(self):
        """--schedule reaches every run as MALVORINE_SCHEDULE (the stand-in writes that
        schedule's records), its lines count the schedule's runs and passes, and RUN.json names
        it with the conditions of the run: the processors those of the program the command
        started (side A pinned by taskset), the rest this system's. The status is the report's
        on the two sides."""
        self.schedule = "2x250,1000,2500"  # runs of 250, 1000, 2500, 250, 1000, 2500 loops
        runs, per_pass = [250, 1000, 2500] * 2, 3
        allowed = sorted(os.sched_getaffinity(0))
        if shutil.which("taskset"):
            self.pinned["A"] = allowed[-1]
        points = [("A/1", 1), ("A/1", 4), ("B/1", 2)]
        process = self.Start(1, extra=["--schedule", self.schedule],
                             at=["%s:%d" % point for point in points])
        self.addCleanup(self.Stop, process)
        out, err = Stream(process.stdout.fileno()), Stream(process.stderr.fileno())
        self.PlainLinesAt(process, out, err, points, runs, per_pass)
        status = process.wait(timeout=POLL_LIMIT)
        out, err = out.End().decode(), err.End().decode()
        process.stdout.close()
        process.stderr.close()
        sides = [os.path.join(self.into, side) for side in ("A", "B")]
        report = subprocess.run([REPORT, "--baseline"] + sides, capture_output=True, timeout=60)
        self.assertEqual(status, report.returncode, out + err)
        self.assertEqual(self.Logged(), ["A A/1", "A/1 at 1", "A/1 at 4", "B B/1", "B/1 at 2"])
        self.CheckPlainLines(out, points, runs, per_pass)
        recorded = [Read(os.path.join(FIXTURES, "lower-triangular", name))
                    for name in ("OUTPUT.DAT", "PLOT_DATA.DAT")]
        wanted = run_records.Selected(*recorded, run_records.Places([250, 1000, 2500], 2))
        governor = SystemLine("/sys/devices/system/cpu/cpu0/cpufreq/scaling_governor")
        modes = SystemLine("/sys/kernel/mm/transparent_hugepage/enabled")
        mode = re.search(r"\[(\w+)\]", modes).group(1) if modes else None
        self.Ends(["A/1", "B/1"])  # the keys, the schedule's name
        for label in ("A/1", "B/1"):
            folder = os.path.join(self.into, label)
            self.assertEqual([Read(os.path.join(folder, name))
                              for name in ("OUTPUT.DAT", "PLOT_DATA.DAT")], list(wanted), label)
            with open(os.path.join(folder, "RUN.json")) as f:
                run = json.load(f)
            self.assertEqual(run["affinity"],
                             [self.pinned[label[0]]] if label[0] in self.pinned else allowed)
            self.assertIsInstance(run["load_average"], float)
            self.assertEqual((run["governor"], run["huge_pages"]), (governor, mode))

    def test_conditions_where_the_system_tells_them_and_where_it_does_not(self):
        script = runpy.run_path(SCRIPT, run_name="turns")
        conditions, affinity = script["Conditions"], script["Affinity"]
        governor = os.path.join(self.work.name, "scaling_governor")
        modes = os.path.join(self.work.name, "enabled")
        missing = os.path.join(self.work.name, "missing")
        # (the governor's file, the modes' file, the governor and mode recorded)
        cases = [("performance\n", "always madvise [never]\n", "performance", "never"),
                 ("schedutil", "[always] madvise never", "schedutil", "always"),
                 (None, "madvise\n", None, None),
                 ("\n", None, None, None)]
        for governor_text, modes_text, want_governor, want_mode in cases:
            with self.subTest(governor=governor_text, modes=modes_text):
                paths = []
                for path, text in ((governor, governor_text), (modes, modes_text)):
                    if text is None:
                        paths.append(missing)
                        continue
                    with open(path, "w") as f:
                        f.write(text)
                    paths.append(path)
                got = conditions(*paths)
                self.assertEqual((got["governor"], got["huge_pages"]), (want_governor, want_mode))
                self.assertIsInstance(got["load_average"], float)
                self.assertGreaterEqual(got["load_average"], 0)
        self.assertEqual(affinity(os.getpid()), sorted(os.sched_getaffinity(0)))
        child = subprocess.Popen([sys.executable, "-c", ""])
        child.wait()
        self.assertIsNone(affinity(child.pid), "a process that is gone")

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
            ("a schedule that is none", new, ["--schedule", "2x10"], [a, b],
             '--schedule "2x10" is not a schedule: "10" is not a loop count of a pass (1, 250, '
             '500, ... 2500)', False),
            ("an empty schedule", new, ["--schedule", ""], [a, b],
             '--schedule "" is not a schedule: it is empty', False),
            ("a schedule of the environment that is none", new, [], [a, b],
             'MALVORINE_SCHEDULE="1x250" is not a schedule: one pass is written without 1x', False),
        ]
        # The environment of a case, where it is not the test's.
        environments = {
            "a schedule of the environment that is none": {"MALVORINE_SCHEDULE": "1x250"}}
        for name, into, options, commands, line, usage in cases:
            with self.subTest(name):
                for attempt in ("first", "again"):
                    result = subprocess.run(
                        [sys.executable, SCRIPT, "--into", into, "--report", REPORT] + options
                        + ["1"] + commands, env=dict(os.environ, **environments.get(name, {})),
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
    global SCRIPT, REPORT, FIXTURES, CMAKE, KNOWN
    parser = argparse.ArgumentParser()
    parser.add_argument("--script", required=True)
    parser.add_argument("--report", required=True)
    parser.add_argument("--fixtures", required=True)
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--known", required=True, help="the benchmark of known figures")
    options, rest = parser.parse_known_args()
    SCRIPT = os.path.abspath(options.script)
    REPORT = os.path.abspath(options.report)
    FIXTURES = os.path.abspath(options.fixtures)
    CMAKE = options.cmake
    KNOWN = os.path.abspath(options.known)
    # Runs of the complete schedule unless a test sets one.
    os.environ.pop("MALVORINE_SCHEDULE", None)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
