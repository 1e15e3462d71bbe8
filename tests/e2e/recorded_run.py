#!/usr/bin/env python3
"""A stand-in for the benchmark that writes recorded runs into the folder it starts in.

    recorded_run.py --side NAME --log FILE [--hold FOLDER] [--interrupt FOLDER]
                    [--at FOLDER:N ... --release FILE] RUN [RUN...]

Each RUN is a recorded run folder (tests/report/fixtures); the run of turn T copies the T-th
(round and round) OUTPUT.DAT and PLOT_DATA.DAT, after checking that INPUT.DAT is there, and adds
"NAME TURN-FOLDER" to the log. With MALVORINE_SCHEDULE set it writes, as the benchmark does, the
records that the recording has of the runs of that schedule, between its banners; a value that
names no schedule ends it with status 78. In the run folder named by --hold (for example B/2) it
writes the records of the interrupted fixture instead, logs "holding", and waits for control-C,
which it answers as the benchmark does: its message on standard error and status 0. In the run
folder named by --interrupt it writes the same records and then sends control-C to itself alone,
as a signal sent to the benchmark and not to the script that started it.

In a run folder named by --at, OUTPUT.DAT is written record by record, and at each point N given
for that folder the stand-in stops with the first N runs of the schedule finished and the next
one's rate record written without its CR LF, as if caught in the middle of its write. It logs
"FOLDER at N" and goes on when the --release file exists, which it removes.
"""

import argparse
import os
import re
import runpy
import signal
import sys
import time

import run_records

HERE = os.path.dirname(os.path.abspath(__file__))
INTERRUPTED = os.path.join(HERE, "..", "report", "fixtures", "interrupted")
# The script's reading of the names of schedules, which the benchmark shares.
TURNS = os.path.join(HERE, "..", "..", "examples", "compare", "malvorine-turns")
RATE_RECORD = b"\r\n FLOATING POINT OPS PER SEC (GFLOPS); "
RELEASE_LIMIT = 600  # seconds: only a test that never releases a point waits this long


def OnControlC(number, frame):
    os.write(2, b"forrtl: error (200): program aborting due to control-C event\n")
    os._exit(0)


def Log(path, line):
    with open(path, "a") as f:
        f.write(line + "\n")


def WriteInSteps(data, points, log, turn_folder, release):
    """OUTPUT.DAT of data, record by record, stopping at each of the points."""
    rates = [m.start() + 2 for m in re.finditer(re.escape(RATE_RECORD), data)]
    # At point N: the rate record of run N + 1 whole but for its CR LF.
    stops = {data.index(b"\r\n", rates[n]): n for n in points}
    ends = sorted(set([m.end() for m in re.finditer(b"\r\n", data)] + list(stops)))
    written = 0
    with open("OUTPUT.DAT", "wb", buffering=0) as f:
        for end in ends:
            f.write(data[written:end])
            written = end
            if end in stops:
                Log(log, "%s at %d" % (turn_folder, stops[end]))
                deadline = time.monotonic() + RELEASE_LIMIT
                while not os.path.exists(release):
                    if time.monotonic() > deadline:
                        sys.exit("%s was not released within %d s" % (release, RELEASE_LIMIT))
                    time.sleep(0.01)
                os.remove(release)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--side", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--hold", default="")
    parser.add_argument("--interrupt", default="")
    parser.add_argument("--at", action="append", default=[], metavar="FOLDER:N")
    parser.add_argument("--release", default="")
    parser.add_argument("runs", nargs="+")
    options = parser.parse_args()
    signal.signal(signal.SIGINT, OnControlC)
    if not os.path.isfile("INPUT.DAT"):
        sys.exit("no INPUT.DAT in %s" % os.getcwd())
    turn_folder = os.path.join(os.path.basename(os.path.dirname(os.getcwd())),
                               os.path.basename(os.getcwd()))
    Log(options.log, "%s %s" % (options.side, turn_folder))
    holding = turn_folder == options.hold
    interrupting = turn_folder == options.interrupt
    source = INTERRUPTED if holding or interrupting else \
        options.runs[(int(os.path.basename(os.getcwd())) - 1) % len(options.runs)]
    points = sorted(int(point.rsplit(":", 1)[1]) for point in options.at
                    if point.rsplit(":", 1)[0] == turn_folder)
    with open(os.path.join(source, "OUTPUT.DAT"), "rb") as f:
        output = f.read()
    with open(os.path.join(source, "PLOT_DATA.DAT"), "rb") as f:
        plot = f.read()
    name = os.environ.get("MALVORINE_SCHEDULE")
    if name is not None and source != INTERRUPTED:
        try:
            schedule = runpy.run_path(TURNS, run_name="turns")["ReadSchedule"](name)
        except ValueError as e:
            sys.stderr.write("MALVORINE_SCHEDULE is not a schedule: %s\n" % e)
            sys.exit(78)
        output, plot = run_records.Selected(
            output, plot, run_records.Places(schedule.loop_counts, schedule.passes))
    with open("PLOT_DATA.DAT", "wb") as f:
        f.write(plot)
    if points:
        WriteInSteps(output, points, options.log, turn_folder, options.release)
    else:
        with open("OUTPUT.DAT", "wb") as f:
            f.write(output)
    if interrupting:
        os.kill(os.getpid(), signal.SIGINT)  # the handler ends the process
        sys.exit("control-C did not end the run")
    if holding:
        Log(options.log, "holding")
        time.sleep(600)  # control-C ends it; only a test that never sends one waits this long
        sys.exit("no control-C came within 600 s")


if __name__ == "__main__":
    main()
