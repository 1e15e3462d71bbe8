"""A Slurm cluster of three nodes on one machine, started and stopped by a test.

Four network namespaces of the cluster's own: one for the controller, one for each node, joined
by veth pairs to a bridge inside the controller's namespace, on the net 10.200.0.0/24 with no
route out of it. munged, slurmctld and every client run in the controller's namespace (munged's
socket is a file, reached from every namespace); each slurmd in its node's namespace and a UTS
namespace of its own, so that the node's host name is its Slurm name.
No systemd and no cgroups: the daemons run in the foreground as children of the test, with their
key, socket, configuration, state, spool and logs in one temporary folder. Every daemon is
stopped by its own process id, whatever happens, never by name; then the veths, the bridge and
the namespaces are removed. Namespaces are entered with nsenter, not `ip netns exec`, so that the
mount namespace stays the machine's (`ip netns exec` mounts a /sys of its own, without the cgroup
file system that slurmd looks for).

    with ThreeNodeCluster() as cluster:
        job = cluster.Submit(["--array=0-2", "job.sbatch"], cwd=folder)
        cluster.WaitForJob(job, timeout=600)
"""

import contextlib
import ctypes
import os
import re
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


NET = "10.200.0"
CONTROLLER_ADDRESS = NET + ".1"
NODES = ["node1", "node2", "node3"]
CPUS_PER_NODE = 2  # two, so that only --exclusive keeps a second task off a node


def NodeAddress(index):
    return "%s.%d" % (NET, 11 + index)


SLURM_CONF = """\
# Three nodes in network namespaces of their own, for tests: no accounting, no cgroups, no systemd.
ClusterName=malvorine-test
SlurmctldHost={host}({controller})
SlurmUser={user}
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket={munge_socket}
StateSaveLocation={root}/state
SlurmdSpoolDir={root}/spool/%n
SlurmctldPidFile={root}/run/slurmctld.pid
SlurmdPidFile={root}/run/slurmd-%n.pid
SlurmctldLogFile={root}/log/slurmctld.log
SlurmdLogFile={root}/log/slurmd-%n.log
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
# Jobs start on the scheduler's next tick, not a few later.
SchedulerParameters=batch_sched_delay=0
ReturnToService=2
# A plain scancel sends SIGTERM, then SIGKILL this many seconds later.
KillWait=5
# Finished jobs stay visible to scontrol for this long (there is no accounting database).
MinJobAge=3600
{nodes}
PartitionName=test Nodes={node_list} Default=YES MaxTime=INFINITE State=UP
"""


class ClusterError(Exception):
    pass


def Run(command):
    """Runs a setup command; returns its standard error when it fails, else None."""
    result = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    return None if result.returncode == 0 else (
        "%s: %s" % (" ".join(command), result.stderr.decode(errors="replace").strip()))


def Unavailable():
    """Why this machine cannot hold the cluster (None when it can): the programs, root, and
    network namespaces with veth pairs and a bridge, tried on a namespace of the probe's own."""
    missing = Missing() + [name for name in ("ip", "nsenter", "unshare")
                           if not ProgramPath(name)]
    if missing:
        return "not installed: " + ", ".join(missing)
    if os.geteuid() != 0:
        return "network namespaces need root"
    probe = "malvorine-probe-%d" % os.getpid()
    steps = [["ip", "netns", "add", probe],
             ["ip", "-n", probe, "link", "add", "br0", "type", "bridge"],
             ["ip", "-n", probe, "link", "add", "v0", "type", "veth", "peer", "name", "v1"],
             ["nsenter", "--net=/run/netns/" + probe, "unshare", "--uts", "--",
              "hostname", "probe"]]
    try:
        for step in steps:
            error = Run(step)
            if error:
                return error
        return None
    finally:
        Run(["ip", "netns", "delete", probe])


NAMESPACE_PREFIX = "malvorine-fleet-"
OWN_NAMESPACE = re.compile(re.escape(NAMESPACE_PREFIX) + r"([0-9]+)-(ctl|node[0-9]+)")


def RemoveOrphanNamespaces():
    """The namespaces of clusters whose test was killed before it could remove them (SIGKILL):
    those of this pattern whose test's process id no longer runs."""
    listing = subprocess.run(["ip", "netns", "list"], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL).stdout.decode()
    for line in listing.splitlines():
        name = line.split(" ")[0]
        match = OWN_NAMESPACE.fullmatch(name)
        if match and not os.path.exists("/proc/" + match.group(1)):
            Run(["ip", "netns", "delete", name])


