#!/usr/bin/env bash
# A Gateway killed under the run manager: within a second every screen says the link is lost,
# run times stop and the figures read "--"; once it is back and has answered, the marks go.
# Usage: link_lost.sh BUILD_DIR
source "$(dirname "$0")/lib.bash"

millis() { date +%s%3N; }

# The duration on the run list's first row (screen row 5 at 120 x 40).
first_duration() { screen | sed -n 5p | awk -F'│' '{print $4}' | sed 's/\[.*//; s/ //g'; }

# The demo Gateway without runs started on its own timer: the newest run is the one started here.
start_quiet_gateway() {
  "$GATEWAY" --port "$1" --bundle-port "$(free_port)" --runs-per-minute 0 >"$WORK/gateway.log" 2>&1 &
  GATEWAY_PID=$!
  for _ in $(seq 50); do grep -q "listening on" "$WORK/gateway.log" 2>/dev/null && break; sleep 0.1; done
}

port=$(free_port)
start_quiet_gateway "$port"
start_console 120 40 TUI_PORT="$port"
past_boot
wait_for "Sent agent.list"
type_line "run text-analysis summarise the logs"
wait_for "[RUN] Started"
type_line "runs"
wait_for "▶ RUNNING"
wait_for "runs) ─"

stop_gateway
killed=$(millis)
until screen | grep -qF "runs) · link lost"; do
  (($(millis) - killed < 1000)) || fail "no link-lost mark within 1 s"
  sleep 0.05
done
echo "link-lost mark after $(($(millis) - killed)) ms"
expect_screen "▶ RUNNING?"
stopped=$(first_duration)
sleep 2
[[ $(first_duration) == "$stopped" ]] || fail "the duration kept counting: $stopped, then $(first_duration)"

keys Escape
wait_for "GATEWAY LINK LOST"
expect_screen "NET ✗ Link lost"
expect_screen "CPU ░░░░░░░░░░░░  --"
expect_screen "MEM ░░░░░░░░░░░░  --"
expect_screen "Runs: --"
expect_screen "[✗]"
expect_not_screen "SYSTEM ONLINE"

start_quiet_gateway "$port"
wait_for "SYSTEM ONLINE" 40
wait_for "NET * "
expect_not_screen "Link lost"
type_line "runs"
wait_for "Run Manager - All ("
wait_gone "link lost" 5
wait_gone "as of" 5
expect_not_screen "RUNNING?"

# c asks naming the run, and n cancels nothing.
keys Escape
wait_for "OPERATIONS LOG"
type_line "run code-review check the diff"
wait_for "[RUN] Started"
type_line "runs"
# The highlight stayed on its run as the new one arrived above it: Home goes to the new one.
wait_for "RUNNING    │ code-review #"
keys Home
wait_for "▶ RUNNING    │ code-review #"
keys c
wait_for "Cancel run 'code-review"
keys n
wait_gone "Cancel run '"
sleep 1
expect_screen "▶ RUNNING"
expect_not_screen "Cancelling run"
keys C-q
wait_for "EXIT=0"
echo "link lost e2e: ok"
