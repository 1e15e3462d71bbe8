#!/usr/bin/env python3
"""End-to-end runs of the benchmark binary, each in a fresh folder, as a user starts it.

Checks the console, standard error, the three files and the exit status byte for byte: the
quick paths (missing, empty, malformed and refused INPUT.DAT), the console interrupts during the
third run (of the held program, whose third run lasts until the event arrives), the shorter
schedules of MALVORINE_SCHEDULE (against a complete one of the known program, which holds no run),
and complete schedules. Every run that prints figures is held to plausibility checks
(assertPlausibleRuns, assertShareOfProcess), which Plausibility tries on the figures of faults.

    e2e.py --program build/src/malvorine [--held build/tests/malvorine_held]
           [--known build/tests/malvorine_known] [--emulator "wine64"] [--examples examples]
           [TEST...]
"""

import argparse
import errno
import os
import pty
import re
import resource
import select
import shlex
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import run_records

PROGRAM = ""
HELD = ""
KNOWN = ""
REPORT = ""
EMULATOR = []
EXAMPLES = ""

CRLF = b"\r\n"
LOOP_COUNTS = [1] + [250 * i for i in range(1, 11)]
PASSES = 5

BLANK = b" "
STAR_ROW = b" " + b"*" * 94
START_BANNER = [BLANK, b" MALVORINE IS RUNNING..."]
END_BANNER = [BLANK, STAR_ROW, BLANK, b" MALVORINE HAS FINISHED RUNNING"]
MTYPE_REFUSED = [BLANK, b" *** PROGRAM STOPPED; INVALID ENTRY FOR MTYPE ***"]
DINFO_REFUSED = [BLANK, b" *** PROGRAM STOPPED; INVALID ENTRY FOR DINFO ***"]
SAMPLES = {
    1: [BLANK, b" LOWER TRIANGULAR MATRIX", BLANK, b" A = .00 B = 1.00 C = .00",
        BLANK, b" A = 4.00 B = 1.00 C = 4.00"],
    2: [BLANK, b" DENSE MATRIX", BLANK, b" A = 4.00 B = 1.00 C = 4.00",
        BLANK, b" A = 4.00 B = 1.00 C = 4.00"],
}

# Fixed editing with three decimals: no zero before the period, no blanks around it. A sign is
# taken too, so that a negative figure fails by name in assertPlausibleRuns.
FIXED3 = rb"-?(?:[1-9][0-9]*)?\.[0-9]{3}"
SECONDS_RECORD = re.compile(rb" TOTAL CPU TIME \(SECONDS\); (" + FIXED3 + rb")")
RATE_RECORD = re.compile(rb" FLOATING POINT OPS PER SEC \(GFLOPS\); (" + FIXED3 + rb"|Inf)")

# A printed figure is the exact value rounded to three decimals: at most this far from it.
HALF_THOUSANDTH = 0.0005
# The physical floor of one fill: its 2,001,000 stores of 8 bytes can go no faster than four
# stores per cycle (no core retires more; most retire two) at 6 GHz (no core clocks higher), so
# one fill takes at least 2,001,000 / 24e9 s, 83 microseconds. A fill measures about 100 times
# that on the machines we know.
STORES_PER_FILL = 2001000
SECONDS_PER_FILL_FLOOR = STORES_PER_FILL / (4 * 6.0e9)
# Runs this long or longer are held to the floor.
FLOOR_LOOP_COUNT = 250
# The coarsest tick of process accounting among the systems the program runs on (Windows counts
# processor time in ticks of the 64 Hz timer): a difference of two readings can fall short of the
# time that passed by this much.
COARSEST_CLOCK_TICK = 1 / 64
# The printed seconds of the runs are most of the processor time of the whole process: what lies
# outside the fills is start-up, the records and the end (well under 1% of a complete schedule).
SCHEDULE_SHARE = 0.95

TRACE_HEADER = b"%-19s%-18s%-19s%-12s%-19s" % (b"Image", b"PC", b"Routine", b"Line", b"Source")
# Module (17), program counter, then routine, line and source, which are never resolved.
TRACE_FRAME = re.compile(rb"[^\r\n]{17}  [0-9A-F]{16}  Unknown {15}Unknown  Unknown")

INTERRUPTS = [  # signal, event name in message 200, exit status, MTYPE and DINFO of the run
    (signal.SIGINT, b"control-C", 0, 2, 1),
    (signal.SIGQUIT, b"control-BREAK", 1, 1, 1),
    (signal.SIGHUP, b"window-CLOSE", 2, 1, 2),
]


def Fixed3(value):
    """The three-decimal text of a double as the reports print it (the exact value, ties even)."""
    text = "%.3f" % value
    return (text[1:] if text.startswith("0.") else text).encode()


def GflopRecord(loop_count):
    return b" TOTAL NUMBER OF FLOATING POINT CALCS (GFLOP): " + Fixed3(1.0e6 * loop_count / 1.0e9)


def RunHeader(loop_count):
    return [BLANK, STAR_ROW, BLANK, b" NUMBEER OF TEST LOOPS; %d" % loop_count]


def RunRecords(mtype, dinfo, loop_count):
    """One run's records on the console; SECONDS_RECORD and RATE_RECORD stand for the figures."""
    records = RunHeader(loop_count)
    if dinfo == 1:
        records += SAMPLES[mtype]
    records += [BLANK, GflopRecord(loop_count), BLANK, SECONDS_RECORD, BLANK, RATE_RECORD]
    return records


def Schedule():
    return [n for _ in range(PASSES) for n in LOOP_COUNTS]


def FullPath(folder, name):
    """The name as the program resolves it against its current directory."""
    real = os.path.realpath(folder)
    if EMULATOR:  # the Windows build sees the root of the file system as drive Z:
        return ("Z:" + real.replace("/", "\\") + "\\" + name).encode()
    return os.path.join(real, name).encode()


