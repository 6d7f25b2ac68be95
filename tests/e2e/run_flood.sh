#!/usr/bin/env bash
# A Gateway sends 100,000 runs and removes them, over and over, as fast as the socket takes
# them, while keys are typed at the prompt: every key echoes within 100 ms, and Ctrl+C quits
# within a second. Prints the median and the longest echo.
set -euo pipefail
BUILD_DIR=$(cd "${1:?build dir}" && pwd)
cd "$(dirname "$0")"
python3 - "$BUILD_DIR" <<'PY'
import os, queue, statistics, subprocess, sys, threading, time

from pty_console import Console, fail, free_port

COUNT = 100_000
ECHO_LIMIT = 0.100
QUIT_LIMIT = 1.0
# Letters nothing else on the dashboard is drawn with, so each one's echo is found by its bytes.
KEYS = "абвгдежзийклмнопрстуфхцчш"

port = free_port()
gateway = subprocess.Popen([sys.executable, "flood_gateway.py", str(port), str(COUNT), "churn"],
                           stdout=subprocess.PIPE, text=True)
lines = queue.Queue()  # (what, monotonic seconds) of each line the Gateway prints
threading.Thread(target=lambda: [lines.put(tuple(l.split(" at "))) for l in gateway.stdout], daemon=True).start()


def wait_line(console, what, timeout):
    """Until the Gateway prints `what`, reading the console meanwhile; the line's time."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        console.pump(0.02)
        while not lines.empty():
            said, at = lines.get()
            if said == what:
                return float(at)
    fail(f"the Gateway did not print {what!r} within {timeout} s")


def echo_time(console, key):
    """Seconds from writing `key` to its echo, reading all the console writes meanwhile; None
    when it has not echoed within 5 s."""
    start = len(console.out)
    written = time.monotonic()
    console.write(key.encode())
    while (at := console.out.find(key.encode(), start)) < 0:
        if time.monotonic() - written > 5 or not console.pump(0.01):
            return None
    return console.arrival(at) - written


def quit_time(console):
    """Seconds from Ctrl+C until the console has exited with status 0; None when it has not
    exited within 15 s."""
    written = time.monotonic()
    console.write(b"\x03")
    while time.monotonic() - written < 15:
        console.pump(0.01)
        done, status = os.waitpid(console.pid, os.WNOHANG)
        if done:
            console.pid = None
            if os.waitstatus_to_exitcode(status) != 0:
                fail(f"exit status {os.waitstatus_to_exitcode(status)}")
            return time.monotonic() - written
    return None


def ms(seconds):
    return "none" if seconds is None else f"{seconds * 1000:.0f} ms"


console = None
try:
    console = Console({"TERM": "xterm-256color", "TUI_PORT": str(port)}, cols=120, rows=40)
    wait_line(console, "first command", 10)
    wait_line(console, "removing", 60)
    echoes = []
    for key in KEYS:
        echoes.append(echo_time(console, key))
        if echoes[-1] is None:
            break
        end = time.monotonic() + 0.03
        while time.monotonic() < end:
            console.pump(end - time.monotonic())
    typed_until = time.monotonic()
    quit_after = quit_time(console)
    # Phases the Gateway began while the keys were typed, after the removal the typing began in.
    phases = sum(1 for _, at in list(lines.queue) if float(at) < typed_until)
    echoed = [e for e in echoes if e is not None]
    print(f"{len(echoes)} keys typed from the first removal of {COUNT} runs on, {phases} more phases meanwhile: "
          f"{len(echoed)} echoed, median {ms(statistics.median(echoed) if echoed else None)}, "
          f"longest {ms(max(echoed) if echoed else None)}; Ctrl+C quit after {ms(quit_after)}")
    if len(echoed) < len(KEYS):
        fail(f"key {len(echoes)} did not echo within 5 s")
    if max(echoed) > ECHO_LIMIT:
        fail(f"a key took {ms(max(echoed))} to echo")
    if quit_after is None or quit_after > QUIT_LIMIT:
        fail(f"Ctrl+C took {ms(quit_after)} (none: not within 15 s)")
finally:
    gateway.kill()
    if console is not None and console.pid is not None:
        os.kill(console.pid, 9)
        os.waitpid(console.pid, 0)
print("run_flood e2e: ok")
PY
