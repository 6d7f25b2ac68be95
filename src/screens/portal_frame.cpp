#include "screens/portal_frame.hpp"

#include "screens/palette.hpp"
#include "screens/too_small.hpp"
#include "tui/widgets/clear.hpp"

namespace screens {
tui::Block portal_panel(tui::Style border, std::string title, tui::Borders borders) {
  return tui::Block{.borders = borders,
                    .border_style = fg(TEXT_PRIMARY).patch(border),
                    .title = tui::Line(std::move(title)),
                    .title_style = tui::Style{.foreground = TEXT_PRIMARY, .sub_modifier = tui::BOLD},
                    .style = tui::Style{}.bg(PANEL_BG)};
}

void fill_panel(tui::Rect area, tui::Buffer& buf) {
  tui::Clear{}.render(area, buf);
  portal_panel({}, {}, tui::Borders::None).render(area, buf);
}

void render_portal_too_small(tui::Rect area, tui::Buffer& buf, const char* name, const char* required) {
  fill_panel(area, buf);
  // The message opens with an empty line, so it starts one row below the middle third.
  const int third = area.height / 3;
  TooSmall{name, ERROR_RED, area.width, area.height, required}.render(
      tui::make_rect(area.x, area.y + third + 1, area.width, third - 1), buf);
}

}  // namespace screens