class Running:
    """The program started in folder, its standard output and error read through pipes (or its
    standard streams as given)."""

    def __init__(self, folder, program=None, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                 preexec_fn=None, env=None):
        self.process = subprocess.Popen(EMULATOR + [program or PROGRAM], cwd=folder, stdin=stdin,
                                        stdout=stdout, stderr=subprocess.PIPE,
                                        preexec_fn=preexec_fn, env=env)
        self.streams = {"stdout": b""}
        self.readers = [threading.Thread(target=self.Drain, args=(name, stream))
                        for name, stream in (("stdout", self.process.stdout),
                                             ("stderr", self.process.stderr)) if stream]
        for reader in self.readers:
            reader.start()

    def Drain(self, name, stream):
        self.streams[name] = stream.read()
        stream.close()

    def Alive(self):
        """Whether the program still runs; never reaps it, so that Wait can take its usage."""
        return os.waitid(os.P_PID, self.process.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is None

    def Signal(self, sig):
        os.kill(self.process.pid, sig)

    def Blocked(self):
        """Whether every thread of the program sleeps in the system (Linux): the main thread
        where the test withholds what it waits for, the event thread in its wait for a signal."""
        tasks = "/proc/%d/task" % self.process.pid
        try:
            states = []
            for task in os.listdir(tasks):
                with open(os.path.join(tasks, task, "stat")) as f:
                    states.append(f.read().rsplit(")", 1)[1].split()[0])
        except FileNotFoundError:
            return False
        return len(states) >= 2 and all(state == "S" for state in states)

    def Wait(self, timeout=None):
        """Waits for the end (killing the program after timeout seconds); returns the exit
        status and the process's resource usage."""
        killer = threading.Timer(timeout, self.Signal, (signal.SIGKILL,)) if timeout else None
        if killer:
            killer.start()
        _, wait_status, usage = os.wait4(self.process.pid, 0)
        if killer:
            killer.cancel()
        self.process.returncode = os.waitstatus_to_exitcode(wait_status)
        for reader in self.readers:
            reader.join()
        return self.process.returncode, usage

    def Output(self):
        return self.streams["stdout"], self.streams["stderr"]


def ReadFile(folder, name):
    with open(os.path.join(folder, name), "rb") as f:
        return f.read()


def WriteFile(folder, name, data):
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


class Folder(unittest.TestCase):
    """Each test case runs the program in a fresh folder of its own."""

    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="malvorine-e2e-")
        self.folder = self.scratch.name

    def tearDown(self):
        self.scratch.cleanup()

    def NewFolder(self):
        return tempfile.mkdtemp(prefix="case-", dir=self.folder)

    def Run(self, folder, program=None, env=None):
        running = Running(folder, program, env=env)
        status, _ = running.Wait(timeout=300)
        return running.Output() + (status,)

    def assertRecords(self, data, expected):
        """data is exactly the expected records, each followed by CR LF. An expected record is
        bytes or a compiled pattern; returns the first group of every pattern, in order."""
        self.assertTrue(data.endswith(CRLF) or not data, data[-40:])
        records = data[:-2].split(CRLF) if data else []
        for record in records:
            self.assertNotIn(b"\n", record)
            self.assertNotIn(b"\r", record)
        captured = []
        for index, (record, want) in enumerate(zip(records, expected)):
            if isinstance(want, bytes):
                self.assertEqual(record, want, "record %d" % (index + 1))
            else:
                match = want.fullmatch(record)
                self.assertIsNotNone(match, "record %d: %r" % (index + 1, record))
                captured.append(match.group(1))
        self.assertEqual(len(records), len(expected), "number of records")
        return captured

    def assertPlausibleRuns(self, loop_counts, seconds, rates):
        """The printed figures of every run agree with each other and with the physical floor of
        a fill; seconds and rates are the texts that the records printed."""
        self.assertEqual(len(seconds), len(loop_counts))
        self.assertEqual(len(rates), len(loop_counts))
        for run, (loop_count, second_text, rate_text) in enumerate(
                zip(loop_counts, seconds, rates), 1):
            where = "run %d (%d loops): %s seconds, rate %s" % (
                run, loop_count, second_text.decode(), rate_text.decode())
            gflop = 1.0e6 * loop_count / 1.0e9
            second = float(second_text)
            self.assertGreaterEqual(second, 0.0, "negative seconds in " + where)
            if loop_count >= FLOOR_LOOP_COUNT:
                floor = loop_count * SECONDS_PER_FILL_FLOOR - COARSEST_CLOCK_TICK
                self.assertGreaterEqual(second + HALF_THOUSANDTH, floor,
                                        "faster than %d stores can be made, in %s"
                                        % (loop_count * STORES_PER_FILL, where))
            if rate_text == b"Inf":
                # Only a clock that did not advance gives an infinite rate, and it prints .000.
                self.assertEqual(second_text, b".000", where)
                continue
            rate = float(rate_text)
            self.assertGreaterEqual(rate, 0.0, "negative rate in " + where)
            if second == 0.0:
                # Less than half a millisecond but more than none: only a run short enough that
                # the floor allows it, and then its rate is at least the operations over 0.0005 s.
                self.assertLess(loop_count * SECONDS_PER_FILL_FLOOR, HALF_THOUSANDTH,
                                ".000 seconds with a finite rate in " + where)
                low, high = gflop / HALF_THOUSANDTH, float("inf")
            else:
                # The rate is the quotient of the unrounded figures: the operations over any
                # seconds that print as these, then itself rounded to three decimals.
                low = gflop / (second + HALF_THOUSANDTH)
                high = (gflop / (second - HALF_THOUSANDTH) if second > HALF_THOUSANDTH
                        else float("inf"))
            slack = HALF_THOUSANDTH * (1 + 1e-9)
            self.assertGreaterEqual(rate, low * (1 - 1e-12) - slack,
                                    "rate is not the operations over the seconds in " + where)
            self.assertLessEqual(rate, high * (1 + 1e-12) + slack,
                                 "rate is not the operations over the seconds in " + where)

    def assertShareOfProcess(self, seconds, usage, share, what):
        """The printed seconds are no more than the processor time of the whole process and at
        least share of it; returns the two, and the time outside the fills in percent."""
        printed = sum(float(s) for s in seconds)
        processor = usage.ru_utime + usage.ru_stime
        # Each printed figure is rounded by half a thousandth at most, and the program's clock
        # and wait4 may count in accounting of different grain.
        self.assertLessEqual(printed, processor + len(seconds) * HALF_THOUSANDTH + 0.05,
                             "%s: printed %.3f s of %.3f s of processor time"
                             % (what, printed, processor))
        self.assertGreaterEqual(printed, share * processor,
                                "%s: printed %.3f s of %.3f s of processor time"
                                % (what, printed, processor))
        outside = (processor - printed) / processor * 100 if processor else 0.0
        sys.stderr.write("%s: printed %.3f s of %.3f s of processor time, %.2f%% outside\n"
                         % (what, printed, processor, outside))
        return printed, processor, outside

    def assertMessage(self, stderr, first_line):
        """The message line, the trace header, then frame lines only, each with its end of line."""
        lines = stderr.replace(CRLF, b"\n").split(b"\n")
        self.assertEqual(lines[0], first_line)
        self.assertGreaterEqual(len(lines), 4, stderr)
        self.assertEqual(lines[1], TRACE_HEADER)
        self.assertEqual(len(TRACE_HEADER), 87)
        self.assertEqual(lines[-1], b"", "the trace ends with an end of line")
        for frame in lines[2:-1]:
            self.assertIsNotNone(TRACE_FRAME.fullmatch(frame), frame)

    def assertFiles(self, folder, names):
        self.assertEqual(sorted(os.listdir(folder)), sorted(names))


