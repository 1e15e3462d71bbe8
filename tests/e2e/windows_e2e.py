#!/usr/bin/env python3
"""The Windows program beside another process and against the file attributes of Windows.

Each case runs the program under the emulator in a fresh folder of its own: OUTPUT.DAT held
open by another program, with and without read sharing; read-only INPUT.DAT and OUTPUT.DAT; a
folder named INPUT.DAT; a standard output that is a file, that is closed, or that refuses
writes; and the full path names, with their drive letter, in the messages.

    windows_e2e.py --program malvorine.exe --helper windows_helper.exe --emulator "wine-run.sh"
"""

import argparse
import os
import shlex
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import unprivileged as support  # noqa: E402

PROGRAM = ""
HELPER = ""
EMULATOR = []

CRLF = b"\r\n"
TRACE_HEADER = b"Image              PC                Routine            Line        Source             "
START_BANNER = b" \r\n MALVORINE IS RUNNING...\r\n"
MTYPE_REFUSED = b" \r\n *** PROGRAM STOPPED; INVALID ENTRY FOR MTYPE ***\r\n"


def WindowsPath(folder, name):
    """The full path name under which the program sees name in folder: the root is drive Z:."""
    return ("Z:" + os.path.realpath(folder).replace("/", "\\") + "\\" + name).encode()


# The superuser may write any file, so Wine run by it cannot keep a read-only attribute (it keeps
# it as the file's mode). The cases that need one then run as an ordinary user, with a prefix of
# its own, and copies of the emulator's script and of both programs that it may reach.
unprivileged = None


def Unprivileged():
    """The emulator's command, the program and the helper as the ordinary user runs them; None
    when that cannot be done."""
    global unprivileged
    if not support.Available():
        return None
    if unprivileged is None:
        home = support.Home()
        emulator = [support.Reachable(word)[0] if os.sep in word else word for word in EMULATOR]
        program, helper = support.Reachable(PROGRAM, HELPER)
        unprivileged = (support.Prefix(home) + ["WINEPREFIX=" + os.path.join(home, "prefix")]
                        + emulator, program, helper)
    return unprivileged


def Helper(cases, *arguments):
    command = cases.command + [cases.helper] + list(arguments)
    done = subprocess.run(command, cwd=cases.folder, capture_output=True, timeout=300)
    if done.returncode != 0:
        raise AssertionError("%s: status %d, %r, %r" % (shlex.join(command), done.returncode,
                                                        done.stdout, done.stderr))
    return done.stdout


