#pragma once
// Agent builder wizard: six steps from name to review, then agent.create.
#include "tui/renderer.hpp"

namespace app {
class App;
}

namespace screens {

void render_agent_builder(tui::Frame& frame, const app::App& app);

}  // namespace screens
