#pragma once
// Where the console's files live; nullopt when the environment names no usable folder.
#include <filesystem>
#include <optional>

namespace storage::paths {

std::optional<std::filesystem::path> settings_file();
std::optional<std::filesystem::path> history_file();
std::optional<std::filesystem::path> cache_file();

}  // namespace storage::paths