class Holder:
    """Another program holding path open for writing, with read sharing or none."""

    def __init__(self, cases, name, sharing):
        self.process = subprocess.Popen(cases.command + [cases.helper, "hold", name, sharing],
                                        cwd=cases.folder,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.answer = self.process.stdout.readline().strip()

    def Release(self):
        self.process.stdin.close()
        self.process.wait(timeout=120)
        self.process.stdout.close()


class WindowsCases(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="malvorine-windows-")
        self.folder = self.scratch.name
        self.command, self.program, self.helper = EMULATOR, PROGRAM, HELPER

    def tearDown(self):
        for root, _, files in os.walk(self.folder):
            for name in files:
                os.chmod(os.path.join(root, name), 0o644)
        self.scratch.cleanup()

    def Put(self, name, data):
        with open(os.path.join(self.folder, name), "wb") as f:
            f.write(data)

    def Get(self, name):
        with open(os.path.join(self.folder, name), "rb") as f:
            return f.read()

    def Run(self, stdout=subprocess.PIPE, preexec_fn=None):
        done = subprocess.run(self.command + [self.program], cwd=self.folder,
                              stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.PIPE,
                              preexec_fn=preexec_fn, timeout=300)
        return done.stdout, done.stderr, done.returncode

    def MarkReadOnly(self, name):
        """Sets the attribute, as a user that the file system holds to it."""
        if os.geteuid() == 0:
            runner = Unprivileged()
            if runner is None:
                self.skipTest("run by the superuser, and setpriv is missing")
            self.command, self.program, self.helper = runner
            for entry in [self.folder] + [os.path.join(self.folder, n) for n in os.listdir(self.folder)]:
                os.chown(entry, support.USER, support.USER)
        if Helper(self, "readonly", name).strip() != b"kept":
            self.skipTest("this file system lets this user write a read-only file")

    def assertReport(self, stderr, lines):
        """stderr is the given lines, then the trace header and frames of the program. An end
        of line is LF, or CR LF where the C run-time's text mode writes it."""
        got = stderr.replace(CRLF, b"\n").split(b"\n")
        self.assertEqual(got[:len(lines)], lines, stderr)
        self.assertEqual(got[len(lines)], TRACE_HEADER)
        frames = got[len(lines) + 1:-1]
        self.assertTrue(frames, stderr)
        self.assertTrue(frames[0].startswith(b"malvorine.exe    "), frames[0])
        self.assertEqual(got[-1], b"")

    def test_output_held_by_a_writer_that_shares_reading_opens_read_only(self):
        self.Put("INPUT.DAT", b"2\r\n2\r\n")
        self.Put("OUTPUT.DAT", b"the other program's\r\n")
        holder = Holder(self, "OUTPUT.DAT", "read")
        try:
            self.assertEqual(holder.answer, b"held")
            stdout, stderr, status = self.Run()
        finally:
            holder.Release()
        self.assertEqual(status, 47)
        self.assertReport(stderr, [b"forrtl: severe (47): write to READONLY file, unit 4, file " +
                                   WindowsPath(self.folder, "OUTPUT.DAT")])
        self.assertTrue(START_BANNER.startswith(stdout) and stdout, stdout)
        self.assertEqual(self.Get("OUTPUT.DAT"), b"the other program's\r\n")
        self.assertEqual(self.Get("PLOT_DATA.DAT"), b"")

    def test_output_held_by_a_writer_that_shares_nothing_cannot_be_opened(self):
        self.Put("INPUT.DAT", b"2\r\n2\r\n")
        holder = Holder(self, "OUTPUT.DAT", "none")
        try:
            self.assertEqual(holder.answer, b"held")
            stdout, stderr, status = self.Run()
        finally:
            holder.Release()
        sharing_violation = Helper(self, "describe", "32")
        self.assertTrue(sharing_violation)
        self.assertEqual(status, 30)
        self.assertReport(stderr, [b"forrtl: " + sharing_violation,
                                   b"forrtl: severe (30): open failure, unit 4, file " +
                                   WindowsPath(self.folder, "OUTPUT.DAT")])
        self.assertEqual(stdout, b"")
        self.assertEqual(sorted(os.listdir(self.folder)), ["INPUT.DAT", "OUTPUT.DAT"])

    def test_read_only_input_is_read(self):
        self.Put("INPUT.DAT", b"3\r\n2\r\n")
        self.MarkReadOnly("INPUT.DAT")
        stdout, stderr, status = self.Run()
        self.assertEqual((stderr, status), (b"", 0))
        self.assertEqual(stdout, START_BANNER + MTYPE_REFUSED)
        self.assertEqual(self.Get("OUTPUT.DAT"), START_BANNER + MTYPE_REFUSED)
        self.assertEqual(self.Get("INPUT.DAT"), b"3\r\n2\r\n")

    def test_read_only_output_fails_at_its_first_record(self):
        self.Put("INPUT.DAT", b"2\r\n2\r\n")
        self.Put("OUTPUT.DAT", b"kept as it was\r\n")
        self.MarkReadOnly("OUTPUT.DAT")
        stdout, stderr, status = self.Run()
        self.assertEqual(status, 47)
        self.assertReport(stderr, [b"forrtl: severe (47): write to READONLY file, unit 4, file " +
                                   WindowsPath(self.folder, "OUTPUT.DAT")])
        self.assertTrue(START_BANNER.startswith(stdout) and stdout, stdout)
        self.assertEqual(self.Get("OUTPUT.DAT"), b"kept as it was\r\n")

    def test_input_that_is_a_folder_is_denied(self):
        os.mkdir(os.path.join(self.folder, "INPUT.DAT"))
        stdout, stderr, status = self.Run()
        self.assertEqual(status, 9)
        self.assertReport(stderr, [b"forrtl: severe (9): permission to access file denied, "
                                   b"unit 3, file " + WindowsPath(self.folder, "INPUT.DAT")])
        self.assertEqual(stdout, b"")
        self.assertEqual(os.listdir(self.folder), ["INPUT.DAT"])

    def test_without_standard_output_the_console_records_are_dropped(self):
        self.Put("INPUT.DAT", b"3\r\n2\r\n")
        _, stderr, status = self.Run(stdout=None, preexec_fn=lambda: os.close(1))
        self.assertEqual((stderr, status), (b"", 0))
        self.assertEqual(self.Get("OUTPUT.DAT"), START_BANNER + MTYPE_REFUSED)

    def test_a_console_write_refused_is_reported_for_the_console_unit(self):
        self.Put("INPUT.DAT", b"3\r\n2\r\n")
        with open("/dev/full", "wb") as full:
            _, stderr, status = self.Run(stdout=full)
        disk_full = Helper(self, "describe", "112")
        self.assertEqual(status, 38)
        self.assertReport(stderr, [b"forrtl: " + disk_full,
                                   b"forrtl: severe (38): error during write, unit -1, file CONOUT$"])
        # The console's first record failed: nothing reached OUTPUT.DAT.
        self.assertEqual(self.Get("OUTPUT.DAT"), b"")

    def test_standard_output_on_a_file_receives_the_console_records(self):
        # Started by a Windows process, as a command shell starts it: Wine refuses SetEndOfFile
        # on a standard output that it made from a file descriptor of its own.
        self.Put("INPUT.DAT", b"3\r\n2\r\n")
        self.Put("CONSOLE.TXT", b"an earlier and much longer console listing\r\n" * 10)
        done = subprocess.run(self.command + [self.helper, "redirect", "CONSOLE.TXT",
                                              WindowsPath(os.path.dirname(self.program),
                                                          os.path.basename(self.program)).decode()],
                              cwd=self.folder, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=300)
        self.assertEqual((done.stderr, done.returncode), (b"", 0))
        self.assertEqual(self.Get("CONSOLE.TXT"), START_BANNER + MTYPE_REFUSED)
        self.assertEqual(self.Get("OUTPUT.DAT"), START_BANNER + MTYPE_REFUSED)

    def test_messages_name_the_full_path_with_its_drive(self):
        stdout, stderr, status = self.Run()
        self.assertEqual(status, 29)
        self.assertReport(stderr, [b"forrtl: severe (29): file not found, unit 3, file " +
                                   WindowsPath(self.folder, "INPUT.DAT")])
        self.assertEqual(stdout, b"")
        self.assertEqual(os.listdir(self.folder), [])


def main():
    global PROGRAM, HELPER, EMULATOR
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--helper", required=True)
    parser.add_argument("--emulator", default="")
    options, rest = parser.parse_known_args()
    PROGRAM, HELPER = os.path.abspath(options.program), os.path.abspath(options.helper)
    EMULATOR = [os.path.abspath(word) if os.sep in word else word
                for word in shlex.split(options.emulator)]
    # Runs of the complete schedule unless a test sets one.
    os.environ.pop("MALVORINE_SCHEDULE", None)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
