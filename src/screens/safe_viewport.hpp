#pragma once
// Local or browser-hosted terminal, and the inset area the dashboard lays out in.
#include <cstdint>

#include "tui/layout.hpp"

namespace screens {

enum class RenderMode : std::uint8_t { Local, Browser };

/// Decides from the environment (read on every call).
RenderMode detect_render_mode();
/// True when the environment names a cloud shell or web terminal.
bool is_cloudshell_mode();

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

  /// Margins and guards from the mode's defaults and TUI_MARGIN_X/Y, TUI_GUARD_RIGHT/BOTTOM.
  /// The safe area is clipped to `area`, so drawing in it never leaves the terminal.
  static SafeViewport from_area(tui::Rect area);
};

}  // namespace screens
