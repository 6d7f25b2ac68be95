#!/usr/bin/env bash
# The link comes back on its own: a console started before its Gateway connects once the Gateway
# is up (announced as its first link), and again after the Gateway restarts (as a reconnection); the agents it had cached are replaced by the live ones.
source "$(dirname "$0")/lib.bash"

port=$(free_port)
mkdir -p "$HOME/.cache/tarnel"
printf '%s' '{"agents":[{"name":"cached-scout","model":"m","provider":"p","created_at":1}],"runs":[],"last_updated":1}' \
  >"$HOME/.cache/tarnel/tarnel_cache.json"

start_console 120 40 TUI_PORT="$port"
past_boot
expect_screen "+ cached-scout"
expect_screen "Failed to connect to WebSocket ser"
sleep 2
start_gateway "$port"
# The first link the console makes, however many attempts failed before it.
wait_for "WebSocket connected" 40
expect_not_screen "Reconnected to server"
wait_for "+ text-analysis  * READY"
expect_not_screen "cached-scout"
expect_screen "NET * Connected"
expect_not_screen "Agent List ("

stop_gateway
wait_for "Connection lost - attempting to reconnect"
type_line clear
start_gateway "$port"
wait_for "[WEBSOCKET] Reconnected to server" 40
wait_for "[○]"
expect_screen "Sent agent.list (id: "
[[ $(grep -c "connection from" "$WORK/gateway.log") -eq 1 ]] || fail "expected one connection to the restarted Gateway"
keys C-c
wait_for "EXIT=0"
expect_restored
echo "reconnect e2e: ok"
