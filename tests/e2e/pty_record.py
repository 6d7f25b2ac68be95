#!/usr/bin/env python3
"""pty_record.py RECORDING PIDFILE COMMAND [ARG...]

Runs COMMAND in a pseudo-terminal of the same size as our own, passes keys through and copies
every byte the command writes both to our terminal and to RECORDING, so that another emulator
can replay exactly what this one was shown. The command's pid goes to PIDFILE. Exits with the
command's status.
"""
import fcntl
import os
import pty
import select
import signal
import sys
import termios
import tty


def copy_size(src, dst):
    fcntl.ioctl(dst, termios.TIOCSWINSZ, fcntl.ioctl(src, termios.TIOCGWINSZ, b"\0" * 8))


def write_all(fd, data):
    while data:
        data = data[os.write(fd, data):]


def pump(child_fd, recording):
    """Until the command closes its terminal. Our terminal is written before the recording, so
    a recording that stopped growing holds no byte our terminal has not been sent."""
    while True:
        ready, _, _ = select.select([0, child_fd], [], [])
        if 0 in ready:
            keys = os.read(0, 4096)
            if keys:
                write_all(child_fd, keys)
        if child_fd in ready:
            try:
                data = os.read(child_fd, 65536)
            except OSError:
                return
            if not data:
                return
            write_all(1, data)
            recording.write(data)
            recording.flush()


def main():
    recording_path, pid_path, *command = sys.argv[1:]
    pid, child_fd = pty.fork()
    if pid == 0:
        os.execvp(command[0], command)
    copy_size(0, child_fd)
    signal.signal(signal.SIGWINCH, lambda *_: copy_size(0, child_fd))
    with open(pid_path, "w") as f:
        f.write(f"{pid}\n")
    saved = termios.tcgetattr(0)
    tty.setraw(0)
    try:
        with open(recording_path, "wb") as recording:
            pump(child_fd, recording)
    finally:
        termios.tcsetattr(0, termios.TCSADRAIN, saved)
    _, status = os.waitpid(pid, 0)
    code = os.waitstatus_to_exitcode(status)
    sys.exit(code if code >= 0 else 128 - code)


if __name__ == "__main__":
    main()
