#!/usr/bin/env python3
"""The run target's script (cmake/run-example.cmake) with a stand-in for the benchmark that
writes a recorded run: every start gets a new folder, `latest` links to the newest, and nothing
that was there before is removed; RUN.json names the schedule and the conditions of the run.

    run_target_test.py --cmake cmake --report malvorine-report --fixtures tests/report/fixtures
                       --known malvorine_known
"""

import argparse
import json
import os
import re
import shutil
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
KNOWN = ""

# The stand-in: the recorded run's files, as the benchmark leaves them; status 7 when told to; the
# processors it may run on, as the system lists them, into $AFFINITY when that is set.
STAND_IN = """#!/bin/sh
[ -f INPUT.DAT ] || exit 3
cp "$RECORDED/OUTPUT.DAT" "$RECORDED/PLOT_DATA.DAT" .
[ -z "$AFFINITY" ] || grep Cpus_allowed_list /proc/$$/status > "$AFFINITY"
exit "${STAND_IN_STATUS:-0}"
"""
# The keys of RUN.json, in their order.
RUN_KEYS = ["ended", "schedule", "load_average", "affinity", "governor", "huge_pages"]


def SystemLine(path):
    """The first line of a file of this system, or None."""
    try:
        with open(path) as f:
            return f.readline().strip()
    except OSError:
        return None


