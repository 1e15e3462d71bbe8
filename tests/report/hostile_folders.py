#!/usr/bin/env python3
"""malvorine-report on hostile folders: each case is a copy of a recorded fixture changed by the
smallest edit that shows it, with the exact lines the report writes to standard error, its exit
status, and what must (or must not) reach standard output. The other folders given beside a bad
one are still reported, and no folder read is changed.

    hostile_folders.py --report build/src/report/malvorine-report --fixtures tests/report/fixtures
                       [--emulator "wine-run.sh"] [TEST...]
"""

import html.parser
import json
import os
import resource
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import report_cli  # noqa: E402
import unprivileged  # noqa: E402

REPORT = ""
EMULATOR = []
FIXTURES = ""
reachable_report = ""  # a copy of REPORT that the ordinary user may run
POSIX = os.name == "posix"


def Run(arguments, stdout=subprocess.PIPE, as_nobody=False, largest_file=None):
    """The report's status, standard output and standard error, as bytes. largest_file: the
    most bytes a file it writes may hold (a write past it is refused, File too large)."""
    command = EMULATOR + [REPORT, "--wide"] + arguments  # a sentence of the detail on one line
    if as_nobody:  # root reads every file: permission cases run as an ordinary user
        global reachable_report
        if not reachable_report:
            (reachable_report,) = unprivileged.Reachable(REPORT)
        command = unprivileged.Prefix() + [reachable_report, "--wide"] + arguments

    def Bounded():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # the write fails, the process goes on
        resource.setrlimit(resource.RLIMIT_FSIZE, (largest_file, largest_file))
    result = subprocess.run(command, stdout=stdout, stderr=subprocess.PIPE, timeout=300,
                            preexec_fn=Bounded if largest_file else None)
    return result.returncode, result.stdout or b"", result.stderr


def Folders(arguments):
    """The folders the report reads from these arguments, each as often as it is reported."""
    status, out, _ = Run(["--format", "json"] + arguments)
    return [f["folder"] for f in json.loads(out)["folders"]]


class Page(html.parser.HTMLParser):
    """A page as a browser reads it: every element with its attributes and its text (entities
    read), and the cells of each table row."""
    VOID = {"meta", "link", "br", "img", "input", "hr", "col", "wbr"}

    def __init__(self, text):
        super().__init__(convert_charrefs=True)
        self.elements, self.rows, self.open = [], [], []
        self.feed(text)
        self.close()

    def handle_starttag(self, tag, attrs):
        element = {"tag": tag, "attrs": dict(attrs), "text": ""}
        self.elements.append(element)
        if tag == "tr":
            self.rows.append([])
        elif tag == "td" and self.rows:
            self.rows[-1].append(element)
        if tag not in self.VOID:
            self.open.append(element)

    def handle_endtag(self, tag):
        while self.open and self.open.pop()["tag"] != tag:
            pass

    def handle_data(self, data):
        for element in self.open:
            element["text"] += data

    def Texts(self, tag, **attrs):
        return [e["text"] for e in self.elements if e["tag"] == tag and
                all(e["attrs"].get(k) == v for k, v in attrs.items())]


def Records(path):
    with open(path, "rb") as f:
        return f.read().split(b"\r\n")[:-1]


def WriteRecords(path, records):
    with open(path, "wb") as f:
        f.write(b"".join(r + b"\r\n" for r in records))


def Replace(path, old, new):
    with open(path, "rb") as f:
        text = f.read()
    assert old in text, (path, old)
    with open(path, "wb") as f:
        f.write(text.replace(old, new, 1))


def Sep():
    return "\\" if EMULATOR else "/"


def Member(fleet, name):
    """A fleet member's path as the report names it: joined with the system's separator."""
    return fleet + Sep() + name


SVG = "{http://www.w3.org/2000/svg}"


