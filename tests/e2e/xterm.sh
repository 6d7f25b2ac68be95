#!/usr/bin/env bash
# The console's own bytes replayed in the emulator that browser-hosted terminals embed, with its
# Unicode 6 and Unicode 11 width tables: each screen group runs once in tmux through a recorder;
# at every checked state the console is paused so that the recording and tmux's screen hold the
# same bytes, and the replay must show tmux's grid with every box edge in one column and no cell
# in the terminal's own colours. Every group runs in the default theme and in the light one.
source "$(dirname "$0")/lib.bash"

HERE=$(cd "$(dirname "$0")" && pwd)
command -v node >/dev/null || { echo "xterm e2e: SKIPPED: node is not installed"; exit 0; }
[[ -f "$HERE/xterm/node_modules/@xterm/headless/package.json" && \
   -f "$HERE/xterm/node_modules/@xterm/addon-unicode11/package.json" ]] ||
  fail "@xterm/headless is not installed in tests/e2e/xterm: run scripts/install-deps"

COLS=120 ROWS=40
# The interpreter itself: a version manager's wrapper would add a second to every start.
PYTHON=$(python3 -c 'import sys; print(sys.executable)')
port=$(free_port)
bundle=3001
python3 -c 'import socket; socket.socket().bind(("127.0.0.1", 3001))' 2>/dev/null || bundle=$(free_port)
"$BUILD_DIR/tarnel-demo-gateway" --port "$port" --bundle-port "$bundle" --runs-per-minute 0 --seed 1 >"$WORK/gateway.log" 2>&1 &
GATEWAY_PID=$!
for _ in $(seq 50); do grep -q "listening on" "$WORK/gateway.log" 2>/dev/null && break; sleep 0.1; done

# start_recorded GROUP [ENV=VALUE...]: the console in a fresh tmux server, its output recorded.
start_recorded() {
  GROUP=$1
  shift
  SOCKET="tarnel-e2e-$$-$RANDOM"
  SOCKETS+=("$SOCKET")
  : >"$WORK/$GROUP.checks"
  tmux -L "$SOCKET" -f /dev/null new-session -d -x "$COLS" -y "$ROWS" \
    "env TERM=xterm-256color TUI_PORT=$port $* '$PYTHON' '$HERE/pty_record.py' '$WORK/$GROUP.bin' \
     '$WORK/$GROUP.pid' '$CONSOLE'; echo \"EXIT=\$?\"; sleep 600"
  tmux -L "$SOCKET" set-option -g remain-on-exit on >/dev/null
  past_boot
  wait_for "[○]"
}

recorded() { stat -c %s "$WORK/$GROUP.bin"; }

# Whether the recording ends outside a synchronized-output frame.
between_frames() {
  [[ $(LC_ALL=C grep -aoE $'\e\\[\\?2026[hl]' "$WORK/$GROUP.bin" | tail -n 1) != $'\e[?2026h' ]]
}

# settled CMD: until CMD prints the same twice in a row, 50 ms apart.
settled() {
  local before now
  now=$("$@")
  until before=$now; sleep 0.05; now=$("$@"); [[ $now == "$before" ]]; do :; done
  printf '%s' "$now"
}

# check NAME: pauses the console between two frames and notes the recording's length and
# tmux's screen for that state.
check() {
  local name=$1 pid offset
  pid=$(cat "$WORK/$GROUP.pid")
  sleep 0.2
  for _ in $(seq 20); do
    kill -STOP "$pid"
    offset=$(settled recorded)
    between_frames && break
    kill -CONT "$pid"
    sleep 0.05
  done
  settled screen >"$WORK/$GROUP.$name.txt"
  kill -CONT "$pid"
  echo "$offset $name $WORK/$GROUP.$name.txt" >>"$WORK/$GROUP.checks"
}

FAILED=()
# finish: quits the console and replays its recording.
finish() {
  keys F10
  wait_for "EXIT=0"
  expect_restored
  echo "$(recorded) exit -" >>"$WORK/$GROUP.checks"
  node "$HERE/xterm/replay.js" "$COLS" "$ROWS" "$WORK/$GROUP.bin" "$WORK/$GROUP.checks" || FAILED+=("$GROUP")
}

# run_groups SUFFIX [ENV=VALUE...]: every screen group, each console started with the ENV given.
run_groups() {
  local suffix=$1
  shift
  start_recorded "dashboard-local$suffix" TUI_RENDER_MODE=local "$@"
  check dashboard
  keys F1
  wait_for "Everywhere"
  check help
  keys Escape
  wait_gone "Everywhere"
  finish

  start_recorded "dashboard-browser$suffix" TUI_RENDER_MODE=browser "$@"
  check dashboard
  finish

  start_recorded "agents$suffix" "$@"
  type_line agents
  wait_for "▶ text-analysis"
  check list
  keys Down Enter
  wait_for "Agent Details: code-review"
  check details
  finish

  start_recorded "settings$suffix" "$@"
  type_line settings
  wait_for "Operation Mode"
  check settings
  keys Down Space
  wait_for "Unsaved Changes"
  check unsaved
  finish

  start_recorded "runs$suffix" "$@"
  type_line runs
  wait_for "Run Manager - All (8/8 runs)"
  check list
  keys Enter
  wait_for "Token Usage:"
  check details
  finish

  start_recorded "portals$suffix" "$@"
  keys F2
  wait_for "Running at localhost:3001"
  check setup
  keys Enter
  wait_for "http://localhost:3001"
  check connection
  if [[ $bundle != 3001 ]]; then
    keys BSpace BSpace BSpace BSpace
    tmux -L "$SOCKET" send-keys -l "$bundle"
  fi
  keys Enter
  wait_for "Healthy & Verified"
  check connected
  keys Escape
  wait_for "OPERATIONS LOG"
  type_line "connect portal"
  wait_for "Portal Connection"
  check connect-command
  finish

  start_recorded "builder$suffix" "$@"
  type_line build
  wait_for "Step 1: Basic Information"
  tmux -L "$SOCKET" send-keys -l "xterm-bot"
  check step1
  for step in "2: Model Selection" "3: System Prompt" "4: Parameters" "5: Tools Selection" "6: Review & Confirm"; do
    keys Enter
    wait_for "Step $step"
    check "step${step%%:*}"
  done
  finish
}

run_groups ""
# A light theme, as a terminal with a white background asks for, in 24-bit colour.
run_groups -light TUI_THEME=light COLORTERM=truecolor

((${#FAILED[@]} == 0)) || { echo "FAIL: the replay differs in: ${FAILED[*]}" >&2; exit 1; }
echo "xterm e2e: ok"
