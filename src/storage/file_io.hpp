#pragma once
// Our own small files, read and replaced safely: a name planted in the folder (a symlink, a
// FIFO, a device, a huge file) is refused, and a write cut short never costs the old contents.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace storage::file_io {

/// Why a file was refused.
enum class FileError { not_regular = 1, not_owned, too_large, broken_link };
std::error_code make_error_code(FileError error);

/// Opens `path` with `flags`, never following a final symlink nor blocking on a FIFO or a
/// device (a file it creates is owner-only), and keeps the descriptor only for a regular file
/// (owned by this user when `owned`). Returns -1 with `error` set otherwise; a symlink or
/// anything else but a regular file gives FileError::not_regular.
int open_regular(const std::filesystem::path& path, int flags, bool owned, std::error_code& error);

/// The whole of the regular file `path`, read as open_regular does; beyond `max_bytes` it
/// fails with FileError::too_large. A missing file gives errc::no_such_file_or_directory.
std::error_code read_bounded(const std::filesystem::path& path, std::uintmax_t max_bytes, std::string& text);

/// Replaces `target` with `text`: an owner-only sibling temporary file, fsync, then rename.
/// On error the old file is as it was and no temporary file is left.
std::error_code replace_atomically(const std::filesystem::path& target, std::string_view text);

/// Removes the temporary files replace_atomically left beside `target` when it was cut off:
/// those whose writer process is gone, and any older than ten minutes.
void remove_stale_temps(const std::filesystem::path& target);

/// Creates `dir` and any missing parents, owner-only as the XDG Base Directory rules ask.
std::error_code create_private_dirs(const std::filesystem::path& dir);

/// An advisory lock (flock) on a folder, held for the object's life, so that consoles sharing
/// the folder take turns to read, merge and replace the files in it. Creates the folder when
/// it is missing. Waits at most two seconds for another holder (a stopped console must not
/// hang this one); error() tells why the lock was not taken.
class FolderLock {
 public:
  explicit FolderLock(const std::filesystem::path& dir);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  std::error_code error() const { return error_; }

 private:
  int fd_ = -1;
  std::error_code error_;
};

}  // namespace storage::file_io

template <>
struct std::is_error_code_enum<storage::file_io::FileError> : std::true_type {};
