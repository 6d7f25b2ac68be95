#pragma once
// The command line's history: commands entered, newest last, walked readline style.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/secret_filter.hpp"

namespace app {

inline constexpr std::size_t MAX_HISTORY = 500;

class PromptHistory {
 public:
  /// Starts from commands of earlier runs, oldest first; keeps the newest distinct ones.
  explicit PromptHistory(std::vector<std::string> earlier = {});

  /// Records an entered command (an earlier identical one moves to the newest place) and
  /// ends any walk. A secret-looking command is kept for this run only.
  void add(const std::string& command);
  /// One step back from the line being typed; nullopt when there is nothing older.
  std::optional<std::string> older(const std::string& typed);
  /// One step forward; past the newest entry the line that was being typed comes back.
  std::optional<std::string> newer();
  /// Typing after a walk keeps the shown text as the new line being typed.
  void stop_walking() { cursor_.reset(); }

  const std::vector<std::string>& entries() const { return entries_; }
  /// Commands entered since the last save that may be written to a file (no secrets).
  const std::vector<std::string>& unsaved() const { return unsaved_; }
  void mark_saved() { unsaved_.clear(); }
  /// A command holding `secret` (a context's token) is from now on kept for this run only.
  void keep_secret(std::string secret);

 private:
  std::vector<std::string> entries_;
  std::vector<std::string> unsaved_;
  std::vector<std::string> secrets_;
  std::optional<std::size_t> cursor_;
  std::string draft_;
};

}  // namespace app
