#!/usr/bin/env python3
"""Footprint of lumeno daemon on a private Xvfb: for clipboards of 1 MB, 10 MB
and 50 MB of terminal text that xclip serves (the size limit raised to let the
50 MB one in; it runs out of the one-second deadline and is stopped), a fresh
daemon's resident memory idle and one second after the transform, and how
long SIGTERM then takes. The goal: within 5 MB of idle one second after any
transform, besides the undo copy of the original (kept up to 16 MB).

usage: bench_daemon_memory.py [LUMENO]
"""
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def wait_for(path, text, after=0, timeout=30.0):
    deadline = time.time() + timeout
    while time.time() < deadline:
        with open(path, errors="replace") as f:
            content = f.read()
        if text in content[after:]:
            return True
        time.sleep(0.02)
    return False


def main():
    lumeno = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build", "lumeno")
    folder = tempfile.mkdtemp()
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-nolisten", "tcp"], pass_fds=[write],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    display = ":" + os.read(read, 16).decode().strip()
    env = dict(os.environ, DISPLAY=display, XDG_CONFIG_HOME=os.path.join(folder, "config"))
    env.pop("WAYLAND_DISPLAY", None)
    subprocess.run([lumeno, "settings", "set", "clipboardSizeLimit", str(64 << 20)], env=env, check=True)
    try:
        for size in (1, 10, 50):
            text = os.path.join(folder, f"{size}M.txt")
            subprocess.run([sys.executable, os.path.join(HERE, "gen_terminal.py"), str(size << 20), text], check=True)
            measure(lumeno, env, folder, size, text)
            os.remove(text)
    finally:
        xvfb.kill()


def measure(lumeno, env, folder, size, text):
    log_path = os.path.join(folder, f"daemon-{size}.log")
    log = open(log_path, "w")
    daemon = subprocess.Popen([lumeno, "daemon"], env=env, stderr=log)
    try:
        wait_for(log_path, "Global hotkey registered")
        subprocess.run(["xclip", "-selection", "clipboard", "-i", text], env=env, check=True)
        time.sleep(1.0)
        idle = rss_kb(daemon.pid)
        mark = os.path.getsize(log_path)
        subprocess.run(["xdotool", "key", "ctrl+shift+v"], env=env, check=True)
        wait_for(log_path, "Simulated Ctrl+V paste", mark, 10) or wait_for(log_path, "ERROR", mark, 1)
        with open(log_path, errors="replace") as f:
            outcome = [line for line in f.read()[mark:].splitlines() if "Transformed" in line or "ERROR" in line]
        time.sleep(1.0)
        after = rss_kb(daemon.pid)
        start = time.perf_counter()
        daemon.terminate()
        daemon.wait(timeout=30)
        stop = (time.perf_counter() - start) * 1000
        print(f"{size:>2} MB: idle {idle / 1024:.1f} MB, one second after {after / 1024:.1f} MB "
              f"({(after - idle) / 1024:+.1f} MB); SIGTERM to exit {stop:.0f} ms; "
              f"{outcome[0][len('[Lumeno] '):] if outcome else 'no outcome seen'}")
    finally:
        if daemon.poll() is None:
            daemon.kill()
        subprocess.run(["pkill", "-f", "lumeno: serving"], stderr=subprocess.DEVNULL)


if __name__ == "__main__":
    main()
