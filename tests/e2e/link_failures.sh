#!/usr/bin/env bash
# A Gateway that never answers the handshake, and one that closes every link right after it: the
# console gives up on each attempt in time, retries with a growing back-off, writes one line per
# kind of failure and then a count, and connects once a real Gateway is there.
source "$(dirname "$0")/lib.bash"

port=$(free_port)

# start_failing MODE: the failing Gateway in the background, its connections in $WORK/failing.log.
start_failing() {
  python3 "$(dirname "$0")/failing_gateway.py" "$port" "$1" >"$WORK/failing.log" &
  GATEWAY_PID=$!
  for _ in $(seq 50); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done
}

# wait_connections N [SECONDS]: until the failing Gateway has seen N connections (the probe
# of start_failing counts as one).
wait_connections() {
  local deadline=$((SECONDS + ${2:-60}))
  until (($(grep -c "connection at" "$WORK/failing.log") >= $1)); do
    ((SECONDS < deadline)) || fail "expected $1 connections, saw $(grep -c "connection at" "$WORK/failing.log")"
    sleep 0.2
  done
}

# gaps: the seconds between consecutive connections, one a line, the probe left out.
gaps() {
  awk '/connection at/ { if (n++ > 1) printf "%.3f\n", $3 - last; last = $3 }' "$WORK/failing.log"
}

# count_on_screen TEXT: how many lines of the screen hold TEXT.
count_on_screen() { screen | grep -cF -- "$1" || true; }

replace_with_demo_gateway() {
  stop_gateway
  start_gateway "$port"
}

# --- No answer to the handshake: each attempt ends after 10 s, one line for all of them. ---
start_failing no-handshake
start_console 200 50 TUI_PORT="$port"
past_boot
wait_for "Failed to connect to WebSocket server: no handshake reply within 10 s" 25
wait_connections 4 40
# A timed-out attempt is followed by the back-off (about 1 s, then 2 s) before the next one.
read -r -d '' -a waits < <(gaps) || true
echo "silent handshake: seconds between attempts: ${waits[*]}"
awk -v g="${waits[0]}" 'BEGIN { exit !(g >= 10.5 && g < 20) }' || fail "first retry after ${waits[0]} s"
[[ $(count_on_screen "no handshake reply within 10 s") -eq 1 ]] || fail "the timeout was reported more than once"
expect_not_screen "more times"
replace_with_demo_gateway
# The count line, cut by the log's width: "... within 10 s (N more times)".
wait_for "no handshake reply within 10 s (" 20
# No link was ever up: the first is announced as such.
wait_for "WebSocket connected" 40
expect_not_screen "Reconnected to server"
wait_for "NET * Connected"
keys C-c
wait_for "EXIT=0"
stop_gateway

# --- Every link closed right after the handshake: one line, a count, and a growing back-off. ---
start_failing close-after-handshake
start_console 200 50 TUI_PORT="$port"
past_boot
wait_for "[WEBSOCKET] Disconnected from server (1001 restarting)" 10
wait_connections 5 40
read -r -d '' -a waits < <(gaps) || true
echo "closed after the handshake: seconds between attempts: ${waits[*]}"
# Waits of about 1, 2 and 4 s (less up to a fifth): a back-off reset by each handshake stays at 1.
awk -v a="${waits[0]}" -v c="${waits[2]}" 'BEGIN { exit !(c >= 3.2 && c > 2 * a) }' ||
  fail "retries did not back off: ${waits[*]}"
[[ $(count_on_screen "Disconnected from server (1001 restarting)") -eq 1 ]] || fail "each close wrote a line"
# Only the second link is reported (it might have been a restarted Gateway); the rest are quiet.
[[ $(count_on_screen "Reconnected to server") -eq 1 ]] || fail "each short-lived link wrote a line"
expect_screen "WebSocket connected"
replace_with_demo_gateway
wait_for "Disconnected from server (1001 restarting) (" 40
expect_screen "more times)"
wait_for "[WEBSOCKET] Reconnected to server" 60
wait_for "NET * Connected"
keys C-c
wait_for "EXIT=0"
expect_restored
echo "link failures e2e: ok"
