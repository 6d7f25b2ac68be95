#pragma once
// Agent builder wizard: six steps from name to review, then agent.create.
#include "screens/agent_builder_state.hpp"
#include "tui/buffer.hpp"
#include "tui/renderer.hpp"

namespace app {
class App;
}

namespace screens {

/// Draws the wizard for the app's builder record over the whole frame.
void render_agent_builder(tui::Frame& frame, const app::App& app);
/// The drawing itself: form, side panels on steps 2 and 4, and the key footer.
void render_wizard(tui::Buffer& buf, tui::Rect area, const AgentBuilderState& s);

}  // namespace screens