class QuickPaths(Folder):
    def test_missing_input(self):
        stdout, stderr, status = self.Run(self.folder)
        self.assertEqual(status, 29)
        self.assertEqual(stdout, b"")
        self.assertMessage(stderr, b"forrtl: severe (29): file not found, unit 3, file "
                           + FullPath(self.folder, "INPUT.DAT"))
        self.assertFiles(self.folder, [])

    def test_missing_input_leaves_earlier_outputs_alone(self):
        WriteFile(self.folder, "OUTPUT.DAT", b"earlier report\r\n")
        WriteFile(self.folder, "PLOT_DATA.DAT", b"1 .500\r\n250")
        stdout, stderr, status = self.Run(self.folder)
        self.assertEqual((status, stdout), (29, b""))
        self.assertEqual(ReadFile(self.folder, "OUTPUT.DAT"), b"earlier report\r\n")
        self.assertEqual(ReadFile(self.folder, "PLOT_DATA.DAT"), b"1 .500\r\n250")

    def test_input_is_a_directory(self):
        os.mkdir(os.path.join(self.folder, "INPUT.DAT"))
        stdout, stderr, status = self.Run(self.folder)
        self.assertEqual((status, stdout), (9, b""))
        self.assertMessage(stderr, b"forrtl: severe (9): permission to access file denied, "
                           b"unit 3, file " + FullPath(self.folder, "INPUT.DAT"))
        self.assertFiles(self.folder, ["INPUT.DAT"])

    # INPUT.DAT, message number, message text. Each ends the process at a read of unit 3 after
    # the start banner; PLOT_DATA.DAT is created and receives nothing.
    READ_FAILURES = [
        (b"", 24, b"end-of-file during read"),
        (b"\n  \n\t\n", 24, b"end-of-file during read"),
        (b"\x1a\n1\n2\n", 24, b"end-of-file during read"),
        (b"1\n", 24, b"end-of-file during read"),
        (b"1 2\n", 24, b"end-of-file during read"),
        (b"1,2", 24, b"end-of-file during read"),
        (b"abc\n2\n", 59, b"list-directed I/O syntax error"),
        (b"1x\n2\n", 59, b"list-directed I/O syntax error"),
        (b"1.2.3\n2\n", 59, b"list-directed I/O syntax error"),
        (b"1\r\r\n2\n", 59, b"list-directed I/O syntax error"),
        (b"1\nabc\n", 59, b"list-directed I/O syntax error"),
        (b"'1'\n2\n", 64, b"input conversion error"),
        (b"INF\n2\n", 64, b"input conversion error"),
        (b"9223372036854775808\n2\n", 64, b"input conversion error"),
        (b"2\n'1'\n", 64, b"input conversion error"),
    ]

    def test_read_failures(self):
        for content, number, text in self.READ_FAILURES:
            with self.subTest(input=content):
                folder = self.NewFolder()
                WriteFile(folder, "INPUT.DAT", content)
                stdout, stderr, status = self.Run(folder)
                self.assertEqual(status, number)
                self.assertRecords(stdout, START_BANNER)
                self.assertMessage(stderr, b"forrtl: severe (%d): %s, unit 3, file %s"
                                   % (number, text, FullPath(folder, "INPUT.DAT")))
                self.assertEqual(ReadFile(folder, "OUTPUT.DAT"), stdout)
                self.assertEqual(ReadFile(folder, "PLOT_DATA.DAT"), b"")
                self.assertFiles(folder, ["INPUT.DAT", "OUTPUT.DAT", "PLOT_DATA.DAT"])

    # INPUT.DAT and the refusal it gets. MTYPE is checked before DINFO is read, so what follows
    # a refused MTYPE is never looked at.
    REFUSALS = [
        (b"0\n2\n", MTYPE_REFUSED),
        (b"3\n2\n", MTYPE_REFUSED),
        (b"-1\n2\n", MTYPE_REFUSED),
        (b"0\n", MTYPE_REFUSED),
        (b"3", MTYPE_REFUSED),
        (b"-1\r\n", MTYPE_REFUSED),
        (b"3\nabc\n", MTYPE_REFUSED),
        (b"5 1\n", MTYPE_REFUSED),
        (b"T\nF\n", MTYPE_REFUSED),
        (b"1E30\n2\n", MTYPE_REFUSED),
        (b"-9223372036854775808\n2\n", MTYPE_REFUSED),
        (b",\n2\n", MTYPE_REFUSED),   # no value: MTYPE keeps its initial value
        (b"/\n2\n", MTYPE_REFUSED),
        (b"1\n0\n", DINFO_REFUSED),
        (b"2\n3\n", DINFO_REFUSED),
        (b"1\n-1\n", DINFO_REFUSED),
        (b"1\n\n\n 5 \n", DINFO_REFUSED),
        (b"1\r\n,\r\n", DINFO_REFUSED),
        (b"2 extra words\nT\n", DINFO_REFUSED),
    ]

    def test_refused_parameters(self):
        for content, refusal in self.REFUSALS:
            with self.subTest(input=content):
                folder = self.NewFolder()
                WriteFile(folder, "INPUT.DAT", content)
                stdout, stderr, status = self.Run(folder)
                self.assertEqual((status, stderr), (0, b""))
                self.assertRecords(stdout, START_BANNER + refusal)
                self.assertEqual(ReadFile(folder, "OUTPUT.DAT"), stdout)
                self.assertEqual(ReadFile(folder, "PLOT_DATA.DAT"), b"")
                self.assertEqual(ReadFile(folder, "INPUT.DAT"), content)
                self.assertFiles(folder, ["INPUT.DAT", "OUTPUT.DAT", "PLOT_DATA.DAT"])

    def test_refusal_keeps_earlier_plot_data_and_replaces_earlier_report(self):
        earlier_plot = b"".join(b"%d .%03d\r\n" % (n, n % 1000) for n in LOOP_COUNTS)
        WriteFile(self.folder, "PLOT_DATA.DAT", earlier_plot)
        WriteFile(self.folder, "OUTPUT.DAT", b"x" * 100000 + b"\r\n")
        WriteFile(self.folder, "INPUT.DAT", b"3\n1\n")
        stdout, stderr, status = self.Run(self.folder)
        self.assertEqual((status, stderr), (0, b""))
        self.assertRecords(stdout, START_BANNER + MTYPE_REFUSED)
        self.assertEqual(ReadFile(self.folder, "OUTPUT.DAT"), stdout)
        self.assertEqual(ReadFile(self.folder, "PLOT_DATA.DAT"), earlier_plot)


