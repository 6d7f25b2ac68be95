#pragma once
// Local or browser-hosted terminal, and the inset area the dashboard lays out in.
#include <cstdint>

#include "config/config.hpp"
#include "tui/layout.hpp"

namespace screens {

using config::RenderMode;

struct SafeViewport {
  std::uint16_t terminal_width = 0;
  std::uint16_t terminal_height = 0;
  std::uint16_t safe_width = 1;
  std::uint16_t safe_height = 1;
  tui::Rect safe_area;
  std::uint16_t margin_x = 0;
  std::uint16_t margin_y = 0;
  std::uint16_t guard_right = 1;
  std::uint16_t guard_bottom = 1;
  RenderMode render_mode = RenderMode::Local;

  /// Margins and guards from `insets`. The safe area is clipped to `area`, so drawing in it
  /// never leaves the terminal.
  static SafeViewport from_area(tui::Rect area, const config::Viewport& insets);
};

}  // namespace screens
