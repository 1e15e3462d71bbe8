#!/usr/bin/python3
"""Times malvorine-report's HTML page in Debian's headless chromium: a fleet of 1,000 machines
(copies of the recorded fixtures, tests/report/fleets.py) against one of 10, loaded again and
again in one browser, alternating. Prints, for each, the median time from the start of the
navigation to the first frame drawn after the load event, and the time one click on a column's
heading takes to sort the table; and their ratio, which a loaded machine changes less than the
times themselves.

    perf/page_perf.py --report build/release/src/report/malvorine-report [--repeat 7]

Run by Debian's /usr/bin/python3 (its selenium module).
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "report"))
import browser  # noqa: E402
import fleets  # noqa: E402
import report_e2e  # noqa: E402

FRAME = """var done = arguments[0];
requestAnimationFrame(function () { requestAnimationFrame(function () {
  done(performance.now()); }); });"""
SORT = """var done = arguments[0], heads = document.querySelectorAll("#fleet thead th");
var started = performance.now();
heads[5].click();
document.body.offsetHeight;  // the layout of the sorted table
requestAnimationFrame(function () { done(performance.now() - started); });"""


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--report", required=True)
    parser.add_argument("--fixtures", default=os.path.join(HERE, "..", "tests", "report",
                                                           "fixtures"))
    parser.add_argument("--repeat", type=int, default=7)
    options = parser.parse_args()
    missing = browser.Missing()
    if missing:
        sys.exit("page_perf.py: %s" % missing)
    report_e2e.FIXTURES = os.path.abspath(options.fixtures)
    print("load average before: %.2f %.2f %.2f" % os.getloadavg())
    with tempfile.TemporaryDirectory(prefix="malvorine-page-perf-") as scratch:
        pages = {}
        for count in (10, 1000):
            root = os.path.join(scratch, str(count))
            os.mkdir(root)
            fleet = fleets.MakeFleet(root, report_e2e.FIXTURES, count,
                                     outliers={count // 3, count // 2})
            pages[count] = os.path.join(scratch, "fleet-%d.html" % count)
            subprocess.run([options.report, "--html", pages[count], fleet],
                           stdout=subprocess.DEVNULL, check=True)
        frames = {count: [] for count in pages}
        sorts = {count: [] for count in pages}
        with browser.HeadlessChromium(1280, 900) as chromium:
            for _ in range(options.repeat):
                for count, page in pages.items():
                    chromium.driver.get("file://" + page)
                    frames[count].append(chromium.driver.execute_async_script(FRAME))
                    sorts[count].append(chromium.driver.execute_async_script(SORT))
                    errors = chromium.ConsoleErrors()
                    if errors:
                        sys.exit("page_perf.py: errors on the console: %s" % errors)
        for count, page in pages.items():
            print("%5d machines (%7d bytes): first frame after load %6.0f ms, sort %5.0f ms"
                  " (medians of %d)" % (count, os.path.getsize(page),
                                        statistics.median(frames[count]),
                                        statistics.median(sorts[count]), options.repeat))
        print("ratio 1,000 / 10: first frame %.1f, sort %.1f"
              % (statistics.median(frames[1000]) / statistics.median(frames[10]),
                 statistics.median(sorts[1000]) / statistics.median(sorts[10])))
    print("load average after: %.2f %.2f %.2f" % os.getloadavg())


if __name__ == "__main__":
    main()
