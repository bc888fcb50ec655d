#!/usr/bin/env python3
"""Text road benchmark: `lumeno text` against `ansi2txt` (colorized-logs: one
pass that only strips escapes) and the `cmark` command on the same synthetic
terminal captures, runs interleaved so that the ratios hold on a noisy
machine. Prints throughput, peak memory (and as a multiple of the input), the
time ratio to each peer and the growth from 1 MB to 10 MB (start-up is
bench_startup.py's). With --against OTHER, another lumeno (an
earlier build) runs in the same rounds, and the time ratio to it is printed.
The captures are the synthetic terminal sessions of gen_terminal.py and, as
"real", the captures of tests/fixtures/captures repeated to 1 MB.

usage: bench_text.py [LUMENO] [--runs N] [--against OTHER_LUMENO]
"""
import os
import shutil
import statistics
import subprocess
import sys

from benchlib import peak, run, take_option

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "data")
SIZES = [("100K", 100_000), ("1M", 1_000_000), ("10M", 10_000_000)]


def main():
    args = sys.argv[1:]
    runs = take_option(args, "--runs", 7, int)
    against = take_option(args, "--against", None)
    lumeno = args[0] if args else os.path.join(HERE, "..", "build", "lumeno")
    os.makedirs(DATA, exist_ok=True)
    files = []
    for name, size in SIZES:
        path = os.path.join(DATA, f"terminal-{name}.txt")
        if not os.path.exists(path):
            subprocess.run([sys.executable, os.path.join(HERE, "gen_terminal.py"), str(size), path], check=True)
        files.append((name, path))
    real = os.path.join(DATA, "captures-1M.txt")
    if not os.path.exists(real):
        folder = os.path.join(HERE, "..", "tests", "fixtures", "captures")
        parts = [open(os.path.join(folder, f), encoding="utf-8").read()
                 for f in sorted(os.listdir(folder)) if f.endswith(".txt")]
        text, k = "", 0
        while len(text) < 1_000_000:
            text += parts[k % len(parts)] + "\n"
            k += 1
        open(real, "w", encoding="utf-8").write(text)
    files.append(("real", real))
    # The peers: ansi2txt (colorized-logs) makes one pass that only strips
    # escapes, the floor of any text road; cmark reads the same bytes as
    # Markdown.
    peers = [("ansi2txt", ["ansi2txt"]), ("cmark", ["cmark"])]
    peers = [(name, cmd) for name, cmd in peers if shutil.which(cmd[0])]
    header = f"{'file':>6} {'lumeno MB/s':>12} {'peak':>9} {'x input':>8}"
    for name, _ in peers:
        header += f" {name + ' MB/s':>14} {'ratio':>6}"
    if against:
        header += f" {'vs other':>9}"
    print(header)
    medians = {}
    for name, path in files:
        actual = os.path.getsize(path)
        ours, theirs, others = [], {p: [] for p, _ in peers}, []
        for _ in range(runs):
            ours.append(run([lumeno, "text"], path))
            for peer, cmd in peers:
                theirs[peer].append(run(cmd, path))
            if against:
                others.append(run([against, "text"], path))
        rss = peak([lumeno, "text"], path)
        mo = statistics.median(ours)
        medians[name] = mo
        line = f"{name:>6} {actual / mo / 1e6:12.1f} {rss / 1024:6.1f} MB {rss * 1024 / actual:8.1f}"
        for peer, _ in peers:
            mt = statistics.median(theirs[peer])
            line += f" {actual / mt / 1e6:14.1f} {mo / mt:6.2f}"
        if against:
            line += f" {mo / statistics.median(others):9.3f}"
        print(line)
    print(f"growth 1M -> 10M: {medians['10M'] / medians['1M']:.2f}x (linear is about 10)")


if __name__ == "__main__":
    main()
