/*
 * Works out from the environment where the console's files live, and moves a file to a new place
 * without ever replacing one there. folder picks APPDATA, then the named XDG variable, then HOME
 * with a fallback; each file getter adds a name and passes nullopt on. move_once checks its
 * endpoints, creates the target folders and hard-links the file, falling back to a flushed copy
 * beside the target; the source is unlinked only after a link succeeded.
 */
#include "storage/paths.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "storage/cache.hpp"
#include "storage/file_io.hpp"
#include "storage/history_file.hpp"
#include "storage/platform.hpp"
#include "storage/settings_file.hpp"

namespace storage::paths {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFolder = "tarnel";

// An empty value counts as unset; env_text already drops values that are not UTF-8.
std::optional<fs::path> non_empty_env(const char* name) {
  auto value = platform::env_text(name);
  if (!value || value->empty()) return std::nullopt;
  return fs::path(*value);
}

std::optional<fs::path> absolute_env(const char* name) {
  auto path = non_empty_env(name);
  if (!path || !path->is_absolute()) return std::nullopt;
  return path;
}

// $APPDATA/tarnel when set; else $<variable>/tarnel; else $HOME/<fallback>/tarnel.
std::optional<fs::path> folder(const char* variable, const fs::path& fallback) {
  // APPDATA need only be non-empty, while the XDG variable and HOME must be absolute:
  // XDG_CONFIG_HOME=cfg is skipped, giving $HOME/.config/tarnel.
  if (auto appdata = non_empty_env("APPDATA")) return *appdata / kFolder;
  if (auto xdg = absolute_env(variable)) return *xdg / kFolder;
  if (auto home = absolute_env("HOME")) return *home / fallback / kFolder;
  return std::nullopt;
}

std::optional<fs::path> in(std::optional<fs::path> dir, const char* name) {
  if (!dir) return std::nullopt;
  return *dir / name;
}

// The file under a temporary name beside `to`, complete and flushed; empty on error.
std::string copy_beside(const fs::path& from, const fs::path& to, std::error_code& error) {
  // The source must be a regular file owned by this user.
  const int in = file_io::open_regular(from, O_RDONLY, true, error);
  if (in < 0) return {};
  std::string temp = to.string() + ".tmp." + std::to_string(::getpid()) + ".XXXXXX";
  const int out = ::mkstemp(temp.data());
  // A failed mkstemp sets error, so the copy loop never runs; the source is still closed below.
  if (out < 0) error = platform::last_error();
  char chunk[65536];
  while (!error) {
    const ssize_t got = ::read(in, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    // Zero means end of file.
    if (got <= 0) {
      if (got < 0) error = platform::last_error();
      break;
    }
    error = platform::write_all(out, {chunk, static_cast<std::size_t>(got)});
  }
  ::close(in);
  if (out < 0) return {};
  // The copy is flushed before it is linked, so the source is never unlinked while the new file
  // may be incomplete.
  if (!error && ::fsync(out) != 0) error = platform::last_error();
  if (::close(out) != 0 && !error) error = platform::last_error();
  if (!error) return temp;
  ::unlink(temp.c_str());
  return {};
}

// link() never replaces what is at `to`, which is what keeps a newer file safe from a
// console that starts at the same moment.
bool link_no_replace(const fs::path& from, const fs::path& to, std::error_code& error) {
  // On EEXIST error stays clear and false comes back: what is at `to` stays.
  if (::link(from.c_str(), to.c_str()) == 0) return true;
  if (errno != EEXIST) error = platform::last_error();
  return false;
}

// lstat does not follow a symlink, so a symlink at the source counts as not regular.
bool owned_regular(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
}

}  // namespace

std::optional<fs::path> cache_dir() { return folder("XDG_CACHE_HOME", ".cache"); }

std::optional<fs::path> settings_file() { return in(folder("XDG_CONFIG_HOME", ".config"), SETTINGS_FILE_NAME); }

std::optional<fs::path> config_file() { return in(folder("XDG_CONFIG_HOME", ".config"), "config.toml"); }

std::optional<fs::path> history_file() {
  return in(folder("XDG_STATE_HOME", fs::path(".local") / "state"), HISTORY_FILE_NAME);
}

std::optional<fs::path> cache_file() { return in(cache_dir(), CACHE_FILE_NAME); }

bool move_once(const fs::path& from, const fs::path& to, std::error_code& error) {
  error.clear();
  std::error_code unknown;  // a target we cannot even look at is left alone like one that is there
  // A same path, a source that is not an owned regular file, or anything at the target, even one
  // whose status cannot be read, returns false with error clear.
  if (from == to || !owned_regular(from) || fs::symlink_status(to, unknown).type() != fs::file_type::not_found) {
    return false;
  }
  error = file_io::create_private_dirs(to.parent_path());
  if (error) return false;
  bool moved = link_no_replace(from, to, error);
  // Hard links fail across file systems and where the file system forbids them; then a copy is
  // linked instead.
  if (error == std::errc::cross_device_link || error == std::errc::operation_not_permitted) {
    error.clear();
    const std::string temp = copy_beside(from, to, error);
    if (temp.empty()) return false;
    moved = link_no_replace(temp, to, error);
    ::unlink(temp.c_str());
  }
  // Reached with moved true only after a link made the target hold the whole file.
  if (moved) ::unlink(from.c_str());
  return moved;
}

}  // namespace storage::paths
