#!/usr/bin/env python3
"""The choice of CI's complete schedules, on the fill speeds of machines seen here."""
import os
import sys
import unittest

sys.dont_write_bytecode = True  # imported from the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import schedule_plan  # noqa: E402


class Choose(unittest.TestCase):
    # name, cores, seconds a store with k at once, budget, (slots, windows)
    CASES = [
        ("fast memory: all three at once", 15, lambda k: 0.7e-9, 3300, (3, True)),
        ("latency-bound: three at once as fast as one", 16, lambda k: 13e-9, 3300, (3, True)),
        ("bandwidth-bound: four at once at half speed", 15, lambda k: 12.9e-9 * (1 + (k - 1) / 3),
         3300, (3, True)),
        ("two cores, slow memory: the native two", 2, lambda k: 13e-9, 3300, (2, False)),
        ("one at a time beats three at once", 8, lambda k: 1e-9 if k == 1 else 10e-9, 3300,
         (1, True)),
        ("nothing fits: the smallest plan", 15, lambda k: 40e-9, 3300, (2, False)),
    ]

    def test_plans(self):
        for name, cores, speed, budget, expected in self.CASES:
            with self.subTest(name):
                asked = []
                said = []

                def Probe(k):
                    asked.append(k)
                    return speed(k)

                self.assertEqual(schedule_plan.Choose(Probe, cores, budget, said.append), expected)
                self.assertLessEqual(max(asked), cores)
                left_out = [line for line in said if line.startswith("left out: ")]
                self.assertEqual(len(left_out), int(not expected[1]))
                self.assertEqual(any("smallest plan" in line for line in said),
                                 name.startswith("nothing fits"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
