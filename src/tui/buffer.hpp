#pragma once
// A grid of styled cells that widgets draw into.
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "tui/layout.hpp"
#include "tui/style.hpp"
#include "tui/text.hpp"

namespace tui {

struct LongRef;

/// The grapheme of one cell, stored in the cell itself. Up to seven bytes sit inline
/// (padded with zero bytes); a longer cluster, or one holding a zero byte, is kept once in a
/// process-wide table and the cell holds its place behind a 0xFF lead byte, a byte valid
/// UTF-8 never holds. Equal text is always stored the same way, so cells compare as bytes.
/// The table keeps a cluster while a cell of a live Buffer refers to it; a long symbol kept
/// elsewhere may read as U+FFFD once the table has swept it.
class Symbol {
 public:
  static constexpr std::size_t kInline = 7;

  constexpr Symbol() = default;  // empty: the hidden half of a wide grapheme
  static constexpr Symbol blank() {
    Symbol s;
    s.bytes_[0] = ' ';
    return s;
  }

  Symbol& operator=(std::string_view text);
  /// One byte of text: an ASCII character, stored without a temporary.
  Symbol& operator=(char c) {
    bytes_[0] = c;
    std::memset(bytes_ + 1, 0, kInline - 1);
    return *this;
  }
  void clear() { *this = Symbol{}; }
  bool empty() const { return bytes_[0] == '\0'; }
  std::size_t size() const { return view().size(); }
  std::string_view view() const {
    if (static_cast<unsigned char>(bytes_[0]) == kEscape) return long_view();
    std::size_t n = 0;
    while (n < kInline && bytes_[n] != '\0') ++n;
    return {bytes_, n};
  }
  operator std::string_view() const { return view(); }  // NOLINT: reads as the text it holds

  friend bool operator==(const Symbol&, const Symbol&) = default;
  friend bool operator==(const Symbol& s, std::string_view text) { return s.view() == text; }
  friend std::ostream& operator<<(std::ostream& os, const Symbol& s);

 private:
  friend class LongSymbols;
  static constexpr unsigned char kEscape = 0xFF;
  std::string_view long_view() const;
  std::optional<LongRef> long_ref() const;

  char bytes_[kInline] = {};
};

/// One terminal cell: 16 bytes, copied and compared as plain memory. A wide grapheme sits in
/// the first of its two cells; the second holds an empty symbol.
struct alignas(16) Cell {
  Symbol symbol = Symbol::blank();
  Color fg = Color::reset();
  Color bg = Color::reset();
  std::uint8_t modifier = NONE;

  Style style() const;
  void reset();
  // Every member is bytes and there is no padding: equal cells are equal memory.
  friend bool operator==(const Cell& a, const Cell& b) { return std::memcmp(&a, &b, sizeof(Cell)) == 0; }
};
static_assert(sizeof(Cell) == 16 && std::is_trivially_copyable_v<Cell>);

/// How many long clusters the process-wide table holds (for tests and benchmarks).
std::size_t long_symbol_count();

/// The blank cell every reset writes.
inline constexpr Cell kBlankCell{};
// Copied from memory: building a blank in place makes compilers assemble it byte by byte.
inline void Cell::reset() { std::memcpy(static_cast<void*>(this), &kBlankCell, sizeof(Cell)); }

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
  Buffer();
  explicit Buffer(Rect area);
  // Each buffer is known to the table of long clusters while it lives.
  Buffer(const Buffer& other);
  Buffer(Buffer&& other) noexcept;
  Buffer& operator=(const Buffer&) = default;
  Buffer& operator=(Buffer&&) noexcept = default;
  ~Buffer();
  /// Exchanges the cells of two buffers without a temporary buffer.
  void swap(Buffer& other) noexcept;

  const Rect& area() const { return area_; }
  /// The cell at absolute coordinates; throws std::out_of_range outside the area.
  Cell& at(std::uint16_t x, std::uint16_t y) { return content_[index_of(x, y)]; }
  const Cell& at(std::uint16_t x, std::uint16_t y) const { return content_[index_of(x, y)]; }
  bool contains(std::uint16_t x, std::uint16_t y) const {
    return x >= area_.x && x < area_.right() && y >= area_.y && y < area_.bottom();
  }

  /// Writes text from (x, y) at most `max_width` columns; returns the column after the last
  /// written grapheme. A wide grapheme that would not fit whole is not written.
  std::uint16_t set_stringn(std::uint16_t x, std::uint16_t y, std::string_view text, std::size_t max_width,
                            const Style& style);
  std::uint16_t set_string(std::uint16_t x, std::uint16_t y, std::string_view text, const Style& style);
  /// Writes the spans of a line (line style patched under each span) within `max_width`.
  std::uint16_t set_line(std::uint16_t x, std::uint16_t y, const Line& line, std::size_t max_width);
  /// Patches a style onto every cell of the area (clipped).
  void set_style(Rect area, const Style& style);

  void reset();            // every cell blank
  void resize(Rect area);  // new area, all cells blank
  /// Cells of `next` that differ from this buffer (same area required), in row order.
  std::vector<CellUpdate> diff(const Buffer& next) const;
  /// The same for one row (`row` counts from the area's top), appended to `out`: a caller
  /// that writes each row out before the next needs memory for one row only.
  void diff_row(const Buffer& next, std::uint16_t row, std::vector<CellUpdate>& out) const;

  /// Text of one row (symbols joined; the hidden half of a wide cell adds nothing).
  std::string row_text(std::uint16_t y) const;

 private:
  std::size_t index_of(std::uint16_t x, std::uint16_t y) const {
    if (!contains(x, y)) throw_outside();
    return std::size_t{static_cast<std::uint16_t>(y - area_.y)} * area_.width + (x - area_.x);
  }
  [[noreturn]] static void throw_outside();

  Rect area_;
  std::vector<Cell> content_;
};

}  // namespace tui
