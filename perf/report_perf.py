#!/usr/bin/env python3
"""Times malvorine-report on one core over two fleets of 10,000 run folders, each folder a copy of
a recorded fixture (its runs slowed down by a seeded few per cent, so that no two are alike) with
the MACHINE.json that this build's `malvorine-report --machine` writes, caches and all:

  machines  10,000 folders, 10,000 machines: the description's host named after the folder;
  series    10,000 runs of one machine: one description, each run with its RUN.json, ended ten
            minutes after the one before.

Every format (text, --format json, csv, markdown and prometheus, the text with --html and with
--chart) is timed against the floor, perf/report_floor, which only opens and reads the same files,
the least any report of them does; and its peak memory against the text's. The goal: every format
within 2.5 times the floor's time and within 1.5 times the text's memory, on both fleets. Prints
a table of the ratios and the formats that miss it. Times are the median wall time of several
starts, after one that brings the files into the page cache; memory the largest peak of a start.

    report_perf.py --report build/release/src/report/malvorine-report
                   [--floor build/release/perf/report_floor]
                   [--fixtures tests/report/fixtures] [--folders 10000] [--core 3] [--repeat 5]
"""

import argparse
import datetime
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "report"))
import report_e2e  # noqa: E402  (SlowDown: a run folder as if its runs had taken longer)

TIME_GOAL, MEMORY_GOAL = 2.5, 1.5  # of the floor's time, of the text's peak memory
GNU_TIME = "/usr/bin/time"


def Measure(command, core, repeat):
    """Median wall seconds and the largest peak KiB of `repeat` starts after one unmeasured. The
    peak is GNU time's: a process's peak counts the memory of the process it was started from
    (Python's own, through vfork), and GNU time starts the command from a fork of itself, which
    is small."""
    walls, peak = [], 0
    with tempfile.NamedTemporaryFile("r") as used:
        for start in range(repeat + 1):
            began = time.perf_counter()
            # Pinned by taskset, which becomes the command.
            subprocess.run([GNU_TIME, "-f", "%M", "-o", used.name, "taskset", "-c", str(core)] +
                           command, stdout=subprocess.DEVNULL, check=True)
            wall = time.perf_counter() - began
            used.seek(0)
            if start:
                walls.append(wall)
                peak = max(peak, int(used.read().split()[-1]))
    return statistics.median(walls), peak


def WriteJson(path, value):
    with open(path, "w") as f:
        json.dump(value, f, indent=2)
        f.write("\n")


def MakeFleets(scratch, fixtures, description, folders):
    """The two fleets under scratch; returns their folders by name."""
    chooser = random.Random(1)
    sources = [os.path.join(fixtures, name) for name in ("lower-triangular", "dense",
                                                         "interrupted")]
    machines = os.path.join(scratch, "machines")
    for i in range(folders):
        node = os.path.join(machines, "node-%05d" % i)
        shutil.copytree(sources[i % len(sources)], node)
        report_e2e.SlowDown(node, 1 + chooser.uniform(0, 0.06))
        WriteJson(os.path.join(node, "MACHINE.json"), dict(description, host="node-%05d" % i))
    # One machine's runs: of one matrix and one detail form, so that they make one series.
    series = os.path.join(scratch, "series")
    first = datetime.datetime(2027, 1, 4, tzinfo=datetime.timezone.utc)
    for i in range(folders):
        run = os.path.join(series, "run-%05d" % i)
        shutil.copytree(sources[0], run)
        report_e2e.SlowDown(run, 1 + chooser.uniform(0, 0.06))
        WriteJson(os.path.join(run, "MACHINE.json"), description)
        ended = first + datetime.timedelta(minutes=10 * i)
        WriteJson(os.path.join(run, "RUN.json"),
                  {"ended": ended.strftime("%Y-%m-%dT%H:%M:%S.000Z")})
    return {"machines": machines, "series": series}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--report", required=True)
    parser.add_argument("--floor", help="perf/report_floor (default: the one built beside the "
                        "report)")
    parser.add_argument("--fixtures", default=os.path.join(HERE, "..", "tests", "report",
                                                           "fixtures"))
    parser.add_argument("--folders", type=int, default=10000, help="folders of each fleet")
    parser.add_argument("--core", type=int, default=max(os.sched_getaffinity(0)))
    parser.add_argument("--repeat", type=int, default=5)
    options = parser.parse_args()
    report = os.path.abspath(options.report)
    floor = os.path.abspath(options.floor or os.path.join(
        os.path.dirname(report), "..", "..", "perf", "report_floor"))
    if not os.access(floor, os.X_OK):
        parser.error("no floor at %s: build the release preset, or name it with --floor" % floor)
    if not os.access(GNU_TIME, os.X_OK):
        parser.error("%s is missing (Debian: time)" % GNU_TIME)
    description = json.loads(subprocess.run([report, "--machine"], capture_output=True,
                                            check=True, text=True).stdout)
    print("load average before: %.2f %.2f %.2f" % os.getloadavg())
    print("one core: %d; %d folders a fleet; MACHINE.json from --machine: %d caches, %d TLB "
          "levels, %d NUMA nodes" % (options.core, options.folders,
                                     len(description.get("caches") or []),
                                     len(description.get("data_tlb_4k") or []),
                                     len(description.get("numa_nodes") or [])))

    with tempfile.TemporaryDirectory(prefix="malvorine-report-perf-") as scratch:
        fleets = MakeFleets(scratch, options.fixtures, description, options.folders)
        chart, page = os.path.join(scratch, "chart.svg"), os.path.join(scratch, "page.html")
        formats = [("text", []), ("json", ["--format", "json"]), ("csv", ["--format", "csv"]),
                   ("markdown", ["--format", "markdown"]),
                   ("prometheus", ["--format", "prometheus"]), ("html", ["--html", page]),
                   ("chart", ["--chart", chart])]
        measured = {}
        for fleet, folder in fleets.items():
            measured[fleet, "floor"] = Measure([floor, folder], options.core, options.repeat)
            for name, arguments in formats:
                measured[fleet, name] = Measure([report] + arguments + [folder], options.core,
                                                options.repeat)

    print("%-11s" % "" + "".join("| %-38s" % fleet for fleet in fleets))
    print("%-11s" % "format" + "| wall s   of floor  peak MiB  of text " * len(fleets))
    misses = {}  # format: what it misses, fleet by fleet
    for name in ["floor"] + [name for name, _ in formats]:
        row = "%-11s" % name
        for fleet in fleets:
            wall, peak = measured[fleet, name]
            of_floor = wall / measured[fleet, "floor"][0]
            of_text = peak / measured[fleet, "text"][1]
            row += "| %6.3f  %8.2f  %8.1f  %7.2f " % (wall, of_floor, peak / 1024, of_text)
            missed = misses.setdefault(name, []) if name != "floor" else []
            if of_floor > TIME_GOAL:
                missed.append("%s %.2f of the floor's time" % (fleet, of_floor))
            if of_text > MEMORY_GOAL:
                missed.append("%s %.2f of the text's memory" % (fleet, of_text))
        print(row)
    print("goal: every format within %.1f times the floor's time and %.1f times the text's "
          "memory" % (TIME_GOAL, MEMORY_GOAL))
    print("missed by: " + ("; ".join("%s (%s)" % (name, ", ".join(what))
                                     for name, what in misses.items() if what) or "none"))
    print("load average after: %.2f %.2f %.2f" % os.getloadavg())


if __name__ == "__main__":
    main()
