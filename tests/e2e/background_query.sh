#!/usr/bin/env bash
# The background colour query in a real pseudo-terminal, the test playing terminals that answer
# with a light or a dark colour, only with their device attributes, or not at all. With no
# theme chosen, a light background gives the light theme and anything else the dark one; the
# wait never holds the start-up beyond 100 ms, and an answer that comes late is never typed.
set -euo pipefail
BUILD_DIR=$(cd "${1:?build dir}" && pwd)
cd "$(dirname "$0")"
python3 - "$BUILD_DIR" <<'PY'
import time

from pty_console import Console, SYNC_BEGIN, SYNC_END, dominant_background, fail, is_light

QUERY = b"\x1b]11;?"
LIMIT = 0.100
# Time the console may take from the end of its wait to its first frame on a loaded machine.
SLACK = 0.400
ENV = {"TERM": "xterm-256color", "COLORTERM": "truecolor"}

HELP = b"help\r"
HELP_SHOWN = b"AGENT OS - COMMAND REFERENCE"


def expect_help_ran(console, what):
    """The help command's last line is on the screen, and nothing of the answer is."""
    time.sleep(0.3)
    screen = console.repaint(101, 30)
    if HELP_SHOWN not in screen:
        fail(f"{what}: help typed around the answer did not run: {screen[-600:]!r}")
    for leak in (b"rgb", b"f0f0", b"?6c", b"unknown command"):
        if leak in screen:
            fail(f"{what}: the answer reached the screen ({leak!r})")


# (name, what the terminal sends once asked, or None for silence, light theme expected)
CASES = [
    ("light_after_typing", HELP + b"\x1b]11;rgb:ffff/ffff/ffff\x1b\\\x1b[?64;1;22c", True),
    ("light_short_digits_bel", b"\x1b]11;rgb:e/e/d\x07\x1b[?62c", True),
    ("dark", b"\x1b]11;rgb:0000/0000/0000\x07\x1b[?6c", False),
    ("attributes_only", b"\x1b[?6c", False),
    ("silent", None, False),
]

for name, answer, light in CASES:
    console = Console(ENV)
    asked = console.wait_for(QUERY)
    asked_at = console.arrival(asked)
    if answer is not None:
        console.write(answer)
    frame = console.wait_for(SYNC_BEGIN, start=asked)
    delay = console.arrival(frame) - asked_at
    end = console.wait_for(SYNC_END, start=frame)
    background = dominant_background(bytes(console.out[frame:end]))
    if answer is not None and answer.startswith(HELP):
        expect_help_ran(console, name)
    status = console.quit()
    print(f"{name}: first frame {delay * 1000:.0f} ms after the query, background {background}")
    if background is None:
        fail(f"{name}: the first frame leaves the terminal's own background")
    if is_light(background) != light:
        fail(f"{name}: background {background}, wanted a {'light' if light else 'dark'} one")
    if answer is not None and delay >= LIMIT:
        fail(f"{name}: answered, yet the first frame came {delay * 1000:.0f} ms after the query")
    # Half the limit below: this end reads the query late when the machine is loaded.
    if answer is None and not LIMIT / 2 <= delay < LIMIT + SLACK:
        fail(f"silent: first frame {delay * 1000:.0f} ms after the query, wanted the {LIMIT * 1000:.0f} ms wait")
    if status != 0:
        fail(f"{name}: exit status {status}")

# An answer after the wait, amid typing: the keys reach the prompt, the answer does not.
console = Console(ENV)
console.wait_for(SYNC_END, start=console.wait_for(QUERY))
console.write(b"he\x1b]11;rgb:f0f0/f1f1/f2f2\x1b\\\x1b[?6c" b"lp\r")
expect_help_ran(console, "late answer")
if console.quit() != 0:
    fail("late answer: exit status")
print("background_query e2e: ok")
PY
