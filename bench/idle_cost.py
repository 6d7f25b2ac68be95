#!/usr/bin/env python3
"""Runs the real console idle on the dashboard in a pseudo-terminal and reports what it costs.

usage: bench/idle_cost.py BUILD_DIR [SECONDS]
Prints CPU seconds used and bytes written during the idle window.
"""
import fcntl, os, pty, select, struct, sys, termios, time

build, seconds = sys.argv[1], float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
pid, fd = pty.fork()
if pid == 0:
    env = dict(os.environ, TERM="xterm-256color", COLORTERM="truecolor", TUI_PORT="1")
    os.execve(os.path.join(build, "tarnel-console"), ["tarnel-console"], env)
fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 40, 120, 0, 0))


def pump(duration):
    total, end = 0, time.monotonic() + duration
    while (left := end - time.monotonic()) > 0:
        if select.select([fd], [], [], left)[0]:
            try:
                total += len(os.read(fd, 65536))
            except OSError:  # the console has exited and closed the terminal
                break
    return total


def cpu_seconds():
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


pump(2.0)              # boot sequence
os.write(fd, b"x")     # dismiss the boot screen
pump(1.0)
cpu_before = cpu_seconds()
written = pump(seconds)
cpu_used = cpu_seconds() - cpu_before
os.write(fd, b"\x03")  # Ctrl+C
pump(0.5)
os.waitpid(pid, 0)
print(f"idle {seconds:.0f}s: cpu {cpu_used:.3f}s ({100 * cpu_used / seconds:.2f}% of one core), "
      f"{written} bytes written ({written / seconds:.0f} B/s)")
