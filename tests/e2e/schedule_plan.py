#!/usr/bin/env python3
"""Chooses which of CI's complete schedules run, and how many at once, so that they end in time.

schedule_plan.py --perf WORKLOAD_PERF --budget SECONDS [--cores N]

A complete schedule is 68,755 fills of 2,001,000 stores, and how long it takes depends on the
machine's memory alone: 0.7 ns a store on one machine seen here, 13 ns on another, where four fills
at once ran at half the speed of one. A few seconds of the fill, alone and k at once (each on a
core of its own), estimate the wall time of every plan below with its best number at once; the
first plan that fits the budget is taken. Every plan keeps the two native schedule tests, the
only ones that also check the printed seconds against the processor time of the process; what a
smaller plan leaves out is covered by faster tests that still run (see LEFT_OUT).

Prints shell assignments for .ci/run (slots, windows_schedule); what it measured
and chose goes to standard error."""
import argparse
import json
import math
import os
import subprocess
import sys

STORES_PER_SCHEDULE = 68_755 * 2_001_000

# With the Windows schedule beside the two native ones, then without it.
PLANS = [True, False]

LEFT_OUT = {
    "windows": "the complete schedule under Wine (the driver's schedule test and the interrupted "
               "runs still run under Wine)",
}


def SecondsPerStore(perf, together):
    """The fill's seconds a store, at the slowest of `together` copies each on a core of its own
    (of those this process may run on)."""
    command = [perf, "--benchmark_filter=^Fill/mtype:1$", "--benchmark_min_time=2",
               "--benchmark_format=json"]
    cores = sorted(os.sched_getaffinity(0))
    runs = [subprocess.Popen(["taskset", "-c", str(cores[k % len(cores)])] + command,
                             stdout=subprocess.PIPE)
            for k in range(together)]
    slowest = 0.0
    for run in runs:
        out, _ = run.communicate()
        if run.returncode != 0:
            sys.exit("schedule_plan: %s ended with status %d" % (perf, run.returncode))
        slowest = max(slowest, json.loads(out)["benchmarks"][0]["s_per_store"])
    return slowest


def Choose(seconds_per_store, cores, budget, say):
    """(slots, windows) of the first plan that fits `budget`, else of the smallest;
    seconds_per_store(k) is the fill's seconds a store with k at once."""
    def Best(count):
        options = []
        for slots in range(1, min(count, cores, 6) + 1):
            rounds = math.ceil(count / slots)
            options.append((rounds * STORES_PER_SCHEDULE * seconds_per_store(slots), slots))
        return min(options)

    for windows in PLANS:
        count = 2 + (1 if windows else 0)
        wall, slots = Best(count)
        fits = wall <= budget
        say("%d complete schedules, %d at once: about %.0f s (budget %.0f s)"
            % (count, slots, wall, budget))
        if fits:
            break
    else:
        say("even the smallest plan may not end within the budget")
    if not windows:
        say("left out: %s" % LEFT_OUT["windows"])
    return slots, windows


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--perf", required=True, help="perf/workload_perf of a release build")
    parser.add_argument("--budget", type=float, required=True,
                        help="seconds the complete schedules may take, side by side with the rest")
    parser.add_argument("--cores", type=int, default=len(os.sched_getaffinity(0)),
                        help="processors to plan for (those this process may run on)")
    args = parser.parse_args()

    def Say(line):
        sys.stderr.write(line + "\n")

    measured = {}

    def Probe(together):
        if together not in measured:
            measured[together] = SecondsPerStore(args.perf, together)
            Say("the fill %d at once: %.3g s a store at the slowest" % (together, measured[together]))
        return measured[together]

    slots, windows = Choose(Probe, args.cores, args.budget, Say)
    print("slots=%d windows_schedule=%d" % (slots, windows))


if __name__ == "__main__":
    main()
