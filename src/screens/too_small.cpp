/*
 * Draws the "Terminal too small" message in place of a screen whose minimum size the frame does
 * not meet. render_if_too_small checks the frame against the MinSize, paints the whole frame in
 * the screen background, then hands a TooSmall carrying the measured and required sizes to render,
 * which lays out six centred lines.
 */
#include "screens/too_small.hpp"

#include "screens/palette.hpp"
#include "tui/layout.hpp"
#include "tui/widgets/block.hpp"
#include "tui/widgets/paragraph.hpp"

namespace screens {

void TooSmall::render(tui::Rect area, tui::Buffer& buf, const Theme& theme) const {
  const std::string current = "Current: " + std::to_string(width) + "x" + std::to_string(height);
  tui::Paragraph message{
      .text = tui::Text(std::vector<tui::Line>{
          tui::Line(name, fg(theme.brand).bold()),
          tui::Line(""),
          tui::Line("Terminal too small", fg(alarm)),
          tui::Line(""),
          tui::Line(current, fg(theme.text_muted)),
          tui::Line(required, fg(theme.text)),
      }),
      .alignment = tui::Alignment::Center,
  };
  message.render(area, buf);
}

bool render_if_too_small(tui::Frame& frame, const Theme& theme, const char* name, MinSize min) {
  const tui::Rect area = frame.area();
  if (min.fits(area.width, area.height)) return false;
  // Painting the full area first means nothing from the screen's own drawing shows around the
  // message.
  tui::Block{.style = tui::Style{}.bg(theme.screen)}.render(area, frame.buffer());
  const std::string required = "Required: " + std::to_string(min.width) + "x" + std::to_string(min.height);
  // Six lines, in the middle as far as they fit.
  const int top = area.height > 6 ? (area.height - 6) / 2 : 0;
  TooSmall{name, theme.critical, area.width, area.height, required}.render(
      tui::make_rect(area.x, area.y + top, area.width, area.height - top), frame.buffer(), theme);
  return true;
}

}  // namespace screens
