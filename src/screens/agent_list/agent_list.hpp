#pragma once
// The agent list overlay: a table of agents, a details popup, deletion. What tests must see of it.
#include <string>
#include <string_view>
#include <vector>

#include "screens/agent_list/agent_list_state.hpp"
#include "screens/screen.hpp"

namespace screens::agent_list {

// The table notes AGENT_LIST_FIRST (the first row shown), AGENT_LIST_PAGE (the rows that fit)
// and an AGENT_LIST_ROW (its index) over each row drawn.
inline constexpr std::string_view AGENT_LIST_FIRST = "agent_list.first";
inline constexpr std::string_view AGENT_LIST_PAGE = "agent_list.page";
inline constexpr std::string_view AGENT_LIST_ROW = "agent_list.row";

/// The first 300 characters of a system prompt broken into indented lines for a popup
/// `popup_width` wide.
std::vector<std::string> wrap_system_prompt(const std::string& prompt, int popup_width);

/// The filter, highlight, details and question of the agent list module `list`.
const AgentListState& state_of(const Screen& list);

}  // namespace screens::agent_list
