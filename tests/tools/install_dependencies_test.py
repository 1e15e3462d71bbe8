#!/usr/bin/env python3
"""tools/install-dependencies with stand-ins for dpkg-query, apt-get, sudo and id first on PATH
(and nothing else of the machine's but awk, grep and env): as root, as another user with sudo,
as another user without it, with nothing missing, without apt-get; and its list of packages
against the programs that the tests and the CMake files look up, each found on this machine and
traced to the Debian package it came from.

    install_dependencies_test.py --script tools/install-dependencies --source . [TEST...]
"""

import argparse
import ast
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPT = ""
SOURCE = ""
BASH = shutil.which("bash")
FRONTEND = "(DEBIAN_FRONTEND=noninteractive)"

# The stand-ins, bash scripts that log what starts them. dpkg-query answers from a file of
# "PACKAGE STATE" lines as the real one does: a line for each package it knows, a complaint and
# status 1 for any other.
DPKG_QUERY = r"""#!{bash}
status=0
for package in "${{@:3}}"; do
  state=$(while read -r name value; do [[ $name == "$package" ]] && echo "$value"; done < {states})
  if [[ -n $state ]]; then
    echo "$package $state"
  else
    echo "dpkg-query: no packages found matching $package" >&2
    status=1
  fi
done
exit $status
"""
APT_GET = r"""#!{bash}
echo "apt-get $* (DEBIAN_FRONTEND=${{DEBIAN_FRONTEND:-}})" >> {log}
exit {status}
"""
SUDO = r"""#!{bash}
echo "sudo $*" >> {log}
exec "$@"
"""
ID = r"""#!{bash}
[[ $* == -u ]] && echo {uid}
"""
# The machine's programs that the script itself runs.
REAL = ("awk", "grep", "env")


def Listed(task):
    """The packages the script names for task, in its order (its `list`, which installs
    nothing)."""
    result = subprocess.run([BASH, SCRIPT, "list", task], stdout=subprocess.PIPE, check=True,
                            timeout=60)
    return result.stdout.decode().split()


