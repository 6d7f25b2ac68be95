#!/usr/bin/env bash
# The demo Gateway binary: command line, port announcement, WebSocket round trips (detection,
# connect and health against real endpoints, agent creation), the bundle's health endpoint, and a
# clean exit on SIGTERM. Usage: demo_gateway.sh BUILD_DIR
set -euo pipefail
bin="${1:?usage: $0 BUILD_DIR}/tarnel-demo-gateway"
work=$(mktemp -d)
pid=""
cleanup() {
  [[ -n "$pid" ]] && kill "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; [[ -f "$work/out" ]] && cat "$work/out" >&2; exit 1; }

"$bin" --help >"$work/help" || fail "--help did not exit 0"
[[ $("$bin" -V) =~ ^tarnel-demo-gateway\ [0-9.]+\ \(commit\ [0-9a-z-]+\)$ ]] || fail "-V: $("$bin" -V)"
grep -q -- '--port' "$work/help" || fail "--help shows no usage"
grep -q -- '--probe-timeout' "$work/help" || fail "--help does not show --probe-timeout"
for bad in "--port nope" "--probe-timeout 0"; do
  status=0; "$bin" $bad 2>"$work/err" || status=$?
  [[ $status -eq 2 ]] || fail "'$bad' exited $status, not 2"
  grep -q usage "$work/err" || fail "'$bad' printed no usage on stderr"
done

# No runs of its own: each answer below must not wait behind run events.
"$bin" --port 0 --bundle-port 0 --probe-timeout 1000 --runs-per-minute 0 >"$work/out" &
pid=$!
for _ in $(seq 100); do
  [[ -s "$work/out" ]] && break
  sleep 0.1
done
first=$(head -n1 "$work/out")
[[ "$first" =~ ^listening\ on\ 127\.0\.0\.1:([0-9]+)$ ]] || fail "first line was '$first'"
port=${BASH_REMATCH[1]}
bundle=$(grep -o 'http://127.0.0.1:[0-9]*/health' "$work/out" | head -n1)
[[ -n "$bundle" ]] || fail "no bundle endpoint announced"

PYTHONPATH="$(dirname "$0")" python3 - "$port" "$bundle" <<'EOF' || fail "client checks"
import json, socket, sys, urllib.request
from gateway_client import call as call_skipping, connect, receive

# Metrics arrive every 2 s whatever the test asks.
def call(sock, command, data=None):
    return call_skipping(sock, command, data, skip_events=True)

def next_event(sock, name):
    while (event := receive(sock))["payload"]["event"] == "system.metrics":
        pass
    return event["payload"]["event"] == name

port, bundle = int(sys.argv[1]), sys.argv[2]
bundle_url = bundle[:-len("/health")].replace("127.0.0.1", "localhost")

def closed_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]

sock = connect(port)
agents = call(sock, "agent.list")["data"]["agents"]
assert [a["name"] for a in agents] == ["text-analysis", "code-review", "data-extraction"], agents
assert call(sock, "setup.detect")["data"]["localBundle"]["running"] is True
unknown = call(sock, "no.such")
assert unknown["success"] is False and unknown["error"] == "Unknown command: no.such", unknown

connected = call(sock, "gateway.connect", {"url": bundle_url, "username": ""})
assert connected["success"] is True and connected["data"]["connected"] is True, connected
assert connected["data"]["url"] == bundle_url, connected
assert connected["data"]["activityLog"][-1]["level"] == "success", connected
health = call(sock, "gateway.health")["data"]
assert health["healthy"] is True and health["latency"] >= 0, health
dead = closed_port()
refused = call(sock, "gateway.connect", {"url": f"http://127.0.0.1:{dead}", "username": ""})
assert refused["success"] is False, refused
assert refused["error"] == f"connect ECONNREFUSED 127.0.0.1:{dead}", refused
assert refused["data"]["activityLog"][-1] == {**refused["data"]["activityLog"][-1],
                                              "level": "error", "message": refused["error"]}

created = call(sock, "agent.create", {"name": "e2e-agent", "description": "From the e2e test",
                                      "baseAgent": "claude-3-haiku", "systemPrompt": "Be brief.",
                                      "temperature": 0.5, "maxTokens": 1000, "tools": ["time"],
                                      "useLocalModel": False})
assert created["success"] is True, created
assert next_event(sock, "agent.created")
listed = call(sock, "agent.list")["data"]["agents"][-1]
assert listed == {"name": "e2e-agent", "description": "From the e2e test",
                  "model": "claude-3-haiku", "provider": "anthropic", "systemPrompt": "Be brief.",
                  "temperature": 0.5, "maxTokens": 1000, "tools": ["time"]}, listed

for url in (bundle, f"http://127.0.0.1:{port}/health"):
    with urllib.request.urlopen(url, timeout=20) as response:
        assert response.status == 200 and json.load(response) == {"status": "ok"}, url
EOF

grep -q ' agent.list req-e2e-1 -> ok' "$work/out" || fail "request not logged"
kill -TERM "$pid"
status=0; wait "$pid" || status=$?
pid=""
[[ $status -eq 0 ]] || fail "SIGTERM exit status $status"
echo "demo gateway e2e: ok"
