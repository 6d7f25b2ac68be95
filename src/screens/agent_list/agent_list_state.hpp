#pragma once
// The agent list's filter, highlight, scroll position and open details popup over the agents listed.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/agents.hpp"

namespace screens::agent_list {

/// The longest filter, in characters.
inline constexpr std::size_t MAX_FILTER_CHARS = 256;

/// Rows are the agents listed (kept by the model, read here) that the filter keeps, in list order
/// (the filter text occurs, ignoring case, in the name, description, model or provider);
/// `selected` and `detail_index` count rows. A typed filter character only marks the rows stale:
/// they are rebuilt by refresh(), which every other change and every read through a non-const
/// list does first, and which the screen calls once before drawing; so a burst of keys costs one
/// pass over the agents per frame, not one per key. Read through a const list (drawing), the rows
/// are those of the last refresh().
struct AgentListState {
  std::size_t selected = 0;
  std::optional<std::size_t> detail_index;
  std::string filter;
  bool filter_editing = false;
  /// The agent that "Delete agent '{name}'? y/N" asks about, while the question is open.
  std::optional<std::string> confirm_delete;
  bool filter_cut = false;  // a character was refused at MAX_FILTER_CHARS
  /// The first row to show; set to the first row drawn after each frame.
  std::size_t offset = 0;
  /// What `r` did, in the footer until a key follows its answer: the run starting, then what came of it.
  std::optional<std::string> run_news;
  bool run_failed = false;

  /// Every agent listed, whether the filter keeps it or not.
  const std::vector<model::AgentInfo>& agents() const { return *agents_; }
  /// Number of rows the filter keeps.
  std::size_t row_count() const;
  std::size_t row_count() {
    refresh();
    return std::as_const(*this).row_count();
  }
  /// The agent on a row, or nullptr past the end.
  const model::AgentInfo* row(std::size_t index) const;
  const model::AgentInfo* row(std::size_t index) {
    refresh();
    return std::as_const(*this).row(index);
  }
  /// The highlighted agent (on the last row when `selected` is past it), or nullptr when there
  /// are no rows.
  const model::AgentInfo* highlighted() const;
  const model::AgentInfo* highlighted() {
    refresh();
    return std::as_const(*this).highlighted();
  }
  /// Rebuilds the rows when the filter changed since they were built.
  void refresh();
  /// Shows a new list: keeps the filter and the highlighted agent
  /// (by name) when it is still there, otherwise the highlight stays on the same row as far as
  /// the rows reach; details close. `wanted`, when the filter keeps it, takes the highlight
  /// instead; a delete question about an agent no longer highlighted is dropped.
  void replace_agents(model::AgentRecords::List fresh, const std::optional<std::string>& wanted);
  /// Sets the filter text, keeping the highlighted agent when the filter still keeps it.
  void set_filter(std::string text);
  /// Types one character into the filter (refused past MAX_FILTER_CHARS); as set_filter, but
  /// the rows wait until they are read.
  void type_into_filter(char32_t ch);
  /// Removes the filter's last character; as set_filter, but the rows wait until they are read.
  void erase_from_filter();
  /// Moves the highlight by `delta` rows, stopping at the first and last row.
  void move_by(long delta);
  /// Moves `offset` just enough to show the highlight in `rows` visible rows.
  void scroll_into_view(std::size_t rows);
  /// The first row shown in `rows` visible rows: `offset`, moved as little as keeps the
  /// highlight in view.
  std::size_t first_shown(std::size_t rows) const;

 private:
  // Before the filter changes without rebuilding the rows: remembers the highlighted agent.
  void mark_stale();
  // Rebuilds `matches_`, keeps `selected` on a row and moves it to the agent named `keep_name`
  // when a row still holds it; tells whether it did.
  bool refilter(const std::optional<std::string>& keep_name);

  model::AgentRecords::List agents_ = std::make_shared<const std::vector<model::AgentInfo>>();
  // Indices into `agents()` of the rows while the filter is not empty, so that a frame never
  // scans the whole list.
  std::vector<std::size_t> matches_;
  bool stale_ = false;
  std::optional<std::string> keep_name_;
  std::size_t filter_chars_ = 0;
};

}  // namespace screens::agent_list
