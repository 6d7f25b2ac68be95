#!/usr/bin/env bash
# Runs live from the demo Gateway: a run started at the prompt shows RUNNING, its bar advances,
# its log grows and c cancels it; the dashboard shows the Gateway's figures; a Gateway that does
# not know run.list leaves the demonstration runs marked as such. Usage: runs_live.sh BUILD_DIR
source "$(dirname "$0")/lib.bash"

# wait_for_match REGEX [SECONDS]: until a screen line matches the extended regular expression.
wait_for_match() {
  local regex=$1 deadline=$((SECONDS + ${2:-10}))
  until screen | grep -qE -- "$regex"; do
    ((SECONDS < deadline)) || fail "timed out waiting for /$regex/"
    sleep 0.2
  done
}

# Filled cells of the bar on the run list's first row (screen row 5 at 120 x 40).
first_bar() { screen | sed -n 5p | python3 -c 'import re, sys; m = re.search(r"\[[█░]+\]", sys.stdin.read()); print(m.group().count("█") if m else -1)'; }

# Non-empty rows of the detail view's execution log (columns 49 to 118, rows 5 to 36).
log_rows() {
  screen | python3 -c 'import sys; rows = sys.stdin.read().split("\n")[4:36]; print(sum(1 for r in rows if r[49:118].strip()))'
}

port=$(free_port)
"$BUILD_DIR/tarnel-demo-gateway" --port "$port" --bundle-port "$(free_port)" --runs-per-minute 0 \
  >"$WORK/gateway.log" 2>&1 &
GATEWAY_PID=$!
for _ in $(seq 50); do grep -q "listening on" "$WORK/gateway.log" 2>/dev/null && break; sleep 0.1; done

start_console 120 40 TUI_PORT="$port"
past_boot
wait_for "Sent agent.list"

type_line "run text-analysis summarise the logs"
wait_for "[RUN] Started"
# The dashboard shows measured figures, and the active run.
wait_for_match "CPU [█░]{12} +[0-9]+%"
wait_for_match "MEM [█░]{12} +[0-9]+%"
wait_for "Runs: 1"

type_line "runs"
wait_for "▶ RUNNING" 5
expect_not_screen "demo data"
before=$(first_bar)
deadline=$((SECONDS + 20))
until (($(first_bar) > before)); do
  ((SECONDS < deadline)) || fail "the bar stayed at $before cells"
  sleep 0.5
done

keys Enter
wait_for "Execution Logs"
lines=$(log_rows)
deadline=$((SECONDS + 20))
until (($(log_rows) > lines)); do
  ((SECONDS < deadline)) || fail "the execution log stayed at $lines rows"
  sleep 0.5
done
keys Escape
wait_for "📋 Runs"

keys c
wait_for "Cancel run 'text-analysis #"
keys y
wait_for "▶ CANCELLED"
keys Escape
wait_for ": CANCELLED"
wait_for "Runs: 0"
keys C-q
wait_for "EXIT=0"
stop_gateway

# A Gateway from before runs answers run.list with a failure: the demonstration runs stay.
python3 "$(dirname "$0")/unknowing_gateway.py" "$port" &
GATEWAY_PID=$!
for _ in $(seq 50); do (echo >"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done
start_console 120 40 TUI_PORT="$port"
past_boot
wait_for "WebSocket connected"
type_line "runs"
wait_for "Run Manager - All (3/3 runs) · demo data"
keys Escape
wait_for "Run list failed: Unknown command: run.list"
type_line "runs"
wait_for "Run Manager - All (3/3 runs) · demo data"
wait_for "Data Analysis Task"
expect_screen "demo data · the list could not be loaded"
keys C-q
wait_for "EXIT=0"
echo "runs live e2e: ok"
