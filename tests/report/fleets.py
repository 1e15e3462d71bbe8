"""Fleets of run folders made of the recorded fixtures, for the page's test and its benchmark:
both matrix types, every node's runs slowed down a little (a seeded spread of a few per cent),
a few nodes much slower (the outliers), and host names that HTML must escape."""

import json
import os
import random
import shutil

import report_e2e

# Names a page must show as text, never as markup.
HOSTILE_HOSTS = ['<img src=x onerror="console.error(1)">', "a & b 'quoted' \"too\"",
                 "</td></tr></table><script>console.error(2)</script>"]


def MakeFleet(root, fixtures, count, outliers=(), seed=1):
    """root/node-0000 ...: every fourth node dense, the others lower triangular; the nodes in
    outliers 1.6 times slower. Returns the fleet folder."""
    chooser = random.Random(seed)
    fleet = os.path.join(root, "fleet")
    for i in range(count):
        dense = i % 4 == 3
        member = os.path.join(fleet, "node-%04d" % i)
        shutil.copytree(os.path.join(fixtures, "dense" if dense else "lower-triangular"), member)
        with open(os.path.join(member, "MACHINE.json")) as f:
            machine = json.load(f)
        machine["host"] = HOSTILE_HOSTS[i] if i < len(HOSTILE_HOSTS) else "cn%04d" % i
        with open(os.path.join(member, "MACHINE.json"), "w") as f:
            json.dump(machine, f)
        factor = 1.6 if i in outliers else 1 + chooser.uniform(0, 0.06)
        report_e2e.SlowDown(member, factor)
    return fleet
