#pragma once
// Settings overlay: operation mode, AI provider, gateway and auto-update.
#include "app/app.hpp"
#include "tui/renderer.hpp"

namespace screens {

/// Draws the settings screen over the whole frame.
void render_settings(tui::Frame& frame, const app::App& app);

}  // namespace screens
