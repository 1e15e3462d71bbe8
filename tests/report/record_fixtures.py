#!/usr/bin/env python3
"""Records the report's fixtures: real runs of the benchmark, one after another, each in a fresh
folder under tests/report/fixtures/, holding the machine's schedule lock throughout.

    record_fixtures.py --program build/release/src/malvorine [--report build/release/src/report/malvorine-report] [NAME ...]

lower-triangular is a complete run of that example; dense, a complete run of the example that
prints the samples; interrupted, the lower-triangular example stopped by control-C after 20 runs;
refused, a run whose INPUT.DAT has an MTYPE of 3; quiet, a series of three complete runs of the
lower-triangular example one after the other (quiet/1 to quiet/3); disturbed, two runs of it
stopped after two passes (disturbed/1, disturbed/2), each while a second instance of the
benchmark is started and interrupted in turn beside it. Names record only those fixtures.
steady is not recorded here: it is a run kept from an earlier recording of quiet, on a day
when the machine's passes agreed within 4%. A complete run takes between a
minute and half an hour, depending on the machine's memory.
"""

import argparse
import fcntl
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(HERE, "..", "..", "examples")
LOCK = os.environ.get("MALVORINE_SCHEDULE_LOCK",
                      os.path.join(tempfile.gettempdir(), "malvorine-schedule.lock"))


def Disturber(program, example, stop):
    """Until stop is set: a second instance of the benchmark runs for DISTURB_ON seconds, is
    interrupted by control-C, and rests DISTURB_OFF seconds. Its folder is a temporary one."""
    folder = tempfile.mkdtemp(prefix="malvorine-disturb-")
    shutil.copy(os.path.join(EXAMPLES, example, "INPUT.DAT"), folder)
    def Loop():
        while not stop.is_set():
            child = subprocess.Popen([program], cwd=folder, stdout=subprocess.DEVNULL)
            stop.wait(DISTURB_ON)
            child.send_signal(signal.SIGINT)
            try:
                child.wait(timeout=10)
            except subprocess.TimeoutExpired:
                child.kill()
                child.wait()
            stop.wait(DISTURB_OFF)
        shutil.rmtree(folder, ignore_errors=True)
    thread = threading.Thread(target=Loop)
    thread.start()
    return thread


DISTURB_ON, DISTURB_OFF = 25.0, 35.0


def Record(program, report, name, example, stop_after=None, input_text=None, disturb=False):
    """Runs the benchmark in a fresh fixture folder; stop_after: control-C after that many runs;
    disturb: with a second instance started and interrupted in turn beside it."""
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
    load = os.getloadavg()
    stop = threading.Event()
    disturber = Disturber(program, example, stop) if disturb else None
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
    if disturber:
        stop.set()
        disturber.join()
    sys.stderr.write("%s: status %d, %.1f s, load average %.2f %.2f %.2f at the start, "
                     "%.2f %.2f %.2f at the end\n"
                     % ((name, status, time.monotonic() - started) + load + os.getloadavg()))


FIXTURES = {
    "refused": dict(example=None, input_text=b"3\r\n2\r\n"),
    "interrupted": dict(example="lower-triangular", stop_after=20),
    "lower-triangular": dict(example="lower-triangular"),
    "dense": dict(example="dense"),
}
SERIES = {
    "quiet": [dict(example="lower-triangular")] * 3,
    "disturbed": [dict(example="lower-triangular", disturb=True, stop_after=22)] * 2,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--report", default="")
    parser.add_argument("names", nargs="*", metavar="NAME",
                        help="the fixtures to record (all without a name): %s"
                        % ", ".join(sorted(list(FIXTURES) + list(SERIES))))
    options = parser.parse_args()
    unknown = [name for name in options.names if name not in FIXTURES and name not in SERIES]
    if unknown:
        parser.error("no fixture named %s" % ", ".join(unknown))
    program = os.path.abspath(options.program)
    report = os.path.abspath(options.report) if options.report else ""
    with open(LOCK, "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        for name in options.names or list(FIXTURES) + list(SERIES):
            if name in SERIES:
                shutil.rmtree(os.path.join(HERE, "fixtures", name), ignore_errors=True)
                for k, run in enumerate(SERIES[name], 1):
                    Record(program, report, "%s/%d" % (name, k), **run)
            else:
                Record(program, report, name, **FIXTURES[name])


if __name__ == "__main__":
    main()
