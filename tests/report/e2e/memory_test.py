#!/usr/bin/env python3
"""The machine's description beside its runs: what a run measured, a different machine told from
a bad one, and machines that differ in a comparison.

    memory_test.py --report build/src/report/malvorine-report --fixtures tests/report/fixtures
                  [--emulator "wine-run.sh"] [TEST...]
"""

import csv
import io
import json
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import report_e2e as e2e  # noqa: E402
from report_e2e import Report, SlowDown, Scratch  # noqa: E402


def Describe(folder, host, cache_mib, tlb_entries=2048):
    """Writes a MACHINE.json with a memory hierarchy: its last-level cache and TLB as given."""
    machine = {
        "host": host, "processor": "x", "logical_processors": 15, "memory_bytes": 1 << 34,
        "caches": [
            {"level": 1, "type": "data", "size_bytes": 32768, "line_bytes": 64, "shared_by": 1},
            {"level": 3, "type": "unified", "size_bytes": cache_mib << 20, "line_bytes": 64,
             "shared_by": 15}],
        "data_tlb_4k": [{"level": 1, "type": "data", "entries": 64},
                        {"level": 2, "type": "data", "entries": tlb_entries}],
        "numa_nodes": [{"node": 0, "memory_bytes": 1 << 34, "processors": 15}]}
    with open(os.path.join(folder, "MACHINE.json"), "w") as f:
        json.dump(machine, f)


class Memory(Scratch):
    def Copy(self, name, cache_mib=None, tlb_entries=2048):
        folder = os.path.join(self.root, name)
        shutil.copytree(os.path.join(e2e.FIXTURES, "interrupted"), folder)
        if cache_mib is None:
            os.remove(os.path.join(folder, "MACHINE.json"))
        else:
            Describe(folder, name, cache_mib, tlb_entries)
        return folder

    def test_summary_says_what_the_run_measured(self):
        cases = [
            (self.Copy("fits", 32), "the cache: working set 15.3 MiB within the last-level cache "
             "(32 MiB, shared by 15 processors), beyond the TLB's reach (2048 x 4 KiB = 8 MiB)"),
            (self.Copy("small", 8, 1536), "the memory: working set 15.3 MiB beyond the "
             "last-level cache (8 MiB, shared by 15 processors), beyond the TLB's reach "
             "(1536 x 4 KiB = 6 MiB)"),
            (self.Copy("large", 256, 8192), "the cache: working set 15.3 MiB within the "
             "last-level cache (256 MiB, shared by 15 processors), within the TLB's reach "
             "(8192 x 4 KiB = 32 MiB)"),
            (os.path.join(e2e.FIXTURES, "dense"), "not told: the machine's description has no "
             "last-level cache (working set 15.3 MiB)"),
            (self.Copy("undescribed"), "not told: no MACHINE.json (working set 15.3 MiB)"),
        ]
        for folder, line in cases:
            status, out, err = Report(folder)
            self.assertEqual((status, err), (0, ""))
            self.assertIn("\n  measures   " + line + "\n", out)
        status, out, err = Report("--format", "json", cases[1][0])
        [entry] = json.loads(out)["folders"]
        self.assertEqual(entry["memory"], {
            "working_set_bytes": 16008000, "last_level_cache_bytes": 8 << 20,
            "tlb_entries_4k": 1536, "tlb_reach_bytes": 6 << 20, "measures": "memory",
            "differs_from_most": None})

    def test_fleet_tells_a_different_machine_from_a_bad_one(self):
        fleet = self.Fleet(10)
        for i in range(10):
            Describe(os.path.join(fleet, "node-%03d" % i), "node-%03d" % i, 16 if i == 3 else 32)
        # Both slow: node-003 has half the others' cache, node-007 is like the others.
        SlowDown(os.path.join(fleet, "node-003"), 3)
        SlowDown(os.path.join(fleet, "node-007"), 3)
        status, out, err = Report(fleet)
        self.assertEqual((status, err), (0, ""))
        rows = {line.split()[1]: line for line in out.splitlines() if " node-" in line}
        self.assertRegex(rows["node-007"], r"  32 MiB +8 MiB .*OUTLIER, partial")
        self.assertNotIn("OUTLIER", rows["node-003"])
        self.assertRegex(rows["node-003"], r"  16 MiB +8 MiB +- +a different machine from most: "
                                           r"last-level cache 16 MiB against 32 MiB, partial")
        self.assertEqual(sum("different machine" in row for row in rows.values()), 1)
        status, out, err = Report("--format", "csv", fleet)
        by_machine = {r["machine"]: r for r in csv.DictReader(io.StringIO(out, newline=""))}
        self.assertEqual(by_machine["node-003"]["last_level_cache_bytes"], str(16 << 20))
        self.assertEqual(by_machine["node-003"]["differs_from_most"],
                         "last-level cache 16 MiB against 32 MiB")
        self.assertEqual(by_machine["node-005"]["differs_from_most"], "")

    def test_comparison_says_the_machines_differ(self):
        base = self.Copy("base", 32)
        other = self.Copy("other", 16, 1536)
        alike = self.Copy("alike", 32)
        undescribed = self.Copy("undescribed")
        SlowDown(other, 2)
        status, out, err = Report("--baseline", base, other, alike, undescribed)
        self.assertEqual((status, err), (0, ""))
        table = out.split("Against the baseline")[1].splitlines()[2:]
        rows = {line.split()[0]: line for line in table if "): " not in line}
        self.assertEqual(len(rows), 3, table)
        self.assertRegex(rows["other"], r" no verdict +different machines: last-level cache "
                                        r"16 MiB against 32 MiB, TLB reach 6 MiB against 8 MiB$")
        self.assertRegex(rows["alike"], r" no verdict +alike in cache and TLB$")
        self.assertRegex(rows["undescribed"], r" no verdict +not told$")
        # The recorded fixtures: two machines (their descriptions differ) that tell no caches;
        # a copy of a folder: the same machine.
        dense, triangular = (os.path.join(e2e.FIXTURES, n) for n in ("dense", "lower-triangular"))
        status, out, err = Report("--baseline", dense, triangular)
        # (not compared as well: one fills the dense matrix, the other the lower triangular)
        self.assertRegex(out, r" not compared: another matrix +different machines, their caches "
                              r"not told\n")
        status, out, err = Report("--baseline", base, self.Copy("again", 32))
        self.assertIn("alike in cache and TLB", out)
        again = os.path.join(self.root, "copy-of-base")
        shutil.copytree(base, again)
        status, out, err = Report("--baseline", base, again)
        self.assertRegex(out, r" no verdict +the same machine\n")
        status, out, err = Report("--baseline", base, other, "--format", "json")
        [comparison] = json.loads(out)["comparisons"]
        self.assertEqual(comparison["memory_difference"],
                         "last-level cache 16 MiB against 32 MiB, TLB reach 6 MiB against 8 MiB")


if __name__ == "__main__":
    e2e.Main(__doc__)
