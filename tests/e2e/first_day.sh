#!/usr/bin/env bash
# An operator's first day at the standard 80x24 terminal and beyond: the boot prompt and the
# dashboard fit, ? and F1 open the help over each screen, d asks before it deletes, Esc asks before
# the builder forgets, settings agree with the header, and a failed second connect shows as failed.
source "$(dirname "$0")/lib.bash"

# The bundle never on 3001, which other programs on the machine may take at any moment: the
# operator edits the URL the Local Bundle option hands over.
bundle=$(free_port)
port=$(free_port)
start_gateway "$port" "$bundle"

# replace_url TEXT: empties the connection portal's URL box and types TEXT.
replace_url() {
  for _ in $(seq 40); do keys BSpace; done
  tmux -L "$SOCKET" send-keys -l "$1"
}

start_console 80 24 TUI_PORT="$port"
wait_for "Press any key to continue..."
keys x
wait_for "OPERATIONS LOG"
expect_not_screen "Terminal too small"
expect_screen "> tarnel: _"
keys '?'
wait_for "Prompt commands"
expect_screen "Mode: LOCAL/CONNECTED"
keys q
wait_for "OPERATIONS LOG"
expect_screen "> tarnel: _"
keys C-c
wait_for "EXIT=0"

# --no-boot goes straight to the dashboard.
printf '#!/bin/sh\nexec %q --no-boot\n' "$CONSOLE" >"$WORK/no-boot"
chmod +x "$WORK/no-boot"
CONSOLE="$WORK/no-boot" start_console 120 40 TUI_PORT="$port"
wait_for "OPERATIONS LOG"
expect_not_screen "Press any key"
wait_for "[○]"

type_line agents
wait_for "Agent List (3 agents)"
keys '?'
wait_for "d / Delete"
keys Escape
wait_for "Agent List (3 agents)"
keys d
wait_for "Delete agent 'text-analysis'? y/N"
keys n
wait_gone "y/N"
sleep 0.5
expect_screen "Agent List (3 agents)"
! grep -q "agent.delete" "$WORK/gateway.log" || fail "n sent agent.delete"
keys d
wait_for "Delete agent 'text-analysis'? y/N"
keys y
wait_for "Agent List (2 agents)"
expect_not_screen "text-analysis"
keys q
wait_for "OPERATIONS LOG"

type_line build
wait_for "Step 1: Basic Information"
keys F1
wait_for "Select or drop the focused tool"
keys '?'
wait_for "Step 1: Basic Information"
tmux -L "$SOCKET" send-keys -l "draft"
expect_screen "Name: draft_"
keys Enter Enter Enter Enter
wait_for "Step 5: Tools Selection"
keys '?'
wait_for "Select or drop the focused tool"
keys '?'
wait_for "Step 5: Tools Selection"
keys Escape
wait_for "Discard this agent? y/N"
keys n
wait_gone "Discard this agent?"
expect_screen "Step 5: Tools Selection"
keys Escape
wait_for "Discard this agent? y/N"
keys y
wait_for "OPERATIONS LOG"

keys F2
wait_for "Running at localhost:3001"
keys Enter
wait_for "Portal Connection"
replace_url "http://localhost:$bundle"
keys Enter
wait_for "Healthy & Verified"
keys Escape
wait_for "OPERATIONS LOG"
expect_screen "Mode: CONNECTED"
type_line settings
wait_for "Status: Connected ✓"
expect_screen "URL: http://localhost:$bundle"
keys q
wait_for "OPERATIONS LOG"

closed=$(free_port)
type_line "connect portal"
wait_for "Portal Connection"
replace_url "http://127.0.0.1:$closed"
keys Enter
wait_for "Portal Connection - Error"
expect_screen "ECONNREFUSED 127.0.0.1:$closed"
expect_not_screen "CONNECTED"

keys C-c
wait_for "EXIT=0"
expect_restored
echo "first day e2e: ok"
