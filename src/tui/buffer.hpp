#pragma once
// A grid of styled cells that widgets draw into.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tui/layout.hpp"
#include "tui/style.hpp"
#include "tui/text.hpp"

namespace tui {

/// One terminal cell. A wide grapheme sits in the first of its two cells; the second
/// holds an empty symbol.
struct Cell {
  std::string symbol = " ";
  Color fg = Color::reset();
  Color bg = Color::reset();
  std::uint8_t modifier = NONE;

  void set_style(const Style& s);
  Style style() const;
  void reset() { *this = Cell{}; }
  friend bool operator==(const Cell&, const Cell&) = default;
};

/// A cell that changed between two buffers.
struct CellUpdate {
  std::uint16_t x;
  std::uint16_t y;
  const Cell* cell;
};

/// A rectangle of cells. Every write is clipped to `area`. Text written into it never
/// carries C0/C1 control characters or DEL: they are replaced by U+FFFD.
class Buffer {
 public:
  Buffer() = default;
  explicit Buffer(Rect area);

  const Rect& area() const { return area_; }
  Cell& at(std::uint16_t x, std::uint16_t y);              // absolute coordinates, inside area
  const Cell& at(std::uint16_t x, std::uint16_t y) const;
  bool contains(std::uint16_t x, std::uint16_t y) const;

  /// Writes text from (x, y) at most `max_width` columns; returns the column after the last
  /// written grapheme. A wide grapheme that would not fit whole is not written.
  std::uint16_t set_stringn(std::uint16_t x, std::uint16_t y, std::string_view text, std::size_t max_width,
                            const Style& style);
  std::uint16_t set_string(std::uint16_t x, std::uint16_t y, std::string_view text, const Style& style);
  /// Writes the spans of a line (line style patched under each span) within `max_width`.
  std::uint16_t set_line(std::uint16_t x, std::uint16_t y, const Line& line, std::size_t max_width);
  /// Patches a style onto every cell of the area (clipped).
  void set_style(Rect area, const Style& style);

  void reset();              // every cell blank
  void resize(Rect area);    // new area, all cells blank
  /// Cells of `next` that differ from this buffer (same area required), in row order.
  std::vector<CellUpdate> diff(const Buffer& next) const;

  /// Text of one row (symbols joined; the hidden half of a wide cell adds nothing).
  std::string row_text(std::uint16_t y) const;

 private:
  Rect area_;
  std::vector<Cell> content_;
};

}  // namespace tui
