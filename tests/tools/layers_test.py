#!/usr/bin/env python3
"""cmake/check-layers.cmake over a copy of src/: the tree as it is passes, and each include that
climbs (between the benchmark's layers, and between the report's rooms) or that takes a writer
into the analysis is refused with its file and its line, while an include that points down in
the same file is let through.

    layers_test.py --cmake cmake --script cmake/check-layers.cmake --source src [TEST...]
"""

import argparse
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

CMAKE = SCRIPT = SOURCE = ""


def Check(source):
    with tempfile.TemporaryDirectory() as stamp:
        return subprocess.run(
            [CMAKE, f"-DSOURCE_DIR={source}", f"-DSTAMP={stamp}/checked", "-P", SCRIPT],
            capture_output=True, text=True, timeout=120)


class Layers(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.source = Path(self.work.name) / "src"
        shutil.copytree(SOURCE, self.source)

    def tearDown(self):
        self.work.cleanup()

    def testTheTreeAsItIsPasses(self):
        result = Check(self.source)
        self.assertEqual(result.returncode, 0, result.stderr)

    def testAClimbingIncludeIsRefusedWithItsFileAndLine(self):
        # (file, include added to it, whether the check refuses it)
        cases = [
            ("recio/units.hpp", "bench/driver.hpp", True),
            ("platform/platform.hpp", "runtime/messages.hpp", True),
            ("format/run_files.hpp", "report/report.hpp", True),
            ("report/report.hpp", "bench/driver.hpp", True),
            ("report/report.hpp", "report/read/folders.hpp", True),
            ("report/run_folder.hpp", "report/write/tables.hpp", True),
            ("report/read/folders.hpp", "report/analyse/analysis.hpp", True),
            ("report/read/run_reader.hpp", "report/write/formats.hpp", True),
            ("report/analyse/analysis.hpp", "report/write/tables.hpp", True),
            ("report/analyse/statistics.hpp", "report/machine/machine.hpp", True),
            ("report/machine/machine.hpp", "report/analyse/analysis.hpp", True),
            ("report/write/tables.hpp", "report/machine/machine.hpp", True),
            # A writer formats the model the analysis filled in: it reads and computes nothing.
            ("report/write/tables.hpp", "report/analyse/analysis.hpp", True),
            ("report/write/chart.cpp", "report/analyse/statistics.hpp", True),
            ("report/write/formats.hpp", "report/read/folders.hpp", True),
            # Down the rooms, and main wiring them: let through.
            ("report/write/json.cpp", "report/machine_file.hpp", False),
            ("report/write/chart.hpp", "report/report.hpp", False),
            ("report/main.cpp", "report/analyse/analysis.hpp", False),
            ("report/analyse/analysis.hpp", "report/read/folders.hpp", False),
            ("report/machine/machine.hpp", "report/machine_file.hpp", False),
            ("report/read/folders.hpp", "report/shown_text.hpp", False),
            ("report/main.cpp", "report/machine/machine.hpp", False),
            ("bench/driver.hpp", "format/run_files.hpp", False),
        ]
        for file, include, refused in cases:
            with self.subTest(file=file, include=include):
                path = self.source / file
                original = path.read_text()
                line = f'#include "{include}"'
                path.write_text(original + line + "\n")
                try:
                    result = Check(self.source)
                finally:
                    path.write_text(original)
                if refused:
                    self.assertNotEqual(result.returncode, 0)
                    self.assertIn(f"{file}: {line}", result.stderr)
                else:
                    self.assertEqual(result.returncode, 0, result.stderr)

    def testAFolderThatIsNoRoomIsRefused(self):
        (self.source / "report" / "extra").mkdir()
        (self.source / "report" / "extra" / "thing.hpp").write_text("#pragma once\n")
        result = Check(self.source)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("report/extra/thing.hpp: report/extra/ is not one of the rooms", result.stderr)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--script", required=True)
    parser.add_argument("--source", required=True)
    arguments, rest = parser.parse_known_args()
    CMAKE, SCRIPT, SOURCE = arguments.cmake, arguments.script, arguments.source
    unittest.main(argv=[sys.argv[0]] + rest)
