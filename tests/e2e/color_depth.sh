#!/usr/bin/env bash
# Colour depth in a real pseudo-terminal: the console's SGR forms follow TERM, COLORTERM,
# NO_COLOR and TUI_COLORS.
set -euo pipefail
BUILD_DIR=$(cd "${1:?build dir}" && pwd)
cd "$(dirname "$0")"
python3 - "$BUILD_DIR" <<'PY'
from pty_console import Console, SYNC_END, colour_forms, fail

# (environment, colour forms expected, forms that must not appear)
CASES = [
    ({"TERM": "linux"}, {"16"}, {"rgb", "256"}),
    ({"TERM": "xterm"}, {"16"}, {"rgb", "256"}),
    ({"TERM": "vt100"}, {"16"}, {"rgb", "256"}),
    ({"TERM": "xterm-256color"}, {"256"}, {"rgb"}),
    ({"TERM": "xterm-256color", "COLORTERM": "truecolor"}, {"rgb"}, set()),
    ({"TERM": "xterm-256color", "COLORTERM": "truecolor", "TUI_COLORS": "16"}, {"16"}, {"rgb", "256"}),
    ({"TERM": "linux", "TUI_COLORS": "256"}, {"256"}, {"rgb"}),
    ({"TERM": "dumb"}, set(), {"rgb", "256", "16"}),
    ({"TERM": "xterm-256color", "COLORTERM": "truecolor", "NO_COLOR": "1"}, set(), {"rgb", "256", "16"}),
]

for env, wanted, unwanted in CASES:
    console = Console(env)
    console.wait_for(SYNC_END)
    status = console.quit()
    forms = colour_forms(bytes(console.out))
    if not wanted <= forms or forms & unwanted:
        fail(f"{env}: colour forms {sorted(forms)}, wanted {sorted(wanted)} and none of {sorted(unwanted)}")
    if status != 0:
        fail(f"{env}: exit status {status}")
    print(f"{env}: {sorted(forms)}")
print("color_depth e2e: ok")
PY
