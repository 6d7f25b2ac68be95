#!/usr/bin/env bash
# The setup portal's debug log names navigation keys but never holds what was typed: a secret
# typed or pasted there cannot be read back from the file.
source "$(dirname "$0")/lib.bash"

log="$WORK/debug.log"
start_console 120 40 SETUP_PORTAL_DEBUG_FILE="$log"
past_boot
keys F2
wait_for "Gateway Options"
tmux -L "$SOCKET" send-keys -l "hunter2 s3cr3t"
keys Down
wait_for "► [≡] Tarnel Server"
tmux -L "$SOCKET" send-keys -l "xyz"
keys Escape
wait_for "OPERATIONS LOG"
keys C-c
wait_for "EXIT=0"

grep -q "INPUT Key Key(Down, Press)" "$log" || fail "the Down key is not named in the log"
grep -q "INPUT Key Key(Esc, Press)" "$log" || fail "the Esc key is not named in the log"
if grep -E "INPUT Key Key\(Char|hunter|s3cr3t|xyz" "$log"; then fail "typed text reached the debug log"; fi
# Each run of text is counted on lines of its own, in order around the keys that split it.
counts=$(grep -o "INPUT Key (text, [0-9]* characters)\|INPUT Key Key(Down" "$log" |
  sed -E 's/.*\(text, ([0-9]+) characters\)/\1/; s/.*Key\(Down/Down/' | tr '\n' ' ')
first=0 second=0 seen_down=0
for c in $counts; do
  if [[ $c == Down ]]; then seen_down=1; elif ((seen_down)); then ((second += c)); else ((first += c)); fi
done
((first == 14 && second == 3)) || fail "text counts around Down: $counts"

echo "debug log e2e: ok"
