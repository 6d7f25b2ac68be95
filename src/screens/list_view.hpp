#pragma once
// The window a scrolling list shows of its rows.
#include <algorithm>
#include <cstddef>

namespace screens {

/// The first row to show of `count` rows in `rows` lines, from `offset`, moved as little as
/// needed to keep the `selected` row in sight (the last row when `selected` is past it).
constexpr std::size_t offset_showing(std::size_t offset, std::size_t selected, std::size_t count, std::size_t rows) {
  const std::size_t shown = count == 0 ? 0 : std::min(selected, count - 1);
  offset = std::min(offset, count > rows ? count - rows : 0);
  if (shown < offset) return shown;
  if (rows > 0 && shown >= offset + rows) return shown + 1 - rows;
  return offset;
}

}  // namespace screens
