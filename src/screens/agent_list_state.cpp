/*
 * Keeps the agent list's rows and highlight consistent while the agents or the filter change. With
 * an empty filter the rows are the agents themselves; otherwise `matches` holds, in list order,
 * the indices of agents whose name, description, model or provider contain the lowered filter.
 * replace_agents and set_filter both take the highlighted agent's name before changing anything
 * and pass it to refilter. refilter rebuilds `matches`, clamps `selected`, and moves `selected`
 * back onto that name when a row still holds it. row_count, row and highlighted only read
 * `matches`, so refilter must run after every change to `agents` or `filter`.
 */
#include "screens/agent_list_state.hpp"

#include <algorithm>
#include <utility>

#include "tui/text.hpp"

namespace screens {

namespace {

bool contains_lowered(const std::string& text, const std::string& lowered_filter) {
  return tui::to_lower(text).find(lowered_filter) != std::string::npos;
}

// An agent with no description is matched on the other three fields only.
bool agent_matches(const app::AgentInfo& agent, const std::string& lowered_filter) {
  return contains_lowered(agent.name, lowered_filter) ||
         (agent.description && contains_lowered(*agent.description, lowered_filter)) ||
         contains_lowered(agent.model, lowered_filter) || contains_lowered(agent.provider, lowered_filter);
}

// A null highlight, when there are no rows, becomes nullopt, so the name comparisons below need no
// extra case.
std::optional<std::string> name_of(const app::AgentInfo* agent) {
  return agent ? std::optional(agent->name) : std::nullopt;
}

}  // namespace

std::size_t AgentListState::row_count() const { return filter.empty() ? agents.size() : matches.size(); }

const app::AgentInfo* AgentListState::row(std::size_t index) const {
  if (filter.empty()) return index < agents.size() ? &agents[index] : nullptr;
  // Each index from `matches` is also checked against `agents`, so an index past the end gives
  // nullptr rather than a read out of range.
  return index < matches.size() && matches[index] < agents.size() ? &agents[matches[index]] : nullptr;
}

const app::AgentInfo* AgentListState::highlighted() const {
  const std::size_t count = row_count();
  // A `selected` past the last row reads the last row: with 3 rows and selected 7, row 2 is
  // returned.
  return count == 0 ? nullptr : row(std::min(selected, count - 1));
}

void AgentListState::replace_agents(std::vector<app::AgentInfo> fresh) {
  // The name is read before `agents` is replaced, because afterwards highlighted() reads the new
  // list.
  const std::optional<std::string> name = name_of(highlighted());
  agents = std::move(fresh);
  detail_index.reset();
  // `highlight_next` is a one-shot request and is cleared whether or not its agent is found. If
  // the filter does not keep it, the old highlight's name is tried instead.
  const std::optional<std::string> wanted = std::exchange(highlight_next, std::nullopt);
  if (!wanted || !refilter(wanted)) refilter(name);
  // The delete question stays open only while it still names the agent now highlighted.
  if (confirm_delete != name_of(highlighted())) confirm_delete.reset();
}

void AgentListState::set_filter(std::string text) {
  const std::optional<std::string> name = name_of(highlighted());
  filter = std::move(text);
  // A different set of rows: the highlight goes to the top unless its agent is still kept.
  if (!refilter(name)) selected = 0;
}

bool AgentListState::refilter(const std::optional<std::string>& keep_name) {
  matches.clear();
  if (!filter.empty()) {
    const std::string lowered = tui::to_lower(filter);
    for (std::size_t i = 0; i < agents.size(); ++i) {
      if (agent_matches(agents[i], lowered)) matches.push_back(i);
    }
  }
  const std::size_t count = row_count();
  // Clamped before the name search, so that when the name is gone the highlight keeps its row or
  // falls to the last row: with 2 rows left and selected 4, it becomes 1.
  selected = count == 0 ? 0 : std::min(selected, count - 1);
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
  // With no rows `last` is -1, so the upper bound is raised to 0. For 4 rows and selected 1, delta
  // -5 gives 0 and delta +10 gives 3.
  selected = static_cast<std::size_t>(std::clamp(static_cast<long>(selected) + delta, 0L, std::max(last, 0L)));
}

void AgentListState::scroll_into_view(std::size_t rows) const {
  const std::size_t count = row_count();
  const std::size_t shown = count == 0 ? 0 : std::min(selected, count - 1);
  // First pulls `offset` back so the last page stays full: 10 rows in a 4-row view allow at most
  // offset 6. When every row fits, the offset becomes 0.
  offset = std::min(offset, count > rows ? count - rows : 0);
  if (shown < offset) {
    offset = shown;
  } else if (rows > 0 && shown >= offset + rows) {
    // A highlight below the window becomes its bottom row: with 4 visible rows and the highlight
    // on row 9, offset becomes 6.
    offset = shown + 1 - rows;
  }
}

}  // namespace screens
