"""What the benchmark scripts share: one timed run of a program, its peak
memory, and their command-line options."""
import os
import subprocess
import sys
import tempfile
import time


def run(cmd, path=os.devnull, out=os.devnull):
    """Wall time of one run of cmd with the file at path on standard input
    and its output written to out."""
    with open(path, "rb") as stdin, open(out, "wb") as stdout:
        start = time.perf_counter()
        proc = subprocess.Popen(cmd, stdin=stdin, stdout=stdout, stderr=subprocess.DEVNULL)
        _, status, _ = os.wait4(proc.pid, 0)
        elapsed = time.perf_counter() - start
    if status != 0:
        sys.exit(f"{' '.join(cmd)} failed on {path}")
    return elapsed


def peak(cmd, path=os.devnull):
    """Peak resident memory (KB) of one run of cmd on the file at path, as
    GNU time reports it. Not from this process's own wait: Linux counts the
    pages of the process that started the child (this Python, some 14 MB)
    in the child's peak."""
    with tempfile.NamedTemporaryFile("r") as report, open(path, "rb") as stdin:
        status = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + cmd, stdin=stdin,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
        if status != 0:
            sys.exit(f"{' '.join(cmd)} failed on {path}")
        return int(report.read().split()[-1])


def take_option(args, flag, default, convert=str):
    """The value after flag in args (removed from args), or default."""
    if flag not in args:
        return default
    i = args.index(flag)
    value = convert(args[i + 1])
    del args[i:i + 2]
    return value
