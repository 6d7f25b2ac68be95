#!/usr/bin/env bash
# Signals in a real terminal: suspend and resume under a job-control shell, a closed
# standard error, and a terminal that stops reading for a while.
source "$(dirname "$0")/lib.bash"

port=$(free_port)

# An interactive shell in a fresh tmux server, so that the console runs as a job.
start_shell() {
  SOCKET="tarnel-e2e-$$-$RANDOM"
  SOCKETS+=("$SOCKET")
  tmux -L "$SOCKET" -f /dev/null new-session -d -x 120 -y 40 \
    "env TERM=xterm-256color TUI_PORT=$port PS1='e2e\$ ' HISTFILE=/dev/null bash --norc --noprofile -i"
  wait_for 'e2e$'
}

# The console answers a key that only raw mode delivers at once, and draws at the pane's size.
expect_live_dashboard() {
  wait_for "OPERATIONS LOG"
  wait_for "> tarnel: _"
  keys F12
  wait_for "PERF OVERLAY (F12 to toggle)"
  keys F12
  wait_gone "PERF OVERLAY"
}

alternate_on() { [[ $(tmux -L "$SOCKET" display -p '#{alternate_on}') == 1 ]]; }

quit_with_status_0() {
  type_line quit
  wait_for 'e2e$'
  type_line 'echo "EXIT=$?"'
  wait_for "EXIT=0"
  expect_restored
}

start_shell
type_line "$CONSOLE"
past_boot

# Stop: the shell gets its normal screen back; resume: raw mode, alternate screen, repainted.
kill -TSTP "$(console_pid)"
wait_for "Stopped"
expect_restored
type_line "echo shell-is-back"
wait_for "shell-is-back"
tmux -L "$SOCKET" resize-window -x 100 -y 30
type_line fg
expect_live_dashboard
alternate_on || fail "alternate screen not re-entered"
expect_not_screen "shell-is-back"

# A stop the console cannot catch: the shell writes over the dashboard; continuing repaints.
kill -STOP "$(console_pid)"
wait_for "Stopped"
type_line fg
wait_gone "Stopped"
expect_live_dashboard
quit_with_status_0

# Standard error is a pipe nobody reads: the debug log's first notice must not end the console.
start_shell
type_line "exec 3> >(exit 0); sleep 0.5"
type_line "SETUP_PORTAL_DEBUG_FILE='$WORK/debug.log' $CONSOLE 2>&3"
past_boot
[[ -s "$WORK/debug.log" ]] || fail "debug log not written"
expect_live_dashboard
quit_with_status_0

# A non-blocking terminal whose reader pauses: full repaints meet a full terminal and wait.
start_shell
type_line "python3 -c 'import fcntl, os, sys; fcntl.fcntl(1, fcntl.F_SETFL, os.O_NONBLOCK); os.execv(sys.argv[1], sys.argv[1:])' $CONSOLE"
past_boot
pane_tty=$(tmux -L "$SOCKET" display -p '#{pane_tty}')
server=$(tmux -L "$SOCKET" display -p '#{pid}')
kill -STOP "$server"
for size in "cols 100 rows 30" "cols 90 rows 28" "cols 120 rows 40"; do
  stty -F "$pane_tty" $size
  sleep 0.3
done
kill -CONT "$server"
expect_live_dashboard
quit_with_status_0

echo "signals e2e: ok"
