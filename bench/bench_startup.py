#!/usr/bin/env python3
"""Start-up benchmark: a converting command on an empty input against the
`cmark` command on the same, runs alternated so that the ratio holds on a
noisy machine. Prints the median wall time of each and their ratio, and with
--callgrind the instructions each executes (deterministic, from valgrind's
callgrind: most of a start-up is the dynamic loader binding the libraries a
program links). With --against OTHER, another lumeno (an earlier build) runs
in the same rounds.

usage: bench_startup.py [LUMENO] [--runs N] [--against OTHER_LUMENO] [--callgrind]
"""
import os
import re
import statistics
import subprocess
import sys

from benchlib import run, take_option

HERE = os.path.dirname(os.path.abspath(__file__))

# (what is measured, lumeno's arguments, cmark's arguments)
ROWS = [
    ("text, empty input", ["text"], []),
    ("render, empty input", ["render"], []),
    ("--version", ["--version"], ["--version"]),
]


def instructions(cmd):
    """Instructions executed by one run under callgrind."""
    with open(os.devnull, "rb") as stdin:
        out = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + cmd,
                             stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True).stderr
    match = re.search(r"I\s+refs:\s+([\d,]+)", out)
    return int(match.group(1).replace(",", "")) if match else None


def main():
    args = sys.argv[1:]
    runs = take_option(args, "--runs", 50, int)
    against = take_option(args, "--against", None)
    callgrind = "--callgrind" in args
    if callgrind:
        args.remove("--callgrind")
    lumeno = args[0] if args else os.path.join(HERE, "..", "build", "lumeno")
    header = f"{'command':>20} {'lumeno ms':>10} {'cmark ms':>9} {'ratio':>6}"
    if against:
        header += f" {'other ms':>9}"
    if callgrind:
        header += f" {'lumeno Ir':>11} {'cmark Ir':>10}"
    print(f"median of {runs} alternated runs")
    print(header)
    for name, ours_args, theirs_args in ROWS:
        ours, theirs, others = [], [], []
        for _ in range(runs):
            ours.append(run([lumeno] + ours_args))
            theirs.append(run(["cmark"] + theirs_args))
            if against:
                others.append(run([against] + ours_args))
        mo, mt = statistics.median(ours), statistics.median(theirs)
        line = f"{name:>20} {mo * 1e3:10.2f} {mt * 1e3:9.2f} {mo / mt:6.2f}"
        if against:
            line += f" {statistics.median(others) * 1e3:9.2f}"
        if callgrind:
            line += f" {instructions([lumeno] + ours_args) or 0:11,} {instructions(['cmark'] + theirs_args) or 0:10,}"
        print(line)


if __name__ == "__main__":
    main()