class Hostile(Folder):
    """What a careless or hostile setting of the folder does: a program blocked for good still
    ends on a console event, an input only read is opened for reading, the files written are
    never reached through a link, and a file that fills up ends at its last whole record."""

    def setUp(self):
        super().setUp()
        if EMULATOR or not sys.platform.startswith("linux"):
            self.skipTest("FIFOs, links, pipes and the file-size limit: tested on Linux")

    def WaitUntilBlocked(self, running):
        deadline = time.monotonic() + 300  # only a program that never blocks waits this long
        while not running.Blocked():
            self.assertLess(time.monotonic(), deadline, "the program never blocked")
            self.assertTrue(running.Alive(), "the program ended before it blocked")
            time.sleep(0.01)

    def test_events_end_a_program_blocked_in_the_system(self):
        # (case, how the program is blocked, the records it had written by then)
        cases = [("open of a FIFO nobody writes", "open", []),
                 ("read of a FIFO nobody writes", "read", START_BANNER),
                 ("console a full pipe nobody reads", "console", [])]
        for case, blocked, records in cases:
            for sig, name, code, _, _ in INTERRUPTS:
                with self.subTest(case=case, signal=sig.name):
                    folder = self.NewFolder()
                    opened = []
                    if blocked == "console":
                        WriteFile(folder, "INPUT.DAT", b"1\n2\n")
                        reader, writer = os.pipe()
                        os.set_blocking(writer, False)
                        try:
                            while True:
                                os.write(writer, b"x" * 65536)
                        except BlockingIOError:
                            pass
                        os.set_blocking(writer, True)
                        opened = [reader, writer]
                        running = Running(folder, stdout=writer)
                    else:
                        os.mkfifo(os.path.join(folder, "INPUT.DAT"))
                        if blocked == "read":  # a writer that never writes: the open goes on
                            opened = [os.open(os.path.join(folder, "INPUT.DAT"),
                                              os.O_RDWR | os.O_NONBLOCK)]
                        running = Running(folder)
                    try:
                        self.WaitUntilBlocked(running)
                        running.Signal(sig)
                        status, _ = running.Wait(timeout=60)
                    finally:
                        for descriptor in opened:
                            os.close(descriptor)
                    console, errors = running.Output()
                    self.assertEqual(status, code)
                    self.assertMessage(errors, b"forrtl: error (200): program aborting due to "
                                       b"%s event" % name)
                    self.assertEqual(console, b"".join(r + CRLF for r in records))
                    if blocked == "open":
                        self.assertFiles(folder, ["INPUT.DAT"])
                    else:
                        self.assertEqual(ReadFile(folder, "OUTPUT.DAT"),
                                         b"".join(r + CRLF for r in records))

    def test_input_through_a_link_to_standard_input_ends_at_its_end(self):
        os.symlink("/dev/stdin", os.path.join(self.folder, "INPUT.DAT"))
        running = Running(self.folder, stdin=subprocess.PIPE)
        running.process.stdin.write(b"1\n")
        running.process.stdin.close()
        status, _ = running.Wait(timeout=60)
        console, errors = running.Output()
        self.assertEqual(status, 24)
        self.assertMessage(errors, b"forrtl: severe (24): end-of-file during read, unit 3, file "
                           + FullPath(self.folder, "INPUT.DAT"))
        self.assertEqual(console, b"".join(r + CRLF for r in START_BANNER))

    def test_input_without_end_of_line_is_refused_in_bounded_memory(self):
        os.symlink("/dev/zero", os.path.join(self.folder, "INPUT.DAT"))
        running = Running(self.folder)
        status, usage = running.Wait(timeout=300)
        console, errors = running.Output()
        self.assertEqual(status, 41)
        self.assertMessage(errors, b"forrtl: severe (41): insufficient virtual memory")
        self.assertEqual(console, b"".join(r + CRLF for r in START_BANNER))
        self.assertLess(usage.ru_maxrss, 256 * 1024, "kilobytes at the peak")

    def test_files_written_are_never_reached_through_a_link(self):
        too_many_links = os.strerror(errno.ELOOP).encode()
        for name, unit in (("OUTPUT.DAT", 4), ("PLOT_DATA.DAT", 7)):
            for target in ("elsewhere", "nowhere"):
                with self.subTest(name=name, link_to=target):
                    folder = self.NewFolder()
                    WriteFile(folder, "INPUT.DAT", b"1\n2\n")
                    if target == "elsewhere":
                        WriteFile(folder, "elsewhere", b"a file of the user's\n")
                    os.symlink(target, os.path.join(folder, name))
                    stdout, stderr, status = self.Run(folder)
                    self.assertEqual((status, stdout), (30, b""))
                    lines = stderr.split(b"\n")
                    self.assertEqual(lines[0], b"forrtl: " + too_many_links)
                    self.assertMessage(b"\n".join(lines[1:]), b"forrtl: severe (30): open "
                                       b"failure, unit %d, file %s" % (unit, FullPath(folder, name)))
                    files = ["INPUT.DAT", name] + (["elsewhere"] if target == "elsewhere" else [])
                    if name == "PLOT_DATA.DAT":  # opened after OUTPUT.DAT, which nothing reached
                        files.append("OUTPUT.DAT")
                        self.assertEqual(ReadFile(folder, "OUTPUT.DAT"), b"")
                    self.assertFiles(folder, files)
                    self.assertTrue(os.path.islink(os.path.join(folder, name)))
                    if target == "elsewhere":
                        self.assertEqual(ReadFile(folder, "elsewhere"), b"a file of the user's\n")

    def test_a_file_that_fills_up_ends_at_its_last_whole_record(self):
        # The file-size limit refuses a write past it after taking the bytes up to it, as a disk
        # that fills does: the held program's first runs, with OUTPUT.DAT cut inside the second.
        self.assertTrue(HELD, "--held names the held program")
        limit = 445  # inside the second run's record of its operations
        WriteFile(self.folder, "INPUT.DAT", b"1\n2\n")

        def Limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
        running = Running(self.folder, HELD, preexec_fn=Limit)
        status, _ = running.Wait(timeout=300)
        console, errors = running.Output()
        self.assertEqual(status, 38)
        lines = errors.split(b"\n")
        self.assertEqual(lines[0], b"forrtl: " + os.strerror(errno.EFBIG).encode())
        self.assertMessage(b"\n".join(lines[1:]), b"forrtl: severe (38): error during write, "
                           b"unit 4, file " + FullPath(self.folder, "OUTPUT.DAT"))
        output = ReadFile(self.folder, "OUTPUT.DAT")
        self.assertTrue(output.endswith(CRLF))
        self.assertTrue(console.startswith(output))
        self.assertGreater(len(output), limit - 100)  # every whole record that fitted is kept
        self.assertIn(b"NUMBEER OF TEST LOOPS; 250", output)
        self.assertEqual(ReadFile(self.folder, "PLOT_DATA.DAT"), b"1 .500\r\n")


