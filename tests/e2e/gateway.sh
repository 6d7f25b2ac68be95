#!/usr/bin/env bash
# The console against the demo Gateway: live status, agents, deletion, the cache file; and
# without a Gateway, LOCAL mode with the failure line.
source "$(dirname "$0")/lib.bash"

port=$(free_port)
bundle=$(free_port)
start_gateway "$port" "$bundle"

start_console 120 40 TUI_PORT="$port"
past_boot
wait_for "[○]"
expect_screen "NET * Connected"
for agent in text-analysis code-review data-extraction; do expect_screen "+ $agent  * READY"; done
cache="$HOME/.cache/tarnel/tarnel_cache.json"
grep -q '"name": "code-review"' "$cache" || fail "cache lacks the agents"

# A list answered while the dashboard is on top opens the agent list by itself.
type_line agent.list
wait_for "Agent List (3 agents)"
keys Escape
wait_for "> > agent.list ["

type_line agents
wait_for "▶ text-analysis"
keys Down
wait_for "▶ code-review"
keys d
wait_for "Delete agent 'code-review'? y/N"
keys y
wait_for "Agent List (2 agents)"
expect_not_screen "code-review"
keys Escape
wait_for "Agent deleted successfully"
expect_screen "[AGENT] Sent agent.delete for 'code-review'"
grep -q '"name": "code-review"' "$cache" && fail "cache still holds the deleted agent"
grep -q '"name": "data-extraction"' "$cache" || fail "cache lost an agent"
type_line quit
wait_for "EXIT=0"
expect_restored

# The Gateway goes away: the link indicator says it is lost, the mode stays, the console keeps running.
start_console 120 40 TUI_PORT="$port"
past_boot
wait_for "[○]"
kill "$GATEWAY_PID"
wait_for "[✗]"
type_line help
wait_for "COMMAND REFERENCE"
keys C-c
wait_for "EXIT=0"

# No Gateway at all.
start_console 120 40 TUI_PORT="$port"
past_boot
expect_screen "Mode: LOCAL [ ]"
expect_screen "[WEBSOCKET] ✗ Error: Failed to connect to WebSocket ser"
type_line system.status
wait_for "[ERROR] Failed to send 'system.status': channel closed"
keys F10
wait_for "EXIT=0"
echo "gateway e2e: ok"
