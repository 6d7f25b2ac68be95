# Helpers for driving the real console in tmux. Source it; $1 of the test is the build dir.
set -euo pipefail

BUILD_DIR=$(cd "${1:?build dir}" && pwd)
CONSOLE="$BUILD_DIR/tarnel-console"
GATEWAY="$BUILD_DIR/tarnel-demo-gateway"
SOCKET="tarnel-e2e-$$-$RANDOM"
WORK=$(mktemp -d)
export HOME="$WORK/home" APPDATA="" XDG_CACHE_HOME="" XDG_CONFIG_HOME="" XDG_STATE_HOME=""
unset APPDATA XDG_CACHE_HOME XDG_CONFIG_HOME XDG_STATE_HOME
mkdir -p "$HOME"

SOCKETS=()
cleanup() {
  for s in "${SOCKETS[@]}"; do tmux -L "$s" kill-server 2>/dev/null || true; done
  [[ -n "${GATEWAY_PID:-}" ]] && kill "$GATEWAY_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  echo "---- screen ----" >&2
  screen >&2 || true
  if [[ -s "$WORK/gateway.log" ]]; then
    echo "---- gateway ----" >&2
    cat "$WORK/gateway.log" >&2
  fi
  exit 1
}

# An unused TCP port on 127.0.0.1.
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# start_gateway PORT [BUNDLE_PORT]: the demo Gateway in the background (GATEWAY_PID), its output in
# $WORK/gateway.log; returns once it listens.
start_gateway() {
  "$GATEWAY" --port "$1" --bundle-port "${2:-$(free_port)}" >"$WORK/gateway.log" 2>&1 &
  GATEWAY_PID=$!
  for _ in $(seq 50); do grep -q "listening on" "$WORK/gateway.log" 2>/dev/null && break; sleep 0.1; done
}

stop_gateway() {
  kill "$GATEWAY_PID"
  wait "$GATEWAY_PID" 2>/dev/null || true
  GATEWAY_PID=""
}

# start_console WIDTH HEIGHT [ENV=VALUE...]: the console in a fresh tmux server; on exit the
# pane keeps its last screen and prints the exit status.
start_console() {
  local width=$1 height=$2
  shift 2
  SOCKET="tarnel-e2e-$$-$RANDOM"
  SOCKETS+=("$SOCKET")
  tmux -L "$SOCKET" -f /dev/null new-session -d -x "$width" -y "$height" \
    "env TERM=xterm-256color $* '$CONSOLE'; echo \"EXIT=\$?\"; sleep 600"
  tmux -L "$SOCKET" set-option -g remain-on-exit on >/dev/null
}

screen() { tmux -L "$SOCKET" capture-pane -p; }
keys() { tmux -L "$SOCKET" send-keys "$@"; }
type_line() { tmux -L "$SOCKET" send-keys -l "$1"; tmux -L "$SOCKET" send-keys Enter; }

# wait_for TEXT [SECONDS]: until the screen shows TEXT.
wait_for() {
  local text=$1 deadline=$((SECONDS + ${2:-10}))
  until screen | grep -qF -- "$text"; do
    ((SECONDS < deadline)) || fail "timed out waiting for: $text"
    sleep 0.1
  done
}

# wait_gone TEXT [SECONDS]: until the screen no longer shows TEXT.
wait_gone() {
  local text=$1 deadline=$((SECONDS + ${2:-10}))
  while screen | grep -qF -- "$text"; do
    ((SECONDS < deadline)) || fail "timed out waiting for '$text' to go"
    sleep 0.1
  done
}

expect_screen() { screen | grep -qF -- "$1" || fail "screen lacks: $1"; }
expect_not_screen() { ! screen | grep -qF -- "$1" || fail "screen shows: $1"; }

# The console's pid (the child of the pane's shell).
console_pid() { pgrep -f -n "^$CONSOLE\$" || pgrep -n -f "$CONSOLE"; }

# After exit: normal screen, cursor visible.
expect_restored() {
  [[ $(tmux -L "$SOCKET" display -p '#{alternate_on}') == 0 ]] || fail "alternate screen still on"
  [[ $(tmux -L "$SOCKET" display -p '#{cursor_flag}') == 1 ]] || fail "cursor still hidden"
}

# past_boot: waits for the boot screen to finish and dismisses it.
past_boot() {
  wait_for "Press any key to continue..."
  keys x
  wait_for "OPERATIONS LOG"
}