class ThreeNodeCluster:
    """Starts munged, slurmctld and three slurmd in fresh namespaces and a fresh temporary
    folder; Stop ends them and removes the namespaces."""

    def __init__(self):
        self.host = socket.gethostname().split(".")[0]  # the controller's name
        self.nodes = list(NODES)
        tag = "%s%d" % (NAMESPACE_PREFIX, os.getpid())  # this cluster's alone
        self.controller_ns = tag + "-ctl"
        self.node_ns = ["%s-%s" % (tag, node) for node in self.nodes]
        self.namespaces = []  # those created, in order
        self.daemons = []  # (name, Popen), in the order they started
        self.scratch = None
        self.started = self.stopped = None  # seconds the start and the stop took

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
        begun = time.monotonic()
        RemoveOrphanNamespaces()
        AdoptOrphans()
        self.scratch = tempfile.TemporaryDirectory(prefix="malvorine-slurm-")
        self.root = self.scratch.name
        for sub in ["state", "run", "log"] + ["spool/" + node for node in self.nodes]:
            os.makedirs(os.path.join(self.root, sub))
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
        nodes = "\n".join("NodeName=%s NodeAddr=%s CPUs=%d State=UNKNOWN"
                          % (node, NodeAddress(i), CPUS_PER_NODE)
                          for i, node in enumerate(self.nodes))
        with open(self.conf, "w") as f:
            f.write(SLURM_CONF.format(host=self.host, controller=CONTROLLER_ADDRESS,
                                      user=self.User(), munge_socket=self.munge_socket,
                                      root=self.root, nodes=nodes,
                                      node_list=",".join(self.nodes)))
        self.env = dict(os.environ, SLURM_CONF=self.conf)
        self.MakeNetwork()

        self.Daemon("munged", self.InController([
            ProgramPath("munged"), "--foreground", "--force", "--socket=" + self.munge_socket,
            "--key-file=" + key, "--pid-file=" + os.path.join(self.munge_run, "munged.pid"),
            "--seed-file=" + os.path.join(self.munge_etc, "munged.seed"),
            "--log-file=" + os.path.join(self.root, "log", "munged.log")]))
        self.Poll("munged's socket", lambda: os.path.exists(self.munge_socket), 120, 0.01)
        self.Daemon("slurmctld", self.InController([ProgramPath("slurmctld"), "-D", "-i",
                                                    "-f", self.conf]))
        self.Poll("slurmctld to answer scontrol ping",
                  lambda: b"is UP" in self.Client(["scontrol", "ping"], check=False).stdout,
                  120, 0.01)
        for node, namespace in zip(self.nodes, self.node_ns):
            # Its own host name: hostname -s on the node says the node's name.
            self.Daemon("slurmd-" + node, [
                "nsenter", "--net=/run/netns/" + namespace, "unshare", "--uts", "--", "sh", "-c",
                'hostname "$0" && exec "$1" -D -N "$0" -f "$2"',
                node, ProgramPath("slurmd"), self.conf])
        self.Poll("the nodes to be idle", self.NodesIdle, 120, 0.01)
        self.started = time.monotonic() - begun

    def MakeNetwork(self):
        """The controller's namespace with the bridge at 10.200.0.1, a namespace per node with
        its end of a veth pair at 10.200.0.1K; loopback up in each; no route beyond the net."""
        ctl = self.controller_ns
        steps = [["ip", "netns", "add", ctl]]
        self.Setup(steps)
        self.namespaces.append(ctl)
        self.Setup([["ip", "-n", ctl, "link", "set", "lo", "up"],
                    ["ip", "-n", ctl, "link", "add", "br0", "type", "bridge"],
                    ["ip", "-n", ctl, "addr", "add", CONTROLLER_ADDRESS + "/24", "dev", "br0"],
                    ["ip", "-n", ctl, "link", "set", "br0", "up"]])
        for i, namespace in enumerate(self.node_ns):
            self.Setup([["ip", "netns", "add", namespace]])
            self.namespaces.append(namespace)
            veth = "veth%d" % (i + 1)
            self.Setup([["ip", "-n", ctl, "link", "add", veth, "type", "veth",
                         "peer", "name", "eth0", "netns", namespace],
                        ["ip", "-n", ctl, "link", "set", veth, "master", "br0", "up"],
                        ["ip", "-n", namespace, "link", "set", "lo", "up"],
                        ["ip", "-n", namespace, "addr", "add", NodeAddress(i) + "/24",
                         "dev", "eth0"],
                        ["ip", "-n", namespace, "link", "set", "eth0", "up"]])

    def Setup(self, steps):
        for step in steps:
            error = Run(step)
            if error:
                raise ClusterError(error)

    def RemoveNetwork(self):
        """The veths and the bridge, then the namespaces (whatever of them was made)."""
        if self.controller_ns in self.namespaces:
            for i in range(len(self.nodes)):
                Run(["ip", "-n", self.controller_ns, "link", "delete", "veth%d" % (i + 1)])
            Run(["ip", "-n", self.controller_ns, "link", "delete", "br0"])
        for namespace in reversed(self.namespaces):
            error = Run(["ip", "netns", "delete", namespace])
            if error:
                sys.stderr.write("slurm_cluster: %s\n" % error)
        self.namespaces = []

    def InController(self, command):
        return ["nsenter", "--net=/run/netns/" + self.controller_ns] + command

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
        then SIGKILL after ten seconds; then removes the network and the temporary folder. No
        Slurm command runs after that."""
        begun = time.monotonic()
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
        for name, process in reversed(self.daemons):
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
        self.RemoveNetwork()
        if self.scratch:
            self.scratch.cleanup()
            self.scratch = None
        self.stopped = time.monotonic() - begun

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

    def NodesIdle(self):
        result = self.Client(["sinfo", "--noheader", "--nodes=" + ",".join(self.nodes),
                              "-N", "-o", "%t"], check=False)
        return result.stdout.split() == [b"idle"] * len(self.nodes)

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
        """Runs a command in the controller's namespace, with the cluster's SLURM_CONF."""
        if not self.namespaces:
            raise ClusterError("the cluster is stopped: %s" % " ".join(command))
        result = subprocess.run(self.InController(command), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd,
                                env=env or self.env, timeout=timeout)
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
