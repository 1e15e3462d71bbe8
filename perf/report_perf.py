#!/usr/bin/env python3
"""Times malvorine-report on one core: one folder's report, and fleets of 2,500, 5,000 and 10,000
run folders (copies of the recorded fixtures) summarized with the chart. Prints the median wall
time of several starts, the processor time, and for the fleets the peak resident memory and the
memory each added folder costs, which should stay flat as the fleet grows. Then, over the 10,000
folders, every format against the text format (the goal: within 1.5 times its time and memory),
and the text format against a plain read of the same files in Python that takes each folder's
median (the goal: at least three times faster), and against the floor: perf/report_floor, which
only opens and reads the same files, the least any report of them does.

    report_perf.py --report build/release/src/report/malvorine-report
                   [--floor build/release/perf/report_floor]
                   [--fixtures tests/report/fixtures] [--core 3] [--repeat 5]
                   [--python /usr/bin/python3]

The plain read's time is the interpreter's: --python names the one to run it with (default: this
script's own), and the line says which it was.
"""

import argparse
import json
import os
import sys
import shutil
import statistics
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def Measure(command, core, repeat):
    """Median wall seconds, and the largest processor seconds and peak KiB of one start: each
    start's own, from wait4 (the children's totals would carry the largest child so far)."""
    walls, cpu, peak = [], 0.0, 0
    for _ in range(repeat):
        started = time.perf_counter()
        # Pinned by taskset, which becomes the command: a preexec function would make Python
        # fork itself, and the copy of its own memory would count in the child's peak.
        child = subprocess.Popen(["taskset", "-c", str(core)] + command,
                                 stdout=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        walls.append(time.perf_counter() - started)
        child.returncode = os.waitstatus_to_exitcode(status)
        if child.returncode != 0:
            raise subprocess.CalledProcessError(child.returncode, command)
        cpu = max(cpu, usage.ru_utime + usage.ru_stime)
        peak = max(peak, usage.ru_maxrss)
    return statistics.median(walls), cpu, peak


def PlainRead(fleet):
    """Reads every run folder's four files and prints the median rate of its runs of 250 loops
    or more: the least a report of a fleet does."""
    out = []
    for name in sorted(os.listdir(fleet)):
        folder = os.path.join(fleet, name)
        texts = []
        for file in ("OUTPUT.DAT", "PLOT_DATA.DAT", "INPUT.DAT", "MACHINE.json"):
            try:
                with open(os.path.join(folder, file), "rb") as f:
                    texts.append(f.read())
            except FileNotFoundError:
                texts.append(b"")
        rates = [float(rate) for loops, rate in (line.split() for line in texts[1].splitlines())
                 if int(loops) >= 250]
        out.append("%s %s\n" % (name, statistics.median(rates) if rates else "-"))
    sys.stdout.write("".join(out))


def CompareFormats(report, floor, fleet, chart, core, repeat, python):
    """Every format of one fleet beside the text format, and the text beside the plain read and
    the floor."""
    runs = [("text", [report, fleet]), ("json", [report, "--format", "json", fleet]),
            ("csv", [report, "--format", "csv", fleet]),
            ("markdown", [report, "--format", "markdown", fleet]),
            ("prometheus", [report, "--format", "prometheus", fleet]),
            ("text and chart", [report, fleet, "--chart", chart]),
            ("text and page", [report, fleet, "--html", os.path.splitext(chart)[0] + ".html"]),
            ("plain Python read", [python, os.path.abspath(__file__), "--plain-read", fleet])]
    readers = {"plain Python read"}
    if floor:
        runs.append(("floor (open, read)", [floor, fleet]))
        readers.add(runs[-1][0])
    measured = {name: Measure(command, core, repeat) for name, command in runs}
    text_wall, _, text_peak = measured["text"]
    for name, (wall, cpu, peak) in measured.items():
        print("%-18s %.3f s wall (%.2f of text), %.3f s processor, %6d KiB peak (%.2f of text)"
              % (name, wall, wall / text_wall, cpu, peak, peak / text_peak))
    worst_wall = max(m[0] for n, m in measured.items() if n not in readers) / text_wall
    worst_peak = max(m[2] for n, m in measured.items() if n not in readers) / text_peak
    plain_wall = measured["plain Python read"][0]
    print("goal: every format within 1.5 of text: time %.2f, memory %.2f; text %.1f times "
          "faster than the plain read (goal 3)" % (worst_wall, worst_peak, plain_wall / text_wall))
    if floor:
        floor_wall = measured["floor (open, read)"][0]
        print("floor: %.1f times faster than the plain read; text %.2f of the floor's time"
              % (plain_wall / floor_wall, text_wall / floor_wall))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--plain-read":
        PlainRead(sys.argv[2])
        return
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--report", required=True)
    parser.add_argument("--floor", help="perf/report_floor (default: the one built beside the "
                        "report, if any)")
    parser.add_argument("--fixtures", default=os.path.join(HERE, "..", "tests", "report",
                                                           "fixtures"))
    parser.add_argument("--core", type=int, default=max(os.sched_getaffinity(0)))
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--python", default=sys.executable,
                        help="the interpreter of the plain read (default: this script's)")
    options = parser.parse_args()
    report = os.path.abspath(options.report)
    floor = options.floor or os.path.join(os.path.dirname(report), "..", "..", "perf",
                                          "report_floor")
    floor = os.path.abspath(floor) if os.access(floor, os.X_OK) else None
    sources = [os.path.join(options.fixtures, name)
               for name in ("lower-triangular", "dense", "interrupted")
               if os.path.exists(os.path.join(options.fixtures, name, "PLOT_DATA.DAT"))]
    print("load average before: %.2f %.2f %.2f" % os.getloadavg())
    print("one core: %d; fixtures: %s" % (options.core, ", ".join(map(os.path.basename, sources))))

    with tempfile.TemporaryDirectory(prefix="malvorine-report-perf-") as scratch:
        chart = os.path.join(scratch, "chart.svg")
        for source in sources:
            wall, cpu, peak = Measure([report, source, "--chart", chart], options.core,
                                      options.repeat * 4)
            print("one folder (%s) with the chart: %.1f ms wall, %.1f ms processor"
                  % (os.path.basename(source), wall * 1e3, cpu * 1e3))

        fleet = os.path.join(scratch, "fleet")
        made, last = 0, None
        for size in (2500, 5000, 10000):
            while made < size:
                # Each node a machine of its own, as in a real fleet: its host name in its
                # MACHINE.json.
                node = os.path.join(fleet, "node-%05d" % made)
                shutil.copytree(sources[made % len(sources)], node)
                machine = os.path.join(node, "MACHINE.json")
                if os.path.exists(machine):
                    with open(machine) as f:
                        description = json.load(f)
                    description["host"] = os.path.basename(node)
                    with open(machine, "w") as f:
                        json.dump(description, f, indent=2)
                made += 1
            # A first start brings the files into the page cache; the timed ones follow.
            subprocess.run([report, fleet, "--chart", chart], stdout=subprocess.DEVNULL,
                           check=True)
            wall, cpu, peak = Measure([report, fleet, "--chart", chart], options.core,
                                      options.repeat)
            growth = ("" if last is None else ", %.1f KiB more per folder added"
                      % ((peak - last[1]) / (size - last[0])))
            print("fleet of %5d folders with the chart: %.2f s wall, %.2f s processor, "
                  "%d KiB peak%s, chart %d KiB"
                  % (size, wall, cpu, peak, growth, os.path.getsize(chart) // 1024))
            last = (size, peak)
        version = subprocess.run(
            [options.python, "-c", "import sys; print(sys.version.split()[0])"],
            capture_output=True, text=True, check=True).stdout.strip()
        print("plain read with %s (Python %s)" % (options.python, version))
        CompareFormats(report, floor, fleet, chart, options.core, options.repeat, options.python)
    print("load average after: %.2f %.2f %.2f" % os.getloadavg())


if __name__ == "__main__":
    main()
