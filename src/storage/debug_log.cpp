#include "storage/debug_log.hpp"

#include <fcntl.h>

#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <mutex>
#include <optional>

#include "common/diagnostics.hpp"
#include "storage/file_io.hpp"
#include "storage/platform.hpp"

namespace storage::debug_log {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDefaultPath = "setup-portal-debug.log";
constexpr std::string_view kNotice = "[SETUP_PORTAL_DEBUG] ";

std::string concat(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view part : parts) text.append(part);
  return text;
}

// Opened once per process and never closed, so lines keep landing in one file.
struct LogFile {
  std::mutex mutex;
  int fd = -1;
  std::optional<std::string> refused;  // said once; asking again each line would flood
};

LogFile& log_file() {
  static LogFile file;
  return file;
}

bool enabled() {
  return platform::env_text("SETUP_PORTAL_DEBUG") == "1" || platform::env_text("SETUP_PORTAL_DEBUG_FILE").has_value();
}

void append_line(int fd, std::string line) {
  line.push_back('\n');
  (void)platform::write_all(fd, line);  // a lost debug line is not worth a failure
}

std::string reported_path(const fs::path& path) {
  std::error_code error;
  if (auto canonical = fs::canonical(path, error); !error) return canonical.string();
  if (auto cwd = fs::current_path(error); !error) return (cwd / path).string();
  return path.string();
}

// Someone else's name in a shared folder (a symlink, a FIFO, their file) is refused once.
bool refuse(LogFile& file, const std::string& path) {
  common::diagnostic(concat({kNotice, "Not logging to \"", path, "\": not a regular file owned by this user"}));
  file.refused = path;
  return false;
}

// Caller holds the lock. On failure the slot stays empty so the next call retries, unless the
// path was refused.
bool ensure_open(LogFile& file) {
  if (file.fd >= 0) return true;
  const std::string path = platform::env_text("SETUP_PORTAL_DEBUG_FILE").value_or(kDefaultPath);
  if (file.refused == path) return false;
  // Owner-only when created: it records what the operator does.
  std::error_code error;
  const int fd = file_io::open_regular(path, O_WRONLY | O_APPEND | O_CREAT, true, error);
  if (error == file_io::FileError::not_regular || error == file_io::FileError::not_owned) return refuse(file, path);
  if (fd < 0) {
    common::diagnostic(concat({kNotice, "Failed to open \"", path, "\": ", error.message()}));
    return false;
  }
  const std::string shown = reported_path(path);
  common::diagnostic(concat({kNotice, "Log file: ", shown}));
  append_line(fd, concat({timestamp(), " === Setup Portal debug log opened: ", shown, " ==="}));
  file.fd = fd;
  return true;
}

}  // namespace

void log(std::string_view message) {
  if (!enabled()) return;
  std::string line = concat({timestamp(), " ", message});
  LogFile& file = log_file();
  std::lock_guard lock(file.mutex);
  if (ensure_open(file)) append_line(file.fd, std::move(line));
}

void log_screen(std::string_view from, std::string_view to) { log(concat({"SCREEN ", from, " -> ", to})); }

void log_input(std::string_view kind, std::string_view detail) { log(concat({"INPUT ", kind, " ", detail})); }

void log_flicker_debug(std::string_view label, std::string_view detail) {
  const std::string message = concat({"FLICKER ", label, " ", detail});
  log(message);
  if (enabled()) common::diagnostic(concat({kNotice, message}));
}

std::string timestamp() { return format_timestamp(std::chrono::system_clock::now()); }

std::string format_timestamp(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto since_epoch = when.time_since_epoch();
  if (since_epoch < since_epoch.zero()) return "?.???";
  const auto seconds = floor<std::chrono::seconds>(since_epoch);
  const auto millis = duration_cast<milliseconds>(since_epoch - seconds).count();
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(seconds.count()),
                static_cast<long long>(millis));
  return text;
}

}  // namespace storage::debug_log
