#!/usr/bin/env bash
# Setup portal -> connection portal against the demo Gateway: detection, connecting, the health
# verdict and CONNECTED mode; a refused bundle; a Gateway that never answers.
source "$(dirname "$0")/lib.bash"

port_is_free() { python3 -c 'import socket,sys; s=socket.socket(); s.bind(("127.0.0.1",int(sys.argv[1])))' "$1" 2>/dev/null; }

# The Local Bundle option hands over http://localhost:3001; when that port is taken here, the
# test points the bundle elsewhere and edits the URL as an operator would.
bundle=3001
port_is_free 3001 || bundle=$(free_port)
port=$(free_port)
start_gateway "$port" "$bundle"

start_console 120 40 TUI_PORT="$port"
past_boot
wait_for "[○]"
keys F2
wait_for "Gateway Options"
wait_for "Running at localhost:3001"
expect_screen "► [■] Local Bundle"
expect_screen "Navigate  │  Enter Continue  │  ESC Cancel"
keys Down
wait_for "► [≡] Tarnel Server"
wait_for "Coming Soon"
keys Up
wait_for "► [■] Local Bundle"
keys Enter
wait_for "Portal Connection"
wait_for "http://localhost:3001"
if [[ $bundle != 3001 ]]; then
  keys BSpace BSpace BSpace BSpace
  tmux -L "$SOCKET" send-keys -l "$bundle"
fi
keys Enter
wait_for "✓ CONNECTED"
wait_for "Healthy & Verified"
expect_screen "Portal Connection - Connected"
keys Escape
wait_for "OPERATIONS LOG"
expect_screen "CONNECTED"
wait_for "[●]"
expect_screen "[MODE] Switched to CONNECTED mode"
keys C-c
wait_for "EXIT=0"
expect_restored

# Nothing listens where the bundle should be: the Gateway's activity log explains the refusal.
stop_gateway
closed=$(free_port)
start_gateway "$port"
start_console 120 40 TUI_PORT="$port"
past_boot
wait_for "[○]"
type_line "connect portal"
wait_for "Portal Connection"
keys BSpace BSpace BSpace BSpace
tmux -L "$SOCKET" send-keys -l "$closed"
keys Enter
wait_for "Connection Activity Log"
expect_screen "✗ connect ECONNREFUSED 127.0.0.1:$closed"
expect_screen "Portal Connection - Error"
keys Escape
wait_for "OPERATIONS LOG"
expect_screen "LOCAL"
keys F10
wait_for "EXIT=0"
stop_gateway

# A Gateway that never answers: detection gives up after 8 s, connecting after 15 s.
python3 "$(dirname "$0")/silent_gateway.py" "$port" &
GATEWAY_PID=$!
for _ in $(seq 50); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done
start_console 85 25 TUI_PORT="$port"
wait_for "100%"
keys x
wait_for "OPERATIONS LOG"
keys F2
wait_for "Detecting Gateway options..."
expect_screen "Gateway Setup Portal - Detecting..."
wait_for "Detection timed out. Press ESC to close or try again." 12
expect_screen "Gateway Setup Portal - Error"
keys Enter
wait_for "Portal Connection"
keys Enter
wait_for "Connecting to Gateway server..."
keys Escape
sleep 0.3
expect_screen "Connecting to Gateway server..."
wait_for "Connection Timeout" 20
keys Escape
wait_for "OPERATIONS LOG"
expect_screen "[GATEWAY] Connection attempt timed"
keys C-c
wait_for "EXIT=0"
expect_restored
echo "portals e2e: ok"
