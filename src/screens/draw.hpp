#pragma once
// Small drawing helpers the screens share.
#include <algorithm>
#include <array>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "screens/palette.hpp"
#include "screens/theme.hpp"
#include "tui/buffer.hpp"
#include "tui/widgets/paragraph.hpp"

namespace screens {

/// value * percent / 100 in integer arithmetic, as the layouts are drawn.
constexpr int pct(int value, int percent) { return value * percent / 100; }

/// `s` repeated n times (nothing for n <= 0).
inline std::string repeat(const char* s, int n) { return tui::repeat(s, static_cast<std::size_t>(std::max(n, 0))); }

/// `n` dashes (nothing for n <= 0): a slice of a static run, not a copy, as far as it goes.
inline tui::SpanText dashes(int n) {
  static constexpr auto run = [] {
    std::array<char, 512> a{};
    a.fill('-');
    return a;
  }();
  const auto count = static_cast<std::size_t>(std::max(n, 0));
  if (count > run.size()) return repeat("-", n);
  return tui::borrow(std::string_view(run.data(), count));
}

/// Left-aligned, unwrapped lines cut at the area's edges.
inline void draw_lines(tui::Buffer& buf, tui::Rect area, std::span<const tui::Line> lines) {
  tui::render_lines(lines, area, buf);
}
inline void draw_lines(tui::Buffer& buf, tui::Rect area, std::initializer_list<tui::Line> lines) {
  tui::render_lines({lines.begin(), lines.size()}, area, buf);
}

/// `text` at the right end of the first row of `area` (nothing when it does not fit): the
/// mark of a field whose text reached its cap, where the field's start is what shows.
inline void draw_at_right(tui::Buffer& buf, tui::Rect area, std::string_view text, const tui::Style& style) {
  const std::size_t width = tui::display_width(text);
  if (area.height == 0 || area.width < width) return;
  buf.set_string(static_cast<std::uint16_t>(area.x + area.width - width), area.y, text, style);
}

/// A scrollbar on the right border of `block` for `count` rows of which `rows` show from `offset`.
inline void render_scrollbar(tui::Buffer& buf, tui::Rect block, std::size_t count, std::size_t rows, std::size_t offset,
                             const Theme& theme) {
  const std::size_t track = block.height > 2 ? block.height - 2U : 0;
  if (track == 0) return;
  const std::size_t thumb = std::min(std::max<std::size_t>(track * rows / count, 1), track);
  const std::size_t top = std::min(track - thumb, (track - thumb) * offset / (count - rows));
  for (std::size_t row = 0; row < track; ++row) {
    const bool on_thumb = row >= top && row < top + thumb;
    draw_lines(buf, tui::make_rect(block.x + block.width - 1, block.y + 1 + static_cast<int>(row), 1, 1),
               {tui::Line(on_thumb ? "█" : "│", fg(on_thumb ? theme.info : theme.text_dim))});
  }
}

}  // namespace screens

namespace screens {

/// The first `count` characters (code points) of UTF-8 text.
inline std::string first_chars(const std::string& text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool lead = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    if (lead && seen++ == count) return text.substr(0, i);
  }
  return text;
}

}  // namespace screens
