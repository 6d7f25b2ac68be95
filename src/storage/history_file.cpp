#include "storage/history_file.hpp"

#include "storage/file_io.hpp"
#include "storage/platform.hpp"

namespace storage {

std::vector<std::string> load_history(const std::filesystem::path& file) {
  file_io::remove_stale_temps(file);
  std::string text;
  if (file_io::read_bounded(file, MAX_HISTORY_BYTES, text) || !platform::is_utf8(text)) return {};
  std::vector<std::string> commands;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    if (end > start) commands.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return commands;
}

std::error_code save_history(const std::filesystem::path& file, const std::vector<std::string>& commands) {
  std::string text;
  for (const auto& command : commands) text += command + '\n';
  return file_io::replace_atomically(file, text);
}

}  // namespace storage
