#!/usr/bin/env python3
"""Trigger-to-paste latency on Wayland: in a private headless sway (software
rendering, no screen), Control+Shift+V is typed on a virtual keyboard of the
compositor; sway's binding runs `lumeno paste`, which reads a terminal capture
of the given size that wl-copy serves, transforms it, writes both flavours and
types Control+V on its own virtual keyboard into a Qt window. Measured, on
one clock, from the trigger's press to:

  key     the window receives the paste command (what a user waits for)
  pasted  the window has read the transformed clipboard (from the process
          lumeno paste left serving it)

The trigger goes through the compositor as a user's press does, so the time
includes sway starting lumeno (fork and exec) and lumeno connecting to the
compositor.

usage: wayland_latency.py BUILD_DIR [--presses N] [--size BYTES]
Needs the build's lumeno, tests/in_sway, tests/wayland_press and
tests/paste_window (Qt with its Wayland plugin). Run alone on a quiet machine.
"""
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def arguments():
    args = sys.argv[1:]
    options = {"--presses": 30, "--size": 10 * 1024}
    for name in options:
        if name in args:
            i = args.index(name)
            options[name] = int(args[i + 1])
            del args[i:i + 2]
    if len(args) != 1:
        sys.exit(__doc__)
    return os.path.abspath(args[0]), options["--presses"], options["--size"]


def wait_for(path, text, seconds=10):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if os.path.exists(path):
            with open(path) as f:
                lines = f.read().splitlines()
            matching = [line for line in lines if line.startswith(text)]
            if matching:
                return matching
        time.sleep(0.002)
    sys.exit("no '%s' in %s" % (text, path))


def inside_sway(build, presses, size):
    folder = os.environ["LUMENO_TEST_FOLDER"]
    capture = os.path.join(folder, "capture.txt")
    subprocess.run([sys.executable, os.path.join(HERE, "gen_terminal.py"), str(size), capture], check=True)
    press = os.path.join(build, "tests", "wayland_press")
    holder = subprocess.Popen([press, "--hold"], stdout=subprocess.DEVNULL)
    record = os.path.join(folder, "record")
    window = subprocess.Popen([os.path.join(build, "tests", "paste_window"), record], stderr=subprocess.DEVNULL)
    try:
        wait_for(record, "ready")
        keys, pasted = [], []
        for n in range(presses):
            with open(capture, "rb") as f:
                subprocess.run(["wl-copy"], stdin=f, check=True)
            time.sleep(0.05)
            start = int(subprocess.run([press, "control", "shift", "v"], capture_output=True, text=True,
                                       check=True).stdout)
            done = wait_for(record, "pasted")
            while len(done) <= n:
                done = wait_for(record, "pasted")
            key = [line for line in wait_for(record, "key Control+V")][n]
            keys.append((int(key.split()[2]) - start) / 1e6)
            pasted.append((int(done[n].split()[1]) - start) / 1e6)
        for name, values in (("key", keys), ("pasted", pasted)):
            values.sort()
            print("%-7s median %6.1f ms   p90 %6.1f ms   max %6.1f ms   (%d presses, %d bytes)" % (
                name, statistics.median(values), values[int(len(values) * 0.9) - 1], values[-1], presses, size))
    finally:
        window.terminate()
        holder.terminate()


def main():
    build, presses, size = arguments()
    if "LUMENO_TEST_FOLDER" in os.environ:
        return inside_sway(build, presses, size)
    lumeno = os.path.join(build, "lumeno")
    binding = ("bindsym Ctrl+Shift+v exec env XDG_CONFIG_HOME=@FOLDER@/config %s paste 2>>@FOLDER@/paste.log"
               % lumeno)
    sys.exit(subprocess.call([os.path.join(build, "tests", "in_sway"), "--config", binding, "--",
                              sys.executable, os.path.abspath(__file__), build, "--presses", str(presses),
                              "--size", str(size)]))


if __name__ == "__main__":
    main()
