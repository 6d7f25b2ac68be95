#include "tui/widgets/gauge.hpp"

#include <algorithm>

namespace tui {

void Gauge::render(Rect area, Buffer& buf) const {
  const Rect inner = render_surround(area, buf, style, block);
  if (inner.is_empty()) return;
  buf.set_style(inner, gauge_style);
  const std::uint16_t pct = std::min<std::uint16_t>(percent, 100);
  // Rounded to the nearest cell, like the percentage text.
  const auto filled = static_cast<std::uint16_t>((std::uint32_t{inner.width} * pct + 50) / 100);
  // Filled cells swap the gauge colours: its foreground becomes the bar. The terminal's own
  // colours are swapped by reverse video, the only way to paint with its foreground.
  const Color bar = gauge_style.foreground.value_or(Color::reset());
  const Color ink = gauge_style.background.value_or(Color::reset());
  const bool reverse = bar == Color::reset();
  for (std::uint16_t y = inner.y; y < inner.bottom(); ++y) {
    for (std::uint16_t x = inner.x; x < inner.x + filled; ++x) {
      Cell& cell = buf.at(x, y);
      cell.symbol = ' ';
      cell.fg = reverse ? bar : ink;
      cell.bg = reverse ? ink : bar;
      if (reverse) cell.modifier = static_cast<std::uint8_t>(cell.modifier | REVERSED);
    }
  }
  const Span percent_text = label ? Span() : Span(std::to_string(pct) + "%");
  const Span& text = label ? *label : percent_text;
  const auto width = std::min<std::size_t>(text.width(), inner.width);
  const auto x = static_cast<std::uint16_t>(inner.x + (inner.width - width) / 2);
  buf.set_stringn(x, static_cast<std::uint16_t>(inner.y + inner.height / 2), text.content, width, text.style);
}

}  // namespace tui
