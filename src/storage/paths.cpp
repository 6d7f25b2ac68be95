#include "storage/paths.hpp"

#include "storage/cache.hpp"
#include "storage/history_file.hpp"
#include "storage/settings_file.hpp"

namespace storage::paths {
namespace {

std::optional<std::filesystem::path> in_cache_dir(const char* name) {
  auto dir = cache_dir();
  if (!dir) return std::nullopt;
  return *dir / name;
}

}  // namespace

std::optional<std::filesystem::path> settings_file() { return in_cache_dir(SETTINGS_FILE_NAME); }
std::optional<std::filesystem::path> history_file() { return in_cache_dir(HISTORY_FILE_NAME); }
std::optional<std::filesystem::path> cache_file() { return in_cache_dir("tarnel_cache.json"); }

}  // namespace storage::paths
