"""An ordinary user for the cases that the superuser's rights would hide (read-only files, folders
that cannot be read): the command prefix that runs a program as that user, and copies of the
programs it runs where it may reach them.

The checkout and its build may lie where only their owner can enter (root's home is mode 700,
and so is every folder that mktemp -d makes), so that user never runs anything from there: each
program is copied into a folder of its own under the system's temporary folder, which it may
enter, and removed at the end of the test program.
"""

import atexit
import os
import shutil
import stat
import tempfile

USER = 65534  # nobody


def Available():
    return shutil.which("setpriv") is not None


def Prefix(home=None):
    """The words that run a command as USER, with HOME set when home is given."""
    words = ["setpriv", "--reuid=%d" % USER, "--regid=%d" % USER, "--clear-groups"]
    return words + (["env", "HOME=" + home] if home else [])


def Home():
    """A fresh folder that USER owns and may enter and write, removed at exit."""
    home = tempfile.mkdtemp(prefix="malvorine-user-", dir=_SystemTemporaryFolder())
    atexit.register(shutil.rmtree, home, True)
    os.chown(home, USER, USER)
    os.chmod(home, 0o755)
    return home


def Reachable(*programs):
    """Copies of the given files, executable by USER, in a folder of their own; their paths in
    the order given."""
    folder = tempfile.mkdtemp(prefix="malvorine-programs-", dir=_SystemTemporaryFolder())
    atexit.register(shutil.rmtree, folder, True)
    os.chmod(folder, 0o755)
    copies = []
    for program in programs:
        copy = os.path.join(folder, os.path.basename(program))
        shutil.copy2(program, copy)
        os.chmod(copy, os.stat(copy).st_mode | stat.S_IRUSR | stat.S_IXUSR | stat.S_IRGRP
                 | stat.S_IXGRP | stat.S_IROTH | stat.S_IXOTH)
        copies.append(copy)
    return copies


def _SystemTemporaryFolder():
    # TMPDIR may itself lie in a folder only its owner enters; /tmp is open to every user.
    return "/tmp" if os.path.isdir("/tmp") else tempfile.gettempdir()
