#include "storage/file_io.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "storage/platform.hpp"

namespace storage::file_io {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTempTag = ".tmp.";
constexpr std::size_t kRandomChars = 6;  // what mkstemp fills in
// A write of a file we keep takes well under a second; this leaves room for a very slow disk
// and for a writer whose process we cannot see (another machine sharing the folder).
constexpr auto kStaleAge = std::chrono::minutes(10);
// A holder reads and rewrites a file of at most a megabyte; far longer means it is stuck.
constexpr auto kLockWait = std::chrono::seconds(2);
constexpr auto kLockRetry = std::chrono::milliseconds(10);

class FileErrorCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "storage file"; }
  std::string message(int value) const override {
    switch (static_cast<FileError>(value)) {
      case FileError::not_regular: return "not a regular file";
      case FileError::not_owned: return "owned by another user";
      case FileError::too_large: return "larger than the size limit";
      case FileError::broken_link: return "a symlink that leads to no file";
    }
    return "unknown error";
  }
};

// With O_NOFOLLOW a final symlink fails as ELOOP; with O_NONBLOCK a FIFO nobody reads as ENXIO.
std::error_code open_error() {
  if (errno == ELOOP || errno == ENXIO || errno == EISDIR) return FileError::not_regular;
  return platform::last_error();
}

std::error_code check_kind(int fd, bool owned) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return platform::last_error();
  if (!S_ISREG(info.st_mode)) return FileError::not_regular;
  if (owned && info.st_uid != ::geteuid()) return FileError::not_owned;
  return {};
}

// Reads at most one chunk past the cap, so a file that grows while it is read is caught too.
std::error_code read_capped(int fd, std::uintmax_t max_bytes, std::string& text) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return platform::last_error();
  if (static_cast<std::uintmax_t>(info.st_size) > max_bytes) return FileError::too_large;
  text.reserve(static_cast<std::size_t>(info.st_size));
  char chunk[65536];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return platform::last_error();
    if (got == 0) return {};
    text.append(chunk, static_cast<std::size_t>(got));
    if (text.size() > max_bytes) return FileError::too_large;
  }
}

bool is_random_part(std::string_view text) {
  return text.size() == kRandomChars && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
         });
}

struct TempName {
  bool ours = false;
  std::optional<pid_t> writer;  // absent in names written before the pid was part of them
};

// "<target>.tmp.<pid>.XXXXXX", or the older "<target>.tmp.XXXXXX".
TempName parse_temp_name(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return {};
  name.remove_prefix(prefix.size());
  if (is_random_part(name)) return {true, std::nullopt};
  const auto dot = name.find('.');
  if (dot == std::string_view::npos || !is_random_part(name.substr(dot + 1))) return {};
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + dot, pid);
  if (error != std::errc() || end != name.data() + dot || pid <= 0) return {};
  return {true, pid};
}

bool writer_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

bool is_stale_temp(const fs::directory_entry& entry, std::string_view prefix) {
  const TempName temp = parse_temp_name(entry.path().filename().native(), prefix);
  std::error_code error;
  if (!temp.ours || entry.symlink_status(error).type() != fs::file_type::regular) return false;
  const auto written = entry.last_write_time(error);
  if (error) return false;
  return fs::file_time_type::clock::now() - written > kStaleAge || (temp.writer && writer_gone(*temp.writer));
}

}  // namespace

std::error_code make_error_code(FileError error) {
  static const FileErrorCategory category;
  return {static_cast<int>(error), category};
}

int open_regular(const fs::path& path, int flags, bool owned, std::error_code& error) {
  const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = open_error();
    return -1;
  }
  error = check_kind(fd, owned);
  if (!error) return fd;
  ::close(fd);
  return -1;
}

std::error_code read_bounded(const fs::path& path, std::uintmax_t max_bytes, std::string& text) {
  text.clear();
  std::error_code error;
  const int fd = open_regular(path, O_RDONLY, false, error);
  if (fd < 0) return error;
  error = read_capped(fd, max_bytes, text);
  ::close(fd);
  return error;
}

std::error_code replace_atomically(const fs::path& target, std::string_view text) {
  // The writer's pid in the name lets a later start-up tell a leftover from a write in progress.
  std::string temp = target.string() + std::string(kTempTag) + std::to_string(::getpid()) + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return platform::last_error();
  std::error_code error = platform::write_all(fd, text);
  if (!error && ::fsync(fd) != 0) error = platform::last_error();
  if (::close(fd) != 0 && !error) error = platform::last_error();
  if (!error) fs::rename(temp, target, error);
  if (error) ::unlink(temp.c_str());
  return error;
}

void remove_stale_temps(const fs::path& target) {
  const std::string prefix = target.filename().string() + std::string(kTempTag);
  std::error_code error;
  for (fs::directory_iterator it(target.parent_path(), error), end; !error && it != end; it.increment(error)) {
    std::error_code ignored;  // a leftover we cannot remove is only clutter
    if (is_stale_temp(*it, prefix)) fs::remove(it->path(), ignored);
  }
}

std::error_code create_private_dirs(const fs::path& dir) {
  std::error_code error;
  if (dir.empty() || fs::is_directory(dir, error)) return {};
  if (const auto parent = dir.parent_path(); parent != dir) {
    if ((error = create_private_dirs(parent))) return error;
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return platform::last_error();
  return {};
}

FolderLock::FolderLock(const fs::path& dir) {
  if ((error_ = create_private_dirs(dir))) return;
  fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) {
    error_ = platform::last_error();
    return;
  }
  const auto give_up = std::chrono::steady_clock::now() + kLockWait;
  while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= give_up) {
      error_ = errno == EWOULDBLOCK ? std::make_error_code(std::errc::device_or_resource_busy) : platform::last_error();
      ::close(fd_);
      fd_ = -1;
      return;
    }
    std::this_thread::sleep_for(kLockRetry);
  }
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
}

}  // namespace storage::file_io
