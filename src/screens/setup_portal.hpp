#pragma once
// Setup portal: choose how to reach a Gateway (local bundle, cloud server, custom URL).
#include <cstdint>
#include <optional>

#include "screens/hit_test.hpp"
#include "screens/setup_portal_state.hpp"
#include "tui/renderer.hpp"

namespace app {
class App;
}

namespace screens {

void render_setup_portal(tui::Frame& frame, const app::App& app);

/// The option drawn at `cell` on a terminal of `area` showing `s`, if any.
std::optional<std::uint8_t> setup_option_at(tui::Rect area, const SetupPortalState& s, Cell cell);

}  // namespace screens
