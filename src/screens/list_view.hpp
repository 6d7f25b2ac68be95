#pragma once
// The window a scrolling list shows of its rows, and how the mouse wheel moves it.
#include <algorithm>
#include <cstddef>

#include "tui/input.hpp"

namespace screens {

/// Rows (or lines) one notch of the mouse wheel scrolls.
inline constexpr std::size_t WHEEL_ROWS = 3;

/// The first row to show of `count` rows in `rows` lines, from `offset`, moved as little as
/// needed to keep the `selected` row in sight (the last row when `selected` is past it).
constexpr std::size_t offset_showing(std::size_t offset, std::size_t selected, std::size_t count, std::size_t rows) {
  const std::size_t shown = count == 0 ? 0 : std::min(selected, count - 1);
  offset = std::min(offset, count > rows ? count - rows : 0);
  if (shown < offset) return shown;
  if (rows > 0 && shown >= offset + rows) return shown + 1 - rows;
  return offset;
}

/// Rows a wheel event scrolls by: positive towards the end of a list, 0 for anything else.
constexpr long wheel_rows(const tui::MouseEvent& mouse) {
  if (mouse.kind == tui::MouseEvent::Kind::ScrollDown) return static_cast<long>(WHEEL_ROWS);
  if (mouse.kind == tui::MouseEvent::Kind::ScrollUp) return -static_cast<long>(WHEEL_ROWS);
  return 0;
}

/// Scrolls a list of `count` rows whose view shows `rows` of them from `offset`; the highlight
/// stays in sight. Once the view is at an end the highlight moves instead, so that the wheel
/// reaches the first and last row of a list that fits.
constexpr void scroll_list(std::size_t& offset, std::size_t& selected, std::size_t count, std::size_t rows,
                           long delta) {
  if (count == 0) return;
  const auto last_offset = static_cast<long>(count > rows ? count - rows : 0);
  const auto scrolled = static_cast<std::size_t>(std::clamp(static_cast<long>(offset) + delta, 0L, last_offset));
  if (scrolled == offset) {
    const auto last = static_cast<long>(count) - 1;
    selected = static_cast<std::size_t>(std::clamp(static_cast<long>(selected) + delta, 0L, last));
    return;
  }
  offset = scrolled;
  if (rows > 0) selected = std::clamp(selected, offset, std::min(offset + rows, count) - 1);
}

}  // namespace screens
