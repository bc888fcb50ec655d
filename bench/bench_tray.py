#!/usr/bin/env python3
"""lumeno-tray's speed and footprint, in one run, on private Xvfb servers with
trayer as the tray host:

- start to tray icon: from spawning lumeno-tray to its icon docked in the
  tray (median of 5 starts);
- resident memory idle after start (VmRSS of lumeno-tray and of any child it
  keeps, such as the conversion worker);
- wakeups while idle: the context switches of every thread of those
  processes over IDLE seconds (default 60), with the shortcut registered, and
  with the trust missing (an X server without XTEST);
- trigger latency through lumeno-tray against lumeno daemon on the same
  display, on 10 KB and 1 MB terminal captures (trigger_latency);
- a 10 MB clipboard transformed from the tray menu: the time until the status
  line shows the outcome, and the slowest hand-over of a second start to the
  running instance meanwhile (the interface's event loop answering).

Goals: start under 300 ms, idle resident memory at most 40 MB, no wakeups
idle with the shortcut registered and one a second while the trust is
missing, trigger latency as the daemon's (under 20 ms at 10 KB, under 150 ms
at 1 MB), and the interface answering during the 10 MB transform.

usage: bench_tray.py [BUILD] [--idle-seconds N]
  BUILD: a build folder configured with -DLUMENO_BUILD_BENCHMARKS=ON
  (default build); needs Xvfb, trayer, xdotool, xwininfo and xclip.
"""
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


class Display:
    """A private Xvfb with trayer as its tray host."""

    def __init__(self, extra=()):
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-nolisten", "tcp", "-screen", "0",
                                      "1024x768x24", *extra], pass_fds=(write,),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(read)
        self.name = ":" + number.decode().strip()
        self.trayer = None
        for _ in range(3):
            self.trayer = subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                                            "--height", "24"], env=self.env(),
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if wait(lambda: self.panel() is not None, 5):
                break
            self.trayer.kill()

    def env(self, **more):
        env = dict(os.environ, DISPLAY=self.name, **more)
        for name in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "QT_QPA_PLATFORM"):
            env.pop(name, None)
        return env

    def tree(self, *args):
        return subprocess.run(["xwininfo", *args], env=self.env(), capture_output=True, text=True).stdout

    def panel(self):
        match = re.search(r'(0x[0-9a-f]+) "panel": \("panel" "trayer"\)', self.tree("-root", "-tree"))
        return match.group(1) if match else None

    def docked(self):
        panel = self.panel()
        return panel is not None and '("lumeno-tray" "Lumeno")' in self.tree("-tree", "-id", panel)

    def close(self):
        for process in (self.trayer, self.xvfb):
            if process:
                process.kill()
                process.wait()


def wait(condition, seconds, step=0.005):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(step)
    return condition()


