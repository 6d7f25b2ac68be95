#include "screens/too_small.hpp"

#include "screens/palette.hpp"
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

}  // namespace screens
