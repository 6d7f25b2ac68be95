#!/usr/bin/env bash
# The offline console in a real terminal: boot, dashboard, help, overlay, scrolling, quit.
source "$(dirname "$0")/lib.bash"

# Arguments and a missing terminal never touch the screen.
"$CONSOLE" --version | grep -q "^tarnel-console " || fail "--version"
"$CONSOLE" --help | grep -q "^usage: tarnel-console" || fail "--help"
status=0; "$CONSOLE" --bogus 2>"$WORK/err" || status=$?
[[ $status == 2 ]] && grep -q "^usage:" "$WORK/err" || fail "a bad argument gave $status"
status=0; "$CONSOLE" </dev/null >"$WORK/out" 2>"$WORK/err" || status=$?
[[ $status == 1 && ! -s "$WORK/out" ]] || fail "no terminal gave $status"
grep -q "must be a terminal" "$WORK/err" || fail "no terminal: $(cat "$WORK/err")"

port=$(free_port)
start_console 120 40 TUI_PORT="$port"
wait_for "████████╗"
past_boot
for text in "SYSTEM STATUS" "RESOURCES" "CAPABILITIES" "Mode: LOCAL [ ]" "> tarnel: _" \
  "* Demo Mode - Not connected" "[WEBSOCKET] ✗ Error: Failed to connect to WebSocket serv"; do
  expect_screen "$text"
done

type_line help
wait_for "TARNEL AI AGENT OS - COMMAND REFERENCE"
expect_screen "NAVIGATION COMMANDS"
expect_not_screen "tool.list          - List available tools"
keys PPage PPage
wait_for "tool.list          - List available tools"
expect_not_screen "NAVIGATION COMMANDS"
keys F12
wait_for "PERF OVERLAY (F12 to toggle)"
keys F12
wait_gone "PERF OVERLAY"

keys NPage NPage
type_line "bogus"
wait_for "bogus (unknown command)"
# A paste start mark without its end holds the keys for a second of silence at most.
keys -l $'\e[200~held'
sleep 1.3
type_line quit
wait_for "EXIT=0"
expect_restored

# A TERM signal restores the terminal too.
start_console 120 40 TUI_PORT="$port"
wait_for "████████╗"
kill -TERM "$(console_pid)"
wait_for "EXIT=143"
expect_restored

# Minimum size: the too-small message tells the terminal's own size, then 80x24 is room enough.
start_console 79 23 TUI_PORT="$port"
wait_for "Press any key to continue..."
keys x
wait_for "Terminal too small"
expect_screen "Current: 79x23"
tmux -L "$SOCKET" resize-window -x 80 -y 24
wait_for "OPERATIONS LOG"
# Ctrl+C quits even inside a paste that never ends.
keys -l $'\e[200~held'
keys C-c
wait_for "EXIT=0"
expect_restored
echo "console e2e: ok"
