#!/usr/bin/env python3
"""Runs a command in one of the machine's complete-schedule turns: turn.py PROGRAM [ARGUMENTS...].

The command replaces this process and keeps the slot's lock open until it ends, so that a launcher
(the fleet script's MALVORINE_LAUNCHER) makes a run take its turn with every other complete
schedule on the machine, and a signal sent to the launcher reaches the program itself."""
import os
import sys

sys.dont_write_bytecode = True  # imported from the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402

if len(sys.argv) < 2:
    sys.exit("usage: turn.py PROGRAM [ARGUMENTS...]")
slot = e2e.TakeScheduleSlot()
os.set_inheritable(slot.fileno(), True)
os.execvp(sys.argv[1], sys.argv[1:])
