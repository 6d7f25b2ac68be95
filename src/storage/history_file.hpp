#pragma once
// The command line's history file: one command a line, oldest first.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace storage {

inline constexpr const char* HISTORY_FILE_NAME = "history";
/// A longer command is a paste, not something to recall; it stays out of the file.
inline constexpr std::size_t MAX_HISTORY_ENTRY_BYTES = 4u << 10;
/// Larger files are refused when read; writes keep the newest commands under this.
inline constexpr std::uintmax_t MAX_HISTORY_BYTES = 1u << 20;

/// What reading the file gave: the commands, oldest first, and the lines left out (not UTF-8,
/// or longer than an entry may be). A non-empty problem: the file was refused and is to be
/// left as it is. A missing file is no problem.
struct HistoryRead {
  std::vector<std::string> commands;
  std::size_t skipped = 0;
  std::string problem;
};

/// Reads `file` as the other files we keep are read (no symlinks, nothing but a regular file,
/// at most MAX_HISTORY_BYTES). Temporary files left by a write that was cut off are cleared.
HistoryRead load_history(const std::filesystem::path& file);

/// Under the folder's lock, rereads `file` and appends `added` to what is there (an equal
/// earlier line moves to the end), keeps the newest `max_entries` under MAX_HISTORY_BYTES and
/// replaces the file atomically (owner-only). Commands that cannot be a line of the file are
/// left out. A file that cannot be read is never replaced: its error is returned.
std::error_code append_history(const std::filesystem::path& file, const std::vector<std::string>& added,
                               std::size_t max_entries);

}  // namespace storage
