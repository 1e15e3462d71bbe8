"""What the end-to-end tests of malvorine-report share (tests/report/e2e/, one file a subject, and
the report's other scripts): the program and fixtures they run, running it, snapshots of folders,
slowed copies of runs, the figures of a run worked out from its files, and the charts' layout."""

import fractions
import hashlib
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import report_cli  # noqa: E402

REPORT = ""
EMULATOR = []
FIXTURES = ""


def Report(*arguments, cwd=None, wide=True):
    """The report's status, standard output and standard error. wide: the text laid out as wide
    as its lines (--wide), so that a sentence of the detail is found on one line."""
    result = subprocess.run(EMULATOR + [REPORT] + (["--wide"] if wide else []) + list(arguments),
                            cwd=cwd,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    return result.returncode, result.stdout.decode(), result.stderr.decode()


def Snapshot(root):
    """Every file and folder under root with its size, time of change and content."""
    state = {}
    for folder, subfolders, files in os.walk(root):
        for name in subfolders + files:
            path = os.path.join(folder, name)
            info = os.stat(path)
            digest = ""
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    digest = hashlib.sha256(f.read()).hexdigest()
            state[path] = (info.st_size, info.st_mtime_ns, info.st_mode, digest)
    state[root] = os.stat(root).st_mtime_ns
    return state


def Member(fleet, name):
    """A fleet member's path as the report names it: joined with the system's separator."""
    return fleet + ("\\" if EMULATOR else "/") + name


def Fixed3(thousandths):
    """Thousandths as the benchmark prints them: no zero before the period."""
    text = "%d.%03d" % divmod(thousandths, 1000)
    return (text[1:] if text.startswith("0.") else text).encode()


def SlowDown(folder, factor, into=None):
    """Rewrites a run folder (or writes a copy of it into `into`) as if every run had taken
    factor times its seconds (a number or a fractions.Fraction): the seconds and the rate
    rounded from the exact figures, half to even, as the benchmark prints them."""
    with open(os.path.join(folder, "OUTPUT.DAT"), "rb") as f:
        records = f.read().split(b"\r\n")
    loops, rates = 0, []
    for i, record in enumerate(records):
        head, _, figure = record.rpartition(b" ")
        if record.startswith(b" NUMBEER OF TEST LOOPS; "):
            loops = int(figure)
        elif record.startswith(b" TOTAL CPU TIME (SECONDS); "):
            exact = int(figure.replace(b".", b"")) * fractions.Fraction(factor)
            seconds = round(exact)
            records[i] = head + b" " + Fixed3(seconds)
            rate = b"Inf" if exact == 0 else Fixed3(round(1000 * loops / exact))
            rates.append((loops, rate))
        elif record.startswith(b" FLOATING POINT OPS PER SEC (GFLOPS); "):
            records[i] = head + b" " + rates[-1][1]
    if into:
        shutil.copytree(folder, into)
        folder = into
    with open(os.path.join(folder, "OUTPUT.DAT"), "wb") as f:
        f.write(b"\r\n".join(records))
    with open(os.path.join(folder, "PLOT_DATA.DAT"), "wb") as f:
        f.write(b"".join(b"%d %s\r\n" % rate for rate in rates))


class Scratch(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="malvorine-report-")
        self.root = self.scratch.name

    def tearDown(self):
        self.scratch.cleanup()

    def Fleet(self, count, bad=()):
        """A fleet folder of copies of the interrupted run, node-000 on; bad: members emptied."""
        fleet = os.path.join(self.root, "fleet")
        for i in range(count):
            member = os.path.join(fleet, "node-%03d" % i)
            shutil.copytree(os.path.join(FIXTURES, "interrupted"), member)
            os.remove(os.path.join(member, "MACHINE.json"))
            if i in bad:
                open(os.path.join(member, "PLOT_DATA.DAT"), "wb").close()
        return fleet


SVG = "{http://www.w3.org/2000/svg}"


def Translation(transform):
    """The (x, y) shift of a "translate(x y)" transform; (0, 0) for none."""
    if not transform or not transform.startswith("translate("):
        return 0.0, 0.0
    parts = transform[len("translate("):-1].replace(",", " ").split()
    return float(parts[0]), float(parts[1]) if len(parts) > 1 else 0.0


def TextBox(text, dx, dy):
    """A text's box on the page, estimated conservatively: 0.6 em a character (0.68 in bold),
    from 0.85 em above its baseline to 0.25 em below; turned where it is rotated by -90."""
    size = float(text.get("font-size"))
    chars = len(text.text or "")
    width = chars * size * (0.68 if text.get("font-weight") == "bold" else 0.6)
    x, y = float(text.get("x")) + dx, float(text.get("y")) + dy
    start = {"start": 0.0, "middle": -0.5, "end": -1.0}[text.get("text-anchor", "start")]
    transform = text.get("transform", "")
    if transform.startswith("rotate(-90"):
        # Along the page upwards: the text's start at the bottom.
        return (x - 0.85 * size, y - (start + 1) * width, x + 0.25 * size, y - start * width)
    return (x + start * width, y - 0.85 * size, x + (start + 1) * width, y + 0.25 * size)


def MarkBoxes(element, kind, dx, dy):
    """The boxes a mark covers: a filled rect's area, an empty rect's four edges, a circle's
    square, a line's extent widened by half its stroke."""
    get = lambda name: float(element.get(name))
    half = float(element.get("stroke-width", "0")) / 2
    if kind == "rect":
        x, y, w, h = get("x") + dx, get("y") + dy, get("width"), get("height")
        if element.get("fill") != "none":
            return [(x, y, x + w, y + h)]
        return [(x - half, y - half, x + w + half, y + half),
                (x - half, y + h - half, x + w + half, y + h + half),
                (x - half, y - half, x + half, y + h + half),
                (x + w - half, y - half, x + w + half, y + h + half)]
    if kind == "circle":
        x, y, r = get("cx") + dx, get("cy") + dy, get("r")
        return [(x - r, y - r, x + r, y + r)]
    x1, y1, x2, y2 = get("x1") + dx, get("y1") + dy, get("x2") + dx, get("y2") + dy
    return [(min(x1, x2) - half, min(y1, y2) - half, max(x1, x2) + half, max(y1, y2) + half)]


def Meet(a, b, slack=0.01):
    return a[0] < b[2] - slack and b[0] < a[2] - slack and a[1] < b[3] - slack and \
        b[1] < a[3] - slack


def LayoutFaults(root):
    """What of a chart overlaps or lies outside it: each text against every other text and every
    mark (rect, circle, line; a backdrop class is ground, not a mark), everything against the
    SVG's width and height. Empty when the chart is clean."""
    width, height = float(root.get("width")), float(root.get("height"))
    texts, marks, faults = [], [], []

    def Walk(element, dx, dy):
        tx, ty = Translation(element.get("transform")) if element.tag == SVG + "g" else (0, 0)
        dx, dy = dx + tx, dy + ty
        kind = element.tag[len(SVG):]
        if kind == "text":
            texts.append((element.text, TextBox(element, dx, dy)))
        elif kind in ("rect", "circle", "line"):
            boxes = MarkBoxes(element, kind, dx, dy)
            name = "%s %s" % (kind, sorted(element.attrib.items()))
            for box in boxes:
                if not (-0.01 <= box[0] and box[2] <= width + 0.01 and -0.01 <= box[1] and
                        box[3] <= height + 0.01):
                    faults.append("outside the image: %s at %s" % (name, box))
            if element.get("class") != "backdrop":
                marks.extend((name, box) for box in boxes)
        for child in element:
            Walk(child, dx, dy)

    Walk(root, 0.0, 0.0)
    for k, (text, box) in enumerate(texts):
        if not (0 <= box[0] and box[2] <= width and 0 <= box[1] and box[3] <= height):
            faults.append("outside the image: text %r at %s" % (text, box))
        for other, other_box in texts[k + 1:]:
            if Meet(box, other_box):
                faults.append("text %r over text %r" % (text, other))
        for name, mark in marks:
            if Meet(box, mark):
                faults.append("text %r over %s" % (text, name))
    return faults


def Runs(folder):
    """Each run's loop count and seconds in thousandths, from OUTPUT.DAT's records."""
    runs, loops = [], 0
    with open(os.path.join(folder, "OUTPUT.DAT"), "rb") as f:
        for record in f.read().split(b"\r\n"):
            figure = record.rpartition(b" ")[2]
            if record.startswith(b" NUMBEER OF TEST LOOPS; "):
                loops = int(figure)
            elif record.startswith(b" TOTAL CPU TIME (SECONDS); "):
                runs.append((loops, int(figure.replace(b".", b""))))
    # A run counts once its rate is printed: in PLOT_DATA.DAT.
    with open(os.path.join(folder, "PLOT_DATA.DAT"), "rb") as f:
        return runs[:f.read().count(b"\r\n")]


def HeadlineRates(folder):
    """The rates of the runs of 250 loops or more from their loop counts and seconds: the GFLOP
    (a thousandth of the loop count) over the seconds; a run of no time left out."""
    return [loops / thousandths for loops, thousandths in Runs(folder)
            if loops >= 250 and thousandths > 0]


def Headline(folder):
    """The median of the folder's rates of 250 loops or more."""
    return statistics.median(HeadlineRates(folder))


def TQuantile(p, df):
    """Student's t quantile, computed here apart from the report: the density integrated by
    Simpson's rule from 0, and the bound found by bisection."""
    density = lambda t: math.exp(math.lgamma((df + 1) / 2) - math.lgamma(df / 2)
                                 - (df + 1) / 2 * math.log1p(t * t / df)) / math.sqrt(df * math.pi)
    def Cdf(x, steps=20000):
        h = x / steps
        total = density(0) + density(x) + sum((4 if i % 2 else 2) * density(i * h)
                                              for i in range(1, steps))
        return 0.5 + total * h / 3
    low, high = 0.0, 1.0
    while Cdf(high) < p:
        high *= 2
    for _ in range(60):
        middle = (low + high) / 2
        low, high = (middle, high) if Cdf(middle) < p else (low, middle)
    return (low + high) / 2


def Fieller(x, y, level=0.95):
    """The interval of mean(y) / mean(x) by Fieller's theorem, Welch's degrees of freedom."""
    mx, my = statistics.mean(x), statistics.mean(y)
    vx, vy = statistics.variance(x) / len(x), statistics.variance(y) / len(y)
    r = my / mx
    df = (vy + r * r * vx) ** 2 / (vy ** 2 / (len(y) - 1) + r ** 4 * vx ** 2 / (len(x) - 1))
    t2 = TQuantile(0.5 + level / 2, df) ** 2
    a, b, c = mx * mx - t2 * vx, mx * my, my * my - t2 * vy
    root = math.sqrt(b * b - a * c)
    return r, (b - root) / a, (b + root) / a


def ReportOptions(description, *extra):
    """Parses --report, --fixtures and --emulator into this module's REPORT, FIXTURES and
    EMULATOR, and the extra options (each required); returns them and the arguments left for
    unittest."""
    global REPORT, EMULATOR, FIXTURES
    options, rest = report_cli.ParseOptions(description, *extra)
    REPORT, EMULATOR, FIXTURES = options.report, options.emulator, options.fixtures
    return options, rest


RunCases = report_cli.RunCases


def Main(doc):
    """Runs a test script's cases with the options of the command line."""
    _, rest = ReportOptions(doc.splitlines()[0])
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
