#pragma once
#include <optional>

#include "tui/buffer.hpp"
#include "tui/layout.hpp"
#include "tui/widgets/block.hpp"

namespace tui {

struct Row {
  std::vector<Line> cells;
  Style style;
};

/// Rows of cells in columns sized by constraints, one blank column between columns.
/// Scrolls so that the selected row is visible.
struct Table {
  std::vector<Row> rows;
  std::optional<Row> header;
  std::vector<Constraint> widths;
  std::uint16_t column_spacing = 1;
  Style style;
  Style highlight_style;
  std::optional<Block> block;
  std::optional<std::size_t> selected;

  void render(Rect area, Buffer& buf) const;
};

}  // namespace tui
