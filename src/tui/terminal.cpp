#include "tui/terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace tui {
namespace {

constexpr std::string_view kEnterBytes = "\x1b[?1049h\x1b[?25l\x1b[?2004h\x1b[0m\x1b[2J\x1b[H";
// Also switches mouse reporting off, whether or not it was ever asked for.
constexpr std::string_view kRestoreBytes = "\x1b[?1006l\x1b[?1000l\x1b[?2004l\x1b[0m\x1b[?25h\x1b[?1049l";
constexpr std::string_view kMouseOn = "\x1b[?1000h\x1b[?1006h";
constexpr std::string_view kMouseOff = "\x1b[?1006l\x1b[?1000l";

static_assert(std::atomic<bool>::is_always_lock_free, "signal handlers need lock-free flags");

// State the signal handlers read: written before `g_armed` is set, never while it is.
std::atomic<bool> g_session_exists{false};
std::atomic<bool> g_armed{false};
int g_in_fd = -1;
int g_out_fd = -1;
termios g_saved{};
std::array<int, 2> g_signal_pipe{-1, -1};
std::terminate_handler g_old_terminate = nullptr;

// Set by the handlers of the signals the main loop deals with; a byte on the pipe wakes it.
std::atomic<bool> g_resized{false};
std::atomic<bool> g_stop{false};
std::atomic<bool> g_continued{false};

// Diagnostics held while the session's terminal is also standard error.
constexpr std::size_t kMaxHeld = 1000;
std::mutex g_diag_mutex;
bool g_hold_diagnostics = false;
std::vector<std::string> g_held;
std::size_t g_dropped = 0;

// Async-signal-safe: a fixed byte string, write_all and tcsetattr only.
void restore_terminal_now() {
  if (!g_armed.exchange(false)) return;
  write_all(g_out_fd, kRestoreBytes);
  ::tcsetattr(g_in_fd, TCSANOW, &g_saved);
}

// Raw mode first: in a background job tcsetattr stops the process (SIGTTOU) before any
// byte reaches a screen the shell owns.
bool enter_terminal(bool mouse) {
  g_armed = true;
  termios raw = g_saved;
  ::cfmakeraw(&raw);  // also clears OPOST: every byte reaches the terminal as written
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return ::tcsetattr(g_in_fd, TCSANOW, &raw) == 0 && write_all(g_out_fd, kEnterBytes) &&
         (!mouse || write_all(g_out_fd, kMouseOn));
}

void on_stop_signal(int sig) {
  const int saved_errno = errno;
  restore_terminal_now();
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);  // delivered with the default action once this handler returns
  errno = saved_errno;
}

std::atomic<bool>& noted_flag(int sig) {
  if (sig == SIGTSTP) return g_stop;
  if (sig == SIGCONT) return g_continued;
  return g_resized;
}

void on_noted_signal(int sig) {
  const int saved_errno = errno;
  noted_flag(sig) = true;
  const char byte = 's';
  [[maybe_unused]] const auto n = ::write(g_signal_pipe[1], &byte, 1);
  errno = saved_errno;
}

struct HandledSignal {
  int sig;
  void (*handler)(int);
  int flags;
  bool keep_ignored;  // a signal the parent ignores stays ignored (nohup, no job control)
};

constexpr std::array kHandled = {
    HandledSignal{SIGTERM, on_stop_signal, 0, true},
    HandledSignal{SIGHUP, on_stop_signal, 0, true},
    HandledSignal{SIGINT, on_stop_signal, 0, true},
    HandledSignal{SIGQUIT, on_stop_signal, 0, true},
    HandledSignal{SIGSEGV, on_stop_signal, 0, false},
    HandledSignal{SIGBUS, on_stop_signal, 0, false},
    HandledSignal{SIGFPE, on_stop_signal, 0, false},
    HandledSignal{SIGILL, on_stop_signal, 0, false},
    HandledSignal{SIGABRT, on_stop_signal, 0, false},
    HandledSignal{SIGWINCH, on_noted_signal, SA_RESTART, false},
    HandledSignal{SIGTSTP, on_noted_signal, SA_RESTART, true},
    HandledSignal{SIGCONT, on_noted_signal, SA_RESTART, false},
};
std::array<struct sigaction, kHandled.size()> g_old_actions{};

// SIGTSTP's own default action, so the shell reports the job as stopped. In an orphaned
// process group the kernel discards it and this returns at once.
void stop_process() {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  struct sigaction ours {};
  ::sigaction(SIGTSTP, &dfl, &ours);
  ::raise(SIGTSTP);
  ::sigaction(SIGTSTP, &ours, nullptr);
}

// `wait` is false on the terminate path, which must not deadlock on a lock it may hold.
void flush_held_diagnostics(bool wait) {
  std::vector<std::string> lines;
  std::unique_lock lock(g_diag_mutex, std::defer_lock);
  if (wait) {
    lock.lock();
  } else if (!lock.try_lock()) {
    return;
  }
  g_hold_diagnostics = false;
  lines.swap(g_held);
  if (g_dropped > 0) lines.push_back(std::to_string(g_dropped) + " more diagnostic lines were dropped\n");
  g_dropped = 0;
  lock.unlock();
  for (const auto& line : lines) write_all(STDERR_FILENO, line);
}

