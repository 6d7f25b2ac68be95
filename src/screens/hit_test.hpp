#pragma once
// Which part of a screen a mouse event points at.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "tui/layout.hpp"

namespace screens {

/// A cell of the terminal, 0-based.
struct Cell {
  std::uint16_t column = 0;
  std::uint16_t row = 0;
};

/// The row of `area` (0 at its top) that `cell` is on, when `cell` is inside `area`.
constexpr std::optional<std::size_t> row_in(tui::Rect area, Cell cell) {
  if (cell.column < area.x || cell.column >= area.right() || cell.row < area.y || cell.row >= area.bottom()) {
    return std::nullopt;
  }
  return std::size_t{cell.row} - area.y;
}

}  // namespace screens