class Hostile(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="malvorine-hostile-")
        self.root = self.scratch.name
        os.chmod(self.root, 0o755)
        self.good = self.Copy("good")

    def tearDown(self):
        for folder, subfolders, _ in os.walk(self.root):  # permissions taken away come back
            for name in subfolders:
                path = os.path.join(folder, name)
                if not os.path.islink(path):
                    os.chmod(path, 0o755)
        self.scratch.cleanup()

    def Copy(self, name, fixture="interrupted"):
        """A copy of a fixture; name may be bytes (a name that is no text)."""
        path = os.path.join(self.root, os.fsdecode(name))
        shutil.copytree(os.path.join(FIXTURES, fixture), path)
        return path

    def Check(self, arguments, status, errors, shown=(), not_shown=(), as_nobody=False):
        """Runs the report with the good folder last; errors: the lines after the program's name
        on standard error, in order; shown: texts standard output holds."""
        arguments = [os.fsdecode(a) if isinstance(a, bytes) else a for a in arguments]
        got_status, out, err = Run(arguments + [self.good], as_nobody=as_nobody)
        lines = err.decode("utf-8", "strict").split("\n")
        self.assertEqual(lines.pop(), "", err)
        self.assertEqual(lines, ["malvorine-report: " + e for e in errors])
        self.assertEqual(got_status, status, err)
        text = out.decode("utf-8", "strict")  # whatever a name holds, the output is text
        self.assertIn(self.good, text)  # the other folder is still reported
        for s in shown:
            self.assertIn(s, text)
        for s in not_shown:
            self.assertNotIn(s, text)
        return text

    # --- MACHINE.json: a strange description costs the description, not the run -----------

    def test_machine_json_nested_deeper_than_the_parser_goes(self):
        # 20,000 levels in 40 KB; 64 is the deepest taken, and a real description has 1.
        for depth, error in ((20000, "nested more than 64 levels deep"), (64, None),
                             (65, "nested more than 64 levels deep"),
                             (70000, "is 140005 bytes, more than a machine's description")):
            folder = self.Copy("deep-%d" % depth)
            with open(os.path.join(folder, "MACHINE.json"), "w") as f:
                f.write('{"x": ' + "[" * (depth - 1) + "]" * (depth - 1) + "}")
            colon = ":" if error and error.startswith("nested") else ""
            self.Check([folder], 1 if error else 0, [
                "%s: MACHINE.json%s %s; the machine is not described" % (folder, colon, error)]
                if error else [], shown=[folder + " (deep-%d)" % depth])
            shutil.rmtree(folder)

    def test_machine_json_bounded(self):
        folder = self.Copy("big")
        host = "h" * (3 << 20)
        with open(os.path.join(folder, "MACHINE.json"), "w") as f:
            json.dump({"host": host}, f)
        self.Check([folder], 1, [
            "%s: MACHINE.json is 3145740 bytes, more than a machine's description; the machine "
            "is not described" % folder], shown=[folder + " (big)"])
        # A long name within the file's bound is cut where the report shows it.
        with open(os.path.join(folder, "MACHINE.json"), "w") as f:
            json.dump({"host": "n" * 5000, "logical_processors": 4}, f)
        text = self.Check([folder], 0, [], shown=[folder + " (" + "n" * 64 + "...)"])
        self.assertNotIn("n" * 65, text)
        with open(os.path.join(folder, "MACHINE.json"), "w") as f:
            f.write('{"host": "huge", "memory_bytes": 1e400}')
        self.Check([folder], 1, [
            "%s: MACHINE.json: a number is out of range; the machine is not described"
            % folder], shown=[folder + " (big)"])

    def test_machine_json_not_valid(self):
        folder = self.Copy("mangled")
        with open(os.path.join(folder, "MACHINE.json"), "wb") as f:
            f.write(b'{"host": "a\x07b\x00')
        self.Check([folder], 1, [
            "%s: MACHINE.json: not valid JSON at byte 12; the machine is not described"
            % folder], shown=[folder + " (mangled)"])

    def test_machine_json_numbers_nested_are_not_the_machines(self):
        # Two NUMA nodes of half the memory each, before or after the machine's own figure, and
        # an object of the machine's keys nested deeper: the machine keeps its top-level figures.
        folder = self.Copy("numa")
        with open(os.path.join(folder, "MACHINE.json")) as f:
            machine = json.load(f)
        machine["memory_bytes"] = 1 << 34
        nodes = [{"memory_bytes": 1 << 33, "node": 0, "processors": 8},
                 {"memory_bytes": 1 << 33, "node": 1, "processors": 8}]
        inner = {"memory_bytes": 5, "logical_processors": 2, "page_size": 1, "host": "inner"}
        line = ("  machine    vm, Intel(R) Xeon(R) Processor @ 2.00GHz, 16 logical processors, "
                "16.0 GiB, Debian GNU/Linux 12 (bookworm), kernel Linux 6.18.44-fc-v3296, pages "
                "of 4096 bytes, transparent huge pages madvise\n")
        for described in (dict(machine, numa_nodes=nodes, inner=inner),
                          dict(numa_nodes=nodes, inner=[inner], **machine)):
            with open(os.path.join(folder, "MACHINE.json"), "w") as f:
                json.dump(described, f, indent=2)
            self.Check([folder], 0, [], shown=[folder + " (vm)\n", line])
            status, out, err = Run(["--format", "json", folder])
            self.assertEqual((status, err), (0, b""))
            [entry] = json.loads(out)["folders"]
            read = entry["machine"]
            self.assertEqual((read["memory_bytes"], read["logical_processors"], read["page_size"],
                              read["host"]), (1 << 34, 16, 4096, "vm"))
            self.assertEqual(read["numa_nodes"], nodes)

    def test_names_of_any_script(self):
        fleet = os.path.join(self.root, "fleet")
        for name in ("caf\u00e9", "\u65e5\u672c"):
            folder = self.Copy(name)
            os.remove(os.path.join(folder, "MACHINE.json"))
            shutil.copytree(folder, os.path.join(fleet, name))
            self.Check([folder], 0, [], shown=[folder + " (" + name + ")"])
        text = self.Check([fleet], 0, [])
        for name in ("caf\u00e9", "\u65e5\u672c"):
            self.assertIn(fleet + Sep() + name, text)

    # --- names: bytes on Linux, shown escaped where the format needs text ------------------

    def test_names_that_are_no_text(self):
        if not POSIX or EMULATOR:
            self.skipTest("names that are no text are bytes on Linux")
        for raw, shown in ((b"caf\xe9", "caf\\xE9"), (b"bell\x07", "bell\\x07"),
                           (b"two\nlines", "two\\nlines")):
            folder = self.Copy(raw)
            os.remove(os.path.join(folder, "MACHINE.json"))
            escaped = os.path.join(self.root, shown)
            text = self.Check([folder], 0, [], shown=[escaped + " (" + shown + ")"])
            rows = [line for line in text.splitlines() if shown in line and "  " in line]
            self.assertTrue(rows, text)
            for format in ("json", "csv", "markdown"):
                status, out, err = Run(["--format", format, folder, self.good])
                self.assertEqual((status, err), (0, b""), format)
                out.decode("utf-8", "strict")
                if format == "json":
                    names = [f["folder"] for f in json.loads(out)["folders"]]
                    self.assertIn(escaped, names)
                else:
                    self.assertIn(shown.encode(), out)
                    self.assertNotIn(raw, out)
            chart = os.path.join(self.root, "chart.svg")
            status, _, err = Run(["--chart", chart, folder, self.good])
            self.assertEqual((status, err), (0, b""))
            with open(chart, "rb") as f:
                ElementTree.fromstring(f.read())  # well-formed XML
            # A bad folder of that name: its one error line stays one line.
            os.remove(os.path.join(folder, "PLOT_DATA.DAT"))
            self.Check([folder], 1, ["%s: PLOT_DATA.DAT is missing" % escaped])
            shutil.rmtree(folder)

    def test_names_with_markup_read_back_as_the_names(self):
        # Read back by an XML parser (the chart) and an HTML parser (the page), every name shown
        # is the folder's name: escaped once, never markup, never escaped twice.
        names = ["a&b", "&amp;", "it's"]
        if POSIX and not EMULATOR:  # no file name on Windows holds < > or "
            names += ["<i>one", 'say "x"', "x]]>y"]
        fleet = os.path.join(self.root, "marked")
        for name in names + ["plain-%d" % k for k in range(5 - len(names))]:  # a fleet: 5
            shutil.copytree(os.path.join(FIXTURES, "interrupted"), os.path.join(fleet, name))
            os.remove(os.path.join(fleet, name, "MACHINE.json"))
        chart, page = os.path.join(self.root, "chart.svg"), os.path.join(self.root, "page.html")
        few = [os.path.join(fleet, name) for name in names[:4]]
        title = "%s (%s): lower triangular matrix, 20 runs, partial"
        members = [Member(fleet, name) for name in os.listdir(fleet)]
        for folders, shown in ((few, few), ([fleet], members)):
            status, _, err = Run(["--chart", chart, "--html", page] + folders)
            self.assertEqual((status, err), (0, b""), folders)
            paths = {os.path.basename(path.replace("\\", "/")): path for path in shown}
            with open(chart, "rb") as f:
                svg = ElementTree.fromstring(f.read())
            with open(page, "rb") as f:
                document = Page(f.read().decode("utf-8", "strict"))
            texts = [t.text for t in svg.iter(SVG + "text")]
            if folders is few:  # a panel a folder, titled by its name and path
                for name, path in paths.items():
                    whole = title % (name, path)
                    # Cut at its start to what the image's width holds: 91 characters of
                    # 15-pixel bold at 0.68 em each between x 20 and 10 pixels from the edge.
                    self.assertIn(whole if len(whole) <= 91 else "..." + whole[-88:], texts)
                # The folders' headings, after the chart's at the top.
                headings = [h for h in document.Texts("h2") if h not in ("Chart", "Charts")]
                self.assertEqual(sorted(headings[:len(few)]),
                                 sorted("%s (%s)" % (p, n) for n, p in paths.items()))
            else:  # a row a machine
                rows = [t.text for t in svg.iter(SVG + "text") if t.get("class") == "row"]
                self.assertEqual(sorted(rows), sorted(paths))
                self.assertEqual(sorted(document.Texts("text", **{"class": "row"})), sorted(paths))
            # The table: the machine's cell and the folder's (its path on hover).
            cells = [row for row in document.rows
                     if any(c["attrs"].get("class") == "folder" for c in row)]
            self.assertEqual(sorted(row[1]["text"] for row in cells), sorted(paths))
            for row in cells:
                folder = [c for c in row if c["attrs"].get("class") == "folder"][0]
                self.assertEqual(folder["text"], row[1]["text"])
                self.assertEqual(folder["attrs"]["title"], paths[row[1]["text"]])

    def test_control_bytes_in_a_record(self):
        folder = self.Copy("control")
        records = Records(os.path.join(folder, "OUTPUT.DAT"))
        records[19] = b" TOTAL CPU TIME (SECONDS); \x00\x1b[2J.027"
        WriteRecords(os.path.join(folder, "OUTPUT.DAT"), records)
        self.Check([folder], 1, [
            '%s: OUTPUT.DAT line 20: expected "TOTAL CPU TIME (SECONDS);" and a figure, found '
            '" TOTAL CPU TIME (SECONDS); \\x00\\x1B[2J.027"' % folder])

    def test_csv_cells_are_no_formulas(self):
        if not POSIX or EMULATOR:
            self.skipTest("'=', '+' and '@' in a name: tested on Linux")
        for name in ("=HYPERLINK(\"http:x\")", "+1", "-1", "@SUM(1)"):
            folder = self.Copy(name)
            with open(os.path.join(folder, "MACHINE.json"), "w") as f:
                json.dump({"host": name}, f)
            status, out, err = Run(["--format", "csv", folder])
            self.assertEqual((status, err), (0, b""))
            row = out.decode().split("\r\n")[1]
            self.assertIn(',"\'' + name.replace('"', '""') + '",', row)
            shutil.rmtree(folder)

    # --- the chart is never written into a folder read -------------------------------------

    def test_chart_inside_a_folder_read(self):
        run = self.Copy("run")
        fleet = os.path.join(self.root, "fleet")
        member = os.path.join(fleet, "node-1")
        shutil.copytree(run, member)
        shown = fleet + Sep() + "node-1"  # as the report names it
        before = {}
        for path in (os.path.join(run, "OUTPUT.DAT"), os.path.join(member, "PLOT_DATA.DAT")):
            with open(path, "rb") as f:
                before[path] = f.read()
        log = os.path.join(member, "STDERR.TXT")
        with open(log, "wb") as f:
            f.write(b"the node's own log\n")
        before[log] = b"the node's own log\n"
        # Any path inside a folder read: a run's own file (in any case), another file already
        # there, a new file in a run folder, in a fleet's folder or in a member of it, in a
        # folder below one, the baseline's; and a folder read itself.
        cases = [("--chart", os.path.join(run, "OUTPUT.DAT"), [run], run),
                 ("--chart", os.path.join(run, "machine.json"), [run], run),
                 ("--chart", os.path.join(member, "PLOT_DATA.DAT"), [fleet], shown),
                 ("--chart", log, [fleet], shown),
                 ("--chart", os.path.join(run, "REPORT.SVG"), [run], run),
                 ("--html", os.path.join(run, "REPORT.HTML"), [run], run),
                 ("--chart", os.path.join(fleet, "FLEET.SVG"), [fleet], fleet),
                 ("--html", os.path.join(member, "page.html"), [fleet], shown),
                 ("--chart", os.path.join(run, "below", "chart.svg"), [run], run),
                 ("--chart", os.path.join(run, "REPORT.SVG"), ["--baseline", run, self.good], run),
                 ("--html", run, [run], run)]
        if POSIX and not EMULATOR:  # a link that leads to one (Wine shows links as the files)
            link = os.path.join(self.root, "link.svg")
            os.symlink(os.path.join(run, "INPUT.DAT"), link)
            with open(os.path.join(run, "INPUT.DAT"), "rb") as f:
                before[os.path.join(run, "INPUT.DAT")] = f.read()
            cases.append(("--chart", link, [run], run))
            # A member that is a link to a folder elsewhere: a path inside where it leads.
            elsewhere = os.path.join(self.root, "elsewhere")
            shutil.copytree(run, elsewhere)
            os.symlink(elsewhere, os.path.join(fleet, "node-2"))
            cases.append(("--chart", os.path.join(elsewhere, "new.svg"), [fleet],
                          os.path.join(fleet, "node-2")))
        for option, output, folders, inside in cases:
            existed = os.path.exists(output)
            status, out, err = Run([option, output] + folders)
            self.assertEqual((status, out), (2, b""), output)
            self.assertEqual(err.decode(), "malvorine-report: %s: the %s would be written into "
                             "%s, a folder the report reads; nothing is written\n"
                             % (output, "chart" if option == "--chart" else "page", inside))
            self.assertEqual(os.path.exists(output), existed, output)
        for path, content in before.items():
            with open(path, "rb") as f:
                self.assertEqual(f.read(), content, path)
        self.assertFalse(os.path.exists(os.path.join(run, "machine.json")))
        # Beside the folders, as the run target and the fleet script write theirs, and written
        # again: written, and the folders still read as before.
        for chart, folders in ((run + ".svg", [run]), (fleet + ".svg", [fleet])):
            for _ in range(2):
                status, out, err = Run(["--chart", chart] + folders)
                self.assertEqual((status, err), (0, b""), chart)
                with open(chart, "rb") as f:
                    self.assertIn(b"<svg", f.read(200), chart)

    def test_outputs_that_are_a_file_read_by_another_name(self):
        # A hard link to a run's file has a name of its own, in no folder read: the output is
        # refused by what it is (its device and inode), and nothing is written.
        run = self.Copy("run")
        fleet = os.path.join(self.root, "fleet")
        shutil.copytree(run, os.path.join(fleet, "node-1"))
        cases = (("--chart", "chart", os.path.join(run, "PLOT_DATA.DAT"), [run], run),
                 ("--html", "page", os.path.join(run, "OUTPUT.DAT"), [run], run),
                 ("--chart", "chart", os.path.join(fleet, "node-1", "MACHINE.json"), [fleet],
                  Member(fleet, "node-1")),
                 ("--html", "page", os.path.join(run, "INPUT.DAT"),
                  ["--baseline", run, self.good], run))
        for k, (option, what, read, folders, holder) in enumerate(cases):
            output = os.path.join(self.root, "output-%d.%s" % (k, option[2:]))
            os.link(read, output)
            with open(read, "rb") as f:
                content = f.read()
            status, out, err = Run([option, output] + folders)
            self.assertEqual((status, out), (2, b""), output)
            self.assertEqual(err.decode(), "malvorine-report: %s: the %s would be written over a "
                             "file of %s, a folder the report reads; nothing is written\n"
                             % (output, what, holder))
            with open(read, "rb") as f:
                self.assertEqual(f.read(), content, read)
            self.assertTrue(os.path.samefile(read, output))
        # A hard link to a file that no folder read holds: the output is written whole to a new
        # file, which takes its name (and its permissions); the other name keeps what it held.
        kept, output = os.path.join(self.root, "kept.svg"), os.path.join(self.root, "linked.svg")
        with open(kept, "wb") as f:
            f.write(b"an older chart\n")
        os.link(kept, output)
        os.chmod(output, 0o640)
        status, out, err = Run(["--chart", output, run])
        self.assertEqual((status, err), (0, b""))
        with open(kept, "rb") as f:
            self.assertEqual(f.read(), b"an older chart\n")
        with open(output, "rb") as f:
            self.assertIn(b"<svg", f.read(200))
        self.assertFalse(os.path.samefile(kept, output))
        if POSIX and not EMULATOR:
            self.assertEqual(stat.S_IMODE(os.stat(output).st_mode), 0o640)

    def test_outputs_that_cannot_be_written_say_why(self):
        # Each with the system's reason; the report itself is still printed.
        cases = [(os.path.join(self.root, "nowhere", "x"), "No such file or directory", False)]
        shut = os.path.join(self.root, "shut")
        os.makedirs(shut)
        if POSIX and not EMULATOR:  # the reasons Linux gives
            os.makedirs(os.path.join(self.root, "folder.svg"))
            cases.append((os.path.join(self.root, "folder.svg"), "Is a directory", False))
            if os.path.exists("/dev/full"):
                cases.append(("/dev/full", "No space left on device", False))
            os.chmod(shut, 0o555)
            as_nobody = os.geteuid() == 0
            if not as_nobody or unprivileged.Available():
                cases.append((os.path.join(shut, "x"), "Permission denied", as_nobody))
        for target, reason, nobody in cases:
            for option, what in (("--chart", "chart"), ("--html", "page")):
                self.Check([option, target], 1, ["%s: the %s could not be written: %s"
                                                 % (target, what, reason)], as_nobody=nobody)
        self.assertEqual(os.listdir(shut), [])

    def test_an_output_refused_midway_leaves_what_was_there(self):
        if not POSIX or EMULATOR:
            self.skipTest("a bound on the size of the files written: tested on Linux")
        # A chart and a page written before; again with files bounded to 4 KiB, which both
        # outgrow: each is refused with the system's reason, and each keeps what it held.
        chart, page = os.path.join(self.root, "chart.svg"), os.path.join(self.root, "page.html")
        for path in (chart, page):
            with open(path, "wb") as f:
                f.write(b"written before\n")
        names = sorted(os.listdir(self.root))
        status, out, err = Run(["--chart", chart, "--html", page, self.good], largest_file=4096)
        self.assertEqual(err.decode(), "malvorine-report: %s: the chart could not be written: "
                         "File too large\nmalvorine-report: %s: the page could not be written: "
                         "File too large\n" % (chart, page))
        self.assertEqual(status, 1)
        self.assertIn(self.good.encode(), out)
        for path in (chart, page):
            with open(path, "rb") as f:
                self.assertEqual(f.read(), b"written before\n", path)
        self.assertEqual(sorted(os.listdir(self.root)), names)  # nothing left beside them

    # --- what the program can honestly print -----------------------------------------------

    def test_no_seconds_and_a_finite_rate(self):
        # One fill in under half a millisecond: ".000" seconds, and a rate of 2 GFLOPS or more
        # (0.001 GFLOP over less than 0.0005 seconds). Run 1 is records 9 to 12.
        folder = self.Copy("fast")
        records = Records(os.path.join(folder, "OUTPUT.DAT"))
        records[9] = b" TOTAL CPU TIME (SECONDS); .000"
        for rate, status in ((b"2.500", 0), (b"2.000", 0), (b"1.999", 1), (b"Inf", 0)):
            records[11] = b" FLOATING POINT OPS PER SEC (GFLOPS); " + rate
            WriteRecords(os.path.join(folder, "OUTPUT.DAT"), records)
            lines = Records(os.path.join(folder, "PLOT_DATA.DAT"))
            lines[0] = b"1 " + rate
            WriteRecords(os.path.join(folder, "PLOT_DATA.DAT"), lines)
            errors = [] if status == 0 else [
                '%s: OUTPUT.DAT line 12: the rate does not follow from the seconds " TOTAL CPU '
                'TIME (SECONDS); .000" of line 10' % folder]
            self.Check([folder], status, errors)
            if status == 0:  # the rate in JSON as printed; an infinite one null, never a number
                _, out, _ = Run(["--format", "json", folder])
                [entry] = json.loads(out)["folders"]
                self.assertEqual(entry["runs"][0]["seconds"], 0.0)
                self.assertEqual(entry["runs"][0]["gflops"],
                                 None if rate == b"Inf" else float(rate))
                self.assertEqual(entry["runs"][1]["gflops"], 0.037)

    def test_every_one_loop_run_without_seconds(self):
        # All five 1-loop runs print ".000" seconds and an Inf rate: their median is infinite, and
        # JSON has null for it and for each of their rates (as for any infinite rate), never a
        # number; the headline is the runs' of 250 loops or more, as before.
        folder = self.Copy("instant", fixture="lower-triangular")
        records = Records(os.path.join(folder, "OUTPUT.DAT"))
        ones = [k for k, r in enumerate(records) if r == b" NUMBEER OF TEST LOOPS; 1"]
        self.assertEqual(len(ones), 5)
        for k in ones:
            records[k + 4] = b" TOTAL CPU TIME (SECONDS); .000"
            records[k + 6] = b" FLOATING POINT OPS PER SEC (GFLOPS); Inf"
        WriteRecords(os.path.join(folder, "OUTPUT.DAT"), records)
        lines = Records(os.path.join(folder, "PLOT_DATA.DAT"))
        for k in range(0, 55, 11):
            lines[k] = b"1 Inf"
        WriteRecords(os.path.join(folder, "PLOT_DATA.DAT"), lines)
        self.Check([folder], 0, [], shown=[
            "\n           1     5            Inf  one fill each: not in the headline\n"])
        status, out, err = Run(["--format", "json", folder])
        self.assertEqual((status, err), (0, b""))

        def NoNumber(constant):
            raise AssertionError("%s in the JSON" % constant)
        [entry] = json.loads(out, parse_constant=NoNumber)["folders"]
        self.assertNotIn(b"e+308", out)
        self.assertEqual(entry["loop_counts"][0], {"loop_count": 1, "median_gflops": None,
                                                   "runs": 5})
        self.assertEqual([(r["gflops"], r["seconds"]) for r in entry["runs"]
                          if r["loop_count"] == 1], [(None, 0.0)] * 5)
        _, recorded, _ = Run(["--format", "json", os.path.join(FIXTURES, "lower-triangular")])
        [before] = json.loads(recorded)["folders"]
        self.assertEqual(entry["gflops"], before["gflops"])
        self.assertEqual(entry["loop_counts"][1:], before["loop_counts"][1:])

    def test_standard_output_that_cannot_be_written(self):
        if not os.path.exists("/dev/full"):
            self.skipTest("no /dev/full")
        for arguments in ([self.good], ["--format", "json", self.good], ["--machine"]):
            with open("/dev/full", "wb") as full:
                status, _, err = Run(arguments, stdout=full)
            self.assertEqual(status, 1, arguments)
            self.assertEqual(err.decode(), "malvorine-report: standard output cannot be "
                             "written: No space left on device\n", arguments)

    def test_every_refusal_of_the_reader_fires(self):
        # Slips a reader could make and still pass on good folders: each refused, exactly so.
        def Drop(records, k):
            del records[k]
        cases = (
            ("interrupted", "PLOT_DATA.DAT", lambda r: Drop(r, 4),
             "PLOT_DATA.DAT has 19 runs, OUTPUT.DAT 20"),
            # Run 20's plot line missing, though OUTPUT.DAT went on to run 21's header: not a
            # run stopped between its totals and its plot line.
            ("interrupted", "PLOT_DATA.DAT", lambda r: Drop(r, 19),
             "PLOT_DATA.DAT has 19 runs, OUTPUT.DAT 20"),
            ("lower-triangular", "OUTPUT.DAT", lambda r: r.append(b" "),
             'OUTPUT.DAT line 557: a record after the end banner: " "'),
            ("interrupted", "PLOT_DATA.DAT", lambda r: r.__setitem__(1, b"250 0.037"),
             'PLOT_DATA.DAT line 2: expected a loop count and a rate, found "250 0.037"'),
            ("interrupted", "OUTPUT.DAT",
             lambda r: r.__setitem__(19, b" TOTAL CPU TIME (SECONDS); 0.027"),
             'OUTPUT.DAT line 20: expected "TOTAL CPU TIME (SECONDS);" and a figure, found '
             '" TOTAL CPU TIME (SECONDS); 0.027"'),
        )
        for k, (fixture, file, edit, message) in enumerate(cases):
            folder = self.Copy("slip-%d" % k, fixture=fixture)
            records = Records(os.path.join(folder, file))
            edit(records)
            WriteRecords(os.path.join(folder, file), records)
            self.Check([folder], 1, ["%s: %s" % (folder, message)])

    def test_runs_that_leave_the_schedule(self):
        # A whole run of the other matrix (its heading and its samples) in a dense run's place,
        # and a 56th run where the end banner was, in both files: each refused at its line.
        def OtherMatrix(output, plot):
            output[23] = b" LOWER TRIANGULAR MATRIX"  # run 2 is records 19 to 34
            output[25] = b" A = .00 B = 1.00 C = .00"

        def RunAfterTheLast(output, plot):
            output[555:556] = output[5:12]  # run 1 from its loop count, for the end banner
            plot.append(plot[0])
        cases = (("dense", OtherMatrix,
                  "OUTPUT.DAT line 24: the matrix changes from dense to lower triangular"),
                 ("lower-triangular", RunAfterTheLast,
                  "OUTPUT.DAT line 556: a run after the schedule's 55"))
        for fixture, edit, message in cases:
            folder = self.Copy("edited-" + fixture, fixture=fixture)
            output = Records(os.path.join(folder, "OUTPUT.DAT"))
            plot = Records(os.path.join(folder, "PLOT_DATA.DAT"))
            edit(output, plot)
            WriteRecords(os.path.join(folder, "OUTPUT.DAT"), output)
            WriteRecords(os.path.join(folder, "PLOT_DATA.DAT"), plot)
            self.Check([folder], 1, ["%s: %s" % (folder, message)])
            status, out, err = Run(["--format", "csv", folder])
            self.assertEqual((status, out.count(b"\r\n")), (1, 0))

    # --- comparisons that cannot be made ---------------------------------------------------

    def test_comparisons_with_nothing_to_compare(self):
        dense = self.Copy("dense", fixture="dense")
        # Run 1 alone (one loop): no run of 250 loops or more, so no headline. Records 1-16.
        short = self.Copy("short")
        WriteRecords(os.path.join(short, "OUTPUT.DAT"),
                     Records(os.path.join(short, "OUTPUT.DAT"))[:16])
        WriteRecords(os.path.join(short, "PLOT_DATA.DAT"),
                     Records(os.path.join(short, "PLOT_DATA.DAT"))[:1])
        for baseline, other, verdict, note in (
                (dense, self.good, "not compared: another matrix",
                 "vm (%s): not compared: its runs fill the lower triangular matrix and the "
                 "baseline's the dense one; their rates measure different work." % self.good),
                (short, self.good, "nothing to compare",
                 "vm (%s): nothing to compare: vm (%s) has no run of 250 loops or more, so no "
                 "headline." % (self.good, short)),
                (self.good, short, "nothing to compare",
                 "vm (%s): nothing to compare: vm (%s) has no run of 250 loops or more, so no "
                 "headline." % (short, short))):
            status, out, err = Run(["--baseline", baseline, other])
            self.assertEqual((status, err), (0, b""))
            lines = out.decode().splitlines()
            self.assertIn("  " + note, lines)
            # The verdict's column, then the memory's.
            [row] = [l for l in lines if "  %s  " % verdict in l + "  "]
            self.assertNotIn(" faster", row)
            self.assertNotIn(" slower", row)
            status, out, err = Run(["--format", "json", "--baseline", baseline, other])
            [comparison] = json.loads(out)["comparisons"]
            self.assertEqual((comparison["verdict"], comparison["ratio"], comparison["u"]),
                             (verdict, None, None))

    # --- each folder read once -------------------------------------------------------------

    def test_a_folder_named_twice_is_read_once(self):
        # Named again, or reached again through a link: read the first time, and each repeat
        # named beside the path it was first read by, one line each (a folder passed over: 1).
        run = self.Copy("run")
        fleet = os.path.join(self.root, "fleet")
        for name in ("node-1", "node-2"):
            shutil.copytree(run, os.path.join(fleet, name))
        members = [Member(fleet, "node-1"), Member(fleet, "node-2")]
        again = "%s: the same folder as %s; read once"
        cases = [([run, run], [again % (run, run)], [run]),
                 ([fleet, run, fleet], [again % (fleet, fleet)], members + [run]),
                 ([fleet, os.path.join(fleet, "node-1")],
                  [again % (os.path.join(fleet, "node-1"), members[0])], members),
                 ([os.path.join(fleet, "node-2"), fleet],
                  [again % (members[1], os.path.join(fleet, "node-2"))],
                  [os.path.join(fleet, "node-2"), members[0]])]
        if POSIX and not EMULATOR:  # links
            link = os.path.join(self.root, "link")
            os.symlink("run", link)
            mirror = os.path.join(self.root, "mirror")
            shutil.copytree(fleet, mirror)
            os.symlink(".", os.path.join(mirror, "self"))
            series = os.path.join(self.root, "series")
            for k in ("1", "2"):
                shutil.copytree(run, os.path.join(series, "node-a", k))
            os.symlink("1", os.path.join(series, "node-a", "again"))
            node = os.path.join(series, "node-a")
            cases += [([run, link], [again % (link, run)], [run]),
                      ([mirror], [again % (os.path.join(mirror, "self"), mirror)],
                       [os.path.join(mirror, "node-1"), os.path.join(mirror, "node-2")]),
                      ([series], [again % (os.path.join(node, "again"), os.path.join(node, "1"))],
                       [os.path.join(node, "1"), os.path.join(node, "2")])]
        for arguments, errors, read in cases:
            self.Check(arguments, 1, errors)
            self.assertEqual(sorted(Folders(arguments + [self.good])), sorted(read + [self.good]),
                             arguments)

    # --- what the system said ---------------------------------------------------------------

    def test_links_and_permissions(self):
        if not POSIX or EMULATOR:
            self.skipTest("links and permission bits: tested on Linux")
        fleet = os.path.join(self.root, "fleet")
        os.makedirs(fleet)
        loop = self.Copy("fleet/loop")
        os.remove(os.path.join(loop, "OUTPUT.DAT"))
        os.symlink("OUTPUT.DAT", os.path.join(loop, "OUTPUT.DAT"))
        os.symlink("nowhere", os.path.join(fleet, "dangling"))
        os.symlink("circle", os.path.join(fleet, "circle"))
        self.Copy("fleet/ok")
        shut = self.Copy("fleet/shut")
        unreadable = self.Copy("fleet/unreadable")
        os.chmod(os.path.join(unreadable, "PLOT_DATA.DAT"), 0)
        os.chmod(shut, 0)
        member = lambda name: os.path.join(fleet, name)
        as_nobody = os.geteuid() == 0
        if as_nobody and not unprivileged.Available():
            self.skipTest("root reads every file, and setpriv is missing")
        self.Check([fleet], 1, [
            "%s: cannot be read: Too many levels of symbolic links" % member("circle"),
            "%s: cannot be read: No such file or directory (a link to nothing)"
            % member("dangling"),
            "%s: OUTPUT.DAT cannot be read: Too many levels of symbolic links" % member("loop"),
            "%s: OUTPUT.DAT cannot be read: Permission denied" % member("shut"),
            "%s: PLOT_DATA.DAT cannot be read: Permission denied" % member("unreadable"),
        ], shown=[member("ok")], as_nobody=as_nobody)
        os.chmod(fleet, 0o311)  # search, but no listing
        self.Check([fleet], 1, ["%s: cannot be listed: Permission denied" % fleet],
                   as_nobody=as_nobody)


def main():
    global REPORT, EMULATOR, FIXTURES
    options, rest = report_cli.ParseOptions(__doc__.splitlines()[0])
    REPORT, EMULATOR, FIXTURES = options.report, options.emulator, options.fixtures
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
