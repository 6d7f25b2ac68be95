#!/usr/bin/env bash
# End to end: the demo Gateway floods the console with 100,000 events. Reports the time until
# the console shows the last one, the console's peak memory, and how long a typed key took to
# echo during the flood. usage: bench/flood.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?build dir}" && pwd)
socket="tarnel-flood-$$"
work=$(mktemp -d)
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"$build/tarnel-demo-gateway" --port "$port" --bundle-port 0 >"$work/gw.log" 2>&1 &
gw=$!
trap 'tmux -L "$socket" kill-server 2>/dev/null; kill $gw 2>/dev/null; rm -rf "$work"' EXIT
sleep 0.3
tmux -L "$socket" -f /dev/null new-session -d -x 120 -y 40 \
  "env HOME=$work TERM=xterm-256color TUI_PORT=$port '$build/tarnel-console'"
screen() { tmux -L "$socket" capture-pane -p; }
until screen | grep -q "Press any key"; do sleep 0.1; done
tmux -L "$socket" send-keys x
until screen | grep -q "\[○\]"; do sleep 0.1; done
pid=$(pgrep -n -f "^$build/tarnel-console\$")

now() { date +%s.%N; }
tmux -L "$socket" send-keys -l demo.flood
tmux -L "$socket" send-keys Enter
start=$(now)
sleep 0.1
typed=$(now)
tmux -L "$socket" send-keys -l zq
# One loop watches for both, so that waiting for one never delays noticing the other.
echoed="" done_at=""
while [[ -z $echoed || -z $done_at ]]; do
  shown=$(screen)
  [[ -z $echoed && $shown == *"> tarnel: zq_"* ]] && echoed=$(now)
  [[ -z $done_at && $shown == *'"seq":99999,"total":100000'* ]] && done_at=$(now)
  sleep 0.02
done
peak=$(awk '/VmHWM/ {print $2, $3}' "/proc/$pid/status")
awk -v s="$start" -v d="$done_at" -v t="$typed" -v e="$echoed" -v peak="$peak" 'BEGIN {
  printf "flood of 100000 events applied in %.2f s; key echo %d ms after typing, %s; peak RSS %s\n",
         d - s, (e - t) * 1000, e < d ? "before the flood ended" : "after the flood ended", peak }'
