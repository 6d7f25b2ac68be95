#!/usr/bin/env bash
# Keys typed while the terminal is too small go nowhere: `runs` typed blind does not open the run
# manager behind the message; the quit keys still quit. Usage: too_small.sh BUILD_DIR
source "$(dirname "$0")/lib.bash"

resize() { tmux -L "$SOCKET" resize-window -x "$1" -y "$2"; }

start_console 120 40
past_boot
resize 60 20
wait_for "Terminal too small"
expect_screen "Current: 60x20"
type_line "runs"
keys F1
sleep 0.5
resize 120 40
wait_for "OPERATIONS LOG"
expect_screen "> tarnel: _"
expect_not_screen "Run Manager"
expect_not_screen "> runs"

type_line "runs"
wait_for "Run Manager - All"
resize 100 20
wait_for "Required: 80x24"
keys Escape
keys c
sleep 0.5
resize 120 40
wait_for "Run Manager - All"
expect_not_screen "Cancel run"
resize 60 20
wait_for "Terminal too small"
keys C-c
wait_for "EXIT=0"
echo "too small e2e: ok"
