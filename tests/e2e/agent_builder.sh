#!/usr/bin/env bash
# The agent builder against the demo Gateway: six steps, a fractional temperature typed from a
# whole number, agent.create, and the new agent in the agent list with its fields.
source "$(dirname "$0")/lib.bash"

port=$(free_port)
start_gateway "$port" "$(free_port)"

start_console 120 40 TUI_PORT="$port"
past_boot
wait_for "[○]"
type_line build
wait_for "Step 1: Basic Information"
keys Enter
wait_for "Name is required"
tmux -L "$SOCKET" send-keys -l "e2e-bot"
keys Tab
tmux -L "$SOCKET" send-keys -l "made in tmux"
keys Enter
wait_for "Step 2: Model Selection"
keys Enter
wait_for "Step 3: System Prompt"
tmux -L "$SOCKET" send-keys -l "Be brief."
keys Enter
wait_for "Step 4: Parameters"
keys BSpace BSpace BSpace
tmux -L "$SOCKET" send-keys -l "1.5"
wait_for "Temperature: 1.5_"
keys Enter
wait_for "Step 5: Tools Selection"
keys Down Space
wait_for "[✓] time"
keys Enter
wait_for "Step 6: Review & Confirm"
expect_screen "Name: e2e-bot"
expect_screen "Temperature: 1.50"
keys Enter
wait_for "Agent List (4 agents)"
expect_screen "e2e-bot"
expect_screen "made in tmux"
grep -q "agent.create" "$WORK/gateway.log" || fail "the Gateway saw no agent.create"
keys Escape
wait_for "OPERATIONS LOG"
expect_screen "Agent 'e2e-bot' created successfully"
expect_screen "[AGENT] Sent agent.create (id: "
keys C-c
wait_for "EXIT=0"
expect_restored
echo "agent builder e2e: ok"
