/*
 * Lays out one rect per column from the width constraints, with spacing pieces in between, then
 * draws the optional header on the first inner row and the visible slice of rows under it. With a
 * selection, the slice scrolls just far enough to keep the selected row on the last visible row,
 * and that row is restyled with highlight_style.
 */
#include "tui/widgets/table.hpp"

#include <algorithm>

#include <boost/container/small_vector.hpp>

namespace tui {
namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Rects sized by the constraints with a spacing piece between each pair.
Rects column_areas(const Table& t, Rect inner) {
  boost::container::small_vector<Constraint, 16> pieces;
  for (std::size_t i = 0; i < t.widths.size(); ++i) {
    // With three widths the pieces are w0, s, w1, s, w2; taking every even index below gives
    // all[0], all[2] and all[4], the columns without the spacers.
    if (i > 0) pieces.push_back(Constraint::length(t.column_spacing));
    pieces.push_back(t.widths[i]);
  }
  // Only x and width matter here; each row's y is supplied when it is drawn.
  const auto all = split({inner.x, 0, inner.width, 1}, Direction::Horizontal, pieces);
  Rects columns;
  for (std::size_t i = 0; i < all.size(); i += 2) columns.push_back(all[i]);
  return columns;
}

void render_row(const Row& row, const Rects& columns, std::uint16_t y, Rect inner, Buffer& buf) {
  buf.set_style({inner.x, y, inner.width, 1}, row.style);
  // Extra cells beyond the columns, and columns with no cell, are skipped.
  for (std::size_t c = 0; c < columns.size() && c < row.cells.size(); ++c) {
    const Line& cell = row.cells[c];
    const std::size_t room = columns[c].width;
    // Each cell is aligned within its own column's width, not the table's.
    const auto offset = align_offset(cell.alignment.value_or(Alignment::Left), cell.width(room), room);
    buf.set_line(static_cast<std::uint16_t>(columns[c].x + offset), y, cell, columns[c].width - offset);
  }
}

}  // namespace

void Table::render(Rect area, Buffer& buf) const {
  const Rect inner = render_surround(area, buf, style, block);
  if (inner.is_empty()) return;
  const auto columns = column_areas(*this, inner);
  std::uint16_t y = inner.y;
  if (header) render_row(*header, columns, y++, inner, buf);
  // A header takes the first row, so the rows get one fewer line.
  const std::size_t height = inner.bottom() - y;
  if (rows.empty() || height == 0) return;
  const std::size_t chosen = selected ? std::min(*selected, rows.size() - 1) : kNone;
  // Same scroll rule as the list: height 4 and chosen 9 give first 6, showing rows 6 to 9.
  const std::size_t first = selected && chosen >= height ? chosen + 1 - height : 0;
  for (std::size_t i = first; i < rows.size() && i - first < height; ++i, ++y) {
    render_row(rows[i], columns, y, inner, buf);
    if (chosen == i) buf.set_style({inner.x, y, inner.width, 1}, highlight_style);
  }
}

}  // namespace tui
