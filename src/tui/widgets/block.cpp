/*
 * Draws a Block in a fixed order (fill style, borders, then title) and computes the area that its
 * borders and title leave. render_surround chains the steps every widget starts with: clipping,
 * the widget's own style, the block, then inner(). This gives every widget the same content
 * rectangle.
 */
#include "tui/widgets/block.hpp"

namespace tui {
namespace {

constexpr std::string_view kHorizontal = "─";
constexpr std::string_view kVertical = "│";

// The default style changes no cell: skipping it saves a pass over the area.
void patch_style(Buffer& buf, Rect area, const Style& style) {
  if (style != Style{}) buf.set_style(area, style);
}

bool has_title(const Line& title) { return title.width(0) > 0; }

void draw_borders(const Block& b, Rect a, Buffer& buf) {
  // Last column and row of the area; render has already rejected an empty area, so these cannot
  // wrap.
  const auto right = static_cast<std::uint16_t>(a.right() - 1);
  const auto bottom = static_cast<std::uint16_t>(a.bottom() - 1);
  for (std::uint16_t y = a.y; y < a.bottom(); ++y) {
    buf.set_string(a.x, y, kVertical, b.border_style);
    buf.set_string(right, y, kVertical, b.border_style);
  }
  if (b.borders != Borders::All) return;
  for (std::uint16_t x = a.x; x < a.right(); ++x) {
    buf.set_string(x, a.y, kHorizontal, b.border_style);
    buf.set_string(x, bottom, kHorizontal, b.border_style);
  }
  // Corners come last so they overwrite the ends of the horizontal lines.
  buf.set_string(a.x, a.y, "┌", b.border_style);
  buf.set_string(right, a.y, "┐", b.border_style);
  buf.set_string(a.x, bottom, "└", b.border_style);
  buf.set_string(right, bottom, "┘", b.border_style);
}

}  // namespace

Rect Block::inner(Rect area) const {
  Rect r = area;
  if (borders == Borders::All) return r.inner(1, 1);
  if (borders == Borders::LeftRight) r = r.inner(1, 0);
  // Without a top border the title takes the first row.
  if (has_title(title) && r.height > 0) r = make_rect(r.x, r.y + 1, r.width, r.height - 1);
  return r;
}

void Block::render(Rect area, Buffer& buf) const {
  area = area.intersection(buf.area());
  if (area.is_empty()) return;
  patch_style(buf, area, style);
  if (borders != Borders::None) draw_borders(*this, area, buf);
  if (!has_title(title)) return;
  // With any border the title starts one column in and keeps one column clear on the right; a
  // width of 20 leaves a room of 18.
  const std::uint16_t side = borders == Borders::None ? 0 : 1;
  const auto room = sat_sub(area.width, 2 * side);
  Line styled = title;
  styled.style = title_style.patch(title.style);
  // A title wider than room gets offset 0. With room 18, width 6 and Center, the offset is 6 and
  // the title draws in the 12 columns left.
  const auto offset = align_offset(title.alignment.value_or(Alignment::Left), title.width(room), room);
  buf.set_line(static_cast<std::uint16_t>(area.x + side + offset), area.y, styled, room - offset);
}

Rect render_surround(Rect area, Buffer& buf, const Style& style, const std::optional<Block>& block) {
  area = area.intersection(buf.area());
  if (area.is_empty()) return {};
  patch_style(buf, area, style);
  if (!block) return area;
  block->render(area, buf);
  return block->inner(area);
}

}  // namespace tui
