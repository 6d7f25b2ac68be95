#include "screens/too_small.hpp"

#include "screens/palette.hpp"
#include "tui/widgets/paragraph.hpp"

namespace screens {

void TooSmall::render(tui::Rect area, tui::Buffer& buf) const {
  const std::string current = "Current: " + std::to_string(width) + "x" + std::to_string(height);
  tui::Paragraph message{
      .text = tui::Text(std::vector<tui::Line>{
          tui::Line(name, fg(BRAND_VIOLET).bold()),
          tui::Line(""),
          tui::Line("Terminal too small", fg(alarm)),
          tui::Line(""),
          tui::Line(current, fg(TEXT_MUTED)),
          tui::Line(required, fg(TEXT_PRIMARY)),
      }),
      .alignment = tui::Alignment::Center,
  };
  message.render(area, buf);
}

}  // namespace screens
