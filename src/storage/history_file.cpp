/*
 * Keeps the command history file, one command a line, as a list of strings. load_history clears
 * leftover temporary files and reads it; append_history takes the folder's lock, rereads the file
 * under it, merges the new commands, trims by count and then by bytes, and replaces the file
 * atomically. Both go through fits_a_line, so only lines it accepts are kept or written.
 */
#include "storage/history_file.hpp"

#include <algorithm>
#include <deque>

#include "storage/file_io.hpp"
#include "storage/platform.hpp"

namespace storage {
namespace {

// A command qualifies only if it survives as exactly one line: non-empty, within
// MAX_HISTORY_ENTRY_BYTES, with no CR or LF, and valid UTF-8.
bool fits_a_line(std::string_view command) {
  return !command.empty() && command.size() <= MAX_HISTORY_ENTRY_BYTES &&
         command.find_first_of("\r\n") == std::string_view::npos && platform::is_utf8(command);
}

// A missing file reads as empty.
std::error_code read_history(const std::filesystem::path& file, HistoryRead& read) {
  std::string text;
  if (const auto error = file_io::read_bounded(file, MAX_HISTORY_BYTES, text)) {
    return error == std::errc::no_such_file_or_directory ? std::error_code{} : error;
  }
  std::size_t start = 0;
  while (start < text.size()) {
    // A last line with no newline still counts: for "a\nb", find gives npos at start 2, min clamps
    // end to 3, "b" is read and start becomes 4, ending the loop.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line(text.data() + start, end - start);
    if (fits_a_line(line)) {
      read.commands.emplace_back(line);
    } else if (!line.empty()) {
      ++read.skipped;
    }
    start = end + 1;
  }
  return {};
}

}  // namespace

HistoryRead load_history(const std::filesystem::path& file) {
  file_io::remove_stale_temps(file);
  HistoryRead read;
  if (const auto error = read_history(file, read)) read.problem = error.message();
  return read;
}

std::error_code append_history(const std::filesystem::path& file, const std::vector<std::string>& added,
                               std::size_t max_entries) {
  // Holding the lock from the reread to the replace keeps another console's appends from being
  // overwritten.
  const file_io::FolderLock lock(file.parent_path());
  if (lock.error()) return lock.error();
  HistoryRead read;
  if (const auto error = read_history(file, read)) return error;
  std::deque<std::string> lines(std::make_move_iterator(read.commands.begin()),
                                std::make_move_iterator(read.commands.end()));
  // Only the newest can stay; trimming first keeps the merge cheap on a file of many short lines.
  while (lines.size() > max_entries) lines.pop_front();
  for (const auto& command : added) {
    if (!fits_a_line(command)) continue;
    // Removes every earlier equal line, so a repeat moves to the end: [a, b, c] plus a gives [b,
    // c, a].
    std::erase(lines, command);
    lines.push_back(command);
  }
  while (lines.size() > max_entries) lines.pop_front();
  std::uintmax_t bytes = 0;
  for (const auto& line : lines) bytes += line.size() + 1;
  // Each line costs its length plus one newline; the oldest lines go until the total fits.
  for (; bytes > MAX_HISTORY_BYTES; lines.pop_front()) bytes -= lines.front().size() + 1;
  std::string text;
  text.reserve(bytes);
  for (const auto& line : lines) text.append(line).push_back('\n');
  return file_io::replace_atomically(file, text);
}

}  // namespace storage