class Plausibility(Folder):
    """The checks that every run of the program is held to, tried on figures of known faults, so
    that a check that cannot fail shows here in a second, not after a complete schedule."""

    # Loop counts, printed seconds, printed rates, and whether the figures are plausible.
    RUNS = [
        ("figures as a machine prints them", [1, 250, 2500], [b".027", b"6.790", b"67.900"],
         [b".037", b".037", b".037"], True),
        ("a clock that did not advance", [1], [b".000"], [b"Inf"], True),
        ("the rounding of the seconds at its edges", [1, 1, 1], [b".001", b".001", b".001"],
         [b".667", b"2.000", b"1.000"], True),
        ("a clock that advanced less than half a millisecond in one fill", [1], [b".000"],
         [b"2.500"], True),
        ("the second reading before the fills", [1, 250], [b".000", b".000"],
         [b"83333.333", b"20833333.333"], False),
        ("negative seconds", [250], [b"-.289"], [b"-.865"], False),
        ("an infinite rate over some seconds", [1], [b".027"], [b"Inf"], False),
        ("a rate that is not the operations over the seconds", [500], [b"13.580"], [b".100"],
         False),
        ("a rate over seconds that round up", [1], [b".001"], [b"2.001"], False),
        ("a rate over seconds that round down", [1], [b".001"], [b".666"], False),
        ("faster than the stores can be made", [2500], [b".100"], [b"25.000"], False),
        ("a finite rate with .000 seconds for more fills than fit", [10], [b".000"], [b"40.000"],
         False),
        ("a clock that did not advance over many fills", [1, 250], [b".000", b".000"],
         [b"Inf", b"Inf"], False),
    ]

    def test_runs(self):
        for name, loop_counts, seconds, rates, plausible in self.RUNS:
            with self.subTest(name):
                if plausible:
                    self.assertPlausibleRuns(loop_counts, seconds, rates)
                else:
                    with self.assertRaises(AssertionError):
                        self.assertPlausibleRuns(loop_counts, seconds, rates)

    # Printed seconds, user and system time of the process, the share asked, whether it holds.
    # The fourth is a schedule whose clock dropped nine tenths of every whole second.
    SHARES = [
        ([b"6.790", b"13.580"], 20.30, 0.12, 0.95, True),
        ([b"6.790", b"13.580"], 20.30, 0.12, 0.999, False),
        ([b"6.790", b"13.580"], 20.00, 0.00, 0.95, False),
        ([b".979", b"1.658"], 20.30, 0.12, 0.95, False),
        ([b".000", b".000"], 20.30, 0.12, 0.5, False),
    ]

    def test_share_of_the_process(self):
        class Usage:
            def __init__(self, user, system):
                self.ru_utime, self.ru_stime = user, system
        for seconds, user, system, share, holds in self.SHARES:
            with self.subTest(seconds=seconds, processor=user + system, share=share):
                if holds:
                    self.assertShareOfProcess(seconds, Usage(user, system), share, "case")
                else:
                    with self.assertRaises(AssertionError):
                        self.assertShareOfProcess(seconds, Usage(user, system), share, "case")


