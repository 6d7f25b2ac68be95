#pragma once
// Setup portal: choose how to reach a Gateway (local bundle, cloud server, custom URL).
#include "tui/renderer.hpp"

namespace app {
class App;
}

namespace screens {

void render_setup_portal(tui::Frame& frame, const app::App& app);

}  // namespace screens
