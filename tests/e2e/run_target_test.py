#!/usr/bin/env python3
"""The run target's script (cmake/run-example.cmake) with a stand-in for the benchmark that
writes a recorded run: every start gets a new folder, `latest` links to the newest, and nothing
that was there before is removed.

    run_target_test.py --cmake cmake --report malvorine-report --fixtures tests/report/fixtures
"""

import argparse
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "..", "cmake", "run-example.cmake")
SOURCE = os.path.join(HERE, "..", "..")
CMAKE = ""
REPORT = ""
FIXTURES = ""

# The stand-in: the recorded run's files, as the benchmark leaves them; status 7 when told to.
STAND_IN = """#!/bin/sh
[ -f INPUT.DAT ] || exit 3
cp "$RECORDED/OUTPUT.DAT" "$RECORDED/PLOT_DATA.DAT" .
exit "${STAND_IN_STATUS:-0}"
"""


class RunTarget(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory(prefix="malvorine-run-target-")
        self.root = os.path.join(self.work.name, "run")
        self.program = os.path.join(self.work.name, "stand-in")
        with open(self.program, "w") as f:
            f.write(STAND_IN)
        os.chmod(self.program, 0o755)
        self.input = os.path.join(FIXTURES, "lower-triangular", "INPUT.DAT")

    def tearDown(self):
        self.work.cleanup()

    def Run(self, runs=1, status=0):
        env = dict(os.environ, RECORDED=os.path.join(FIXTURES, "lower-triangular"),
                   STAND_IN_STATUS=str(status))
        done = subprocess.run([CMAKE, "-DPROGRAM=" + self.program, "-DREPORT=" + REPORT,
                               "-DINPUT=" + self.input, "-DRUNS=%d" % runs, "-DROOT=" + self.root,
                               "-DSOURCE=" + SOURCE, "-P", SCRIPT],
                              capture_output=True, env=env, timeout=300)
        return done.returncode, done.stdout.decode(), done.stderr.decode()

    def Folders(self):
        return sorted(n for n in os.listdir(self.root) if n != "latest")

    def test_each_start_a_new_folder_and_latest_the_newest(self):
        with open(os.path.join(self.work.name, "note"), "w") as f:
            f.write("kept\n")
        made = []
        for start in range(3):
            status, out, err = self.Run()
            self.assertEqual(status, 0, out + err)
            folders = self.Folders()
            self.assertEqual(len(folders), start + 1)
            [new] = [f for f in folders if f not in made]
            made.append(new)
            self.assertRegex(new, r"^\d{4}-\d\d-\d\dT\d\d-\d\d-\d\dZ(-\d+)?$")
            self.assertEqual(os.readlink(os.path.join(self.root, "latest")), new)
            folder = os.path.join(self.root, new)
            self.assertEqual(sorted(os.listdir(folder)),
                             ["INPUT.DAT", "MACHINE.json", "OUTPUT.DAT", "PLOT_DATA.DAT",
                              "REPORT.SVG", "RUN.json"])
            self.assertIn("The run is in %s (and %s)" % (folder, os.path.join(self.root, "latest")),
                          out)
            self.assertIn("runs       55 of 55, complete", out)  # the report's summary
            # A note of the user's inside an earlier run stays.
            with open(os.path.join(folder, "my notes.txt"), "w") as f:
                f.write("mine\n")
        for name in made:
            self.assertTrue(os.path.exists(os.path.join(self.root, name, "my notes.txt")))
        with open(os.path.join(self.work.name, "note")) as f:
            self.assertEqual(f.read(), "kept\n")

    def test_a_series_in_one_new_folder(self):
        status, out, err = self.Run(runs=3)
        self.assertEqual(status, 0, out + err)
        [new] = self.Folders()
        folder = os.path.join(self.root, new)
        self.assertEqual(sorted(os.listdir(folder)), ["1", "2", "3", "REPORT.SVG"])
        for k in ("1", "2", "3"):
            self.assertTrue(os.path.exists(os.path.join(folder, k, "RUN.json")))

    def test_a_folder_of_the_users_named_latest_is_left_alone(self):
        os.makedirs(os.path.join(self.root, "latest"))
        status, out, err = self.Run()
        self.assertEqual(status, 0, out + err)
        self.assertIn("%s is not a link made here, and is left as it is"
                      % os.path.join(self.root, "latest"), out)
        self.assertTrue(os.path.isdir(os.path.join(self.root, "latest")))
        self.assertFalse(os.path.islink(os.path.join(self.root, "latest")))

    def test_a_failed_run_says_so_and_keeps_its_files(self):
        status, out, err = self.Run(status=7)
        self.assertNotEqual(status, 0)
        [new] = self.Folders()
        folder = os.path.join(self.root, new)
        # CMake folds the lines of its error messages.
        self.assertIn("the benchmark ended with status 7; its files are in %s" % folder,
                      " ".join(err.split()))
        self.assertTrue(os.path.exists(os.path.join(folder, "OUTPUT.DAT")))


def main():
    global CMAKE, REPORT, FIXTURES
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--report", required=True)
    parser.add_argument("--fixtures", required=True)
    options, rest = parser.parse_known_args()
    CMAKE, REPORT = options.cmake, os.path.abspath(options.report)
    FIXTURES = os.path.abspath(options.fixtures)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
