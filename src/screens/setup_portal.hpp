#pragma once
// Setup portal: choose how to reach a Gateway (local bundle, cloud server, custom URL).
#include <string_view>

#include "screens/setup_portal_state.hpp"
#include "tui/renderer.hpp"

namespace app {
class App;
}

namespace screens {

/// Draws the portal; notes a SETUP_OPTION (its number) over each option drawn.
void render_setup_portal(tui::Frame& frame, const app::App& app);

inline constexpr std::string_view SETUP_OPTION = "setup.option";

}  // namespace screens
