#!/usr/bin/env bash
# Commands typed while a proxy of ours delays, holds and resets the link to the demo Gateway:
# every command ends with a line of its own (its answer, "no answer within 2 s", "not delivered:
# link lost", or "Failed to send" when no link was up), never silence.
source "$(dirname "$0")/lib.bash"

gateway_port=$(free_port)
proxy_port=$(free_port)
start_gateway "$gateway_port"
python3 "$(dirname "$0")/chaos_proxy.py" "$proxy_port" "$gateway_port" 7 200 >"$WORK/proxy.log" 2>&1 &
PROXY_PID=$!
trap 'kill "$PROXY_PID" 2>/dev/null || true; cleanup' EXIT
for _ in $(seq 50); do grep -q "listening" "$WORK/proxy.log" 2>/dev/null && break; sleep 0.1; done

start_console 220 60 TUI_PORT="$proxy_port" TUI_NO_BOOT=1 TUI_ANSWER_TIMEOUT=2
wait_for "WebSocket connected" 10

SOCKET="$SOCKET" python3 - <<'PY' || fail "a command went without a word"
import os, re, subprocess, sys, time

SOCKET = os.environ["SOCKET"]
COMMANDS = ["system.status", "tool.list", "agent.get name=text-analysis"]
TOTAL, BATCH = 120, 4
WAIT = 2 + 6  # the answer deadline, and room for a busy machine

# The log shows a typed command as "> {text} [{short id}]" (after a "> " of its own).
SENT = re.compile(r"> ([a-z][\w.]* [^\[]*n=\d+) \[([0-9a-f]{8})\]")
NOT_SENT = re.compile(r"\[ERROR\] Failed to send '(.+ n=\d+)'")
OUTCOME = re.compile(r"[✓✗] \[([0-9a-f]{8})\] ?(.*?)\s*│")


def tmux(*args):
    return subprocess.run(["tmux", "-L", SOCKET, *args], check=True, capture_output=True, text=True).stdout


def kind(text):
    if "no answer within 2 s" in text:
        return "no answer"
    if "not delivered: link lost" in text:
        return "link lost"
    return "answered"


ids, outcomes, refused = {}, {}, set()


def look():
    for row in tmux("capture-pane", "-p").splitlines():
        if m := SENT.search(row):
            ids[m.group(1)] = m.group(2)
        if m := NOT_SENT.search(row):
            refused.add(m.group(1))
        if m := OUTCOME.search(row):
            outcomes.setdefault(m.group(1), set()).add(kind(m.group(2)))


def ended(text):
    return text in refused or (text in ids and ids[text] in outcomes)


for first in range(0, TOTAL, BATCH):
    batch = [f"{COMMANDS[n % len(COMMANDS)]} n={n}" for n in range(first, first + BATCH)]
    for text in batch:
        tmux("send-keys", "-l", text)
        tmux("send-keys", "Enter")
        time.sleep(0.05)
    deadline = time.monotonic() + WAIT
    while not all(ended(text) for text in batch):
        if time.monotonic() > deadline:
            silent = [f"{text} [{ids.get(text, 'no id shown')}]" for text in batch if not ended(text)]
            print("silent: " + ", ".join(silent), file=sys.stderr)
            sys.exit(1)
        time.sleep(0.1)
        look()

counts = {"answered": 0, "no answer": 0, "link lost": 0}
for short in ids.values():
    for outcome in outcomes[short]:
        counts[outcome] += 1
print(f"{TOTAL} commands: {len(ids)} sent, {len(refused)} refused while no link was up; "
      f"outcomes: {counts['answered']} answered, {counts['no answer']} no answer, "
      f"{counts['link lost']} link lost")
if min(counts.values()) == 0:
    print("the proxy did not bring every kind of outcome about", file=sys.stderr)
    sys.exit(1)
PY
grep -c "^connection" "$WORK/proxy.log" | sed 's/^/links through the proxy: /'
keys C-c
wait_for "EXIT=0"
expect_restored
echo "chaos e2e: ok"
