#pragma once
// Connection portal: enter a Gateway URL, connect, and see the outcome.
#include "tui/renderer.hpp"

namespace app {
class App;
}

namespace screens {

void render_connection_portal(tui::Frame& frame, const app::App& app);

}  // namespace screens
