/*
 * Tests for the debug log. It is turned on by SETUP_PORTAL_DEBUG or SETUP_PORTAL_DEBUG_FILE,
 * writes a header and then one timestamped line per call, and reports through the diagnostic sink.
 * Because the log file stays open for the rest of the process, every scenario runs in a forked
 * child. The child's sink pipes its diagnostic lines back to the parent, which then checks both
 * the file and those notices against line patterns. Other cases cover opening retries, per-run
 * headers, 0600 permissions and refusing planted symlinks, FIFOs or foreign files.
 */
#include "storage/debug_log.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>

#include "common/diagnostics.hpp"

namespace storage::debug_log {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::system_clock;

TEST(Timestamp, SecondsDotThreeDigitMilliseconds) {
  const std::pair<system_clock::time_point, const char*> cases[] = {
      {system_clock::time_point(seconds(1700000000) + milliseconds(7)), "1700000000.007"},
      {system_clock::time_point(seconds(12) + milliseconds(40)), "12.040"},
      {system_clock::time_point(seconds(3) + std::chrono::nanoseconds(999'999'999)), "3.999"},
      {system_clock::time_point(), "0.000"},
      {system_clock::time_point(milliseconds(-1)), "?.???"},
  };
  for (const auto& [when, text] : cases) EXPECT_EQ(format_timestamp(when), text);
  EXPECT_TRUE(std::regex_match(timestamp(), std::regex(R"([0-9]+\.[0-9]{3})")));
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "debug-log-test-XXXXXX").string();
    // The path is resolved fully, so paths built from it compare equal to the resolved paths the
    // log reports in its header and notices.
    path_ = fs::canonical(::mkdtemp(pattern.data()));
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Splits text into lines without their newlines, and fails the test if the text does not end in a
// newline. Empty text gives no lines.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "unterminated last line";
  return lines;
}

std::vector<std::string> read_lines(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return split_lines(std::string(std::istreambuf_iterator<char>(in), {}));
}

// The log file stays open for the rest of a process, so each run of the program is a child
// process here. Returns the diagnostic lines the child produced.
std::vector<std::string> run_child(const fs::path& cwd, const std::function<void()>& body) {
  // The child's sink writes to this pipe. The parent closes its own write end before reading, so
  // the read loop ends at EOF once the child exits.
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) ADD_FAILURE() << "pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    common::set_diagnostic_sink([fd = pipe_fds[1]](std::string_view line) {
      const std::string text = std::string(line) + '\n';
      const ssize_t written = ::write(fd, text.data(), text.size());
      // A short write exits with status 3, so a lost notice shows up as a failed child instead of
      // a silently missing line.
      if (written != static_cast<ssize_t>(text.size())) ::_exit(3);
    });
    // Both variables are cleared after the chdir, so the parent's environment cannot turn logging
    // on and relative log names resolve inside the temporary folder.
    if (::chdir(cwd.c_str()) != 0) ::_exit(2);
    ::unsetenv("SETUP_PORTAL_DEBUG");
    ::unsetenv("SETUP_PORTAL_DEBUG_FILE");
    body();
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string notices;
  char chunk[512];
  for (ssize_t got; (got = ::read(pipe_fds[0], chunk, sizeof chunk)) > 0;) notices.append(chunk, got);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  return split_lines(notices);
}

void set_env(const char* name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  return names;
}

// Matches the timestamp prefix of a log line, including the single space after it.
const std::string kStamp = R"([0-9]+\.[0-9]{3} )";

// Escapes regex metacharacters so a path containing dots or brackets matches literally.
std::string literal(const std::string& text) {
  return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

std::string header_pattern(const fs::path& path) {
  return kStamp + literal("=== Setup Portal debug log opened: " + path.string() + " ===");
}

void expect_lines(const std::vector<std::string>& lines, const std::vector<std::string>& patterns) {
  ASSERT_EQ(lines.size(), patterns.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(patterns[i]))) << lines[i];
  }
}

