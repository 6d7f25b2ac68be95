#!/usr/bin/env python3
"""Lists the functions the idle console runs, for the linker to lay them out together.

    python3 tools/link_order/update.py build/release

Runs BUILD_DIR/tarnel-console under callgrind (valgrind) in a 120x40 pseudo-terminal for a few
seconds, with no Gateway to reach, types a key, quits, and writes every function of the console
binary that ran to hot_symbols.txt beside this script. Most of a binary's code never runs in a
session, but the kernel maps 64 KiB of it around every page that does: laid out together, the
code that runs keeps the resident set small. A stale list costs memory, never correctness.

When: after renaming, moving or splitting functions the idle console runs (drawing, the event
loop, the terminal and Gateway code), and whenever the link_order.fresh test fails: it runs
check.py beside this script, which fails once over 10% of the listed names are gone from the
binary. Refresh it from a release build and commit hot_symbols.txt:

    scripts/build release && python3 tools/link_order/update.py build/release
    cmake --build build/release && ctest --preset release -R link_order
"""
import fcntl
import os
import pty
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def drive(argv, seconds):
    """Runs argv in a 120x40 pseudo-terminal, answering its terminal queries; types x, quits."""
    pid, fd = pty.fork()
    if pid == 0:
        os.environ["TERM"] = "xterm-256color"
        os.execvp(argv[0], argv)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 40, 120, 0, 0))
    typed_at = time.monotonic() + seconds
    quit_by = typed_at + 60
    typed = False
    while time.monotonic() < quit_by:
        if not typed and time.monotonic() > typed_at:
            os.write(fd, b"x")
            time.sleep(1)
            os.write(fd, b"\x03")
            typed = True
        ready, _, _ = select.select([fd], [], [], 0.05)
        if not ready:
            continue
        try:
            data = os.read(fd, 65536)
        except OSError:
            break
        if b"\x1b[6n" in data:
            os.write(fd, b"\x1b[1;1R")
        if b"\x1b[c" in data:
            os.write(fd, b"\x1b[?62c")
    os.waitpid(pid, 0)


def functions_run(profile, binary_name):
    """Mangled names of the functions callgrind saw run in the binary's own code."""
    objects, functions, current, ran = {}, {}, None, set()
    for line in open(profile, encoding="utf-8", errors="replace"):
        m = re.match(r"(c?ob|c?fn)=\((\d+)\)(?: (.*))?", line)
        if not m:
            continue
        kind, key, name = m.groups()
        table = objects if kind.endswith("ob") else functions
        if name:
            table[key] = name.strip()
        if kind == "ob":
            current = objects[key]
        elif kind == "fn" and current and os.path.basename(current) == binary_name:
            ran.add(functions[key])
    return ran


def main():
    if len(sys.argv) != 2 or shutil.which("valgrind") is None:
        sys.exit(__doc__ + "\nneeds valgrind (apt-get install valgrind)")
    binary = os.path.join(sys.argv[1], "tarnel-console")
    with tempfile.TemporaryDirectory() as tmp:
        profile = os.path.join(tmp, "callgrind.out")
        drive(["valgrind", "--tool=callgrind", "--demangle=no", f"--callgrind-out-file={profile}", binary], 12)
        ran = functions_run(profile, os.path.basename(binary))
    defined = subprocess.run(["nm", "--defined-only", binary], capture_output=True, text=True, check=True).stdout
    code = {parts[2] for parts in (l.split() for l in defined.splitlines()) if len(parts) == 3 and parts[1] in "tTwW"}
    hot = sorted(ran & code)
    with open(os.path.join(HERE, "hot_symbols.txt"), "w") as out:
        out.write("# Written by update.py: the functions the idle console runs, for the linker to lay out\n"
                  "# together. Names missing from a build are skipped.\n")
        out.write("".join(f"{name}\n" for name in hot))
    print(f"{len(hot)} functions")


if __name__ == "__main__":
    main()
