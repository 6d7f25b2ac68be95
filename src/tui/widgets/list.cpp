/*
 * Draws the visible run of items top to bottom inside the surround, each after the highlight
 * symbol or blanks of its width. When something is selected, the list scrolls just far enough that
 * the selected item sits on the last visible row.
 */
#include "tui/widgets/list.hpp"

#include <algorithm>

namespace tui {
namespace {
constexpr std::size_t kNone = static_cast<std::size_t>(-1);
}  // namespace

void List::render(Rect area, Buffer& buf) const {
  const Rect inner = render_surround(area, buf, style, block);
  if (inner.is_empty() || items.empty()) return;
  // A selection past the end is clamped to the last item; with no selection, kNone matches no
  // index, so no row is highlighted.
  const std::size_t chosen = selected ? std::min(*selected, items.size() - 1) : kNone;
  // Example: height 5 and chosen 7 give first 3, so items 3 to 7 are shown with the choice on the
  // bottom row.
  const std::size_t first = selected && chosen >= inner.height ? chosen + 1 - inner.height : 0;
  // Every item is indented by the symbol's width once something is selected.
  const std::string blank(selected ? display_width(highlight_symbol) : 0, ' ');
  for (std::size_t i = first; i < items.size() && i - first < inner.height; ++i) {
    const auto y = static_cast<std::uint16_t>(inner.y + (i - first));
    const bool is_selected = chosen == i;
    // The returned column, just after the prefix, is where the item's line starts, and it is
    // clipped to the room left before the right edge.
    const auto x = buf.set_stringn(inner.x, y, is_selected ? highlight_symbol : blank, inner.width, items[i].style);
    buf.set_line(x, y, items[i], inner.right() - x);
    if (is_selected) buf.set_style({inner.x, y, inner.width, 1}, highlight_style);
  }
}

}  // namespace tui