def Processors(listed):
    """The processors of a list such as 0-2,5."""
    processors = []
    for span in listed.split(","):
        first, _, last = span.partition("-")
        processors += range(int(first), int(last or first) + 1)
    return processors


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

    def Run(self, runs=1, status=0, program=None, report=True, env=(), system=None, pinned=()):
        env = dict(os.environ, RECORDED=os.path.join(FIXTURES, "lower-triangular"),
                   STAND_IN_STATUS=str(status), **dict(env))
        command = list(pinned) + [
            CMAKE, "-DPROGRAM=" + (program or self.program),
            "-DREPORT=" + (REPORT if report else ""), "-DINPUT=" + self.input, "-DRUNS=%d" % runs, "-DROOT=" + self.root,
            "-DSOURCE=" + SOURCE] + (["-DSYSTEM=" + system] if system else []) + ["-P", SCRIPT]
        done = subprocess.run(command, capture_output=True, env=env, timeout=300)
        return done.returncode, done.stdout.decode(), done.stderr.decode()

    def RunJson(self, *folder):
        """The newest run's RUN.json, in the order of its keys."""
        path = os.path.join(self.root, "latest", *folder, "RUN.json")
        with open(path) as f:
            run = json.load(f)
        self.assertEqual(list(run), RUN_KEYS)
        self.assertRegex(run["ended"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$")
        return run

    def Folders(self):
        return sorted(n for n in os.listdir(self.root) if n != "latest" and not n.endswith(".svg"))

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
            # The chart beside the folder, never in it: the report writes into no folder it reads.
            self.assertEqual(sorted(os.listdir(folder)),
                             ["INPUT.DAT", "MACHINE.json", "OUTPUT.DAT", "PLOT_DATA.DAT",
                              "RUN.json"])
            self.assertTrue(os.path.isfile(folder + ".svg"))
            self.assertIn("The run is in %s (and %s); its chart is %s.svg"
                          % (folder, os.path.join(self.root, "latest"), folder), out)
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
        self.assertEqual(sorted(os.listdir(folder)), ["1", "2", "3"])
        self.assertTrue(os.path.isfile(folder + ".svg"))
        for k in ("1", "2", "3"):
            self.assertTrue(os.path.exists(os.path.join(folder, k, "RUN.json")))

    def test_run_json_names_the_schedule_and_the_conditions_of_this_system(self):
        """No schedule set: "complete"; the conditions as this system tells them, the processors
        those the benchmark itself may run on (the stand-in's own list), pinned or not."""
        allowed = sorted(os.sched_getaffinity(0))
        governor = SystemLine("/sys/devices/system/cpu/cpu0/cpufreq/scaling_governor")
        modes = SystemLine("/sys/kernel/mm/transparent_hugepage/enabled")
        mode = re.search(r"\[(\w+)\]", modes).group(1) if modes else None
        taskset = shutil.which("taskset")
        for pinned in [()] + ([(taskset, "-c", str(allowed[-1]))] if taskset else []):
            with self.subTest(pinned=pinned):
                seen = os.path.join(self.work.name, "affinity")
                status, out, err = self.Run(env={"AFFINITY": seen}, pinned=pinned)
                self.assertEqual(status, 0, out + err)
                run = self.RunJson()
                self.assertEqual(run["schedule"], "complete")
                self.assertIsInstance(run["load_average"], float)
                self.assertGreaterEqual(run["load_average"], 0)
                with open(seen) as f:
                    listed = f.read().split(":")[1].strip()
                self.assertEqual(run["affinity"], Processors(listed))
                self.assertEqual(run["affinity"], [allowed[-1]] if pinned else allowed)
                self.assertEqual((run["governor"], run["huge_pages"]), (governor, mode))

    def test_run_json_reads_what_the_system_tells_and_null_where_it_tells_nothing(self):
        system = os.path.join(self.work.name, "system")
        files = {
            "proc/loadavg": "1.25 0.50 0.10 1/100 4242\n",
            "proc/self/status": "Name:\tcmake\nCpus_allowed:\t1a7\nCpus_allowed_list:\t0-2,5,7-8\n",
            "sys/devices/system/cpu/cpu0/cpufreq/scaling_governor": "performance\n",
            "sys/kernel/mm/transparent_hugepage/enabled": "always madvise [never]\n",
        }
        # (what the system's files hold, the conditions recorded)
        cases = [("every file", files, [1.25, [0, 1, 2, 5, 7, 8], "performance", "never"]),
                 ("no file", {}, [None, None, None, None]),
                 ("one processor, no mode in brackets",
                  {"proc/self/status": "Cpus_allowed_list:\t3\n",
                   "sys/kernel/mm/transparent_hugepage/enabled": "madvise\n"},
                  [None, [3], None, None])]
        for name, held, expected in cases:
            with self.subTest(name):
                shutil.rmtree(system, ignore_errors=True)
                for path, text in held.items():
                    os.makedirs(os.path.dirname(os.path.join(system, path)), exist_ok=True)
                    with open(os.path.join(system, path), "w") as f:
                        f.write(text)
                status, out, err = self.Run(system=system)
                self.assertEqual(status, 0, out + err)
                run = self.RunJson()
                self.assertEqual([run[key] for key in RUN_KEYS[2:]], expected)

    def test_run_json_names_the_schedule_in_force(self):
        """MALVORINE_SCHEDULE reaches the benchmark (the known program makes the runs of the
        schedule) and RUN.json names it, in a series as in one run. The report is left out: it
        reads complete schedules alone."""
        for runs in (1, 2):
            with self.subTest(runs=runs):
                status, out, err = self.Run(runs=runs, program=KNOWN, report=False,
                                            env={"MALVORINE_SCHEDULE": "2x250,1000,2500"})
                self.assertEqual(status, 0, out + err)
                for folder in ([()] if runs == 1 else [("1",), ("2",)]):
                    self.assertEqual(self.RunJson(*folder)["schedule"], "2x250,1000,2500")
                    with open(os.path.join(self.root, "latest", *folder, "PLOT_DATA.DAT")) as f:
                        self.assertEqual(f.read().split(), ["250", ".500", "1000", ".500", "2500",
                                                            ".500"] * 2)
        # A value the benchmark refuses: its status, and no RUN.json.
        status, out, err = self.Run(program=KNOWN, report=False,
                                    env={"MALVORINE_SCHEDULE": "2x10"})
        self.assertIn("the benchmark ended with status 78", " ".join(err.split()))
        self.assertIn('MALVORINE_SCHEDULE="2x10" is not a schedule', err)
        self.assertEqual(os.listdir(os.path.join(self.root, "latest")), ["INPUT.DAT"])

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
    global CMAKE, REPORT, FIXTURES, KNOWN
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--report", required=True)
    parser.add_argument("--fixtures", required=True)
    parser.add_argument("--known", required=True, help="the benchmark of known figures")
    options, rest = parser.parse_known_args()
    CMAKE, REPORT = options.cmake, os.path.abspath(options.report)
    FIXTURES = os.path.abspath(options.fixtures)
    KNOWN = os.path.abspath(options.known)
    # Runs of the complete schedule unless a test sets one.
    os.environ.pop("MALVORINE_SCHEDULE", None)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
