#pragma once
#include <optional>
#include <string>

#include "tui/buffer.hpp"
#include "tui/widgets/block.hpp"

namespace tui {

/// Styled one-line items in a column; the selected item gets `highlight_style` and symbol.
/// Scrolls so that the selected item is visible.
struct List {
  std::vector<Line> items;
  Style style;
  Style highlight_style;
  std::string highlight_symbol;  // drawn before the selected item; others get blanks of its width
  std::optional<Block> block;
  std::optional<std::size_t> selected;

  void render(Rect area, Buffer& buf) const;
};

}  // namespace tui
