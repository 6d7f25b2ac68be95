#!/usr/bin/env bash
# The agent list against a demo Gateway holding 60 agents (more than the screen shows): End brings
# the last agent into view, d deletes exactly that agent; the filter narrows the rows and Esc
# clears it before it closes the screen.
source "$(dirname "$0")/lib.bash"

port=$(free_port)
start_gateway "$port"

# gateway_client PORT create|names: adds fleet-01 .. fleet-57 to the three built-in agents, or
# prints the names the Gateway holds, one a line.
gateway_client() {
  PYTHONPATH="$(dirname "$0")" python3 - "$@" <<'EOF'
import sys
from gateway_client import call, connect

port, action = int(sys.argv[1]), sys.argv[2]
sock = connect(port)

if action == "create":
    for i in range(1, 58):
        created = call(sock, "agent.create", {"name": f"fleet-{i:02}", "description": f"Fleet member {i}",
                                              "baseAgent": "claude-3-haiku"}, f"req-fleet-{i}", skip_events=True)
        assert created["success"], created
else:
    for agent in call(sock, "agent.list", None, "req-names", skip_events=True)["data"]["agents"]:
        print(agent["name"])
EOF
}

gateway_client "$port" create || fail "could not create the agents"
[[ $(gateway_client "$port" names | wc -l) -eq 60 ]] || fail "the Gateway does not hold 60 agents"

start_console 120 40 TUI_PORT="$port"
past_boot
wait_for "[○]"
type_line agents
wait_for "Agent List (60 agents)"
expect_screen "▶ text-analysis"
expect_not_screen "fleet-57"
expect_screen "█"

keys End
wait_for "▶ fleet-57"
expect_not_screen "text-analysis"
keys d
wait_for "Delete agent 'fleet-57'? y/N"
keys y
wait_for "Agent List (59 agents)"
expect_not_screen "fleet-57"
grep -q "agent.delete" "$WORK/gateway.log" || fail "the Gateway saw no agent.delete"
gateway_client "$port" names >"$WORK/names"
[[ $(wc -l <"$WORK/names") -eq 59 ]] || fail "the Gateway holds $(wc -l <"$WORK/names") agents, not 59"
! grep -qx "fleet-57" "$WORK/names" || fail "fleet-57 is still on the Gateway"
grep -qx "fleet-56" "$WORK/names" || fail "another agent was deleted"

keys /
tmux -L "$SOCKET" send-keys -l "FLEET-1"
wait_for "Agent List (10 of 59 agents)"
expect_screen "/FLEET-1_"
expect_screen "fleet-19"
expect_not_screen "fleet-20"
keys Enter
wait_for "/FLEET-1 "
keys Escape
wait_for "Agent List (59 agents)"
expect_not_screen "/FLEET-1"
keys Escape
wait_for "OPERATIONS LOG"
expect_screen "[AGENT] Sent agent.delete for 'fleet-57' (id: "

keys C-c
wait_for "EXIT=0"
expect_restored
echo "agent list e2e: ok"
