#!/usr/bin/env bash
# The light theme on a sixteen-colour terminal (TERM=xterm), read back from tmux with its colour
# indexes: every text cell reaches 4.5:1 against xterm's default palette on its white background,
# bold colours 0-7 drawn bright as xterm does by default. Usage: light16.sh BUILD_DIR
source "$(dirname "$0")/lib.bash"

# check_contrast NAME: the lowest ratio on the screen, failing below 4.5:1.
check_contrast() {
  tmux -L "$SOCKET" capture-pane -p -e >"$WORK/capture"
  python3 - "$1" "$WORK/capture" <<'PY' || fail "contrast below 4.5:1 on $1"
import re, sys
XTERM = ["000000", "cd0000", "00cd00", "cdcd00", "0000ee", "cd00cd", "00cdcd", "e5e5e5",
         "7f7f7f", "ff0000", "00ff00", "ffff00", "5c5cff", "ff00ff", "00ffff", "ffffff"]
def luminance(hex_colour):
    def linear(v):
        v /= 255
        return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4
    r, g, b = (int(hex_colour[i:i + 2], 16) for i in (0, 2, 4))
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b)
def ratio(a, b):
    la, lb = luminance(a), luminance(b)
    return (max(la, lb) + 0.05) / (min(la, lb) + 0.05)
def apply(params, state):
    codes = [int(p) if p else 0 for p in params.split(";")] if params else [0]
    i = 0
    while i < len(codes):
        c = codes[i]
        if c == 0: state.update(fg=None, bg=None, bold=False, reverse=False)
        elif c == 1: state["bold"] = True
        elif c == 22: state["bold"] = False
        elif c == 7: state["reverse"] = True
        elif c == 27: state["reverse"] = False
        elif 30 <= c <= 37: state["fg"] = c - 30
        elif 90 <= c <= 97: state["fg"] = c - 90 + 8
        elif c == 39: state["fg"] = None
        elif 40 <= c <= 47: state["bg"] = c - 40
        elif 100 <= c <= 107: state["bg"] = c - 100 + 8
        elif c == 49: state["bg"] = None
        elif c in (38, 48):
            sys.exit(f"a colour beyond sixteen: {params}")
        i += 1
worst, where, cells = 99.0, "", 0
for row, line in enumerate(open(sys.argv[2], encoding="utf-8").read().split("\n")):
    state = dict(fg=None, bg=None, bold=False, reverse=False)
    for part in re.split(r"(\x1b\[[0-9;]*m)", line):
        m = re.fullmatch(r"\x1b\[([0-9;]*)m", part)
        if m:
            apply(m.group(1), state)
            continue
        for ch in part:
            # Blanks, rules, borders and bars carry no text to read.
            if ch in " -" or 0x2500 <= ord(ch) <= 0x259F:
                continue
            fg = state["fg"]
            if fg is not None and fg < 8 and state["bold"]:
                fg += 8
            ink = "000000" if fg is None else XTERM[fg]
            paper = "ffffff" if state["bg"] is None else XTERM[state["bg"]]
            if state["reverse"]:
                ink, paper = paper, ink
            cells += 1
            r = ratio(ink, paper)
            if r < worst:
                worst, where = r, f"row {row} {ch!r} {ink} on {paper}"
print(f"{sys.argv[1]}: {cells} text cells, lowest {worst:.2f}:1 ({where.strip()})")
sys.exit(0 if cells > 200 and worst >= 4.5 else 1)
PY
}

port=$(free_port)
start_gateway "$port"
start_console 120 40 TUI_PORT="$port" TERM=xterm TUI_THEME=light
past_boot
wait_for "[○]"
type_line "run text-analysis read the logs"
wait_for "[RUN] Started"
check_contrast dashboard
type_line "runs"
wait_for "Run Manager - All ("
keys c
wait_for "Cancel run '"
check_contrast "run manager"
keys n
keys Enter
wait_for "Execution Logs"
check_contrast "run details"
keys Escape
keys Escape
wait_for "OPERATIONS LOG"
type_line "agents"
wait_for "Agent List ("
check_contrast "agent list"
keys F1
wait_for "Agent List"
check_contrast help
keys C-c
wait_for "EXIT=0"
echo "light16 e2e: ok"
