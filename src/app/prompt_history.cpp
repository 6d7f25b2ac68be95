#include "app/prompt_history.hpp"

#include <algorithm>

namespace app {
namespace {

// An identical earlier entry moves to the newest place.
void append_distinct(std::vector<std::string>& entries, const std::string& command) {
  std::erase(entries, command);
  entries.push_back(command);
  if (entries.size() > MAX_HISTORY) entries.erase(entries.begin());
}

}  // namespace

PromptHistory::PromptHistory(std::vector<std::string> earlier) {
  for (const auto& command : earlier) append_distinct(entries_, command);
}

void PromptHistory::add(const std::string& command) {
  append_distinct(entries_, command);
  const bool holds_secret = std::any_of(secrets_.begin(), secrets_.end(),
                                        [&](const std::string& secret) { return command.find(secret) != command.npos; });
  if (!holds_secret && !looks_secret(command)) append_distinct(unsaved_, command);
  cursor_.reset();
}

void PromptHistory::keep_secret(std::string secret) {
  if (!secret.empty()) secrets_.push_back(std::move(secret));
}

std::optional<std::string> PromptHistory::older(const std::string& typed) {
  if (entries_.empty() || cursor_ == 0) return std::nullopt;
  if (!cursor_) {
    draft_ = typed;
    cursor_ = entries_.size();
  }
  return entries_[--*cursor_];
}

std::optional<std::string> PromptHistory::newer() {
  if (!cursor_) return std::nullopt;
  if (++*cursor_ < entries_.size()) return entries_[*cursor_];
  cursor_.reset();
  return std::move(draft_);
}

}  // namespace app
