#pragma once
// Settings overlay: operation mode, AI provider, gateway, auto-update, theme and mouse.
#include <cstdint>
#include <optional>

#include "app/app.hpp"
#include "screens/hit_test.hpp"
#include "tui/renderer.hpp"

namespace screens {

struct SettingsLayout {
  tui::Rect header, body, footer;
};

/// Where the settings screen draws its parts in `area`.
SettingsLayout settings_layout(tui::Rect area);

/// The group (row) whose lines are drawn at `cell` while `selected` is highlighted, if any.
std::optional<std::uint8_t> settings_group_at(tui::Rect area, std::uint8_t selected, Cell cell);

/// Draws the settings screen over the whole frame.
void render_settings(tui::Frame& frame, const app::App& app);

}  // namespace screens
