/*
 * Builds the dashboard's inset layout area from the terminal rectangle and the configured insets.
 * Each side loses its margin, and the right and bottom also lose their guard. The result is
 * clipped back into the terminal.
 */
#include "screens/safe_viewport.hpp"

#include <algorithm>

namespace screens {
namespace {

// Usable length after insets, never 0: width - (2 * margin + guard), raised to 1.
std::uint16_t usable(std::uint16_t total, std::uint16_t margin, std::uint16_t guard) {
  // Summed in 32 bits so that large insets cannot wrap; total 80, margin 2 and guard 1 give an
  // inset of 5 and 75 usable cells.
  const std::uint32_t inset = 2U * margin + guard;
  return static_cast<std::uint16_t>(std::max<std::uint32_t>(total > inset ? total - inset : 0, 1));
}

}  // namespace

SafeViewport SafeViewport::from_area(tui::Rect area, const config::Viewport& insets) {
  SafeViewport v;
  v.render_mode = insets.render_mode;
  v.margin_x = insets.margin_x;
  v.margin_y = insets.margin_y;
  v.guard_right = insets.guard_right;
  v.guard_bottom = insets.guard_bottom;
  v.terminal_width = area.width;
  v.terminal_height = area.height;
  v.safe_width = usable(area.width, v.margin_x, v.guard_right);
  v.safe_height = usable(area.height, v.margin_y, v.guard_bottom);
  const tui::Rect wanted = tui::make_rect(area.x + v.margin_x, area.y + v.margin_y, v.safe_width, v.safe_height);
  v.safe_area = wanted.intersection(area);
  return v;
}

}  // namespace screens
