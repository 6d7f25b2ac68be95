/*
 * Builds the panel blocks the portals draw on, paints a panel-coloured backdrop over an area, and
 * places the "Terminal too small" message in the middle third of that backdrop.
 */
#include "screens/portal_frame.hpp"

#include "screens/palette.hpp"
#include "screens/too_small.hpp"
#include "tui/widgets/clear.hpp"

namespace screens {
// The border style starts from the body-text colour with `border` patched over it, so a `border`
// that sets no colour keeps the body-text colour.
tui::Block portal_panel(const Theme& theme, tui::Style border, std::string title, tui::Borders borders) {
  return tui::Block{.borders = borders,
                    .border_style = fg(theme.text).patch(border),
                    .title = tui::Line(std::move(title)),
                    .title_style = tui::Style{.foreground = theme.text, .sub_modifier = tui::BOLD},
                    .style = tui::Style{}.bg(theme.panel)};
}

void fill_panel(tui::Rect area, tui::Buffer& buf, const Theme& theme) {
  // Clearing first removes whatever was drawn underneath. The borderless, untitled panel that
  // follows paints only the background.
  tui::Clear{}.render(area, buf);
  portal_panel(theme, {}, {}, tui::Borders::None).render(area, buf);
}

void render_portal_too_small(tui::Rect area, tui::Buffer& buf, const Theme& theme, const char* name,
                             const char* required) {
  fill_panel(area, buf, theme);
  // The message opens with an empty line, so it starts one row below the middle third.
  const int third = area.height / 3;
  TooSmall{name, theme.error, area.width, area.height, required}.render(tui::make_rect(area.x, area.y + third + 1,
                                                                                       area.width, third - 1),
                                                                        buf, theme);
}

}  // namespace screens
