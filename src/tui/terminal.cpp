#include "tui/terminal.hpp"

#include <fcntl.h>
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

constexpr std::array kStopSignals = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr std::array kFatalSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr std::size_t kHandled = kStopSignals.size() + kFatalSignals.size();

static_assert(std::atomic<bool>::is_always_lock_free, "signal handlers need lock-free flags");

// State the signal handlers read: written before `g_armed` is set, never while it is.
std::atomic<bool> g_session_exists{false};
std::atomic<bool> g_armed{false};
int g_in_fd = -1;
int g_out_fd = -1;
termios g_saved{};
std::array<int, 2> g_resize_pipe{-1, -1};
std::array<struct sigaction, kHandled> g_old_actions{};
struct sigaction g_old_winch{};
std::terminate_handler g_old_terminate = nullptr;

// Diagnostics held while the session's terminal is also standard error.
constexpr std::size_t kMaxHeld = 1000;
std::mutex g_diag_mutex;
bool g_hold_diagnostics = false;
std::vector<std::string> g_held;
std::size_t g_dropped = 0;

// Async-signal-safe: a fixed byte string, write(2) and tcsetattr only.
void restore_terminal_now() {
  if (!g_armed.exchange(false)) return;
  const char* p = kRestoreBytes.data();
  std::size_t left = kRestoreBytes.size();
  while (left > 0) {
    const ssize_t n = ::write(g_out_fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  ::tcsetattr(g_in_fd, TCSANOW, &g_saved);
}

void on_stop_signal(int sig) {
  const int saved_errno = errno;
  restore_terminal_now();
  struct sigaction dfl{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);  // delivered with the default action once this handler returns
  errno = saved_errno;
}

void on_winch(int) {
  const int saved_errno = errno;
  const char byte = 'w';
  [[maybe_unused]] const auto n = ::write(g_resize_pipe[1], &byte, 1);
  errno = saved_errno;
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
  struct stat sa{};
  struct stat sb{};
  if (::isatty(a) == 0 || ::isatty(b) == 0) return false;
  if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0) return false;
  return S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode) && sa.st_rdev == sb.st_rdev;
}

[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

void open_resize_pipe() {
  if (::pipe2(g_resize_pipe.data(), O_NONBLOCK | O_CLOEXEC) != 0) fail("resize pipe");
}

void close_resize_pipe() {
  for (int& fd : g_resize_pipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

void install_handlers() {
  struct sigaction act{};
  sigemptyset(&act.sa_mask);
  act.sa_handler = on_stop_signal;
  std::size_t k = 0;
  for (int sig : kStopSignals) {
    ::sigaction(sig, &act, &g_old_actions[k]);
    if (g_old_actions[k++].sa_handler == SIG_IGN) ::sigaction(sig, &g_old_actions[k - 1], nullptr);  // nohup
  }
  for (int sig : kFatalSignals) ::sigaction(sig, &act, &g_old_actions[k++]);
  act.sa_handler = on_winch;
  act.sa_flags = SA_RESTART;
  ::sigaction(SIGWINCH, &act, &g_old_winch);
  g_old_terminate = std::set_terminate(on_terminate);
}

void uninstall_handlers() {
  std::size_t k = 0;
  for (int sig : kStopSignals) ::sigaction(sig, &g_old_actions[k++], nullptr);
  for (int sig : kFatalSignals) ::sigaction(sig, &g_old_actions[k++], nullptr);
  ::sigaction(SIGWINCH, &g_old_winch, nullptr);
  std::set_terminate(g_old_terminate);
}

}  // namespace

TerminalSession::TerminalSession(int in_fd, int out_fd) : in_fd_(in_fd), out_fd_(out_fd) {
  if (g_session_exists.exchange(true)) {
    throw std::system_error(std::make_error_code(std::errc::device_or_resource_busy), "terminal session");
  }
  termios raw{};
  if (::tcgetattr(in_fd, &g_saved) != 0) {
    g_session_exists = false;
    fail("tcgetattr");
  }
  try {
    open_resize_pipe();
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
  g_armed = true;
  raw = g_saved;
  ::cfmakeraw(&raw);  // also clears OPOST: every byte reaches the terminal as written
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(in_fd, TCSANOW, &raw) != 0 || !write_all(out_fd, kEnterBytes)) {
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

int TerminalSession::resize_fd() const { return g_resize_pipe[0]; }

bool TerminalSession::take_resize() {
  bool resized = false;
  std::array<char, 64> sink{};
  while (::read(g_resize_pipe[0], sink.data(), sink.size()) > 0) resized = true;
  return resized;
}

void TerminalSession::enable_mouse(bool on) {
  if (!write_all(out_fd_, on ? kMouseOn : kMouseOff)) fail("mouse reporting");
}

void TerminalSession::restore() {
  if (!active_) return;
  active_ = false;
  restore_terminal_now();
  uninstall_handlers();
  close_resize_pipe();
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
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace tui
