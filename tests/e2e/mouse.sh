#!/usr/bin/env bash
# The mouse in a real terminal: SGR wheel and click reports scroll the agent list, select a row
# and open an agent with a double click; the settings row switches reporting; it is off again
# after quit (F10), Ctrl+C, SIGTERM and while suspended, and never on with TUI_MOUSE=0. The
# console runs as a job of a shell inside a pty recorder, so every byte it wrote can be read back.
source "$(dirname "$0")/lib.bash"

port=$(free_port)
start_gateway "$port"
PYTHONPATH="$(dirname "$0")" python3 - "$port" <<'EOF' || fail "could not create the agents"
import sys
from gateway_client import call, connect

sock = connect(int(sys.argv[1]))
for i in range(1, 58):
    created = call(sock, "agent.create", {"name": f"fleet-{i:02}", "baseAgent": "claude-3-haiku"}, f"req-{i}",
                   skip_events=True)
    assert created["success"], created
EOF

RECORDING="$WORK/recording"
SOCKET="tarnel-e2e-$$-$RANDOM"
SOCKETS+=("$SOCKET")
# The prompt comes from an rc file: a shell started by the recorder does not take PS1 from its
# environment.
echo "PS1='e2e\$ '" >"$WORK/shellrc"
tmux -L "$SOCKET" -f /dev/null new-session -d -x 120 -y 40 \
  "env TERM=xterm-256color TUI_PORT=$port TUI_NO_BOOT=1 HISTFILE=/dev/null \
   python3 '$(dirname "$0")/pty_record.py' '$RECORDING' '$WORK/recorder.pid' bash --rcfile '$WORK/shellrc' -i"
wait_for 'e2e$'

# mouse BUTTON COLUMN ROW [FINAL]: an SGR mouse report for a 1-based cell, as the terminal sends it.
mouse() {
  local report
  report=$(printf '\033[<%s;%s;%s%s' "$1" "$2" "$3" "${4:-M}")
  # shellcheck disable=SC2046 # one argument a byte
  tmux -L "$SOCKET" send-keys -H $(printf '%s' "$report" | od -An -tx1)
}
click() { mouse 0 "$1" "$2" M; mouse 0 "$1" "$2" m; }
# The 1-based screen row that shows TEXT first.
row_of() { screen | grep -n -F -m1 -- "$1" | cut -d: -f1; }
recorded_size() { stat -c %s "$RECORDING"; }

# check_mouse_bytes FROM on|off|never: what the console wrote from byte FROM of the recording on
# switched reporting on and last left it on, or off; or never switched it on.
check_mouse_bytes() {
  python3 - "$RECORDING" "$1" "$2" <<'EOF' || fail "mouse reporting: expected $2 in the bytes from $1"
import sys
data = open(sys.argv[1], "rb").read()[int(sys.argv[2]):]
on, off = data.rfind(b"\x1b[?1000h\x1b[?1006h"), data.rfind(b"\x1b[?1006l\x1b[?1000l")
expected = sys.argv[3]
if expected == "never":
    sys.exit(0 if on < 0 else 1)
if on < 0:
    sys.exit("never switched on")
sys.exit(0 if (off > on) == (expected == "off") else 1)
EOF
}

pane_mouse() { tmux -L "$SOCKET" display -p '#{mouse_standard_flag}#{mouse_sgr_flag}'; }
# wait_pane_mouse 11|00: until the pane reports the mouse (or no longer does).
wait_pane_mouse() {
  local deadline=$((SECONDS + 5))
  until [[ $(pane_mouse) == "$1" ]]; do
    ((SECONDS < deadline)) || fail "mouse reporting flags $(pane_mouse), expected $1"
    sleep 0.1
  done
}

start_run() {
  RUN_START=$(recorded_size)
  type_line "$CONSOLE"
  wait_for "OPERATIONS LOG"
  wait_for "> tarnel: _"
}

back_at_prompt() {
  wait_for 'e2e$'
  sleep 0.2
  expect_restored
  [[ $(pane_mouse) == 00 ]] || fail "the terminal still reports the mouse"
  check_mouse_bytes "$RUN_START" off
}

# Wheel, click and double click in the agent list; quit with F10.
start_run
[[ $(pane_mouse) == 11 ]] || fail "mouse reporting was not switched on"
wait_for "[○]"
type_line agents
wait_for "Agent List (60 agents)"
expect_screen "▶ text-analysis"
for _ in 1 2 3; do mouse 65 30 12; done
# Nine rows down: the fifth fleet agent tops the list and takes the highlight along.
wait_for "▶ fleet-07"
expect_not_screen "text-analysis"
y=$(row_of "fleet-12")
[[ -n "$y" ]] || fail "fleet-12 is not in sight"
click 10 "$y"
wait_for "▶ fleet-12"
click 10 "$y"
click 10 "$y"
wait_for "Agent Details: fleet-12"
mouse 64 30 12
sleep 0.2
expect_screen "Agent Details: fleet-12"
keys Escape
wait_for "▶ fleet-12"
keys Escape
wait_for "OPERATIONS LOG"
# The settings row switches reporting at once; discarding the change switches it back.
type_line settings
wait_for "Mouse"
keys Down Down Down Down Down Space
wait_for "[ ] Wheel and clicks"
wait_pane_mouse 00
keys Escape
wait_for "OPERATIONS LOG"
wait_pane_mouse 11
keys F10
back_at_prompt

# Ctrl+C.
start_run
keys C-c
back_at_prompt

# SIGTERM.
start_run
kill -TERM "$(console_pid)"
back_at_prompt

# Suspended: off while stopped, and on again only once continued.
start_run
kill -TSTP "$(console_pid)"
wait_for "Stopped"
sleep 0.3
[[ $(pane_mouse) == 00 ]] || fail "the mouse is reported while the console is stopped"
check_mouse_bytes "$RUN_START" off
type_line fg
wait_for "> tarnel: _"
sleep 0.2
[[ $(pane_mouse) == 11 ]] || fail "mouse reporting not back after resuming"
check_mouse_bytes "$RUN_START" on
keys F10
back_at_prompt

# TUI_MOUSE=0 leaves the mouse to the terminal from start to end.
RUN_START=$(recorded_size)
type_line "TUI_MOUSE=0 $CONSOLE"
wait_for "OPERATIONS LOG"
[[ $(pane_mouse) == 00 ]] || fail "TUI_MOUSE=0 still switched reporting on"
keys F10
wait_for 'e2e$'
check_mouse_bytes "$RUN_START" never

echo "mouse e2e: ok"
