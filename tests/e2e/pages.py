#!/usr/bin/env python3
"""Linux: the real program turns transparent huge pages off for itself before its first run.

Starts the program on an example, reads THP_enabled from its /proc/<pid>/status once the start
banner is out, and ends it with control-C.

    pages.py PROGRAM INPUT.DAT
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile


def ThpEnabled(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("THP_enabled:"):
                return int(line.split()[1])
    return None


def main():
    program, example = sys.argv[1:]
    with tempfile.TemporaryDirectory() as folder:
        shutil.copy(example, os.path.join(folder, "INPUT.DAT"))
        # The complete schedule, which outlasts the look at the running program.
        env = {name: value for name, value in os.environ.items() if name != "MALVORINE_SCHEDULE"}
        process = subprocess.Popen([program], cwd=folder, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
        try:
            banner = b""
            while b"IS RUNNING" not in banner:
                chunk = process.stdout.read1(4096)
                if not chunk:
                    print("the program ended before its start banner", file=sys.stderr)
                    return 1
                banner += chunk
            enabled = ThpEnabled(process.pid)
        finally:
            process.send_signal(signal.SIGINT)
            process.communicate(timeout=60)
    if enabled is None:
        print("SKIP: this kernel does not show THP_enabled")
        return 77
    print(f"THP_enabled: {enabled}")
    return 0 if enabled == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
