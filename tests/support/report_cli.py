"""The command line the report's test scripts share: the report program, the recorded fixtures,
the emulator it runs under (none natively) and the options a script adds; and the end of a
script's run, which tells CTest a skipped script from a passed one."""

import argparse
import os
import shlex
import sys
import unittest


def ParseOptions(description, *extra):
    """--report, --fixtures and --emulator, and each extra option (required); the paths made
    absolute, the emulator split into words. Returns the options and the arguments left for
    unittest."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--report", required=True)
    parser.add_argument("--fixtures", required=True)
    parser.add_argument("--emulator", default="")
    for name in extra:
        parser.add_argument("--" + name, required=True)
    options, rest = parser.parse_known_args()
    options.report = os.path.abspath(options.report)
    options.fixtures = os.path.abspath(options.fixtures)
    options.emulator = shlex.split(options.emulator)
    return options, rest


def RunCases(rest):
    """Runs the cases; exits 1 when one fails, 77 (CTest's skipped) when every one was skipped,
    else 0."""
    result = unittest.main(argv=[sys.argv[0]] + rest, verbosity=2, exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(77 if result.testsRun == 0 or len(result.skipped) == result.testsRun else 0)
