#!/usr/bin/env bash
# Start-up asks the terminal for its background only when neither TUI_THEME nor the saved
# settings name a theme; a terminal that does not answer holds the first frame back at most
# about 100 ms, and keys typed meanwhile reach the prompt.
source "$(dirname "$0")/lib.bash"

# start_up ENV...: runs the console in a pseudo-terminal that never answers a query, types "abc"
# as soon as the console has the terminal (raw mode; so while it waits for an answer), and prints "query" or "no query" (was the background asked for before the first
# frame), the milliseconds from the query to the first frame, and whether Enter after the first
# frame ran "abc" as a command.
start_up() {
  env "$@" python3 - "$CONSOLE" <<'EOF'
import fcntl, os, pty, select, struct, sys, termios, time

pid, fd = pty.fork()
if pid == 0:
    os.environ.update(TERM="xterm-256color", TUI_NO_BOOT="1", TUI_PORT="1")
    os.execv(sys.argv[1], [sys.argv[1]])
fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 100, 0, 0))
out, asked_at, drawn_at, typed = b"", None, None, False
ran = b"abc (unknown command)"
deadline = time.monotonic() + 10
while time.monotonic() < deadline and ran not in out:
    if select.select([fd], [], [], 0.1)[0]:
        out += os.read(fd, 65536)
        now = time.monotonic()
        if not typed and b"\x1b[?1049h" in out:
            os.write(fd, b"abc")
            typed = True
        if asked_at is None and b"\x1b]11;?" in out:
            asked_at = now
        if drawn_at is None and b"OPERATIONS LOG" in out:
            drawn_at = now
            os.write(fd, b"\r")
os.write(fd, b"\x1b[21~")  # F10
os.waitpid(pid, 0)
first_frame = out.split(b"OPERATIONS LOG", 1)[0]
print("query" if b"\x1b]11;?" in first_frame else "no query",
      round((drawn_at - asked_at) * 1000) if asked_at and drawn_at else "-",
      "typed" if ran in out else "lost")
EOF
}

# expect_start_up EXPECTED ENV...: the query (or its absence) and "abc" at the prompt.
expect_start_up() {
  local expected=$1 result query millis typed
  shift
  result=$(start_up "$@")
  read -r query millis typed <<<"${result/no query/no_query}"
  [[ $query == "$expected" ]] || fail "with $*: $query, expected $expected"
  [[ $typed == typed ]] || fail "with $*: keys typed during start-up were lost"
  if [[ $query == query ]]; then
    ((millis >= 90 && millis < 1500)) || fail "with $*: the first frame came $millis ms after the query"
  fi
}

expect_start_up query
expect_start_up query TUI_THEME=sepia
expect_start_up no_query TUI_THEME=light
expect_start_up no_query TUI_THEME=High-Contrast

mkdir -p "$HOME/.config/tarnel"
echo '{"connected_mode":false,"provider":"openai","model":"gpt-4","auto_update":true,"theme":"dark"}' \
  >"$HOME/.config/tarnel/settings.json"
expect_start_up no_query
echo '{"connected_mode":false,"provider":"openai","model":"gpt-4","auto_update":true,"theme":"auto"}' \
  >"$HOME/.config/tarnel/settings.json"
expect_start_up query

echo "start-up theme e2e: ok"