class Interrupts(Folder):
    """A console event during the third run ends the process at once. The program is the held
    one (held_workload.cpp): its third run lasts until the event has ended it, and its runs give
    figures known here, n / 500 seconds and .500 GFLOPS for n loops."""

    def test_events_during_third_run(self):
        self.assertTrue(HELD, "--held names the held program")
        third_header = b" NUMBEER OF TEST LOOPS; 500" + CRLF
        for sig, name, code, mtype, dinfo in INTERRUPTS:
            with self.subTest(signal=sig.name):
                if EMULATOR and sig != signal.SIGINT:
                    self.skipTest("under an emulator only SIGINT arrives, as control-C")
                folder = self.NewFolder()
                WriteFile(folder, "INPUT.DAT", b"%d\n%d\n" % (mtype, dinfo))
                running = Running(folder, HELD)
                report = os.path.join(folder, "OUTPUT.DAT")
                # The held run outlasts this wait; it only bounds a program that never gets there.
                deadline = time.monotonic() + 300
                while running.Alive() and time.monotonic() < deadline:
                    if os.path.exists(report) and third_header in ReadFile(folder, "OUTPUT.DAT"):
                        running.Signal(sig)
                        break
                    time.sleep(0.005)
                status, _ = running.Wait(timeout=300)
                console, errors = running.Output()
                self.assertEqual(status, code)
                self.assertMessage(errors, b"forrtl: error (200): program aborting due to %s "
                                   b"event" % name)
                expected = (START_BANNER + RunRecords(mtype, dinfo, 1)
                            + RunRecords(mtype, dinfo, 250) + RunHeader(500))
                figures = self.assertRecords(console, expected)
                self.assertEqual(figures, [b".002", b".500", b".500", b".500"])
                self.assertEqual(ReadFile(folder, "OUTPUT.DAT"), console)
                self.assertEqual(ReadFile(folder, "PLOT_DATA.DAT"), b"1 .500\r\n250 .500\r\n")


class Progress(Folder):
    """With standard error a terminal, the held program shows which run of how many, its pass,
    the time so far and what is left, in place, blanked before each run's records; standard
    output's records are those of a run without it, byte for byte."""

    def setUp(self):
        super().setUp()
        if EMULATOR or not sys.platform.startswith("linux"):
            self.skipTest("a pseudo-terminal: tested on Linux")
        self.assertTrue(HELD, "--held names the held program")
        WriteFile(self.folder, "INPUT.DAT", b"1\n2\n")

    def Start(self, env=None):
        """The held program with standard error on a pseudo-terminal; returns the process and
        the test's side of the terminal."""
        terminal, side = pty.openpty()
        process = subprocess.Popen([HELD], cwd=self.folder, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=side, env=env)
        os.close(side)
        return process, terminal

    def ReadToEnd(self, terminal, shown):
        """What the terminal shows until the program's side is closed, with the terminal's own
        line ends made plain."""
        while True:
            try:
                more = os.read(terminal, 4096)
            except OSError:
                break
            if not more:
                break
            shown += more
        os.close(terminal)
        return shown.replace(b"\r\n", b"\n")

    def test_progress_on_a_terminal_beside_unchanged_records(self):
        process, terminal = self.Start()
        shown = b""
        deadline = time.monotonic() + 300  # the held run waits; only a broken program takes this
        while b"run 3 of 55" not in shown:
            self.assertLess(time.monotonic(), deadline, shown)
            ready, _, _ = select.select([terminal], [], [], 1)
            if ready:
                shown += os.read(terminal, 4096)
        process.send_signal(signal.SIGINT)
        console, _ = process.communicate(timeout=300)
        shown = self.ReadToEnd(terminal, shown)  # the rest, the message among it
        self.assertEqual(process.returncode, 0)
        lines = re.findall(rb"\r(run \d+ of 55, pass 1: \d:\d\d:\d\d so far"
                           rb"(?:, \d+:\d\d:\d\d left)?)", shown)
        self.assertEqual([line.split(b",")[0] for line in lines],
                         [b"run 1 of 55", b"run 2 of 55", b"run 3 of 55"])
        self.assertNotIn(b"left", lines[0])  # nothing is known of what is left before a fill
        self.assertIn(b" left", lines[1])
        # Each line blanked where it stood before the next: the cursor back at its start.
        for line in lines[:2]:
            self.assertIn(b"\r" + line + b"\r" + b" " * len(line) + b"\r", shown)
        self.assertIn(b"forrtl: error (200): program aborting due to control-C event", shown)
        expected = START_BANNER + RunRecords(1, 2, 1) + RunRecords(1, 2, 250) + RunHeader(500)
        self.assertEqual(self.assertRecords(console, expected),
                         [b".002", b".500", b".500", b".500"])

    def test_progress_follows_the_schedule_in_force(self):
        """Two passes over 1 and 250 loops (no run of 500: none is held): run K of 4, the pass
        of each, and what is left from the second run on."""
        process, terminal = self.Start(dict(os.environ, MALVORINE_SCHEDULE="2x1,250"))
        console, _ = process.communicate(timeout=300)
        shown = self.ReadToEnd(terminal, b"")
        self.assertEqual(process.returncode, 0)
        lines = re.findall(rb"\r(run (\d+ of \d+), pass (\d): \d:\d\d:\d\d so far"
                           rb"(, \d+:\d\d:\d\d left)?)", shown)
        self.assertEqual([(run, int(pass_)) for _, run, pass_, _ in lines],
                         [(b"1 of 4", 1), (b"2 of 4", 1), (b"3 of 4", 2), (b"4 of 4", 2)])
        self.assertEqual([bool(left) for _, _, _, left in lines], [False, True, True, True])
        for line, _, _, _ in lines:
            self.assertIn(b"\r" + line + b"\r" + b" " * len(line) + b"\r", shown)
        expected = START_BANNER + (RunRecords(1, 2, 1) + RunRecords(1, 2, 250)) * 2 + END_BANNER
        self.assertEqual(self.assertRecords(console, expected), [b".002", b".500", b".500",
                                                                 b".500"] * 2)


