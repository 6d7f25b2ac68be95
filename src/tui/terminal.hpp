#pragma once
// The controlling terminal: raw mode, alternate screen, size, and restoring it on every exit.
#include <cstdint>
#include <string_view>

#include "tui/layout.hpp"

namespace tui {

/// What arrived on `TerminalSession::signal_fd()` since the last look.
struct TerminalSignals {
  bool resized = false;    // SIGWINCH
  bool stop = false;       // SIGTSTP: call `suspend()`
  bool continued = false;  // SIGCONT after a stop the session did not make: call `resume()`
  bool operator==(const TerminalSignals&) const = default;
};

/// Owns the terminal while alive: raw mode, alternate screen, hidden cursor, cleared screen.
/// Restores it (raw mode off, cursor shown, alternate screen left) when destroyed, on
/// std::terminate, on SIGTERM/SIGHUP/SIGINT/SIGQUIT (then re-raises) and, best effort, on
/// fatal signals. Resizes and job control (SIGWINCH, SIGTSTP, SIGCONT) are left to the owner's
/// loop through `signal_fd()`. Only one may exist at a time. Throws std::system_error when the
/// terminal cannot be set up.
class TerminalSession {
 public:
  TerminalSession(int in_fd, int out_fd);
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  /// Current size of the terminal (columns x rows).
  Rect size() const;
  int input_fd() const { return in_fd_; }
  int output_fd() const { return out_fd_; }
  /// Readable when a resize or job-control signal arrived; drain with `take_signals()`.
  int signal_fd() const;
  /// Reports each signal once; drains the signal descriptor.
  TerminalSignals take_signals();
  /// Mouse reporting (button and wheel events, SGR encoding) on or off; off at start and
  /// after restore (then this does nothing), and off while suspended.
  void enable_mouse(bool on);
  /// Restores the terminal, stops the process as SIGTSTP would, and once continued sets the
  /// terminal up again. The screen is blank afterwards: the caller repaints everything.
  void suspend();
  /// Sets the terminal up again (raw mode, alternate screen, hidden cursor, cleared screen),
  /// for when the process was stopped behind the session's back. The caller repaints.
  void resume();
  /// Restores the terminal now (idempotent); the destructor calls it. Held diagnostic lines
  /// are written to standard error afterwards.
  void restore();

 private:
  int in_fd_;
  int out_fd_;
  bool active_ = false;
  bool mouse_ = false;
};

/// A line for standard error. While a session owns the terminal and standard error is that
/// terminal, the line is held and written after the terminal is restored; otherwise it is
/// written at once. A newline is added when missing; at most 1000 lines are held (a count of
/// dropped lines follows them). Safe from any thread.
void write_diagnostic(std::string_view line);

/// Writes all of `data` to `fd`, retrying on EINTR and short writes and waiting while a
/// non-blocking `fd` is full; false on error. Async-signal-safe.
bool write_all(int fd, std::string_view data);

}  // namespace tui
