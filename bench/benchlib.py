"""What the benchmark scripts share: one timed run of a program, and their
command-line options."""
import os
import subprocess
import sys
import time


def run(cmd, path=os.devnull, out=os.devnull):
    """Wall time and peak RSS (KB) of one run of cmd with the file at path on
    standard input and its output written to out."""
    with open(path, "rb") as stdin, open(out, "wb") as stdout:
        start = time.perf_counter()
        proc = subprocess.Popen(cmd, stdin=stdin, stdout=stdout, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(proc.pid, 0)
        elapsed = time.perf_counter() - start
    if status != 0:
        sys.exit(f"{' '.join(cmd)} failed on {path}")
    return elapsed, usage.ru_maxrss


def take_option(args, flag, default, convert=str):
    """The value after flag in args (removed from args), or default."""
    if flag not in args:
        return default
    i = args.index(flag)
    value = convert(args[i + 1])
    del args[i:i + 2]
    return value