[[noreturn]] void on_terminate() {
  restore_terminal_now();
  flush_held_diagnostics(false);
  if (g_old_terminate != nullptr) g_old_terminate();
  std::abort();
}

bool same_terminal(int a, int b) {
  struct stat sa {};
  struct stat sb {};
  if (::isatty(a) == 0 || ::isatty(b) == 0) return false;
  if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0) return false;
  return S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode) && sa.st_rdev == sb.st_rdev;
}

[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

void open_signal_pipe() {
  if (::pipe2(g_signal_pipe.data(), O_NONBLOCK | O_CLOEXEC) != 0) fail("signal pipe");
  g_resized = false;
  g_stop = false;
  g_continued = false;
}

void close_signal_pipe() {
  for (int& fd : g_signal_pipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

void install_handlers() {
  for (std::size_t k = 0; k < kHandled.size(); ++k) {
    const HandledSignal& h = kHandled[k];
    struct sigaction act {};
    sigemptyset(&act.sa_mask);
    act.sa_handler = h.handler;
    act.sa_flags = h.flags;
    ::sigaction(h.sig, &act, &g_old_actions[k]);
    if (h.keep_ignored && g_old_actions[k].sa_handler == SIG_IGN) ::sigaction(h.sig, &g_old_actions[k], nullptr);
  }
  g_old_terminate = std::set_terminate(on_terminate);
}

void uninstall_handlers() {
  for (std::size_t k = 0; k < kHandled.size(); ++k) ::sigaction(kHandled[k].sig, &g_old_actions[k], nullptr);
  std::set_terminate(g_old_terminate);
}

// Waits until a full non-blocking descriptor takes bytes again. Async-signal-safe.
bool wait_writable(int fd) {
  pollfd p{fd, POLLOUT, 0};
  while (::poll(&p, 1, -1) < 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace

TerminalSession::TerminalSession(int in_fd, int out_fd) : in_fd_(in_fd), out_fd_(out_fd) {
  if (g_session_exists.exchange(true)) {
    throw std::system_error(std::make_error_code(std::errc::device_or_resource_busy), "terminal session");
  }
  if (::tcgetattr(in_fd, &g_saved) != 0) {
    g_session_exists = false;
    fail("tcgetattr");
  }
  try {
    open_signal_pipe();
  } catch (...) {
    g_session_exists = false;
    throw;
  }
  g_in_fd = in_fd;
  g_out_fd = out_fd;
  {
    std::lock_guard lock(g_diag_mutex);
    g_hold_diagnostics = same_terminal(STDERR_FILENO, out_fd);
  }
  install_handlers();
  active_ = true;
  if (!enter_terminal(false)) {
    const int err = errno;
    restore();
    throw std::system_error(err, std::generic_category(), "terminal set-up");
  }
}

TerminalSession::~TerminalSession() { restore(); }

Rect TerminalSession::size() const {
  winsize ws{};
  if (::ioctl(out_fd_, TIOCGWINSZ, &ws) != 0 && ::ioctl(in_fd_, TIOCGWINSZ, &ws) != 0) fail("terminal size");
  return {0, 0, ws.ws_col, ws.ws_row};
}

int TerminalSession::signal_fd() const { return g_signal_pipe[0]; }

// The pipe is drained before the flags are read, so a signal in between leaves a byte behind.
TerminalSignals TerminalSession::take_signals() {
  std::array<char, 64> sink{};
  while (::read(g_signal_pipe[0], sink.data(), sink.size()) > 0) {
  }
  return {g_resized.exchange(false), g_stop.exchange(false), g_continued.exchange(false)};
}

// After restore the terminal is the shell's again: turning reporting on there would outlive us.
void TerminalSession::enable_mouse(bool on) {
  if (!active_) return;
  if (!write_all(out_fd_, on ? kMouseOn : kMouseOff)) fail("mouse reporting");
  mouse_ = on;
}

void TerminalSession::suspend() {
  if (!active_) return;
  restore_terminal_now();
  stop_process();
  g_continued = false;  // the terminal is set up again right here
  resume();
}

void TerminalSession::resume() {
  if (active_ && !enter_terminal(mouse_)) fail("terminal set-up");
}

void TerminalSession::restore() {
  if (!active_) return;
  active_ = false;
  restore_terminal_now();
  uninstall_handlers();
  close_signal_pipe();
  flush_held_diagnostics(true);
  g_session_exists = false;
}

void write_diagnostic(std::string_view line) {
  std::string text(line);
  if (text.empty() || text.back() != '\n') text.push_back('\n');
  {
    std::lock_guard lock(g_diag_mutex);
    if (g_hold_diagnostics) {
      if (g_held.size() < kMaxHeld) {
        g_held.push_back(std::move(text));
      } else {
        ++g_dropped;
      }
      return;
    }
  }
  write_all(STDERR_FILENO, text);
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && wait_writable(fd)) continue;
    return false;
  }
  return true;
}

}  // namespace tui
