/*
 * Exercises TerminalSession on a real pseudo-terminal. Construction puts the slave in raw mode and
 * writes set-up sequences. Restore, suspend, resume, signals and fatal exits must each leave the
 * terminal usable, and only one session may exist at a time. The tests read what the session wrote
 * from the non-blocking master. Also checked are write_diagnostic, which holds lines while
 * standard error is the session's terminal, and write_all on a non-blocking pipe whose reader is
 * slow.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <exception>
#include <string>
#include <system_error>
#include <thread>

#include "tui/terminal.hpp"

namespace tui {
namespace {

// Tests wait for this sequence as the sign that restore output has arrived.
const std::string kRestoreMark = "\x1b[?1049l";
const std::string kMouseOn = "\x1b[?1000h";
const std::string kMouseOff = "\x1b[?1000l";

// A pseudo-terminal pair; the session runs on the slave, the test reads the master.
class PtyTest : public ::testing::Test {
 protected:
  // The master is non-blocking, so reads in read_until never hang.
  void SetUp() override {
    ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    ::fcntl(master_, F_SETFL, O_NONBLOCK);
  }
  void TearDown() override {
    ::close(master_);
    ::close(slave_);
  }
  // Reads from the master until `mark` arrived (or nothing more comes for a while).
  std::string read_until(const std::string& mark) {
    // Output accumulates in got_ across calls, so a mark seen by an earlier call satisfies later
    // calls at once. The idle count is never reset, so reading gives up after 50 empty 20 ms polls
    // in total. The whole accumulated output is returned, not just the part since the mark.
    for (int idle = 0; idle < 50 && got_.find(mark) == std::string::npos;) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) {
        ++idle;
        continue;
      }
      char buf[4096];
      const auto n = ::read(master_, buf, sizeof buf);
      if (n <= 0) break;
      got_.append(buf, static_cast<std::size_t>(n));
    }
    return got_;
  }
  int master_ = -1;
  int slave_ = -1;
  std::string got_;
};

TEST_F(PtyTest, SessionSetsUpAndRestoresTheTerminal) {
  termios before{};
  ASSERT_EQ(::tcgetattr(slave_, &before), 0);
  {
    TerminalSession s(slave_, slave_);
    termios raw{};
    ASSERT_EQ(::tcgetattr(slave_, &raw), 0);
    // Raw mode: canonical input, echo, signal characters and output processing are all off.
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(raw.c_oflag & OPOST, 0u);
    // Waits for the cursor-home sequence before looking for the set-up sequences.
    const auto out = read_until("\x1b[H");
    for (const char* seq : {"\x1b[?1049h", "\x1b[?25l", "\x1b[?2004h", "\x1b[2J"}) {
      EXPECT_NE(out.find(seq), std::string::npos) << seq;
    }
    s.restore();
    s.restore();  // idempotent
  }
  termios after{};
  ASSERT_EQ(::tcgetattr(slave_, &after), 0);
  // Once the session has ended, the flags match those from before it started.
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  const auto out = read_until(kRestoreMark);
  for (const char* seq : {"\x1b[?25h", "\x1b[?2004l", "\x1b[?1049l"}) {
    EXPECT_NE(out.find(seq), std::string::npos) << seq;
  }
}

TEST_F(PtyTest, OnlyOneSessionAtATime) {
  TerminalSession first(slave_, slave_);
  // A second session while the first is active throws. After first.restore(), a new session can be
  // made while first still exists, so restore releases the one-session slot.
  EXPECT_THROW(TerminalSession(slave_, slave_), std::system_error);
  first.restore();
  EXPECT_NO_THROW(TerminalSession(slave_, slave_));
}

TEST(Terminal, NotATerminalThrows) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // A pipe is not a terminal, so construction throws.
  EXPECT_THROW(TerminalSession(fds[0], fds[1]), std::system_error);
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST_F(PtyTest, Size) {
  winsize ws{};
  ws.ws_col = 132;
  ws.ws_row = 43;
  // A window size set on the master is seen through the slave and reported as a rect at the
  // origin: columns by rows.
  ASSERT_EQ(::ioctl(master_, TIOCSWINSZ, &ws), 0);
  TerminalSession s(slave_, slave_);
  EXPECT_EQ(s.size(), (Rect{0, 0, 132, 43}));
}

struct SignalCase {
  const char* name;
  int signal;
  TerminalSignals expected;
};
// Named by its case alone, so that test listings stay short and stable.
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class SessionSignal : public PtyTest, public ::testing::WithParamInterface<SignalCase> {};

// A stop request must reach the loop, not stop the process inside the handler.
TEST_P(SessionSignal, WakesTheLoopAndIsReportedOnce) {
  // Raising the signal twice still yields one report. signal_fd becomes readable, take_signals
  // returns the flags once and then clears them, and the descriptor is drained, so poll then finds
  // nothing.
  TerminalSession s(slave_, slave_);
  EXPECT_EQ(s.take_signals(), TerminalSignals{});
  ::raise(GetParam().signal);
  ::raise(GetParam().signal);
  pollfd p{s.signal_fd(), POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 0), 1);
  EXPECT_EQ(s.take_signals(), GetParam().expected);
  EXPECT_EQ(s.take_signals(), TerminalSignals{});
  EXPECT_EQ(::poll(&p, 1, 0), 0);
}

// Each expected triple sets one flag: resize, stop request, or continue, in that field order.
INSTANTIATE_TEST_SUITE_P(Terminal, SessionSignal,
                         ::testing::Values(SignalCase{"winch", SIGWINCH, {true, false, false}},
                                           SignalCase{"tstp", SIGTSTP, {false, true, false}},
                                           SignalCase{"cont", SIGCONT, {false, false, true}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Counts as raw only when canonical input is off. A failed tcgetattr counts as not raw.
bool raw_mode(int fd) {
  termios t{};
  return ::tcgetattr(fd, &t) == 0 && (t.c_lflag & ICANON) == 0;
}

// The child suspends in a process group of its own, so that the stop is not discarded even
// when the test runs in an orphaned one; it writes "back" once resumed and exits on `go`.
TEST_F(PtyTest, SuspendRestoresStopsAndSetsUpAgain) {
  // The parent releases the child by closing its write end, so the child's read returns 0 at end
  // of file.
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::setpgid(0, 0);
    ::close(go[1]);
    TerminalSession s(slave_, slave_);
    // Mouse reporting is switched on so the test can see it switched off while stopped and on
    // again after resuming.
    s.enable_mouse(true);
    s.suspend();
    write_all(slave_, "back");
    char byte = 0;
    const bool released = ::read(go[0], &byte, 1) == 0;
    s.restore();
    ::_exit(released ? 0 : 3);
  }
  ::close(go[0]);
  int status = 0;
  // WUNTRACED makes waitpid return when the child stops, not only when it exits.
  ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
  ASSERT_TRUE(WIFSTOPPED(status)) << "status " << status;
  EXPECT_EQ(WSTOPSIG(status), SIGTSTP);
  // Records how much output came before the resume, so the later checks see only what was sent
  // after SIGCONT.
  const auto stopped = read_until(kRestoreMark).size();
  EXPECT_NE(got_.find(kRestoreMark), std::string::npos);
  // The mouse-off sequence must come after the mouse-on sequence.
  EXPECT_NE(got_.find(kMouseOff, got_.find(kMouseOn)), std::string::npos) << "mouse left on while stopped";
  EXPECT_FALSE(raw_mode(slave_)) << "raw mode left on while stopped";

  ::kill(pid, SIGCONT);
  const auto resumed = read_until("back").substr(stopped);
  EXPECT_TRUE(raw_mode(slave_));
  for (const char* seq : {"\x1b[?1049h", "\x1b[?25l", "\x1b[2J", "\x1b[?1000h\x1b[?1006h"}) {
    EXPECT_NE(resumed.find(seq), std::string::npos) << "not sent again: " << seq;
  }
  ::close(go[1]);
  // Status 0 means the child's read saw end of file, not a stray byte.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  // After the child restored and exited, the terminal is cooked again.
  EXPECT_FALSE(raw_mode(slave_));
}

// A shell that took the terminal back behind the session's back (SIGSTOP) left it cooked.
TEST_F(PtyTest, ResumeSetsUpAgainAndKeepsTheModeToRestore) {
  termios cooked{};
  ASSERT_EQ(::tcgetattr(slave_, &cooked), 0);
  TerminalSession s(slave_, slave_);
  read_until("\x1b[H");
  got_.clear();
  // Puts the terminal back to cooked mode as a shell would. resume must apply raw mode again and
  // resend the set-up, while restore still returns to the mode saved when the session started.
  ASSERT_EQ(::tcsetattr(slave_, TCSANOW, &cooked), 0);
  s.resume();
  EXPECT_TRUE(raw_mode(slave_));
  EXPECT_NE(read_until("\x1b[H").find("\x1b[?1049h\x1b[?25l"), std::string::npos);
  s.restore();
  termios after{};
  ASSERT_EQ(::tcgetattr(slave_, &after), 0);
  EXPECT_EQ(after.c_lflag, cooked.c_lflag);
}

TEST_F(PtyTest, MouseReportingOnRequestAndNeverAfterRestore) {
  TerminalSession s(slave_, slave_);
  // Mouse reporting is off until it is requested.
  EXPECT_EQ(read_until("\x1b[H").find(kMouseOn), std::string::npos);
  s.enable_mouse(true);
  EXPECT_NE(read_until("\x1b[?1006h").find("\x1b[?1000h\x1b[?1006h"), std::string::npos);
  s.restore();
  s.enable_mouse(true);
  write_all(slave_, "end");
  const auto out = read_until("end");
  // enable_mouse after restore must write nothing, so the mouse-on sequence appears exactly once,
  // with its first and last positions equal, and a mouse-off follows it. "end" is written straight
  // to the slave to mark that everything before it has been read.
  EXPECT_EQ(out.rfind(kMouseOn), out.find(kMouseOn)) << "mouse reporting switched on after restore";
  EXPECT_NE(out.find(kMouseOff, out.find(kMouseOn)), std::string::npos);
}

// Points standard error somewhere else for one test.
class StderrRedirect {
 public:
  // Keeps a duplicate of the current standard error so the destructor can point fd 2 back at it
  // and then close the copy.
  explicit StderrRedirect(int fd) : saved_(::dup(STDERR_FILENO)) { ::dup2(fd, STDERR_FILENO); }
  ~StderrRedirect() {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

TEST_F(PtyTest, DiagnosticsHeldWhileStderrIsTheSessionTerminal) {
  {
    StderrRedirect to_tty(slave_);
    TerminalSession s(slave_, slave_);
    // Standard error is the session's terminal here, so this line is held. It must appear after
    // the restore sequence, ended with CR LF. After restore, lines go out at once.
    write_diagnostic("held line");
    s.restore();
    write_diagnostic("after restore");
  }
  const auto out = read_until("after restore");
  const auto restored = out.find(kRestoreMark);
  const auto held = out.find("held line\r\n");
  ASSERT_NE(restored, std::string::npos);
  ASSERT_NE(held, std::string::npos) << "held line lost";
  EXPECT_LT(restored, held) << "held line written into the alternate screen";
  EXPECT_LT(held, out.find("after restore"));
}

TEST_F(PtyTest, DiagnosticsImmediateWhenStderrIsRedirected) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    StderrRedirect to_pipe(fds[1]);
    TerminalSession s(slave_, slave_);
    // With standard error on a pipe, the line is written at once, and text that already ends in a
    // newline gets no second one, so exactly 4 bytes arrive.
    write_diagnostic("now\n");
    char buf[16] = {};
    EXPECT_EQ(::read(fds[0], buf, sizeof buf), 4);
    EXPECT_STREQ(buf, "now\n");
  }
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(Terminal, DiagnosticsImmediateWithoutSession) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    StderrRedirect to_pipe(fds[1]);
    // Without a session the line is written at once with a newline added: "plain" arrives as 6
    // bytes.
    write_diagnostic("plain");
  }
  char buf[16] = {};
  EXPECT_EQ(::read(fds[0], buf, sizeof buf), 6);
  EXPECT_STREQ(buf, "plain\n");
  ::close(fds[0]);
  ::close(fds[1]);
}

// A terminal whose file description is non-blocking reports EAGAIN while its reader pauses.
TEST(Terminal, WriteAllWaitsForANonBlockingReaderToCatchUp) {
  int fds[2];
  // 1 MiB is far more than a pipe holds. The reader makes only its own end blocking, so the write
  // end stays non-blocking and write_all meets EAGAIN while the reader sleeps 2 ms between reads.
  ASSERT_EQ(::pipe2(fds, O_NONBLOCK), 0);
  std::string data(1 << 20, '\0');
  // A repeating 23-letter pattern, so lost or reordered chunks show as a mismatch.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 23);
  std::string received;
  std::thread reader([&] {
    ::fcntl(fds[0], F_SETFL, 0);
    char buf[16384];
    while (received.size() < data.size()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      const auto n = ::read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      received.append(buf, static_cast<std::size_t>(n));
    }
  });
  EXPECT_TRUE(write_all(fds[1], data));
  reader.join();
  // Compared inside EXPECT_TRUE so that a failure prints the byte counts rather than two 1 MiB
  // strings.
  EXPECT_TRUE(received == data) << "received " << received.size() << " of " << data.size() << " bytes";
  ::close(fds[0]);
  ::close(fds[1]);
}

struct ExitCase {
  const char* name;
  int signal;
  // end is called in the child to end it. It must kill the child with the given signal rather than
  // return.
  void (*end)();
};
// Named by its case alone, so that test listings stay short and stable.
void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class SessionExit : public PtyTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(SessionExit, RestoresThenDiesOfTheSignal) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Core dumps are disabled, so the cases that would dump a core leave no file.
    rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    const int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, STDERR_FILENO);  // keeps the terminate message out of the test log
    TerminalSession s(slave_, slave_);
    s.enable_mouse(true);
    GetParam().end();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), GetParam().signal);
  // The terminal must already be restored, with mouse reporting off and canonical mode on, even
  // though the child died of the signal itself.
  const auto out = read_until(kRestoreMark);
  EXPECT_NE(out.find(kRestoreMark), std::string::npos);
  EXPECT_NE(out.find(kMouseOff, out.find(kMouseOn)), std::string::npos) << "mouse reporting left on";
  termios t{};
  ASSERT_EQ(::tcgetattr(slave_, &t), 0);
  EXPECT_NE(t.c_lflag & ICANON, 0u) << "raw mode left on";
}

INSTANTIATE_TEST_SUITE_P(Terminal, SessionExit,
                         ::testing::Values(ExitCase{"sigterm", SIGTERM, [] { ::raise(SIGTERM); }},
                                           ExitCase{"sigint", SIGINT, [] { ::raise(SIGINT); }},
                                           ExitCase{"sighup", SIGHUP, [] { ::raise(SIGHUP); }},
                                           ExitCase{"sigquit", SIGQUIT, [] { ::raise(SIGQUIT); }},
                                           ExitCase{"sigsegv", SIGSEGV, [] { ::raise(SIGSEGV); }},
                                           ExitCase{"terminate", SIGABRT, [] { std::terminate(); }}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tui
