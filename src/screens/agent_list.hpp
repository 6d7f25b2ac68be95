#pragma once
// The agent list overlay: a table of agents, a details popup, deletion.
#include <string>
#include <vector>

#include "tui/renderer.hpp"

namespace app {
class App;
}

namespace screens {

void render_agent_list(tui::Frame& frame, const app::App& app);

struct AgentListLayout {
  tui::Rect header, body, footer;
  tui::Rect rows;  // the table's agent rows, below its heading
};

/// Where the list (not the details popup) draws its parts in `area`.
AgentListLayout agent_list_layout(tui::Rect area);

/// The first 300 characters of a system prompt broken into indented lines for a popup
/// `popup_width` wide.
std::vector<std::string> wrap_system_prompt(const std::string& prompt, int popup_width);

}  // namespace screens
