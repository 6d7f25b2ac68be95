#pragma once
// Settings overlay: operation mode, AI provider, gateway, auto-update, theme and mouse.
#include <string_view>

#include "app/app.hpp"
#include "tui/renderer.hpp"

namespace screens {

/// Draws the settings screen over the whole frame; notes a SETTINGS_GROUP (its row) over the
/// lines of each group drawn, the empty line above its title included.
void render_settings(tui::Frame& frame, const app::App& app);

inline constexpr std::string_view SETTINGS_GROUP = "settings.group";

}  // namespace screens
