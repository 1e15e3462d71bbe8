#!/usr/bin/env python3
"""A stand-in for the benchmark that writes recorded runs into the folder it starts in.

    recorded_run.py --side NAME --log FILE [--hold FOLDER] [--interrupt FOLDER] RUN [RUN...]

Each RUN is a recorded run folder (tests/report/fixtures); the run of turn T copies the T-th
(round and round) OUTPUT.DAT and PLOT_DATA.DAT, after checking that INPUT.DAT is there, and adds
"NAME TURN-FOLDER" to the log. In the run folder named by --hold (for example B/2) it writes the
records of the interrupted fixture instead, logs "holding", and waits for control-C, which it
answers as the benchmark does: its message on standard error and status 0. In the run folder named
by --interrupt it writes the same records and then sends control-C to itself alone, as a signal
sent to the benchmark and not to the script that started it.
"""

import argparse
import os
import shutil
import signal
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
INTERRUPTED = os.path.join(HERE, "..", "report", "fixtures", "interrupted")


def OnControlC(number, frame):
    os.write(2, b"forrtl: error (200): program aborting due to control-C event\n")
    os._exit(0)


def Log(path, line):
    with open(path, "a") as f:
        f.write(line + "\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--side", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--hold", default="")
    parser.add_argument("--interrupt", default="")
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
    for name in ("OUTPUT.DAT", "PLOT_DATA.DAT"):
        shutil.copyfile(os.path.join(source, name), name)
    if interrupting:
        os.kill(os.getpid(), signal.SIGINT)  # the handler ends the process
        sys.exit("control-C did not end the run")
    if holding:
        Log(options.log, "holding")
        time.sleep(600)  # control-C ends it; only a test that never sends one waits this long
        sys.exit("no control-C came within 600 s")


if __name__ == "__main__":
    main()
