#!/usr/bin/env bash
# A Gateway answers run.list with more than the console reads in one message (23 MB): one line
# says so, the run manager says the list could not be loaded, and the link stays up: no reconnect,
# no second run.list, and the next command is answered on the same link.
source "$(dirname "$0")/lib.bash"

port=$(free_port)
python3 "$(dirname "$0")/oversize_gateway.py" "$port" >"$WORK/gateway.log" 2>&1 &
GATEWAY_PID=$!
for _ in $(seq 100); do grep -q "listening" "$WORK/gateway.log" 2>/dev/null && break; sleep 0.1; done

start_console 160 45 TUI_PORT="$port" TUI_NO_BOOT=1
wait_for "Sent agent.list" 10
type_line "runs"
wait_for "the list could not be loaded" 30
keys Escape
wait_for "✗ [" 5
expect_screen "run.list answer too large: 23 MB, limit 16 MB"
# Long enough for a reconnect and its catch-up, had the link dropped.
sleep 4
[[ $(grep -c "^link" "$WORK/gateway.log") -eq 1 ]] || fail "the console linked again: $(grep -c "^link" "$WORK/gateway.log") links"
[[ $(grep -c "^command run.list" "$WORK/gateway.log") -eq 1 ]] || fail "run.list was asked again"
expect_not_screen "Connection lost"
expect_not_screen "Space limit"
type_line "system.status"
wait_for "Mode: Connected, Posture: normal" 10
[[ $(grep -c "^link" "$WORK/gateway.log") -eq 1 ]] || fail "the answer came on another link"
keys C-c
wait_for "EXIT=0"
expect_restored
echo "oversize answer e2e: ok"