class ShortSchedules(Folder):
    """MALVORINE_SCHEDULE: a shorter schedule writes what the complete schedule writes for the
    same runs, byte for byte (the known program, whose figures depend on the loop count alone:
    n / 500 seconds and .500 GFLOPS for n loops); the program itself makes the runs of one; a
    value that names no schedule is refused before anything is written."""

    # A name, the loop counts of its pass and its passes, written out.
    SHORTER = [
        ("1000", [1000], 1),
        ("pass", LOOP_COUNTS, 1),
        ("2x250,1000,2500", [250, 1000, 2500], 2),
        ("5x1,2500", [1, 2500], 5),
    ]

    def setUp(self):
        super().setUp()
        self.assertTrue(KNOWN, "--known names the program of known figures")

    def RunIn(self, name, program, schedule, input_bytes):
        """The program in a new folder with the given MALVORINE_SCHEDULE (None: not set);
        returns the folder, the status and the streams."""
        folder = os.path.join(self.folder, name)
        os.mkdir(folder)
        WriteFile(folder, "INPUT.DAT", input_bytes)
        env = dict(os.environ)
        env.pop("MALVORINE_SCHEDULE", None)
        if schedule is not None:
            env["MALVORINE_SCHEDULE"] = schedule
        stdout, stderr, status = self.Run(folder, program, env)
        return folder, status, stdout, stderr

    def test_a_shorter_schedule_writes_the_complete_schedules_records_of_its_runs(self):
        for mtype, dinfo in ((2, 1), (1, 2)):
            with self.subTest(mtype=mtype, dinfo=dinfo):
                input_bytes = b"%d\n%d\n" % (mtype, dinfo)
                folder, status, console, errors = self.RunIn("complete-%d" % mtype, KNOWN, None,
                                                             input_bytes)
                self.assertEqual((status, errors), (0, b""))
                schedule = Schedule()
                expected = START_BANNER
                for loop_count in schedule:
                    expected = expected + RunRecords(mtype, dinfo, loop_count)
                figures = self.assertRecords(console, expected + END_BANNER)
                self.assertEqual(figures, [f for n in schedule for f in (Fixed3(n / 500), b".500")])
                output, plot = ReadFile(folder, "OUTPUT.DAT"), ReadFile(folder, "PLOT_DATA.DAT")
                self.assertEqual(output, console)
                self.assertEqual(plot, b"".join(b"%d .500\r\n" % n for n in schedule))
                # The complete schedule's name selects the same, byte for byte.
                named = self.RunIn("named-%d" % mtype, KNOWN, "complete", input_bytes)
                self.assertEqual(named[1:], (0, console, b""))
                self.assertEqual(ReadFile(named[0], "PLOT_DATA.DAT"), plot)

                for name, loop_counts, passes in self.SHORTER:
                    folder, status, short, errors = self.RunIn("%s-%d" % (name, mtype), KNOWN,
                                                               name, input_bytes)
                    self.assertEqual((status, errors), (0, b""), name)
                    want_output, want_plot = run_records.Selected(
                        output, plot, run_records.Places(loop_counts, passes))
                    self.assertEqual(short, want_output, name)
                    self.assertEqual(ReadFile(folder, "OUTPUT.DAT"), want_output, name)
                    self.assertEqual(ReadFile(folder, "PLOT_DATA.DAT"), want_plot, name)
                    self.assertEqual(len(want_plot.split(b"\r\n")) - 1,
                                     len(loop_counts) * passes, name)

    def test_the_program_makes_the_runs_of_a_shorter_schedule(self):
        folder, status, console, errors = self.RunIn("program", PROGRAM, "1,250", b"1\n2\n")
        self.assertEqual((status, errors), (0, b""))
        figures = self.assertRecords(console, START_BANNER + RunRecords(1, 2, 1)
                                     + RunRecords(1, 2, 250) + END_BANNER)
        self.assertEqual(ReadFile(folder, "OUTPUT.DAT"), console)
        seconds, rates = figures[0::2], figures[1::2]
        self.assertPlausibleRuns([1, 250], seconds, rates)
        self.assertEqual(ReadFile(folder, "PLOT_DATA.DAT"),
                         b"1 %s\r\n250 %s\r\n" % tuple(rates))

    # A value, and what the line on standard error says is wrong with it.
    REFUSED = [
        ("2x10", b'"10" is not a loop count of a pass (1, 250, 500, ... 2500)'),
        ("1000,250", b'"250" after "1000": loop counts come in the order of a pass'),
        ("5xpass", b"5 passes over every loop count are written complete"),
        ("pass ", b'"pass " is not a loop count of a pass (1, 250, 500, ... 2500)'),
        ("", b"it is empty"),
    ]

    def test_a_value_that_names_no_schedule_is_refused_with_nothing_written(self):
        earlier = {"OUTPUT.DAT": b"earlier report\r\n", "PLOT_DATA.DAT": b"1 .500\r\n250"}
        for index, (value, wrong) in enumerate(self.REFUSED):
            for program in (PROGRAM, KNOWN):
                # Every other folder holds the files of an earlier run.
                keep = index % 2 == 1
                with self.subTest(value=value, program=os.path.basename(program), earlier=keep):
                    folder = self.NewFolder()
                    WriteFile(folder, "INPUT.DAT", b"1\n2\n")
                    if keep:
                        for name, data in earlier.items():
                            WriteFile(folder, name, data)
                            os.utime(os.path.join(folder, name), ns=(10**18, 10**18))
                    env = dict(os.environ, MALVORINE_SCHEDULE=value)
                    stdout, stderr, status = self.Run(folder, program, env)
                    self.assertEqual(status, 78)
                    self.assertEqual(stdout, b"")
                    self.assertEqual(stderr.replace(CRLF, b"\n"),
                                     b'MALVORINE_SCHEDULE="%s" is not a schedule: %s\n'
                                     % (value.encode(), wrong))
                    self.assertFiles(folder, ["INPUT.DAT"] + (list(earlier) if keep else []))
                    if keep:
                        for name, data in earlier.items():
                            self.assertEqual(ReadFile(folder, name), data)
                            self.assertEqual(os.stat(os.path.join(folder, name)).st_mtime_ns,
                                             10**18, name)


