#!/usr/bin/env python3
"""End-to-end runs of the benchmark binary, each in a fresh folder, as a user starts it.

Checks the console, standard error, the three files and the exit status byte for byte: the
quick paths (missing, empty, malformed and refused INPUT.DAT), the console interrupts during the
third run, and complete schedules.

    e2e.py --program build/src/malvorine [--emulator "wine64"] [--examples examples] [TEST...]
"""

import argparse
import contextlib
import fcntl
import os
import re
import shlex
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

PROGRAM = ""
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

# Fixed editing with three decimals: no zero before the period, no blanks around it.
FIXED3 = rb"(?:[1-9][0-9]*)?\.[0-9]{3}"
SECONDS_RECORD = re.compile(rb" TOTAL CPU TIME \(SECONDS\); (" + FIXED3 + rb")")
RATE_RECORD = re.compile(rb" FLOATING POINT OPS PER SEC \(GFLOPS\); (" + FIXED3 + rb"|Inf)")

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
    """The program started in folder, its standard output and error read through pipes."""

    def __init__(self, folder):
        self.process = subprocess.Popen(EMULATOR + [PROGRAM], cwd=folder, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.streams = {}
        self.readers = [threading.Thread(target=self.Drain, args=(name, stream))
                        for name, stream in (("stdout", self.process.stdout),
                                             ("stderr", self.process.stderr))]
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


# Complete schedules are memory-bound: two of them side by side slow each other's every store
# several times over. One lock per machine, shared by every build folder and lane, makes them
# take turns; MALVORINE_SCHEDULE_LOCK names another file for it.
SCHEDULE_LOCK = os.environ.get("MALVORINE_SCHEDULE_LOCK",
                               os.path.join(tempfile.gettempdir(), "malvorine-schedule.lock"))


@contextlib.contextmanager
def MemoryBoundTurn():
    """Holds the machine's schedule lock for the duration of the block."""
    with open(SCHEDULE_LOCK, "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        try:
            yield
        finally:
            fcntl.flock(lock, fcntl.LOCK_UN)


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

    def Run(self, folder):
        running = Running(folder)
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


class Interrupts(Folder):
    """A console event during the fills of the third run ends the process at once."""

    def test_events_during_third_run(self):
        third_header = b" NUMBEER OF TEST LOOPS; 500" + CRLF
        for sig, name, code, mtype, dinfo in INTERRUPTS:
            with self.subTest(signal=sig.name):
                if EMULATOR and sig != signal.SIGINT:
                    self.skipTest("under an emulator only SIGINT arrives, as control-C")
                folder = self.NewFolder()
                WriteFile(folder, "INPUT.DAT", b"%d\n%d\n" % (mtype, dinfo))
                running = Running(folder)
                deadline = time.monotonic() + 300
                report = os.path.join(folder, "OUTPUT.DAT")
                while running.Alive() and time.monotonic() < deadline:
                    if os.path.exists(report) and third_header in ReadFile(folder, "OUTPUT.DAT"):
                        running.Signal(sig)
                        break
                    time.sleep(0.005)
                status, _ = running.Wait(timeout=60)
                console, errors = running.Output()
                self.assertEqual(status, code)
                self.assertMessage(errors, b"forrtl: error (200): program aborting due to %s "
                                   b"event" % name)
                expected = (START_BANNER + RunRecords(mtype, dinfo, 1)
                            + RunRecords(mtype, dinfo, 250) + RunHeader(500))
                rates = self.assertRecords(console, expected)[1::2]
                self.assertEqual(ReadFile(folder, "OUTPUT.DAT"), console)
                self.assertEqual(ReadFile(folder, "PLOT_DATA.DAT"),
                                 b"1 %s\r\n250 %s\r\n" % tuple(rates))


class Schedules(Folder):
    """Complete schedules of 55 runs, every record checked."""

    def test_lower_triangular(self):
        self.CompleteSchedule("lower-triangular", 1, 2)

    def test_dense(self):
        self.CompleteSchedule("dense", 2, 1)

    def CompleteSchedule(self, example, mtype, dinfo):
        WriteFile(self.folder, "INPUT.DAT", ReadFile(os.path.join(EXAMPLES, example), "INPUT.DAT"))
        with MemoryBoundTurn():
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
        for loop_count, second, rate in zip(schedule, seconds, rates):
            if rate == b"Inf":
                self.assertEqual(second, b".000")
            elif float(second) >= 0.1:  # the rate is the quotient of the unrounded figures
                quotient = (1.0e6 * loop_count / 1.0e9) / float(second)
                self.assertLessEqual(abs(float(rate) - quotient), quotient * 0.006 + 0.0006)
        self.assertEqual(ReadFile(self.folder, "PLOT_DATA.DAT"),
                         b"".join(b"%d %s\r\n" % (n, r) for n, r in zip(schedule, rates)))

        if REPORT:  # the results companion reads the finished folder
            summary = subprocess.run(EMULATOR + [REPORT, self.folder], stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, timeout=300)
            self.assertEqual((summary.returncode, summary.stderr), (0, b""))
            self.assertIn(b"  runs       55 of 55, complete; %s matrix, %s\n"
                          % ([b"lower triangular", b"dense"][mtype - 1],
                             [b"with samples", b"no samples"][dinfo - 1]), summary.stdout)

        printed = sum(float(s) for s in seconds)
        processor = usage.ru_utime + usage.ru_stime
        # Each printed figure is rounded to half a millisecond at most.
        self.assertLessEqual(printed, processor + 55 * 0.0005 + 0.05)
        outside = (processor - printed) / processor * 100 if processor else 0.0
        sys.stderr.write("schedule %s: wall %.1f s, processor %.2f s (user %.2f, system %.2f), "
                         "printed seconds %.3f s, outside the fills %.3f s (%.4f%%)\n"
                         % (example, wall, processor, usage.ru_utime, usage.ru_stime, printed,
                            processor - printed, outside))


def main():
    global PROGRAM, REPORT, EMULATOR, EXAMPLES
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True, help="the benchmark's executable")
    parser.add_argument("--emulator", default="", help="command that runs the executable")
    parser.add_argument("--report", default="", help="malvorine-report, to read the schedules")
    parser.add_argument("--examples", default=os.path.join(os.path.dirname(__file__), "..",
                                                           "..", "examples"))
    options, rest = parser.parse_known_args()
    PROGRAM = os.path.abspath(options.program)
    REPORT = os.path.abspath(options.report) if options.report else ""
    EMULATOR = shlex.split(options.emulator)
    EXAMPLES = os.path.abspath(options.examples)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
