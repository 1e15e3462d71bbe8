"""The records of a run folder's OUTPUT.DAT and PLOT_DATA.DAT cut into its runs, and the records
that the runs of a schedule make of them: a shorter schedule writes what the complete schedule
writes for the same runs, in their order, between the same banners."""

import re

CRLF = b"\r\n"
# The loop counts of a pass of the complete schedule, which makes five.
PASS_LOOP_COUNTS = (1, 250, 500, 750, 1000, 1250, 1500, 1750, 2000, 2250, 2500)
# A run's records, and the end banner, begin with a blank record and the row of stars.
RUN_START = b" " + CRLF + b" " + b"*" * 94 + CRLF
END_TEXT = b" MALVORINE HAS FINISHED RUNNING" + CRLF


def Places(loop_counts, passes):
    """The places in the complete schedule (0 to 54) of the runs of `passes` passes over
    loop_counts."""
    return [p * len(PASS_LOOP_COUNTS) + PASS_LOOP_COUNTS.index(n)
            for p in range(passes) for n in loop_counts]


def Cut(output):
    """OUTPUT.DAT as its start banner, the records of each run, and its end banner (b"" when it
    has none)."""
    starts = [m.start() for m in re.finditer(re.escape(RUN_START), output)
              if m.start() == 0 or output[m.start() - 2:m.start()] == CRLF]
    pieces = [output[a:b] for a, b in zip([0] + starts, starts + [len(output)])]
    if len(pieces) > 1 and pieces[-1] == RUN_START + b" " + CRLF + END_TEXT:
        return pieces[0], pieces[1:-1], pieces[-1]
    return pieces[0], pieces[1:], b""


def Selected(output, plot, places):
    """The OUTPUT.DAT and PLOT_DATA.DAT that the runs at places of a complete schedule's files
    make."""
    start, runs, end = Cut(output)
    lines = plot.split(CRLF)[:-1]
    return (start + b"".join(runs[p] for p in places) + end,
            b"".join(lines[p] + CRLF for p in places))