class Schedules(Folder):
    """Complete schedules of 55 runs, every record checked."""

    def test_lower_triangular(self):
        self.CompleteSchedule("lower-triangular", 1, 2)

    def test_dense(self):
        self.CompleteSchedule("dense", 2, 1)

    def CompleteSchedule(self, example, mtype, dinfo):
        WriteFile(self.folder, "INPUT.DAT", ReadFile(os.path.join(EXAMPLES, example), "INPUT.DAT"))
        started = time.monotonic()
        running = Running(self.folder)
        status, usage = running.Wait()
        wall = time.monotonic() - started
        console, errors = running.Output()
        self.assertEqual((status, errors), (0, b""))

        schedule = Schedule()
        self.assertEqual(len(schedule), 55)
        expected = list(START_BANNER)
        for loop_count in schedule:
            expected += RunRecords(mtype, dinfo, loop_count)
        expected += END_BANNER
        figures = self.assertRecords(console, expected)
        self.assertEqual(ReadFile(self.folder, "OUTPUT.DAT"), console)
        seconds, rates = figures[0::2], figures[1::2]
        self.assertEqual(len(rates), 55)
        self.assertPlausibleRuns(schedule, seconds, rates)
        self.assertEqual(ReadFile(self.folder, "PLOT_DATA.DAT"),
                         b"".join(b"%d %s\r\n" % (n, r) for n, r in zip(schedule, rates)))

        if REPORT:  # the results companion reads the finished folder
            summary = subprocess.run(EMULATOR + [REPORT, self.folder], stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, timeout=300)
            self.assertEqual((summary.returncode, summary.stderr), (0, b""))
            self.assertIn(b"  runs       55 of 55, complete; %s matrix, %s\n"
                          % ([b"lower triangular", b"dense"][mtype - 1],
                             [b"with samples", b"no samples"][dinfo - 1]), summary.stdout)

        printed, processor, outside = self.assertShareOfProcess(seconds, usage, SCHEDULE_SHARE,
                                                                example)
        sys.stderr.write("schedule %s: wall %.1f s, processor %.2f s (user %.2f, system %.2f), "
                         "printed seconds %.3f s, outside the fills %.3f s (%.4f%%)\n"
                         % (example, wall, processor, usage.ru_utime, usage.ru_stime, printed,
                            processor - printed, outside))


def main():
    global PROGRAM, HELD, KNOWN, REPORT, EMULATOR, EXAMPLES
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True, help="the benchmark's executable")
    parser.add_argument("--held", default="",
                        help="the benchmark with the held workload, for the console events")
    parser.add_argument("--known", default="",
                        help="the benchmark with the known figures and no run held")
    parser.add_argument("--emulator", default="", help="command that runs the executable")
    parser.add_argument("--report", default="", help="malvorine-report, to read the schedules")
    parser.add_argument("--examples", default=os.path.join(os.path.dirname(__file__), "..",
                                                           "..", "examples"))
    options, rest = parser.parse_known_args()
    PROGRAM = os.path.abspath(options.program)
    HELD = os.path.abspath(options.held) if options.held else ""
    KNOWN = os.path.abspath(options.known) if options.known else ""
    REPORT = os.path.abspath(options.report) if options.report else ""
    EMULATOR = shlex.split(options.emulator)
    EXAMPLES = os.path.abspath(options.examples)
    # Runs of the complete schedule unless a test sets one.
    os.environ.pop("MALVORINE_SCHEDULE", None)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
