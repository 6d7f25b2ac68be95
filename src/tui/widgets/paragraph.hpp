#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "tui/buffer.hpp"
#include "tui/widgets/block.hpp"

namespace tui {

struct Wrap {
  bool trim = false;  // drop leading whitespace of wrapped lines
};

/// Text in a rectangle: aligned per line, optionally word-wrapped, cut at the edges.
struct Paragraph {
  Text text;
  Style style;  // base style for the whole area, patched under the text
  Alignment alignment = Alignment::Left;
  std::optional<Wrap> wrap;
  std::optional<Block> block;

  void render(Rect area, Buffer& buf) const;
};

/// Draws lines as a Paragraph with no style, wrap or block draws them, from lines it does
/// not own.
void render_lines(std::span<const Line> lines, Rect area, Buffer& buf);

/// Draws lines top to bottom, as `render_lines` would, each as soon as it is pushed: a panel
/// of lines built on the fly needs no container. Lines past the area's last row are dropped.
class LineStack {
 public:
  LineStack(Buffer& buf, Rect area);
  void push(const Line& line);

 private:
  Buffer& buf_;
  Rect inner_;
  std::uint16_t row_ = 0;
};

/// Lines of `text` broken at word boundaries to fit `width` columns (for layout and tests).
/// Only the first `max_lines` lines are sure to be made; nothing past them is looked at.
std::vector<Line> wrap_lines(const Text& text, std::size_t width, bool trim, std::size_t max_lines = SIZE_MAX);

}  // namespace tui
