#pragma once
#include <cstdint>
#include <optional>

#include "tui/buffer.hpp"

namespace tui {

/// Which sides of a block get a border.
enum class Borders : std::uint8_t { None, LeftRight, All };

/// A rectangle with optional plain-line borders, a title at the top left and a fill style.
struct Block {
  Borders borders = Borders::None;
  Style border_style;  // patched over `style` for the border cells
  Line title;          // drawn on the top border (or top row) starting one column in
  Style title_style;   // patched under the title's spans
  Style style;         // applied to the whole area (background fill)

  /// The area left inside the borders.
  Rect inner(Rect area) const;
  void render(Rect area, Buffer& buf) const;
};

/// What every widget does first: clips `area` to the buffer, applies `style` to it, draws the
/// optional block, and returns the area left inside (empty when nothing is left).
Rect render_surround(Rect area, Buffer& buf, const Style& style, const std::optional<Block>& block);

}  // namespace tui
