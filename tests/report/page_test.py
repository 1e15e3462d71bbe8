#!/usr/bin/python3
"""malvorine-report --html in a real browser: Debian's chromium, headless, driven by Selenium.

A fleet of 24 nodes of both matrix types (two much slower, three named with markup), two
recorded folders against a baseline, and a refused folder named with markup: each page opens
with no error on the console and loads nothing from outside; clicking a column's heading sorts
the table (read back from the page), the filter hides the other matrix type, names show as
text, the outliers are the report's own (its JSON), and the page prints. The screenshots and the printed PDF stay in the output folder.

    page_test.py --report build/release/src/report/malvorine-report
                 --fixtures tests/report/fixtures --output build/release/tests/report_page

Run by Debian's /usr/bin/python3 (its selenium module). Exits 77 (skipped) when chromium,
chromium-driver or python3-selenium is missing.
"""

import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import browser  # noqa: E402
import fleets  # noqa: E402
import report_e2e  # noqa: E402

OUTPUT = ""
FLEET_SIZE = 24
OUTLIERS = {6, 17}  # lower triangular both (every fourth node is dense)


def Report(*arguments, status=0):
    result = subprocess.run([report_e2e.REPORT] + list(arguments), stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, timeout=300)
    if result.returncode != status:
        raise AssertionError("malvorine-report %s: status %d: %s" % (
            " ".join(arguments), result.returncode, result.stderr.decode(errors="replace")))
    return result.stdout.decode()


