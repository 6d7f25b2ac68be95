#pragma once
// The command line's history: `history` beside the cache file, one command a line, oldest first.
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace storage {

inline constexpr const char* HISTORY_FILE_NAME = "history";
/// Five hundred commands of any sane length fit many times over.
inline constexpr std::uintmax_t MAX_HISTORY_BYTES = 1u << 20;

/// The commands in `file`, oldest first; nothing for a missing, refused or oversized file.
/// Temporary files left by a write that was cut off are cleared first.
std::vector<std::string> load_history(const std::filesystem::path& file);

/// Replaces `file` atomically (owner-only) with `commands`, one a line.
std::error_code save_history(const std::filesystem::path& file, const std::vector<std::string>& commands);

}  // namespace storage