def children(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return [int(p) for p in f.read().split()]
    except OSError:
        return []


def rss_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def switches(pid):
    """Context switches of every thread of the process so far."""
    total = 0
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/status") as status:
                for line in status:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        total += int(line.split()[1])
    except OSError:
        pass
    return total


def stop(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def main():
    args = sys.argv[1:]
    idle = 60
    if "--idle-seconds" in args:
        i = args.index("--idle-seconds")
        idle = int(args[i + 1])
        del args[i:i + 2]
    build = os.path.abspath(args[0] if args else os.path.join(HERE, "..", "build"))
    tray = os.path.join(build, "lumeno-tray")
    lumeno = os.path.join(build, "lumeno")
    latency = os.path.join(build, "bench", "trigger_latency")
    for tool in ("Xvfb", "trayer", "xdotool", "xwininfo", "xclip"):
        if not shutil.which(tool):
            sys.exit(f"bench_tray: {tool} is missing")
    for program in (tray, lumeno, latency):
        if not os.access(program, os.X_OK):
            sys.exit(f"bench_tray: no {program}; configure with -DLUMENO_BUILD_BENCHMARKS=ON and build")

    data = os.path.join(HERE, "data")
    os.makedirs(data, exist_ok=True)
    captures = {}
    for label, size in (("10K", 10_000), ("1M", 1_000_000), ("10M", 10_000_000)):
        path = os.path.join(data, f"terminal-{label}.txt")
        if not os.path.exists(path):
            subprocess.run([sys.executable, os.path.join(HERE, "gen_terminal.py"), str(size), path], check=True)
        captures[label] = path

    home = tempfile.mkdtemp(prefix="lumeno-bench-tray-")
    runtime = os.path.join(home, "run")
    os.mkdir(runtime, 0o700)
    base = {"XDG_CONFIG_HOME": os.path.join(home, "config"), "XDG_RUNTIME_DIR": runtime}
    subprocess.run([lumeno, "settings", "set", "hasCompletedOnboarding", "true"], env=dict(os.environ, **base),
                   check=True)

    display = Display()
    try:
        env = display.env(**base)
        # Start to icon, and the footprint once settled.
        starts, resident = [], []
        for _ in range(5):
            began = time.monotonic()
            process = subprocess.Popen([tray], env=env, stderr=subprocess.DEVNULL)
            if not wait(display.docked, 10):
                stop(process)
                sys.exit("bench_tray: the icon did not dock")
            starts.append((time.monotonic() - began) * 1000)
            time.sleep(2)
            resident.append(sum(rss_kb(p) for p in [process.pid, *children(process.pid)]))
            stop(process)
        print(f"start to tray icon: median {statistics.median(starts):.0f} ms "
              f"(best {min(starts):.0f}, worst {max(starts):.0f}; goal under 300 ms)")
        print(f"resident memory idle after start: {statistics.median(resident) / 1024:.1f} MB "
              f"(lumeno-tray and its children; goal at most 40 MB)")

        # Idle wakeups with the shortcut registered.
        process = subprocess.Popen([tray], env=env, stderr=subprocess.DEVNULL)
        wait(display.docked, 10)
        time.sleep(3)
        pids = [process.pid, *children(process.pid)]
        before = sum(switches(p) for p in pids)
        time.sleep(idle)
        woken = sum(switches(p) for p in pids) - before
        print(f"wakeups idle for {idle} s, shortcut registered: {woken} ({woken / idle:.2f}/s; goal none)")

        # Trigger latency: lumeno-tray, then lumeno daemon, on the same display.
        for label in ("10K", "1M"):
            result = subprocess.run([latency, captures[label], "20"], env=env, capture_output=True, text=True)
            print(f"trigger latency {label}, lumeno-tray: {(result.stdout or result.stderr).strip()}")
        stop(process)
        daemon = subprocess.Popen([lumeno, "daemon"], env=env, stderr=subprocess.DEVNULL)
        time.sleep(1)
        for label in ("10K", "1M"):
            result = subprocess.run([latency, captures[label], "20"], env=env, capture_output=True, text=True)
            print(f"trigger latency {label}, lumeno daemon: {(result.stdout or result.stderr).strip()}")
        stop(daemon)

        # A 10 MB clipboard transformed from the menu; second starts meanwhile.
        log = os.path.join(home, "menu.log")
        with open(log, "w") as err:
            process = subprocess.Popen([tray], env=dict(env, QT_LOGGING_RULES="lumeno.menu.info=true"), stderr=err)
        wait(display.docked, 10)
        idle_handovers = []
        for _ in range(5):
            probe = time.monotonic()
            subprocess.run([tray], env=env, stderr=subprocess.DEVNULL)
            idle_handovers.append((time.monotonic() - probe) * 1000)
        subprocess.run(["xclip", "-selection", "clipboard", "-i", captures["10M"]], env=env, check=True)
        time.sleep(0.5)
        tree = display.tree("-root", "-tree")
        icon = re.search(r'\("lumeno-tray" "Lumeno"\)  2\dx2\d\S*  \+(\d+)\+(\d+)', tree)
        subprocess.run(["xdotool", "mousemove", str(int(icon.group(1)) + 11), str(int(icon.group(2)) + 11),
                        "click", "1"], env=env)
        menu = None
        if wait(lambda: re.search(r'"Lumeno": \("lumeno-tray" "Lumeno"\)  \d{3}x\d+\S*  \+(\d+)\+(\d+)',
                                  display.tree("-root", "-tree")), 5):
            menu = re.search(r'"Lumeno": \("lumeno-tray" "Lumeno"\)  \d{3}x\d+\S*  \+(\d+)\+(\d+)',
                             display.tree("-root", "-tree"))
        if not menu:
            print("menu transform of 10 MB: the menu did not open")
        else:
            subprocess.run(["xdotool", "mousemove", str(int(menu.group(1)) + 40), str(int(menu.group(2)) + 12),
                            "click", "1"], env=env)
            began = time.monotonic()
            handovers = []
            status = None
            while time.monotonic() - began < 30:
                with open(log, errors="replace") as f:
                    found = re.findall(r"status: (.*)", f.read())
                if found:
                    status = found[-1]
                    break
                probe = time.monotonic()
                subprocess.run([tray], env=env, stderr=subprocess.DEVNULL)
                handovers.append((time.monotonic() - probe) * 1000)
                time.sleep(0.1)
            took = (time.monotonic() - began) * 1000
            slowest = f"{max(handovers):.0f} ms" if handovers else "none made"
            print(f"menu transform of 10 MB: status \"{status}\" after {took:.0f} ms; slowest hand-over of "
                  f"{len(handovers)} second starts meanwhile: {slowest} "
                  f"(idle: {statistics.median(idle_handovers):.0f} ms)")
        stop(process)
    finally:
        display.close()

    # Idle wakeups while the trust is missing: an X server without XTEST.
    untrusted = Display(extra=("-extension", "XTEST"))
    try:
        env = untrusted.env(**base)
        process = subprocess.Popen([tray], env=env, stderr=subprocess.DEVNULL)
        wait(untrusted.docked, 10)
        time.sleep(3)
        pids = [process.pid, *children(process.pid)]
        before = sum(switches(p) for p in pids)
        time.sleep(idle)
        woken = sum(switches(p) for p in pids) - before
        print(f"wakeups idle for {idle} s, trust missing: {woken} ({woken / idle:.2f}/s; goal one a second)")
        stop(process)
    finally:
        untrusted.close()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
