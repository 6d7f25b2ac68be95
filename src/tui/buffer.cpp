#include "tui/buffer.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace tui {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// A cell holds a wide grapheme when the next cell of its row is its hidden second half.
bool is_wide(const std::vector<Cell>& row, std::size_t i, std::size_t end) {
  return i + 1 < end && !row[i].symbol.empty() && row[i + 1].symbol.empty();
}

std::size_t cell_width(const std::vector<Cell>& cells, std::size_t i, std::size_t end) {
  return is_wide(cells, i, end) ? 2 : 1;
}

}  // namespace

void Cell::set_style(const Style& s) {
  if (s.foreground) fg = *s.foreground;
  if (s.background) bg = *s.background;
  modifier = static_cast<std::uint8_t>((modifier | s.add_modifier) & ~s.sub_modifier);
}

Style Cell::style() const { return Style{fg, bg, modifier, NONE}; }

Buffer::Buffer(Rect area) : area_(area), content_(area.area()) {}

bool Buffer::contains(std::uint16_t x, std::uint16_t y) const {
  return x >= area_.x && x < area_.right() && y >= area_.y && y < area_.bottom();
}

Cell& Buffer::at(std::uint16_t x, std::uint16_t y) {
  return const_cast<Cell&>(static_cast<const Buffer&>(*this).at(x, y));
}

const Cell& Buffer::at(std::uint16_t x, std::uint16_t y) const {
  if (!contains(x, y)) throw std::out_of_range("cell outside the buffer");
  return content_[std::size_t{static_cast<std::uint16_t>(y - area_.y)} * area_.width + (x - area_.x)];
}

std::uint16_t Buffer::set_stringn(std::uint16_t x, std::uint16_t y, std::string_view text, std::size_t max_width,
                                  const Style& style) {
  if (!contains(x, y)) return x;
  const std::size_t row_start = std::size_t{static_cast<std::uint16_t>(y - area_.y)} * area_.width;
  const std::size_t row_end = row_start + area_.width;
  const std::size_t limit = std::min<std::size_t>(max_width, area_.right() - x);
  std::size_t col = x - area_.x;
  std::size_t used = 0;
  Cell* last = nullptr;
  GraphemeCursor cursor(text);
  Grapheme g{};
  while (cursor.next(g)) {
    if (g.width == 0) {
      if (last != nullptr) last->symbol.append(g.symbol);
      continue;
    }
    if (used + g.width > limit) break;
    const std::size_t i = row_start + col;
    // Overwriting either half of a wide grapheme leaves its other half blank.
    if (content_[i].symbol.empty() && i > row_start) content_[i - 1].symbol.assign(1, ' ');
    const std::size_t after = i + g.width;
    if (after < row_end && content_[after].symbol.empty()) content_[after].symbol.assign(1, ' ');
    Cell& cell = content_[i];
    cell.symbol.assign(is_unprintable(g.symbol) ? kReplacement : g.symbol);
    cell.set_style(style);
    if (g.width == 2) {
      content_[i + 1].symbol.clear();
      content_[i + 1].set_style(style);
    }
    last = &cell;
    col += g.width;
    used += g.width;
  }
  return static_cast<std::uint16_t>(x + used);
}

std::uint16_t Buffer::set_string(std::uint16_t x, std::uint16_t y, std::string_view text, const Style& style) {
  return set_stringn(x, y, text, std::numeric_limits<std::size_t>::max(), style);
}

std::uint16_t Buffer::set_line(std::uint16_t x, std::uint16_t y, const Line& line, std::size_t max_width) {
  for (const auto& span : line.spans) {
    if (max_width == 0) break;
    const auto end = set_stringn(x, y, span.content, max_width, line.style.patch(span.style));
    max_width -= end - x;
    x = end;
  }
  return x;
}

void Buffer::set_style(Rect area, const Style& style) {
  const Rect r = area.intersection(area_);
  for (std::uint16_t y = r.y; y < r.bottom(); ++y) {
    for (std::uint16_t x = r.x; x < r.right(); ++x) at(x, y).set_style(style);
  }
}

void Buffer::reset() { std::fill(content_.begin(), content_.end(), Cell{}); }

void Buffer::resize(Rect area) {
  area_ = area;
  content_.assign(area.area(), Cell{});
}

std::vector<CellUpdate> Buffer::diff(const Buffer& next) const {
  if (next.area_ != area_) throw std::invalid_argument("diff of buffers with different areas");
  std::vector<CellUpdate> updates;
  const std::size_t width = area_.width;
  for (std::size_t row = 0; row < area_.height; ++row) {
    const std::size_t start = row * width;
    const std::size_t end = start + width;
    std::size_t invalidated = 0;  // cells whose old content a wide grapheme overlapped
    std::size_t to_skip = 0;      // hidden halves of new wide graphemes
    for (std::size_t i = start; i < end; ++i) {
      const Cell& now = next.content_[i];
      if (to_skip == 0 && (now != content_[i] || invalidated > 0)) {
        updates.push_back({static_cast<std::uint16_t>(area_.x + (i - start)),
                           static_cast<std::uint16_t>(area_.y + row), &now});
      }
      const std::size_t now_width = cell_width(next.content_, i, end);
      to_skip = now_width - 1;
      invalidated = std::max({now_width, cell_width(content_, i, end), invalidated}) - 1;
    }
  }
  return updates;
}

std::string Buffer::row_text(std::uint16_t y) const {
  std::string out;
  if (y < area_.y || y >= area_.bottom()) return out;
  for (std::uint16_t x = area_.x; x < area_.right(); ++x) out += at(x, y).symbol;
  return out;
}

}  // namespace tui
