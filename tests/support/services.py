"""Real services that a test starts itself on 127.0.0.1: each in the foreground as a child of the
test, its files and its log in one temporary folder, stopped by its own process id whatever
happens (never by name), its log printed when the test fails.

    with Services("malvorine-metrics-") as services:
        port = FreePort()
        services.Start("node_exporter", [program, "--web.listen-address=127.0.0.1:%d" % port])
        services.Poll("node_exporter to answer", lambda: Fetch(url) is not None, 30)
"""

import ctypes
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request


def ProgramPath(name):
    """The program's path, looked for on PATH and in the system's sbin folders; None if absent."""
    search = os.pathsep.join([os.environ.get("PATH", ""), "/usr/sbin", "/sbin"])
    return shutil.which(name, path=search)


def FreePort():
    """A port on 127.0.0.1 that nothing listens on now (the kernel's choice)."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def Fetch(url, timeout=5):
    """The body of an HTTP GET, or None when nothing answers (yet) or the answer is not 200."""
    try:
        with urllib.request.urlopen(url, timeout=timeout) as response:
            return response.read() if response.status == 200 else None
    except (urllib.error.URLError, ConnectionError, socket.timeout):
        return None


def EndWithParent():
    """In the child before exec: the kernel sends it SIGTERM if the test dies first (even of
    SIGKILL, when nothing of the test's own can run)."""
    PR_SET_PDEATHSIG = 1
    if ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_PDEATHSIG)")


class ServiceError(Exception):
    pass


class Services:
    """A temporary folder (root) for the services' files, and the services started in it."""

    def __init__(self, prefix):
        self.prefix = prefix
        self.started = []  # (name, Popen, log path), in the order they started
        self.scratch = None
        self.root = None

    def __enter__(self):
        self.scratch = tempfile.TemporaryDirectory(prefix=self.prefix)
        self.root = self.scratch.name
        return self

    def __exit__(self, kind, value, trace):
        if kind is not None:
            self.PrintLogs()
        self.Stop()
        if self.scratch:
            self.scratch.cleanup()
            self.scratch = None
        return False

    def Start(self, name, command, env=None):
        """Starts command in the foreground, its output to ROOT/NAME.log."""
        path = os.path.join(self.root, name + ".log")
        with open(path, "wb") as log:
            process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log,
                                       stderr=subprocess.STDOUT, env=env, cwd=self.root,
                                       start_new_session=True, preexec_fn=EndWithParent)
        self.started.append((name, process, path))
        return process

    def Stop(self):
        """Ends every service started, the last started first, by its process id: SIGTERM, then
        SIGKILL after ten seconds."""
        for name, process, _ in reversed(self.started):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()

    def Poll(self, what, ready, timeout, interval=0.1):
        """Waits until ready() returns something true, at most timeout seconds, and returns it;
        fails at once when a service has ended."""
        deadline = time.monotonic() + timeout
        while True:
            for name, process, _ in self.started:
                if process.poll() is not None:
                    raise ServiceError("%s ended with status %d while waiting for %s"
                                       % (name, process.returncode, what))
            result = ready()
            if result:
                return result
            if time.monotonic() > deadline:
                raise ServiceError("no %s after %g s" % (what, timeout))
            time.sleep(interval)

    def PrintLogs(self):
        for name, _, path in self.started:
            try:
                with open(path, "rb") as f:
                    text = f.read()
            except OSError:
                continue
            sys.stderr.write("===== %s (%s) =====\n" % (name, path))
            sys.stderr.write(text[-20000:].decode(errors="replace"))
        sys.stderr.flush()
