#!/usr/bin/env python3
"""What a user gets from a package: unpacks it into a temporary root and runs its programs there.

The .deb is unpacked with dpkg -x, the .zip with Python's zipfile; the Windows programs run
under the emulator given. The package must hold the benchmark, the README, the manuals and every
example of the source tree byte for byte. The benchmark runs in a fresh folder on the shipped
lower-triangular example with its DINFO refused, which is enough to show that it starts, reads
its input and writes its files. When the package holds the report program, it reports on a copy
of a run folder and tells its version.

    check.py --source . [--emulator tests/support/wine-run.sh] [--run-folder DIR] PACKAGE
"""

import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

CRLF = b"\r\n"
DINFO_REFUSED = [b" ", b" MALVORINE IS RUNNING...",
                 b" ", b" *** PROGRAM STOPPED; INVALID ENTRY FOR DINFO ***"]


def Unpack(package, root):
    if package.endswith(".deb"):
        subprocess.run(["dpkg", "-x", package, root], check=True)
    else:
        with zipfile.ZipFile(package) as archive:
            archive.extractall(root)
    programs = glob.glob(os.path.join(root, "**", "bin", "malvorine*"), recursive=True)
    if not programs:
        sys.exit(f"{package}: no bin/malvorine in it")
    return os.path.dirname(os.path.dirname(programs[0]))


def Fail(message):
    print("FAILED:", message, file=sys.stderr)
    return 1


def CheckFiles(prefix, source, suffix):
    failures = 0
    for name in [f"bin/malvorine{suffix}", "share/doc/malvorine/README.md",
                 "share/doc/malvorine/docs/report.md", "share/doc/malvorine/docs/benchmark.md"]:
        if not os.path.isfile(os.path.join(prefix, name)):
            failures += Fail(f"{name} missing")
    examples = sorted(glob.glob(os.path.join(source, "examples", "*", "*")))
    for path in examples:
        relative = os.path.relpath(path, os.path.join(source, "examples"))
        shipped = os.path.join(prefix, "share", "malvorine", "examples", relative)
        if not os.path.isfile(shipped):
            failures += Fail(f"example {relative} missing")
        elif open(shipped, "rb").read() != open(path, "rb").read():
            failures += Fail(f"example {relative} differs from the source tree's")
    return failures


def Run(emulator, program, arguments, folder):
    # The complete schedule whatever the caller's environment selects.
    env = {k: v for k, v in os.environ.items() if k != "MALVORINE_SCHEDULE"}
    return subprocess.run(emulator + [program] + arguments, cwd=folder, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=300, env=env)


def CheckBenchmark(prefix, emulator, suffix):
    example = os.path.join(prefix, "share", "malvorine", "examples", "lower-triangular", "INPUT.DAT")
    lines = open(example, "rb").read().splitlines(keepends=True)
    with tempfile.TemporaryDirectory() as folder:
        # The example's own MTYPE line, then a DINFO the program refuses.
        with open(os.path.join(folder, "INPUT.DAT"), "wb") as f:
            f.write(lines[0] + b"3 DINFO refused\n")
        done = Run(emulator, os.path.join(prefix, "bin", "malvorine" + suffix), [], folder)
        expected = b"".join(record + CRLF for record in DINFO_REFUSED)
        failures = 0
        if done.returncode != 0:
            failures += Fail(f"benchmark ended with status {done.returncode}")
        if done.stdout != expected or done.stderr != b"":
            failures += Fail(f"benchmark printed {done.stdout!r}, on standard error {done.stderr!r}")
        if open(os.path.join(folder, "OUTPUT.DAT"), "rb").read() != expected:
            failures += Fail("OUTPUT.DAT is not the console's records")
        if not os.path.isfile(os.path.join(folder, "PLOT_DATA.DAT")):
            failures += Fail("PLOT_DATA.DAT was not created")
        return failures


def Contents(folder):
    return {name: open(os.path.join(folder, name), "rb").read() for name in sorted(os.listdir(folder))}


def CheckReport(prefix, emulator, suffix, run_folder):
    report = os.path.join(prefix, "bin", "malvorine-report" + suffix)
    if not os.path.isfile(report):
        return 0
    if not run_folder:
        return Fail("the package holds the report program but no run folder was given")
    failures = 0
    with tempfile.TemporaryDirectory() as scratch:
        copy = os.path.join(scratch, "run")
        shutil.copytree(run_folder, copy)
        done = Run(emulator, report, ["--version"], scratch)
        if done.returncode != 0 or not re.search(rb"\b[0-9]+\.[0-9]+\b.*\b(?:[0-9a-f]{7,}|unknown)",
                                                 done.stdout):
            failures += Fail(f"report --version: status {done.returncode}, {done.stdout!r}")
        before = Contents(copy)
        done = Run(emulator, report, ["run"], scratch)
        if done.returncode != 0 or not done.stdout:
            failures += Fail(f"report on a run folder: status {done.returncode}, "
                             f"{done.stdout[:400]!r} {done.stderr[:400]!r}")
        if Contents(copy) != before:
            failures += Fail("the report changed the run folder it read")
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--emulator", default="")
    parser.add_argument("--run-folder", default="")
    parser.add_argument("package")
    args = parser.parse_args()
    emulator = [os.path.abspath(args.emulator)] if args.emulator else []
    suffix = ".exe" if args.package.endswith(".zip") else ""
    with tempfile.TemporaryDirectory() as root:
        prefix = Unpack(os.path.abspath(args.package), root)
        failures = CheckFiles(prefix, args.source, suffix)
        failures += CheckBenchmark(prefix, emulator, suffix)
        failures += CheckReport(prefix, emulator, suffix, args.run_folder)
    print(f"{os.path.basename(args.package)}: {'FAILED' if failures else 'passed'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