class Pages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        missing = browser.Missing()
        if missing:
            raise unittest.SkipTest(missing)
        cls.scratch = tempfile.TemporaryDirectory(prefix="malvorine-page-")
        fleet = fleets.MakeFleet(cls.scratch.name, report_e2e.FIXTURES, FLEET_SIZE, OUTLIERS)
        cls.fleet_page = os.path.join(OUTPUT, "fleet.html")
        cls.fleet_json = json.loads(Report("--format", "json", "--html", cls.fleet_page, fleet))
        folders = [os.path.join(report_e2e.FIXTURES, name)
                   for name in ("lower-triangular", "interrupted")]
        cls.few_page = os.path.join(OUTPUT, "baseline.html")
        cls.few_json = json.loads(Report("--format", "json", "--html", cls.few_page,
                                         "--baseline", folders[0], *folders))
        # Two recorded series, one against the other.
        cls.series_page = os.path.join(OUTPUT, "series.html")
        cls.series_json = json.loads(Report(
            "--format", "json", "--html", cls.series_page, "--baseline",
            *[os.path.join(report_e2e.FIXTURES, name) for name in ("quiet", "disturbed")]))
        # A refused folder named with markup: its line on the page, as text.
        cls.refused = os.path.join(cls.scratch.name, "<b>refused</b>")
        shutil.copytree(os.path.join(report_e2e.FIXTURES, "interrupted"), cls.refused)
        open(os.path.join(cls.refused, "PLOT_DATA.DAT"), "wb").close()
        cls.refused_page = os.path.join(OUTPUT, "refused.html")
        Report("--html", cls.refused_page, folders[1], cls.refused, status=1)
        cls.browser = browser.HeadlessChromium(1280, 900)
        cls.browser.__enter__()
        cls.driver = cls.browser.driver

    @classmethod
    def tearDownClass(cls):
        cls.browser.__exit__(None, None, None)
        cls.scratch.cleanup()

    def run(self, result=None):
        """Prints the driver's log when the case fails or errs."""
        result = result if result is not None else self.defaultTestResult()
        failures = len(result.failures) + len(result.errors)
        super().run(result)
        if len(result.failures) + len(result.errors) > failures and hasattr(self, "browser"):
            self.browser.PrintLog()
        return result

    # ---- helpers --------------------------------------------------------------------------

    def Open(self, page):
        self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": ""})
        self.driver.get("file://" + os.path.abspath(page))
        self.assertEqual(self.browser.ConsoleErrors(), [])
        # Nothing but the page itself was loaded: no script, style, font or picture.
        resources = self.driver.execute_script(
            "return performance.getEntriesByType('resource').map(function (e) { return e.name; })")
        self.assertEqual(resources, [])

    def Screenshot(self, name, full=True):
        """The page to OUTPUT/NAME.png: whole, or the window as it is."""
        path = os.path.join(OUTPUT, name + ".png")
        if full:
            # Off-screen charts are drawn when scrolled to (content-visibility): drawn now.
            self.driver.execute_script(
                "var style = document.createElement('style');"
                "style.textContent = '.chart { content-visibility: visible; }';"
                "document.head.appendChild(style);")
            size = self.driver.execute_script(
                "return [document.documentElement.scrollWidth,"
                " document.documentElement.scrollHeight]")
            shot = self.driver.execute_cdp_cmd("Page.captureScreenshot", {
                "captureBeyondViewport": True,
                "clip": {"x": 0, "y": 0, "width": size[0], "height": size[1], "scale": 1}})
            with open(path, "wb") as f:
                f.write(base64.b64decode(shot["data"]))
        else:
            self.driver.save_screenshot(path)
        sys.stderr.write("screenshot: %s\n" % path)

    def CheckAnswerFirst(self, long_tables):
        """At 1280 pixels the page needs no sideways scrolling, and its answer (the verdicts or
        the headlines) and its chart come first, above every one of the long tables."""
        self.assertEqual(self.driver.execute_script("return window.innerWidth"), 1280)
        self.assertLessEqual(self.driver.execute_script(
            "return document.documentElement.scrollWidth"), 1280)
        tops = self.driver.execute_script("""
            function top(e) { return e.getBoundingClientRect().top + window.scrollY; }
            var tables = Array.prototype.map.call(document.querySelectorAll(arguments[0]), top);
            return [top(document.querySelector(".answer")),
                    top(document.querySelector(".chart")),
                    document.querySelector(".chart").getBoundingClientRect().bottom +
                      window.scrollY, tables];""", long_tables)
        answer, chart_top, chart_bottom, tables = tops
        self.assertTrue(tables)
        self.assertLess(answer, chart_top)
        for table in tables:
            self.assertLessEqual(chart_bottom, table)

    def Column(self, header):
        """The texts of a column of the fleet's table, the rows shown, top to bottom."""
        return self.driver.execute_script("""
            var table = document.getElementById("fleet"), heads = table.tHead.rows[0].cells;
            var column = -1;
            for (var i = 0; i < heads.length; ++i)
              if (heads[i].textContent === arguments[0]) column = i;
            var texts = [];
            for (var r = 0; r < table.tBodies[0].rows.length; ++r) {
              var row = table.tBodies[0].rows[r];
              if (row.offsetParent !== null)
                texts.push(row.cells[column].getAttribute("data-sort") ||
                           row.cells[column].textContent);
            }
            return texts;""", header)

    def Click(self, header):
        from selenium.webdriver.common.by import By
        for cell in self.driver.find_elements(By.CSS_SELECTOR, "#fleet thead th"):
            if cell.text.strip() == header:
                cell.click()
                return
        self.fail("no column %r" % header)

    def Filter(self, matrix):
        from selenium.webdriver.support.ui import Select
        from selenium.webdriver.common.by import By
        Select(self.driver.find_element(By.ID, "matrix")).select_by_value(matrix)

    # ---- cases ----------------------------------------------------------------------------

    def test_fleet_sorts_filters_and_marks(self):
        self.Open(self.fleet_page)
        self.Screenshot("fleet")
        self.CheckAnswerFirst("#fleet")
        answer = self.driver.execute_script(
            "return document.querySelector('.answer').innerText")
        self.assertRegex(answer, r"^Fastest .* GFLOPS, slowest .* GFLOPS; 2 outliers\.$")
        headlines = [float(g) for g in self.Column("GFLOPS")]
        self.assertEqual(len(headlines), FLEET_SIZE)
        self.assertEqual(headlines, sorted(headlines, reverse=True))  # the report's order

        self.Click("GFLOPS")
        self.assertEqual([float(g) for g in self.Column("GFLOPS")], sorted(headlines))
        self.Click("GFLOPS")
        self.assertEqual([float(g) for g in self.Column("GFLOPS")],
                         sorted(headlines, reverse=True))
        self.Click("machine")
        machines = self.Column("machine")
        self.assertEqual(machines, sorted(machines, key=str.lower))
        self.Click("ns/store")
        stores = [float(v) for v in self.Column("ns/store")]
        self.assertEqual(stores, sorted(stores))
        self.assertEqual(len(set(self.Column("folder"))), FLEET_SIZE)  # no row lost or doubled

        dense = sum(1 for f in self.fleet_json["folders"] if f["matrix"] == "dense")
        self.Filter("dense")
        self.assertEqual(self.Column("matrix"), ["dense"] * dense)
        self.Screenshot("fleet-dense", full=False)
        self.Filter("lower triangular")
        self.assertEqual(self.Column("matrix"), ["lower triangular"] * (FLEET_SIZE - dense))
        self.Filter("")
        self.assertEqual(len(self.Column("matrix")), FLEET_SIZE)

        # The rows marked are the report's outliers; every name reads as the text it is.
        marked = self.driver.execute_script("""
            return Array.prototype.map.call(document.querySelectorAll("#fleet tr.outlier"),
              function (row) { return row.cells[1].getAttribute("data-sort"); });""")
        self.assertEqual(sorted(marked),
                         sorted(f["machine_name"] for f in self.fleet_json["folders"]
                                if f["outlier"]))
        self.assertEqual(len(marked), len(OUTLIERS))
        for host in fleets.HOSTILE_HOSTS:
            self.assertIn(host, machines)
        self.assertEqual(self.driver.execute_script(
            "return [document.scripts.length, document.images.length]"), [1, 0])
        self.assertEqual(self.browser.ConsoleErrors(), [])

    def test_few_folders_with_a_baseline(self):
        self.Open(self.few_page)
        self.Screenshot("baseline")
        self.CheckAnswerFirst("#fleet, .folder-detail table")
        text = self.driver.execute_script("return document.body.innerText")
        self.assertIn("Against the baseline", text)
        for comparison in self.few_json["comparisons"]:  # the report's own verdict
            self.assertIn(comparison["verdict"], text)
        for line in Report(*[os.path.join(report_e2e.FIXTURES, n)
                             for n in ("lower-triangular", "interrupted")]).splitlines():
            if line.startswith("  headline "):
                self.assertIn(line[len("  headline   "):], text)  # the text report's words
        self.assertEqual(self.driver.execute_script(
            "return document.querySelectorAll('.chart svg').length"), 1)

    def test_series_against_a_baseline_answer_first(self):
        self.Open(self.series_page)
        self.Screenshot("series")
        self.Screenshot("series-window", full=False)
        self.CheckAnswerFirst("#fleet")
        [comparison] = self.series_json["comparisons"]
        answer = self.driver.execute_script(
            "return document.querySelector('.answer').innerText")
        self.assertIn(comparison["verdict"], answer)
        # The chart inline opens with the same verdict.
        self.assertEqual(self.driver.execute_script(
            "return Array.prototype.map.call(document.querySelectorAll('.chart text.verdict'),"
            " function (t) { return t.textContent; })"), [comparison["verdict"]])

    def test_refused_folders_are_listed_as_text(self):
        self.Open(self.refused_page)
        from selenium.webdriver.common.by import By
        (item,) = self.driver.find_elements(By.CSS_SELECTOR, "ul.refused li")
        self.assertTrue(item.text.startswith(self.refused + ": PLOT_DATA.DAT"), item.text)
        self.assertEqual(self.driver.find_elements(By.TAG_NAME, "b"), [])

    def test_prints(self):
        self.Open(self.fleet_page)
        self.Filter("dense")
        self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": "print"})
        # On paper: no controls, and every row, whatever the filter hid.
        self.assertEqual(self.driver.execute_script(
            "return getComputedStyle(document.querySelector('.controls')).display"), "none")
        self.assertEqual(self.driver.execute_script(
            "return Array.prototype.filter.call(document.querySelectorAll('#fleet tbody tr'),"
            " function (row) { return row.getBoundingClientRect().height > 0; }).length"),
            FLEET_SIZE)
        pdf = base64.b64decode(self.driver.execute_cdp_cmd("Page.printToPDF", {
            "paperWidth": 8.27, "paperHeight": 11.69})["data"])
        self.assertEqual(pdf[:5], b"%PDF-")
        with open(os.path.join(OUTPUT, "fleet.pdf"), "wb") as f:
            f.write(pdf)
        self.assertEqual(self.browser.ConsoleErrors(), [])


def main():
    global OUTPUT
    options, rest = report_e2e.ReportOptions(__doc__.splitlines()[0], "output")
    OUTPUT = os.path.abspath(options.output)
    os.makedirs(OUTPUT, exist_ok=True)
    report_e2e.RunCases(rest)


if __name__ == "__main__":
    main()
