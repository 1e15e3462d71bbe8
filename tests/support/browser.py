"""Debian's chromium in headless mode, driven through chromium-driver by Selenium (Debian's
python3-selenium, so run by /usr/bin/python3), with a new empty profile in a temporary folder.
Whatever happens, the driver and every browser process under it are stopped by their process ids;
the driver's log is printed when the test fails.

    with HeadlessChromium() as browser:
        browser.driver.get("file://" + page)
        errors = browser.ConsoleErrors()
"""

import os
import signal
import sys
import tempfile

CHROMIUM = "/usr/lib/chromium/chromium"  # the browser itself, without Debian's launcher script
CHROMEDRIVER = "/usr/bin/chromedriver"

# No network of its own: no updates, no sync, no QUIC, no first-run pages.
FLAGS = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync"]


def Missing():
    """Why the browser cannot be driven here, or None."""
    for path, package in ((CHROMIUM, "chromium"), (CHROMEDRIVER, "chromium-driver")):
        if not os.path.exists(path):
            return "%s is not installed (Debian: %s)" % (path, package)
    try:
        import selenium.webdriver  # noqa: F401
    except ImportError:
        return "%s has no selenium module (Debian: python3-selenium, for /usr/bin/python3)" % (
            sys.executable)
    return None


def Descendants(pid):
    """The process ids below pid, children first."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    stat = f.read()
            except OSError:
                continue
            parents.setdefault(int(stat[stat.rindex(")") + 2:].split()[1]), []).append(int(entry))
    found, queue = [], [pid]
    while queue:
        for child in parents.get(queue.pop(0), []):
            found.append(child)
            queue.append(child)
    return found


class HeadlessChromium:
    def __init__(self, width=1280, height=900):
        self.size = (width, height)
        self.driver = None
        self.service = None
        self.scratch = None

    def __enter__(self):
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        self.scratch = tempfile.TemporaryDirectory(prefix="malvorine-browser-")
        profile = os.path.join(self.scratch.name, "profile")
        os.mkdir(profile)
        self.log = os.path.join(self.scratch.name, "chromedriver.log")
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for flag in FLAGS + ["--user-data-dir=" + profile,
                             "--window-size=%d,%d" % self.size]:
            options.add_argument(flag)
        if os.geteuid() == 0:
            # The browser's sandbox refuses to run as root.
            options.add_argument("--no-sandbox")
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        self.service = Service(CHROMEDRIVER, log_path=self.log, service_args=["--verbose"])
        try:
            self.driver = webdriver.Chrome(service=self.service, options=options)
        except BaseException:
            self.PrintLog()
            self.Stop()
            raise
        return self

    def __exit__(self, kind, value, trace):
        if kind is not None:
            self.PrintLog()
        self.Stop()
        return False

    def ConsoleErrors(self):
        """The console's messages of level SEVERE (errors, uncaught exceptions, failed loads)
        since the last call."""
        return [entry for entry in self.driver.get_log("browser") if entry["level"] == "SEVERE"]

    def Stop(self):
        pid = None
        if self.service and self.service.process:
            pid = self.service.process.pid
        below = Descendants(pid) if pid else []
        try:
            if self.driver:
                self.driver.quit()
        except Exception as error:  # the browser may be gone already
            sys.stderr.write("browser: quit: %s\n" % error)
        self.driver = None
        if self.service and self.service.process and self.service.process.poll() is None:
            self.service.process.send_signal(signal.SIGTERM)
            try:
                self.service.process.wait(timeout=10)
            except Exception:
                self.service.process.kill()
                self.service.process.wait()
        for child in below:  # whatever of the browser outlived its driver
            try:
                os.kill(child, signal.SIGKILL)
            except OSError:
                pass
        if self.scratch:
            self.scratch.cleanup()
            self.scratch = None

    def PrintLog(self):
        try:
            with open(self.log, "rb") as f:
                text = f.read()
        except (OSError, AttributeError):
            return
        sys.stderr.write("===== chromedriver.log =====\n")
        sys.stderr.write(text[-20000:].decode(errors="replace"))
        sys.stderr.flush()
