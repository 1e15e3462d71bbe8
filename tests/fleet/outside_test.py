#!/usr/bin/env python3
"""The fleet batch script run by bash outside a Slurm job, as a user might try it first: one line
that says how to submit it, status 2, nothing made, neither srun nor the report started. No
Slurm is needed: stand-ins for srun, the benchmark and the report, first on PATH, log whatever
starts them. In a job (SLURM_JOB_ID set) the script goes on to srun and then to the report.

    outside_test.py --script examples/fleet/malvorine-fleet.sbatch [TEST...]
"""

import argparse
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
INPUT = os.path.join(HERE, "..", "..", "examples", "lower-triangular", "INPUT.DAT")
SCRIPT = ""
BASH = shutil.which("bash")

# Each stand-in adds a line to the log: its name and its arguments, each quoted as bash quotes
# it, so that an argument of several lines stays on one.
STAND_IN = """#!%s
printf '%%s' "${0##*/}" >> %s
printf ' %%q' "$@" >> %s
printf '\\n' >> %s
"""


class OutsideSlurm(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory(prefix="malvorine-fleet-outside-")
        self.bin = os.path.join(self.work.name, "bin")
        self.cwd = os.path.join(self.work.name, "submit")
        self.log = os.path.join(self.work.name, "started.log")
        os.mkdir(self.bin)
        os.mkdir(self.cwd)
        for name in ("srun", "malvorine", "report"):
            path = os.path.join(self.bin, name)
            with open(path, "w") as f:
                f.write(STAND_IN % ((BASH,) + (shlex.quote(self.log),) * 3))
            os.chmod(path, 0o755)
        # The environment of a shell outside any job: no SLURM_ variable at all.
        self.env = {key: value for key, value in os.environ.items()
                    if not key.startswith("SLURM_")}
        self.env.update(PATH=self.bin + os.pathsep + os.environ.get("PATH", ""),
                        MALVORINE=os.path.join(self.bin, "malvorine"),
                        MALVORINE_REPORT=os.path.join(self.bin, "report"))

    def tearDown(self):
        self.work.cleanup()

    def Run(self, arguments, env):
        return subprocess.run([BASH, SCRIPT] + arguments, cwd=self.cwd, env=env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=60)

    def Started(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return f.read().splitlines()

    def test_outside_a_job(self):
        results = os.path.join(self.cwd, "results")
        line = ("not in a Slurm job: submit it with sbatch [--nodes=N | --array=0-M] %s "
                "RESULTS INPUT.DAT...\n" % SCRIPT)
        # (what, the arguments, the environment's changes)
        cases = [
            ("the manual's arguments", [results, INPUT], {}),
            ("no arguments", [], {}),
            ("an input that does not exist", [results, "no-such-INPUT.DAT"], {}),
            ("an empty SLURM_JOB_ID", [results, INPUT], {"SLURM_JOB_ID": ""}),
            ("a client's settings, no job", [results, INPUT],
             {"SLURM_CONF": "/etc/slurm/slurm.conf", "SLURM_NNODES": "3"}),
        ]
        for what, arguments, changes in cases:
            with self.subTest(what):
                result = self.Run(arguments, dict(self.env, **changes))
                self.assertEqual((result.returncode, result.stdout, result.stderr.decode()),
                                 (2, b"", line))
                self.assertEqual(os.listdir(self.cwd), [])
                self.assertEqual(self.Started(), [])

    def test_in_a_job(self):
        """Past the check: srun starts the tasks (here a stand-in that runs none), then the
        report reads the results folder; the report's status is the job's."""
        results = os.path.join(self.cwd, "results")
        result = self.Run([results, INPUT], dict(self.env, SLURM_JOB_ID="7"))
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))
        started = self.Started()
        self.assertEqual(len(started), 2, started)
        self.assertEqual(started[0].split(" ")[:4], ["srun", "--kill-on-bad-exit=0", "bash", "-c"])
        self.assertEqual(started[1], "report %s --chart %s.svg" % (results, results))
        self.assertEqual(os.listdir(self.cwd), ["results"])
        self.assertEqual(os.listdir(results), [])


def main():
    global SCRIPT
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--script", required=True, help="malvorine-fleet.sbatch")
    options, rest = parser.parse_known_args()
    SCRIPT = os.path.abspath(options.script)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
