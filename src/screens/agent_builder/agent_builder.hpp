#pragma once
// Agent builder wizard: six steps from name to review, then agent.create. What tests must see of it.
#include "screens/agent_builder/agent_builder_state.hpp"
#include "screens/screen.hpp"
#include "tui/buffer.hpp"

namespace screens::agent_builder {

/// The drawing itself: form, side panels on steps 2 and 4, and the key footer.
void render_wizard(tui::Buffer& buf, tui::Rect area, const AgentBuilderState& s, const Theme& theme);
/// What a key does to the wizard, and what it asks of the application.
Outcome on_builder_key(AgentBuilderState& s, const tui::KeyEvent& key);
/// The record of the agent builder module `builder`, for tests to set up a step and read it.
AgentBuilderState& state_of(Screen& builder);

}  // namespace screens::agent_builder