class Branches(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory(prefix="malvorine-install-")
        self.log = os.path.join(self.work.name, "started.log")
        self.states = os.path.join(self.work.name, "states")
        self.real = os.path.join(self.work.name, "real")
        os.mkdir(self.real)
        for name in REAL:
            os.symlink(shutil.which(name), os.path.join(self.real, name))

    def tearDown(self):
        self.work.cleanup()

    def StandIns(self, uid, sudo, apt_get_status=0, apt_get=True):
        folder = tempfile.mkdtemp(prefix="bin-", dir=self.work.name)
        scripts = {"dpkg-query": DPKG_QUERY, "id": ID}
        if apt_get:
            scripts["apt-get"] = APT_GET
        if sudo:
            scripts["sudo"] = SUDO
        for name, text in scripts.items():
            path = os.path.join(folder, name)
            with open(path, "w") as f:
                f.write(text.format(bash=BASH, log=shlex.quote(self.log), status=apt_get_status,
                                    states=shlex.quote(self.states), uid=uid))
            os.chmod(path, 0o755)
        return folder

    def Run(self, task, uid, sudo, missing, unknown=(), apt_get_status=0, apt_get=True):
        """Runs the script for task on a machine where the packages of missing are known but
        not installed, those of unknown not known at all, and every other one installed."""
        with open(self.states, "w") as f:
            for package in Listed("test"):
                if package in missing:
                    f.write("%s config-files\n" % package)
                elif package not in unknown:
                    f.write("%s installed\n" % package)
        if os.path.exists(self.log):
            os.remove(self.log)
        stand_ins = self.StandIns(uid, sudo, apt_get_status, apt_get)
        env = {"PATH": stand_ins + os.pathsep + self.real, "HOME": self.work.name}
        result = subprocess.run([BASH, SCRIPT, task], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=env, stdin=subprocess.DEVNULL,
                                timeout=60)
        started = []
        if os.path.exists(self.log):
            with open(self.log) as f:
                started = f.read().splitlines()
        return result.returncode, result.stdout.decode(), result.stderr.decode(), started

    def test_branches(self):
        test_packages = " ".join(Listed("test"))
        installing = "Installing what the test needs and this machine lacks: valgrind prometheus\n"
        apt = ["update", "install -y valgrind", "install -y --no-install-recommends prometheus"]
        sudo = "sudo env DEBIAN_FRONTEND=noninteractive apt-get "
        # (what, the task, uid, sudo there, the missing and the unknown packages, apt-get's
        # status, apt-get there, the status, standard output, standard error, what started)
        cases = [
            ("root: apt-get itself", "test", 0, True, ["valgrind"], ["prometheus"], 0, True,
             0, installing, "", ["apt-get %s %s" % (a, FRONTEND) for a in apt]),
            ("another user with sudo: apt-get through sudo", "test", 1000, True, ["valgrind"],
             ["prometheus"], 0, True,
             0, installing, "",
             [line for a in apt for line in (sudo + a, "apt-get %s %s" % (a, FRONTEND))]),
            ("another user without sudo: the packages and the command, status 1", "test", 1000,
             False, ["valgrind"], ["prometheus"], 0, True,
             1, "",
             "The test needs these packages, which are not installed: valgrind prometheus\n"
             "Install them as root with:\n"
             "  apt-get update && apt-get install --no-install-recommends valgrind prometheus\n",
             []),
            ("nothing missing: nothing done", "test", 1000, False, [], [], 0, True,
             0, "", "", []),
            ("the run's packages alone", "run", 0, False, ["g++", "valgrind"], ["prometheus"],
             0, True,
             0, "Installing what the run needs and this machine lacks: g++\n", "",
             ["apt-get update %s" % FRONTEND, "apt-get install -y g++ %s" % FRONTEND]),
            ("apt-get fails: its status, nothing after it", "test", 0, False, ["valgrind"],
             ["prometheus"], 100, True,
             100, installing, "", ["apt-get update %s" % FRONTEND]),
            ("no apt-get: what to look for, and the build goes on", "test", 0, False,
             ["valgrind"], [], 0, False,
             0, "",
             "This machine has no apt-get. The test needs these Debian packages or their "
             "equivalents: %s\nGoing on with what is installed.\n" % test_packages, []),
        ]
        for (what, task, uid, has_sudo, missing, unknown, apt_get_status, apt_get,
             status, out, err, started) in cases:
            with self.subTest(what):
                self.assertEqual(self.Run(task, uid, has_sudo, missing, unknown, apt_get_status,
                                          apt_get), (status, out, err, started))

    def test_lists(self):
        """The test's list holds the run's, first and in its order; no package twice."""
        run, test = Listed("run"), Listed("test")
        self.assertEqual(test[:len(run)], run)
        self.assertEqual(len(set(test)), len(test))
        self.assertEqual(Listed(""), test)  # `list` alone is the test's


# ---- the programs the tests look up --------------------------------------------------------

# Programs looked up where their absence only leaves something out of the build, not a test.
NOT_FOR_TESTS = {"git": "the commit in the version header, where there is one"}
# Where the tests look for programs: Python's shutil.which and the tests' ProgramPath.
LOOKUP_CALLS = {"shutil.which", "ProgramPath"}
DEBIAN_PYTHON = "/usr/bin/python3"
RUN_CALLS = {"subprocess.run", "subprocess.Popen", "subprocess.call", "subprocess.check_call",
             "subprocess.check_output"}


def ModuleConstants(tree):
    """The module's names bound once to a string, or to a tuple or list of strings."""
    constants = {}
    for node in tree.body:
        if isinstance(node, ast.Assign):
            targets = node.targets
        elif isinstance(node, ast.AnnAssign) and node.value is not None:
            targets = [node.target]
        else:
            continue
        for target in targets:
            if isinstance(target, ast.Name):
                constants[target.id] = node.value
    return constants


def Strings(node, constants, parents):
    """What a name or an expression can be, when it is made of string constants: a list of
    strings, or None."""
    if isinstance(node, ast.Constant) and isinstance(node.value, str):
        return [node.value]
    if isinstance(node, (ast.Tuple, ast.List)):
        values = [Strings(element, constants, parents) for element in node.elts]
        return None if None in values else [v for value in values for v in value]
    if isinstance(node, ast.BinOp) and isinstance(node.op, ast.Add) and all(
            isinstance(side, ast.Name) or isinstance(side, (ast.Tuple, ast.List))
            for side in (node.left, node.right)):
        left = Strings(node.left, constants, parents)
        right = Strings(node.right, constants, parents)
        return None if left is None or right is None else left + right
    if isinstance(node, ast.Name):
        loop = LoopValues(node, constants, parents)
        if loop is not None:
            return loop
        if node.id in constants and constants[node.id] is not node:
            return Strings(constants[node.id], constants, parents)
    return None


def LoopValues(name, constants, parents):
    """The values of a loop's variable over a sequence of constants (a for statement or a
    comprehension around the name), or None."""
    node = name
    while node in parents:
        node = parents[node]
        loops = []
        if isinstance(node, ast.For):
            loops = [node]
        elif isinstance(node, (ast.ListComp, ast.SetComp, ast.GeneratorExp, ast.DictComp)):
            loops = node.generators
        for loop in loops:
            if isinstance(loop.target, ast.Name) and loop.target.id == name.id:
                return Strings(loop.iter, constants, parents)
            if isinstance(loop.target, ast.Tuple) and isinstance(loop.iter, (ast.Tuple, ast.List)):
                names = [t.id if isinstance(t, ast.Name) else None for t in loop.target.elts]
                if name.id in names:
                    index = names.index(name.id)
                    values = [Strings(row.elts[index], constants, parents)
                              for row in loop.iter.elts if isinstance(row, (ast.Tuple, ast.List))]
                    return None if None in values else [v for value in values for v in value]
    return None


def PythonLookups(path):
    """(program or path, how) for each program a test module looks up or runs by name, and
    ("python:MODULE", how) for each module it imports only where it is there."""
    with open(path) as f:
        tree = ast.parse(f.read(), path)
    constants = ModuleConstants(tree)
    parents = {child: node for node in ast.walk(tree) for child in ast.iter_child_nodes(node)}
    found = []
    for node in ast.walk(tree):
        if isinstance(node, ast.Call) and node.args:
            function = ast.unparse(node.func)
            argument = node.args[0]
            if function in LOOKUP_CALLS:
                found += [(value, function) for value in
                          Strings(argument, constants, parents) or []]
            elif function == "os.path.exists":
                # A program known by its path: a constant under /usr.
                found += [(value, function) for value in
                          Strings(argument, constants, parents) or []
                          if value.startswith("/usr/")]
            elif function in RUN_CALLS and isinstance(argument, ast.List) and argument.elts:
                first = argument.elts[0]
                if isinstance(first, ast.Constant) and isinstance(first.value, str):
                    found.append((first.value, function))
        elif isinstance(node, ast.Try) and any(
                handler.type is not None and ast.unparse(handler.type) == "ImportError"
                for handler in node.handlers):
            for statement in node.body:
                if isinstance(statement, ast.Import):
                    found += [("python:" + alias.name.split(".")[0], "import")
                              for alias in statement.names]
    return found


def CMakeLookups(path):
    """(program or path, how) for each find_program and each compiler a toolchain names."""
    with open(path) as f:
        text = f.read()
    variables = dict(re.findall(r"^\s*set\((\w+)\s+([^\s)]+)\)", text, re.M))
    found = []
    for name, rest in re.findall(r"find_program\(\s*\w+\s+([^\s)]+)([^)]*)\)", text):
        paths = re.search(r"\bPATHS\s+(.*?)(?:\s+NO_DEFAULT_PATH|$)", rest.strip())
        if paths and "NO_DEFAULT_PATH" in rest:
            found += [(os.path.join(folder, name), "find_program")
                      for folder in paths.group(1).split()]
        else:
            found.append((name, "find_program"))
    for value in re.findall(r"^\s*set\(CMAKE_(?:C|CXX|RC)_COMPILER\s+([^\s)]+)\)", text, re.M):
        found.append((re.sub(r"\$\{(\w+)\}", lambda m: variables.get(m.group(1), ""), value),
                      "the toolchain's compiler"))
    return found


def ShellLookups(path):
    """(path, how) for each program a script runs by a path it defaults to: : "${VAR:=/...}"."""
    with open(path) as f:
        text = f.read()
    return [(value, "a default path") for value in re.findall(r':\s+"\$\{\w+:=(/[^}]+)\}"', text)]


def Lookups(source):
    """Every program and module the tests and the CMake files look up: {name: [where, ...]}."""
    files = []
    for top in ("tests", "cmake"):
        for folder, _, names in os.walk(os.path.join(source, top)):
            files += [os.path.join(folder, name) for name in sorted(names)]
    files += [os.path.join(source, "CMakeLists.txt")]
    found = {}
    for path in files:
        where = os.path.relpath(path, source)
        if path.endswith(".py"):
            lookups = PythonLookups(path)
        elif path.endswith(".cmake") or os.path.basename(path) == "CMakeLists.txt":
            lookups = CMakeLookups(path)
        elif path.endswith(".sh"):
            lookups = ShellLookups(path)
        else:
            continue
        for name, how in lookups:
            found.setdefault(name, []).append("%s (%s)" % (where, how))
    return found


def Locate(name):
    """The file a program or module name comes to on this machine, as the tests find it."""
    if name.startswith("python:"):
        # Debian's own python3, the one that runs the test that imports it.
        if not os.path.exists(DEBIAN_PYTHON):
            return None
        result = subprocess.run(
            [DEBIAN_PYTHON, "-c", "import sys; print(__import__(sys.argv[1]).__file__)",
             name[len("python:"):]], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            timeout=60)
        return result.stdout.decode().strip() if result.returncode == 0 else None
    if os.path.isabs(name):
        return name if os.path.exists(name) else None
    search = os.pathsep.join([os.environ.get("PATH", ""), "/usr/sbin", "/sbin"])
    return shutil.which(name, path=search)


def Owners(path):
    """The Debian packages that hold the path or any link on the way to its file (the /usr
    merge makes /bin/x and /usr/bin/x one file, under either name in the package)."""
    chain = [path]
    while os.path.islink(chain[-1]) and len(chain) < 40:
        chain.append(os.path.normpath(os.path.join(os.path.dirname(chain[-1]),
                                                   os.readlink(chain[-1]))))
    chain.append(os.path.realpath(path))
    names = set()
    for link in chain:
        names.add(link)
        for merged in ("/bin/", "/sbin/", "/lib/"):
            if link.startswith("/usr" + merged):
                names.add(link[len("/usr"):])
            elif link.startswith(merged):
                names.add("/usr" + link)
    result = subprocess.run(["dpkg-query", "--search"] + sorted(names), stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, timeout=60)
    owners = set()
    for line in result.stdout.decode().splitlines():
        if line.startswith("diversion "):
            continue
        packages, _, _ = line.partition(": ")
        owners.update(package.strip().split(":")[0] for package in packages.split(","))
    return owners


def Installed(packages):
    """{package: (in the base system, [the packages it depends on])} for the installed ones: the
    base system is what every Debian system holds, the essential packages and those of priority
    required."""
    if not packages:
        return {}
    result = subprocess.run(
        ["dpkg-query", "-W", "-f=${Package}\t${db:Status-Status}\t${Essential}\t${Priority}\t"
         "${Pre-Depends}, ${Depends}\n"] + sorted(packages),
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=60)
    found = {}
    for line in result.stdout.decode().splitlines():
        package, status, essential, priority, depends = line.split("\t")
        if status != "installed":
            continue
        names = [re.sub(r"[\s(:].*", "", alternative.strip())
                 for dependency in depends.split(",") for alternative in dependency.split("|")]
        found[package] = (essential == "yes" or priority == "required",
                          [name for name in names if name])
    return found


def Closure(packages):
    """Installed() of the packages among these and all that they depend on, on this machine."""
    installed = {}
    asked = set()
    wanted = set(packages)
    while wanted:
        asked |= wanted
        found = Installed(wanted)
        installed.update(found)
        wanted = {dependency for _, depends in found.values() for dependency in depends} - asked
    return installed


class PackageList(unittest.TestCase):
    def test_the_tests_programs_are_installed_by_it(self):
        if not shutil.which("dpkg-query"):
            self.skipTest("no dpkg-query here: the packages are Debian's")
        lookups = Lookups(SOURCE)
        # The derivation itself still reads each way the tests look programs up.
        for name in ("valgrind", "setpriv", "slurmd", "srun", "munged", "promtool",
                     "prometheus-node-exporter", "rsvg-convert", "/usr/lib/chromium/chromium",
                     "/usr/lib/wine/wine64", "x86_64-w64-mingw32-g++-posix", "python:selenium"):
            self.assertIn(name, lookups)
        installed = Closure(Listed("test"))
        for name, where in sorted(lookups.items()):
            if name in NOT_FOR_TESTS:
                continue
            with self.subTest(name):
                path = Locate(name)
                self.assertIsNotNone(path, "%s, looked up by %s, is not on this machine "
                                     "(tools/install-dependencies test installs what the tests "
                                     "need)" % (name, ", ".join(where)))
                owners = Owners(path)
                self.assertTrue(owners, "%s (%s) is in no Debian package" % (name, path))
                # Installed by the list, or by what its packages depend on; or in the base
                # system, on every Debian system.
                base = [owner for owner, (flag, _) in Installed(owners).items() if flag]
                self.assertTrue(owners & set(installed) or base,
                                "%s, looked up by %s, is %s of %s, which tools/install-"
                                "dependencies test does not install" % (
                                    name, ", ".join(where), path, ", ".join(sorted(owners))))


def main():
    global SCRIPT, SOURCE
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--script", required=True, help="tools/install-dependencies")
    parser.add_argument("--source", required=True, help="the checkout")
    options, rest = parser.parse_known_args()
    SCRIPT = os.path.abspath(options.script)
    SOURCE = os.path.abspath(options.source)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
