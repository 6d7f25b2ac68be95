"""The console in a pseudo-terminal of its own, with the test playing the terminal.

Import it from a test script run as `python3 - BUILD_DIR <<EOF`. Console(env) starts
tarnel-console --no-boot with only the variables given (plus PATH, a fresh HOME and a free
TUI_PORT nobody listens on), records every byte it writes with the time it came, and lets the
test answer it."""
import fcntl
import os
import pty
import re
import select
import shutil
import signal
import socket
import struct
import sys
import tempfile
import termios
import time

BUILD_DIR = sys.argv[1]
SYNC_BEGIN = b"\x1b[?2026h"
SYNC_END = b"\x1b[?2026l"
SGR = re.compile(rb"\x1b\[([0-9;:]*)m")


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Console:
    def __init__(self, env, cols=100, rows=30):
        self.home = tempfile.mkdtemp()
        full = {"PATH": os.environ["PATH"], "HOME": self.home, "TUI_PORT": str(free_port())}
        full.update(env)
        binary = os.path.join(BUILD_DIR, "tarnel-console")
        pid, fd = pty.fork()
        if pid == 0:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
            os.execve(binary, [binary, "--no-boot"], full)
        self.pid, self.fd = pid, fd
        self.started = time.monotonic()
        self.out = bytearray()
        self.chunks = []  # (arrival time, offset in out) of each read

    def pump(self, seconds):
        """Reads what comes for up to `seconds`; False once the console closed its terminal."""
        ready, _, _ = select.select([self.fd], [], [], max(seconds, 0))
        if not ready:
            return True
        try:
            data = os.read(self.fd, 65536)
        except OSError:
            return False
        if not data:
            return False
        self.chunks.append((time.monotonic(), len(self.out)))
        self.out += data
        return True

    def wait_for(self, mark, timeout=5.0, start=0):
        """Until `mark` is in the output from `start` on; its offset, or fail."""
        deadline = time.monotonic() + timeout
        while self.out.find(mark, start) < 0:
            if time.monotonic() > deadline or not self.pump(deadline - time.monotonic()):
                fail(f"no {mark!r} within {timeout} s; got {bytes(self.out[-400:])!r}")
        return self.out.find(mark, start)

    def arrival(self, offset):
        """When the byte at `offset` arrived."""
        return max(t for t, at in self.chunks if at <= offset)

    def write(self, data):
        os.write(self.fd, data)

    def repaint(self, cols, rows):
        """Resizes the terminal; the bytes of the whole repaint that follows, in which every
        row comes in full and in order."""
        start = len(self.out)
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
        begin = self.wait_for(b"\x1b[2J", start=start)
        return bytes(self.out[begin : self.wait_for(SYNC_END, start=begin)])

    def quit(self):
        """Ctrl+Q; the exit status."""
        self.write(b"\x11")
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and self.pump(0.1):
            pass
        os.close(self.fd)
        shutil.rmtree(self.home, ignore_errors=True)
        for _ in range(50):
            done, status = os.waitpid(self.pid, os.WNOHANG)
            if done:
                return os.waitstatus_to_exitcode(status)
            time.sleep(0.1)
        os.kill(self.pid, signal.SIGKILL)
        os.waitpid(self.pid, 0)
        fail("the console did not quit on Ctrl+Q")


def fail(message):
    print(f"FAIL: {message}", file=sys.stderr)
    sys.exit(1)


def sgr_params(data):
    """Every SGR's parameters, in order, as lists of numbers."""
    return [[int(p) if p else 0 for p in re.split(rb"[;:]", m.group(1))] for m in SGR.finditer(data)]


def colour_forms(data):
    """Which colour forms the output uses: 'rgb' (38;2), '256' (38;5), '16' (30-37, 90-97 and
    their backgrounds)."""
    forms = set()
    for params in sgr_params(data):
        i = 0
        while i < len(params):
            p = params[i]
            if p in (38, 48) and i + 1 < len(params):
                forms.add("rgb" if params[i + 1] == 2 else "256")
                i += 5 if params[i + 1] == 2 else 3
                continue
            if 30 <= p <= 37 or 40 <= p <= 47 or 90 <= p <= 97 or 100 <= p <= 107:
                forms.add("16")
            i += 1
    return forms


def dominant_background(frame):
    """The 24-bit background most printed characters of `frame` stand on (None: the
    terminal's own), reading SGRs and counting the bytes of text between escapes."""
    counts = {}
    bg = None
    for piece in re.split(rb"(\x1b\[[0-9;:?]*[A-Za-z])", frame):
        match = SGR.fullmatch(piece)
        if match:
            params = sgr_params(piece)[0]
            i = 0
            while i < len(params):
                if params[i] == 0 or params[i] == 49:
                    bg = None
                elif params[i] == 48 and params[i + 1 : i + 2] == [2]:
                    bg = tuple(params[i + 2 : i + 5])
                    i += 4
                elif params[i] in (38, 48):
                    i += 2 if params[i + 1 : i + 2] == [5] else 4
                i += 1
        elif not piece.startswith(b"\x1b"):
            counts[bg] = counts.get(bg, 0) + len(piece)
    return max(counts, key=counts.get) if counts else None


def is_light(rgb):
    r, g, b = rgb
    return 0.2126 * r + 0.7152 * g + 0.0722 * b > 127.5
