#!/usr/bin/env bash
# The offline console in a real terminal: boot, dashboard, help, overlay, scrolling, quit.
source "$(dirname "$0")/lib.bash"

# Arguments and a missing terminal never touch the screen.
SOURCE_DIR=$(cd "$(dirname "$0")/../.." && pwd)
version=$("$CONSOLE" -V)
[[ $version == "$("$CONSOLE" --version)" ]] || fail "-V and --version differ"
[[ $version =~ ^tarnel-console\ [0-9]+\.[0-9]+\.[0-9]+\ \(commit\ ([0-9a-f]+)(-dirty)?\)$ ||
   $version == *"(commit unknown)" ]] || fail "--version: $version"
commit=${BASH_REMATCH[1]:-}
if [[ -n $commit ]] && command -v git >/dev/null; then
  git -C "$SOURCE_DIR" cat-file -e "$commit^{commit}" || fail "--version names no commit of ours: $commit"
fi
"$CONSOLE" --help >"$WORK/help"
grep -q "^usage: tarnel-console" "$WORK/help" || fail "--help"
cmp -s "$WORK/help" <("$CONSOLE" -h) || fail "-h and --help differ"
# Every variable the console reads is explained.
names=$(grep -rhE 'env|folder\(|for \(const char\* name' "$SOURCE_DIR/src" | grep -oE '"[A-Z][A-Z0-9_]+"' | tr -d '"' | sort -u)
[[ $names == *TUI_PORT* && $names == *CLOUD_SHELL* ]] || fail "no variable names found in the sources: $names"
for name in $names; do
  grep -qE "(^|[ ,])$name([ ,]|\$)" "$WORK/help" || fail "--help does not explain $name"
done
# Files at the places they resolve to here: XDG folders, their defaults under HOME, APPDATA.
expect_files() {
  local settings=$1 history=$2 cache=$3
  shift 3
  env "$@" "$CONSOLE" --help >"$WORK/help"
  for file in "settings   $settings" "history    $history" "cache      $cache"; do
    grep -qxF "  $file" "$WORK/help" || fail "--help ($*) lacks '$file': $(grep -A4 '^Files' "$WORK/help")"
  done
}
expect_files "$WORK/cfg/tarnel/settings.json" "$WORK/state/tarnel/history" "$WORK/cache/tarnel/tarnel_cache.json" \
  XDG_CONFIG_HOME="$WORK/cfg" XDG_STATE_HOME="$WORK/state" XDG_CACHE_HOME="$WORK/cache"
expect_files "$HOME/.config/tarnel/settings.json" "$HOME/.local/state/tarnel/history" \
  "$HOME/.cache/tarnel/tarnel_cache.json" XDG_CONFIG_HOME=relative/path
expect_files "$WORK/appdata/tarnel/settings.json" "$WORK/appdata/tarnel/history" \
  "$WORK/appdata/tarnel/tarnel_cache.json" APPDATA="$WORK/appdata" XDG_CONFIG_HOME="$WORK/cfg"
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
  "* Demo Mode - Not connected" "[WEBSOCKET] ✗ Error: Failed to connect to WebSocket ser"; do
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
# A paste start mark without its end holds the keys for a second of silence at most; what it
# held is then pasted into the prompt.
keys -l $'\e[200~held'
sleep 1.3
wait_for "> tarnel: held_"
keys C-u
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
