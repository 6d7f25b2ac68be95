#!/usr/bin/env bash
# Settings and run manager in a real terminal: provider cycling with discard, then the
# failed-runs filter and the detail view of the failed run.
set -euo pipefail

build=${1:?usage: settings_runs.sh BUILD_DIR}
bin=$(cd "$build" && pwd)/tarnel-console
[[ -x $bin ]] || { echo "missing $bin" >&2; exit 1; }

sock=tarnel-e2e-settings-runs-$$
home=$(mktemp -d)
cleanup() {
  tmux -L "$sock" kill-server 2>/dev/null || true
  rm -rf "$home"
}
trap cleanup EXIT

# A port nobody listens on, so no Gateway is found.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

pane() { tmux -L "$sock" capture-pane -p -t e2e; }
keys() { tmux -L "$sock" send-keys -t e2e "$@"; }
type_command() {
  tmux -L "$sock" send-keys -t e2e -l "$1"
  keys Enter
}

fail() {
  echo "FAIL: $*" >&2
  echo "---- screen ----" >&2
  pane >&2 || true
  exit 1
}

# Waits until every given text is on screen (10 s deadline).
wait_for() {
  local deadline=$((SECONDS + 10)) text missing
  while :; do
    missing=
    local screen
    screen=$(pane)
    for text in "$@"; do
      [[ $screen == *"$text"* ]] || { missing=$text; break; }
    done
    [[ -z $missing ]] && return 0
    ((SECONDS < deadline)) || fail "waited for: $missing"
    sleep 0.1
  done
}

expect_absent() {
  local screen text
  screen=$(pane)
  for text in "$@"; do
    [[ $screen != *"$text"* ]] || fail "unexpected: $text"
  done
}

tmux -L "$sock" -f /dev/null new-session -d -s e2e -x 120 -y 40 \
  "env HOME='$home' APPDATA='$home' TUI_PORT='$port' TERM=xterm-256color '$bin'"

wait_for "Press any key to continue..."
keys x

# Settings: cycle the provider all the way round, then leave without saving.
type_command settings
wait_for "Operation Mode" "Provider: openai" "Model: gpt-4"
keys Down
wait_for "▶ 🤖 AI Provider"
keys Space
wait_for "Provider: anthropic" "Model: claude-3-opus" "Unsaved Changes"
keys Space
wait_for "Provider: local" "Model: llama2"
keys Space
wait_for "Provider: openai" "Model: gpt-4" "Discard & Close"
keys Escape
wait_for "[SETTINGS] Provider: anthropic" "[SETTINGS] Provider: local" "[SETTINGS] Provider: openai" \
  "[SETTINGS] Discarding unsaved changes"
expect_absent "Operation Mode"

# Run manager: the third filter leaves only the failed run; Enter opens its details.
type_command runs
wait_for "Run Manager - All (3/3 runs)" "Data Analysis Task" "Code Review" "Document Generation"
keys F F F
wait_for "Run Manager - Failed (1/3 runs)" "FAILED" "Document Generation"
expect_absent "Data Analysis Task" "Code Review"
keys Enter
wait_for "Run Details - Document Generation" "Token Usage:" "Input: 450" "Output: 120" "Total: 570" \
  "Cost: \$0.0086" "Error:" "  API rate limit exceeded" "[01:05] ERROR: API rate limit exceeded"

keys C-q
echo "PASS"
