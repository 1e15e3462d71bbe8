#!/usr/bin/env python3
"""Records the report's fixtures: real runs of the benchmark, one after another, each in a fresh
folder under tests/report/fixtures/, holding the machine's schedule lock throughout.

    record_fixtures.py --program build/release/src/malvorine [--report build/release/src/report/malvorine-report] [NAME ...]

lower-triangular is a complete run of that example; dense, a complete run of the example that
prints the samples; interrupted, the lower-triangular example stopped by control-C after 20 runs;
refused, a run whose INPUT.DAT has an MTYPE of 3. Names record only those fixtures. A complete
run takes between a minute and half an hour, depending on the machine's memory.
"""

import argparse
import fcntl
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(HERE, "..", "..", "examples")
LOCK = os.environ.get("MALVORINE_SCHEDULE_LOCK",
                      os.path.join(tempfile.gettempdir(), "malvorine-schedule.lock"))


def Record(program, report, name, example, stop_after=None, input_text=None):
    """Runs the benchmark in a fresh fixture folder; stop_after: control-C after that many runs."""
    folder = os.path.join(HERE, "fixtures", name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    if input_text is None:
        shutil.copy(os.path.join(EXAMPLES, example, "INPUT.DAT"), folder)
    else:
        with open(os.path.join(folder, "INPUT.DAT"), "wb") as f:
            f.write(input_text)
    if report:
        with open(os.path.join(folder, "MACHINE.json"), "wb") as out:
            subprocess.run([report, "--machine"], stdout=out, check=True)
    started = time.monotonic()
    child = subprocess.Popen([program], cwd=folder, stdout=subprocess.DEVNULL)
    if stop_after is not None:
        plot = os.path.join(folder, "PLOT_DATA.DAT")
        while child.poll() is None:
            if os.path.exists(plot):
                with open(plot, "rb") as f:
                    if f.read().count(b"\n") >= stop_after:
                        child.send_signal(signal.SIGINT)
                        break
            time.sleep(0.002)
    status = child.wait()
    sys.stderr.write("%s: status %d, %.1f s\n" % (name, status, time.monotonic() - started))


FIXTURES = {
    "refused": dict(example=None, input_text=b"3\r\n2\r\n"),
    "interrupted": dict(example="lower-triangular", stop_after=20),
    "lower-triangular": dict(example="lower-triangular"),
    "dense": dict(example="dense"),
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--report", default="")
    parser.add_argument("names", nargs="*", metavar="NAME",
                        help="the fixtures to record (all without a name): %s"
                        % ", ".join(sorted(FIXTURES)))
    options = parser.parse_args()
    unknown = [name for name in options.names if name not in FIXTURES]
    if unknown:
        parser.error("no fixture named %s" % ", ".join(unknown))
    program = os.path.abspath(options.program)
    report = os.path.abspath(options.report) if options.report else ""
    with open(LOCK, "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        for name in options.names or FIXTURES:
            Record(program, report, name, **FIXTURES[name])


if __name__ == "__main__":
    main()
