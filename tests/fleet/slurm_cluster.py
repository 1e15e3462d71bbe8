"""A one-node Slurm cluster on 127.0.0.1, started and stopped by a test.

No systemd and no cgroups: munged, slurmctld and slurmd run in the foreground as children of the
test, with their key, socket, configuration, state, spool and logs in one temporary folder.
Every daemon is stopped by its own process id, whatever happens; never by name.

    with OneNodeCluster() as cluster:
        job = cluster.Submit(["--array=0-1", "job.sbatch"], cwd=folder)
        cluster.WaitForJob(job, timeout=600)
"""

import contextlib
import ctypes
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

DAEMONS = ["munged", "slurmctld", "slurmd"]
CLIENTS = ["sbatch", "squeue", "scontrol", "scancel", "sinfo", "srun"]


def Missing():
    """The Slurm and munge programs this cluster needs that are not installed."""
    search = os.environ.get("PATH", "") + os.pathsep + "/usr/sbin" + os.pathsep + "/sbin"
    return [name for name in DAEMONS + CLIENTS if not shutil.which(name, path=search)]


def FreePorts(count):
    """Ports on 127.0.0.1 that nothing listens on now (the kernel's choice of ephemeral ports)."""
    sockets = [socket.socket(socket.AF_INET, socket.SOCK_STREAM) for _ in range(count)]
    try:
        for s in sockets:
            s.bind(("127.0.0.1", 0))
        return [s.getsockname()[1] for s in sockets]
    finally:
        for s in sockets:
            s.close()