TEST(DebugLog, EnablingVariables) {
  using Env = std::optional<std::string>;
  struct Case {
    Env debug, file;
    std::vector<std::string> written;
  };
  // Only the exact value "1" turns on the default file, so "true" and "1 " do not. A file variable
  // logs there whatever the first variable holds, even "0". A file name that is not valid UTF-8 is
  // ignored and falls back to the default only when "1" is set.
  const Case cases[] = {
      {"1", std::nullopt, {"setup-portal-debug.log"}},
      {"true", std::nullopt, {}},
      {"1 ", std::nullopt, {}},
      {std::nullopt, "custom.log", {"custom.log"}},
      {"0", "custom.log", {"custom.log"}},
      {"1", "bad\xff.log", {"setup-portal-debug.log"}},
      {std::nullopt, "bad\xff.log", {}},
      {std::nullopt, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    const TempDir temp;
    const auto notices = run_child(temp.path(), [&] {
      set_env("SETUP_PORTAL_DEBUG", c.debug);
      set_env("SETUP_PORTAL_DEBUG_FILE", c.file);
      log("hello");
    });
    const std::string label = c.debug.value_or("-") + " / " + c.file.value_or("-");
    ASSERT_EQ(entries(temp.path()), c.written) << label;
    // Opening the log gives exactly one notice, and nothing is reported when logging stays off.
    EXPECT_EQ(notices.size(), c.written.size()) << label;
    if (c.written.empty()) continue;
    const fs::path file = temp.path() / c.written.front();
    expect_lines(read_lines(file), {header_pattern(file), kStamp + "hello"});
  }
}

// Each helper writes its own line form. Only flicker entries are also echoed as notices. The
// "sub/../" part is resolved in the path shown, and the file is created readable and writable by
// its owner alone.
TEST(DebugLog, HeaderThenOneLinePerCallWithNotices) {
  const TempDir temp;
  fs::create_directory(temp.path() / "sub");
  const auto notices = run_child(temp.path(), [] {
    ::setenv("SETUP_PORTAL_DEBUG_FILE", "sub/../trace.log", 1);
    log("plain message");
    log_screen("Boot", "SetupPortal");
    log_input("Key", "Enter");
    log_flicker_debug("DRAW_DONE", "ms=3");
  });
  const fs::path file = temp.path() / "trace.log";
  expect_lines(read_lines(file), {header_pattern(file), kStamp + "plain message", kStamp + "SCREEN Boot -> SetupPortal",
                                  kStamp + "INPUT Key Enter", kStamp + "FLICKER DRAW_DONE ms=3"});
  EXPECT_EQ(notices, (std::vector<std::string>{"[SETUP_PORTAL_DEBUG] Log file: " + file.string(),
                                               "[SETUP_PORTAL_DEBUG] FLICKER DRAW_DONE ms=3"}));
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// An empty file name fails to open on every call, giving one notice per call, and each later call
// tries again. The flicker echo still appears after its failed open, and the first valid name then
// opens normally with its own header.
TEST(DebugLog, FailedOpenIsReportedPerCallAndRetried) {
  const TempDir temp;
  const auto notices = run_child(temp.path(), [] {
    ::setenv("SETUP_PORTAL_DEBUG_FILE", "", 1);
    log("lost one");
    log_flicker_debug("CLEAR_BEFORE", "enter");
    ::setenv("SETUP_PORTAL_DEBUG_FILE", "late.log", 1);
    log("kept");
  });
  const fs::path file = temp.path() / "late.log";
  expect_lines(notices,
               {R"(\[SETUP_PORTAL_DEBUG\] Failed to open "": .+)", R"(\[SETUP_PORTAL_DEBUG\] Failed to open "": .+)",
                R"(\[SETUP_PORTAL_DEBUG\] FLICKER CLEAR_BEFORE enter)",
                R"(\[SETUP_PORTAL_DEBUG\] Log file: .*/late\.log)"});
  expect_lines(read_lines(file), {header_pattern(file), kStamp + "kept"});
}

// The variable is checked on every call, so only the middle message is written. The single notice
// is the "Log file" one, which shows the flicker call after unsetting neither logs nor echoes.
TEST(DebugLog, VariablesAreReadOnEveryCall) {
  const TempDir temp;
  const auto notices = run_child(temp.path(), [] {
    log("before");
    ::setenv("SETUP_PORTAL_DEBUG", "1", 1);
    log("during");
    ::unsetenv("SETUP_PORTAL_DEBUG");
    log("after");
    log_flicker_debug("DRAW_DONE", "ms=1");
  });
  const fs::path file = temp.path() / "setup-portal-debug.log";
  expect_lines(read_lines(file), {header_pattern(file), kStamp + "during"});
  EXPECT_EQ(notices.size(), 1u);
}

// Each run appends to the existing file and writes its own header before its lines, so earlier
// runs are never truncated.
TEST(DebugLog, EachRunAppendsAfterItsOwnHeader) {
  const TempDir temp;
  for (const char* message : {"first run", "second run"}) {
    run_child(temp.path(), [message] {
      ::setenv("SETUP_PORTAL_DEBUG", "1", 1);
      log(message);
    });
  }
  const fs::path file = temp.path() / "setup-portal-debug.log";
  expect_lines(read_lines(file),
               {header_pattern(file), kStamp + "first run", header_pattern(file), kStamp + "second run"});
}

// A shared folder lets anyone plant a name where the log will be opened: a symlink must not
// make the console append to someone else's file, and a FIFO must not hold up start-up.
TEST(DebugLog, RefusesWhatIsNotOurOwnRegularFile) {
  struct Case {
    const char* label;
    std::function<void(const fs::path& path, const fs::path& victim)> plant;
  };
  const Case cases[] = {
      {"symlink to another file",
       [](const fs::path& path, const fs::path& victim) { fs::create_symlink(victim, path); }},
      {"dangling symlink", [](const fs::path& path, const fs::path&) { fs::create_symlink("nowhere.log", path); }},
      {"FIFO", [](const fs::path& path, const fs::path&) { ::mkfifo(path.c_str(), 0600); }},
      {"another user's file",
       [](const fs::path& path, const fs::path&) {
         std::ofstream(path) << "theirs\n";
         if (::chown(path.c_str(), 65534, 65534) != 0) ADD_FAILURE() << "chown needs root";
       }},
  };
  for (const Case& c : cases) {
    // Changing a file's owner needs root, so this case is skipped for other users.
    if (std::string_view(c.label) == "another user's file" && ::geteuid() != 0) continue;
    const TempDir temp;
    const fs::path planted = temp.path() / "trace.log";
    const fs::path victim = temp.path() / "victim.txt";
    std::ofstream(victim) << "precious\n";
    c.plant(planted, victim);
    const auto notices = run_child(temp.path(), [] {
      ::alarm(5);  // a blocking open would hang here
      ::setenv("SETUP_PORTAL_DEBUG_FILE", "trace.log", 1);
      log("first");
      log("second");
    });
    // Two calls give a single refusal notice, so unlike a failed open the refusal is reported once
    // rather than on every call.
    expect_lines(notices,
                 {R"(\[SETUP_PORTAL_DEBUG\] Not logging to "trace\.log": not a regular file owned by this user)"});
    // The symlink target must be unchanged, a dangling link's target must not be created, and a
    // planted plain file must keep its old content.
    EXPECT_EQ(read_lines(victim), std::vector<std::string>{"precious"}) << c.label;
    EXPECT_FALSE(fs::exists(temp.path() / "nowhere.log")) << c.label;
    if (fs::is_regular_file(fs::symlink_status(planted))) {
      EXPECT_EQ(read_lines(planted), std::vector<std::string>{"theirs"}) << c.label;
    }
  }
}

}  // namespace
}  // namespace storage::debug_log
