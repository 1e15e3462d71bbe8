#!/usr/bin/env python3
"""The Windows program is self-contained: its import table names Windows system libraries only.

    windows_imports.py OBJDUMP PROGRAM.exe...
"""

import subprocess
import sys

# Libraries that every Windows installation carries. The C++ run-time, GCC's support library,
# the POSIX threads and quadmath must be linked into the program instead.
SYSTEM_LIBRARIES = {"kernel32.dll", "msvcrt.dll", "imagehlp.dll", "dbghelp.dll", "ntdll.dll",
                    "advapi32.dll", "user32.dll"}


def ImportedLibraries(objdump, program):
    listing = subprocess.run([objdump, "-p", program], check=True, capture_output=True,
                             text=True).stdout
    return [line.split("DLL Name:", 1)[1].strip() for line in listing.splitlines()
            if "DLL Name:" in line]


def main():
    objdump, programs = sys.argv[1], sys.argv[2:]
    failed = False
    for program in programs:
        libraries = ImportedLibraries(objdump, program)
        foreign = [name for name in libraries if name.lower() not in SYSTEM_LIBRARIES]
        print("%s imports %s" % (program, ", ".join(libraries)))
        if not libraries or "kernel32.dll" not in (name.lower() for name in libraries):
            print("  no import table with KERNEL32.dll: not a Windows program?")
            failed = True
        if foreign:
            print("  not a library of Windows itself: %s" % ", ".join(foreign))
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
