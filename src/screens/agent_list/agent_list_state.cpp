/*
 * Keeps the agent list's rows: a shared agent list plus, while the filter is nonempty, the indices
 * of agents whose name, description, model or provider contain it case-insensitively. Filter edits
 * mark the rows stale and remember the highlighted agent's name; refresh() later rebuilds the
 * matches and puts the highlight back on that agent, or on the top row if it is gone.
 * replace_agents swaps in a new list, keeping a wanted or the previous highlight by name and
 * dropping details and any delete question whose agent is no longer highlighted.
 */
#include "screens/agent_list/agent_list_state.hpp"

#include <algorithm>
#include <utility>

#include "screens/list_view.hpp"
#include "tui/text.hpp"

namespace screens::agent_list {

namespace {

bool contains_lowered(const std::string& text, const std::string& lowered_filter) {
  return tui::to_lower(text).find(lowered_filter) != std::string::npos;
}

bool agent_matches(const model::AgentInfo& agent, const std::string& lowered_filter) {
  return contains_lowered(agent.name, lowered_filter) ||
         (agent.description && contains_lowered(*agent.description, lowered_filter)) ||
         contains_lowered(agent.model, lowered_filter) || contains_lowered(agent.provider, lowered_filter);
}

// Counts bytes that are not UTF-8 continuation bytes, that is code points: "é" is two bytes and
// counts as one.
std::size_t char_count(const std::string& text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::optional<std::string> name_of(const model::AgentInfo* agent) {
  return agent ? std::optional(agent->name) : std::nullopt;
}

}  // namespace

std::size_t AgentListState::row_count() const { return filter.empty() ? agents_->size() : matches_.size(); }

const model::AgentInfo* AgentListState::row(std::size_t index) const {
  if (filter.empty()) return index < agents_->size() ? &(*agents_)[index] : nullptr;
  // Match indices are checked against the agent list too.
  return index < matches_.size() && matches_[index] < agents_->size() ? &(*agents_)[matches_[index]] : nullptr;
}

const model::AgentInfo* AgentListState::highlighted() const {
  const std::size_t count = row_count();
  return count == 0 ? nullptr : row(std::min(selected, count - 1));
}

void AgentListState::replace_agents(model::AgentRecords::List fresh, const std::optional<std::string>& wanted) {
  const std::optional<std::string> name = name_of(highlighted());
  agents_ = std::move(fresh);
  detail_index.reset();
  // A wanted highlight is tried first; when absent or not found, the old highlight is kept by
  // name.
  if (!wanted || !refilter(wanted)) refilter(name);
  if (confirm_delete != name_of(highlighted())) confirm_delete.reset();
}

void AgentListState::set_filter(std::string text) {
  mark_stale();
  filter = std::move(text);
  filter_chars_ = char_count(filter);
  filter_cut = false;
  refresh();
}

void AgentListState::type_into_filter(char32_t ch) {
  // At the limit the character is dropped and only the cut flag is set.
  if (filter_chars_ >= MAX_FILTER_CHARS) {
    filter_cut = true;
    return;
  }
  mark_stale();
  tui::append_utf8(filter, ch);
  ++filter_chars_;
}

void AgentListState::erase_from_filter() {
  mark_stale();
  tui::pop_last_char(filter);
  // Recounted, since the removed character may be several bytes.
  filter_chars_ = char_count(filter);
  filter_cut = false;
}

void AgentListState::mark_stale() {
  // Only the first edit since the last refresh records the name, so a run of keystrokes returns to
  // the agent highlighted before them.
  if (stale_) return;
  keep_name_ = name_of(highlighted());
  stale_ = true;
}

// A different set of rows: the highlight goes to the top unless its agent is still kept.
void AgentListState::refresh() {
  if (!stale_) return;
  stale_ = false;
  if (!refilter(keep_name_)) selected = 0;
  keep_name_.reset();
}

bool AgentListState::refilter(const std::optional<std::string>& keep_name) {
  matches_.clear();
  if (!filter.empty()) {
    const std::string lowered = tui::to_lower(filter);
    for (std::size_t i = 0; i < agents_->size(); ++i) {
      if (agent_matches((*agents_)[i], lowered)) matches_.push_back(i);
    }
  }
  const std::size_t count = row_count();
  selected = count == 0 ? 0 : std::min(selected, count - 1);
  // True only when an agent named `keep_name` is among the rows; the selection is clamped either
  // way.
  for (std::size_t i = 0; keep_name && i < count; ++i) {
    if (row(i)->name == *keep_name) {
      selected = i;
      return true;
    }
  }
  return false;
}

void AgentListState::move_by(long delta) {
  const auto last = static_cast<long>(row_count()) - 1;
  // With 5 rows, selected 3 and delta +10 clamps to 4; with no rows the upper bound is 0.
  selected = static_cast<std::size_t>(std::clamp(static_cast<long>(selected) + delta, 0L, std::max(last, 0L)));
}

void AgentListState::scroll_into_view(std::size_t rows) { offset = first_shown(rows); }

std::size_t AgentListState::first_shown(std::size_t rows) const {
  return offset_showing(offset, selected, row_count(), rows);
}

}  // namespace screens::agent_list
