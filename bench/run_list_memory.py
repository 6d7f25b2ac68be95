#!/usr/bin/env python3
"""The real console takes a run.list of COUNT minimal runs from a Gateway of ours; reports its
resident memory before the list, at its peak, and once the list is applied.

usage: bench/run_list_memory.py BUILD_DIR [COUNT]
The run manager opens (typed "runs"), which asks for the list; the figures are read once the
console has used no CPU for half a second after the answer was written.
"""
import os, subprocess, sys, time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.dont_write_bytecode = True
from pty_console import Console, fail, free_port  # noqa: E402

count = int(sys.argv[2]) if len(sys.argv) > 2 else 100_000
port = free_port()
gateway = subprocess.Popen([sys.executable, os.path.join(HERE, "..", "tests", "e2e", "flood_gateway.py"), str(port),
                            str(count), "list"], stdout=subprocess.PIPE, text=True)


def status_kib(pid, field):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith(field + ":"):
            return int(line.split()[1])
    return 0


def cpu_ticks(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def settle(console):
    """Pumps output until the console has used no CPU for half a second."""
    last = -1
    while (now := cpu_ticks(console.pid)) != last:
        last = now
        end = time.monotonic() + 0.5
        while time.monotonic() < end:
            console.pump(end - time.monotonic())


try:
    time.sleep(0.3)
    console = Console({"TERM": "xterm-256color", "TUI_PORT": str(port)}, cols=120, rows=40)
    if not gateway.stdout.readline().startswith("first command"):
        fail("the console did not connect")
    settle(console)
    before = status_kib(console.pid, "VmRSS")
    console.write(b"runs\r")
    started = time.monotonic()
    if not gateway.stdout.readline().startswith("listed at"):
        fail("the Gateway did not answer run.list")
    settle(console)
    took = time.monotonic() - started
    peak, kept = status_kib(console.pid, "VmHWM"), status_kib(console.pid, "VmRSS")
    shown = f"{count} runs".encode() in console.out
    console.quit()
    print(f"run.list of {count} runs: RSS {before / 1024:.1f} MiB before, peak {peak / 1024:.1f} MiB, "
          f"{kept / 1024:.1f} MiB kept; settled {took:.1f} s after asking; count on screen: {shown}")
finally:
    gateway.kill()
