#!/usr/bin/env bash
# Contexts: two demo Gateways named in config.toml; `ctx` switches the link, the header and the
# agent list follow; a read-only context sends no run.start (the Gateway's own log says so); a
# token file others may read gives its one line; no file the console wrote holds the token.
source "$(dirname "$0")/lib.bash"

alpha_port=$(free_port)
bravo_port=$(free_port)
"$GATEWAY" --port "$alpha_port" --bundle-port "$(free_port)" --runs-per-minute 0 >"$WORK/alpha.log" 2>&1 &
alpha_pid=$!
"$GATEWAY" --port "$bravo_port" --bundle-port "$(free_port)" --runs-per-minute 0 >"$WORK/bravo.log" 2>&1 &
bravo_pid=$!
trap 'kill $alpha_pid $bravo_pid 2>/dev/null || true; cleanup' EXIT
for log in alpha bravo; do
  for _ in $(seq 50); do grep -q "listening on" "$WORK/$log.log" 2>/dev/null && break; sleep 0.1; done
done

# Only bravo knows this agent: the list shows which Gateway it came from.
PYTHONPATH="$(dirname "$0")" python3 - "$bravo_port" <<'PY' || fail "could not create bravo's agent"
import sys, gateway_client as g
sock = g.connect(int(sys.argv[1]))
made = g.call(sock, "agent.create", {"name": "bravo-only", "description": "on bravo", "baseAgent": "claude-3-haiku"},
              skip_events=True)
assert made["success"], made
PY

# How many runs bravo holds (its seeded history; none start by themselves at 0 a minute).
bravo_runs() {
  PYTHONPATH="$(dirname "$0")" python3 - "$bravo_port" <<'PY'
import sys, gateway_client as g
sock = g.connect(int(sys.argv[1]))
print(len(g.call(sock, "run.list", skip_events=True)["data"]["runs"]))
PY
}
runs_before=$(bravo_runs)

TOKEN="e2e-context-token-7f3a9c"
mkdir -p "$WORK/config/tarnel" "$WORK/tokens"
printf '%s\n' "$TOKEN" >"$WORK/tokens/bravo.token"
chmod 600 "$WORK/tokens/bravo.token"
printf '%s\n' "$TOKEN" >"$WORK/tokens/leaky.token"
chmod 644 "$WORK/tokens/leaky.token"
cat >"$WORK/config/tarnel/config.toml" <<TOML
current = "alpha"
[[context]]
name = "alpha"
url = "ws://127.0.0.1:$alpha_port"
[[context]]
name = "bravo"
url = "ws://127.0.0.1:$bravo_port"
token_file = "$WORK/tokens/bravo.token"
read_only = true
[[context]]
name = "leaky"
url = "ws://127.0.0.1:$alpha_port"
token_file = "$WORK/tokens/leaky.token"
TOML

start_console 200 40 TUI_NO_BOOT=1 "XDG_CONFIG_HOME='$WORK/config'" "XDG_CACHE_HOME='$WORK/cache'" \
  "XDG_STATE_HOME='$WORK/state'" "SETUP_PORTAL_DEBUG_FILE='$WORK/debug.log'"
wait_for "Context: alpha"
wait_for "[alpha] WebSocket connected"
expect_not_screen "read-only"

keys -l "ctx br"
keys Tab
wait_for "ctx bravo"
keys Enter
wait_for "Context: bravo read-only"
wait_for "[bravo] WebSocket connected"
type_line "agents"
wait_for "bravo-only"
keys Escape
wait_for "OPERATIONS LOG"

type_line "run text-analysis hello"
wait_for "[bravo] read-only: run.start not sent"
grep -q "run.start" "$WORK/bravo.log" && fail "bravo's Gateway saw a run.start"
[[ $(bravo_runs) == "$runs_before" ]] || fail "bravo's runs changed: $runs_before before, $(bravo_runs) after"

type_line "ctx leaky"
wait_for "[leaky] ✗ $WORK/tokens/leaky.token: mode 0644 is readable by others; chmod 600 it"
expect_screen "Context: leaky ✗ no link (see log)"

type_line "ctx alpha"
wait_for "Context: alpha"
keys C-c
wait_for "EXIT=0"
expect_restored

# Every file the console wrote: none may hold the token.
written=$(find "$WORK/cache" "$WORK/state" "$WORK/config/tarnel" "$WORK/debug.log" -type f ! -name config.toml)
[[ -n "$written" ]] || fail "the console wrote no files to check"
[[ -f "$WORK/cache/tarnel/tarnel_cache.bravo.json" ]] || fail "no cache of bravo's own: $written"
if grep -lF "$TOKEN" $written; then fail "the token reached a file of ours"; fi
echo "contexts e2e: ok"