def Prctl(option, value):
    if ctypes.CDLL(None, use_errno=True).prctl(option, value, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(%d)" % option)


def AdoptOrphans():
    """The job steps that slurmd starts leave it for good (they are reparented): with this,
    they become children of this process, so that Stop can end them and a killer of this
    process's tree reaches them."""
    PR_SET_CHILD_SUBREAPER = 36
    Prctl(PR_SET_CHILD_SUBREAPER, 1)


def Children():
    """The process ids whose parent is this process."""
    me = str(os.getpid())
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        if stat[stat.rindex(")") + 2:].split()[1] == me:
            found.append(int(entry))
    return found


def EndWithParent():
    """In the child before exec: the kernel sends it SIGTERM if the test dies first (even of
    SIGKILL, when nothing of the test's own can run)."""
    PR_SET_PDEATHSIG = 1
    Prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def ProgramPath(name):
    search = os.environ.get("PATH", "") + os.pathsep + "/usr/sbin" + os.pathsep + "/sbin"
    return shutil.which(name, path=search)


SLURM_CONF = """\
# One node on the loopback interface, for tests: no accounting, no cgroups, no systemd.
ClusterName=malvorine-test
SlurmctldHost={host}(127.0.0.1)
SlurmctldPort={ctld_port}
SlurmdPort={slurmd_port}
SlurmUser={user}
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket={munge_socket}
StateSaveLocation={root}/state
SlurmdSpoolDir={root}/spool
SlurmctldPidFile={root}/run/slurmctld.pid
SlurmdPidFile={root}/run/slurmd.pid
SlurmctldLogFile={root}/log/slurmctld.log
SlurmdLogFile={root}/log/slurmd.log
SlurmctldDebug=info
SlurmdDebug=info
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SwitchType=switch/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/builtin
ReturnToService=2
# A plain scancel sends SIGTERM, then SIGKILL this many seconds later.
KillWait=5
# Finished jobs stay visible to scontrol for this long (there is no accounting database).
MinJobAge=3600
NodeName={host} NodeAddr=127.0.0.1 CPUs={cpus} State=UNKNOWN
PartitionName=test Nodes={host} Default=YES MaxTime=INFINITE State=UP
"""


class ClusterError(Exception):
    pass


class OneNodeCluster:
    """Starts munged, slurmctld and slurmd in a fresh temporary folder; Stop ends them."""

    def __init__(self, ports=None, cpus=None):
        self.ports = ports or FreePorts(2)
        self.cpus = cpus or len(os.sched_getaffinity(0))  # what nproc counts
        self.host = socket.gethostname().split(".")[0]
        self.daemons = []  # (name, Popen), in the order they started
        self.scratch = None

    # ---- start and stop -------------------------------------------------------------------

    def __enter__(self):
        try:
            self.Start()
        except BaseException:
            self.PrintLogs()
            self.Stop()
            raise
        return self

    def __exit__(self, kind, value, trace):
        if kind is not None:
            self.PrintLogs()
        self.Stop()
        return False

    def Start(self):
        AdoptOrphans()
        self.scratch = tempfile.TemporaryDirectory(prefix="malvorine-slurm-")
        self.root = self.scratch.name
        for sub in ("state", "spool", "run", "log"):
            os.mkdir(os.path.join(self.root, sub))
        # munged refuses a socket folder that others may write, and a key folder that others
        # may read.
        os.chmod(self.root, 0o755)
        self.munge_run = os.path.join(self.root, "munge")
        os.mkdir(self.munge_run, 0o755)
        os.chmod(self.munge_run, 0o755)
        self.munge_etc = os.path.join(self.root, "munge-key")
        os.mkdir(self.munge_etc, 0o700)
        os.chmod(self.munge_etc, 0o700)
        key = os.path.join(self.munge_etc, "munge.key")
        with open(os.open(key, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o400), "wb") as f:
            f.write(os.urandom(1024))
        self.munge_socket = os.path.join(self.munge_run, "munge.socket")

        self.conf = os.path.join(self.root, "slurm.conf")
        with open(self.conf, "w") as f:
            f.write(SLURM_CONF.format(host=self.host, ctld_port=self.ports[0],
                                      slurmd_port=self.ports[1], user=self.User(),
                                      munge_socket=self.munge_socket, root=self.root,
                                      cpus=self.cpus))
        self.env = dict(os.environ, SLURM_CONF=self.conf)

        self.Daemon("munged", [ProgramPath("munged"), "--foreground", "--force",
                               "--socket=" + self.munge_socket, "--key-file=" + key,
                               "--pid-file=" + os.path.join(self.munge_run, "munged.pid"),
                               "--seed-file=" + os.path.join(self.munge_etc, "munged.seed"),
                               "--log-file=" + os.path.join(self.root, "log", "munged.log")])
        self.Poll("munged's socket", lambda: os.path.exists(self.munge_socket), 10)
        self.Daemon("slurmctld", [ProgramPath("slurmctld"), "-D", "-i", "-f", self.conf])
        self.Poll("slurmctld to answer scontrol ping",
                  lambda: b"is UP" in self.Client(["scontrol", "ping"], check=False).stdout, 30)
        self.Daemon("slurmd", [ProgramPath("slurmd"), "-D", "-f", self.conf])
        self.Poll("the node to be idle", self.NodeIdle, 60)

    def User(self):
        import pwd
        return pwd.getpwuid(os.getuid()).pw_name

    def Daemon(self, name, command):
        log = open(os.path.join(self.root, "log", name + ".out"), "wb")
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log,
                                   stderr=subprocess.STDOUT, env=self.env,
                                   start_new_session=True, preexec_fn=EndWithParent)
        log.close()
        self.daemons.append((name, process))

    def Stop(self):
        """Cancels the jobs still in the queue, so that no job outlives its cluster; then ends
        every daemon this cluster started, the last started first, by its process id: SIGTERM,
        then SIGKILL after ten seconds. Then removes the temporary folder."""
        if any(name == "slurmctld" and p.poll() is None for name, p in self.daemons):
            try:
                jobs = self.Client(["squeue", "--noheader", "-o", "%A"], check=False).stdout.split()
                if jobs:
                    self.Client(["scancel"] + [j.decode() for j in jobs], check=False)
                    self.Poll("the cancelled jobs to leave the queue",
                              lambda: not self.Client(["squeue", "--noheader"],
                                                      check=False).stdout.strip(), 30)
            except (ClusterError, subprocess.TimeoutExpired) as error:
                sys.stderr.write("slurm_cluster: %s\n" % error)
        for name, process in reversed(self.daemons):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self.daemons = []
        # What is left of the jobs' steps, adopted by this process when slurmd ended.
        for pid in Children():
            with contextlib.suppress(OSError):
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
        if self.scratch:
            self.scratch.cleanup()
            self.scratch = None

    def Poll(self, what, ready, timeout, interval=0.1):
        """Waits until ready() is true, at most timeout seconds; fails early if a daemon died."""
        deadline = time.monotonic() + timeout
        while True:
            for name, process in self.daemons:
                if process.poll() is not None:
                    raise ClusterError("%s ended with status %d while waiting for %s"
                                       % (name, process.returncode, what))
            if ready():
                return
            if time.monotonic() > deadline:
                raise ClusterError("no %s after %d s" % (what, timeout))
            time.sleep(interval)

    def NodeIdle(self):
        result = self.Client(["sinfo", "--noheader", "--nodes=" + self.host, "-o", "%t"],
                             check=False)
        return result.stdout.strip() == b"idle"

    def PrintLogs(self):
        if not self.scratch:
            return
        for name in sorted(os.listdir(os.path.join(self.root, "log"))):
            with open(os.path.join(self.root, "log", name), "rb") as f:
                text = f.read()
            sys.stderr.write("===== %s =====\n" % name)
            sys.stderr.write(text[-20000:].decode(errors="replace"))
        sys.stderr.flush()

    # ---- clients --------------------------------------------------------------------------

    def Client(self, command, check=True, cwd=None, env=None, timeout=60):
        result = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, cwd=cwd, env=env or self.env,
                                timeout=timeout)
        if check and result.returncode != 0:
            raise ClusterError("%s: status %d: %s" % (" ".join(command), result.returncode,
                                                      result.stderr.decode(errors="replace")))
        return result

    def Shell(self, line, cwd, env=None):
        """Runs one command line in bash, as a user types it; returns its standard output."""
        return self.Client(["bash", "-c", line], cwd=cwd, env=env).stdout.decode()

    def Jobs(self, job):
        """Every job of job (an array has one per task): a dict of its fields each."""
        result = self.Client(["scontrol", "-o", "show", "job", str(job)])
        jobs = []
        for line in result.stdout.decode().splitlines():
            fields = {}
            for item in line.split():
                key, _, value = item.partition("=")
                fields[key] = value
            jobs.append(fields)
        return jobs

    def Queued(self, job):
        """The states of the job's tasks that squeue still shows."""
        result = self.Client(["squeue", "--noheader", "--jobs=" + str(job), "-o", "%T"],
                             check=False)
        return result.stdout.decode().split()

    FINAL = {"COMPLETED", "FAILED", "CANCELLED", "TIMEOUT", "NODE_FAIL", "OUT_OF_MEMORY",
             "PREEMPTED", "BOOT_FAIL", "DEADLINE"}

    def WaitForJob(self, job, timeout):
        """Waits until every task of job has ended; returns their scontrol fields."""
        def Ended():
            jobs = self.Jobs(job)
            return jobs and all(j.get("JobState") in self.FINAL for j in jobs)
        self.Poll("end of job %s" % job, Ended, timeout, interval=1.0)
        return self.Jobs(job)
