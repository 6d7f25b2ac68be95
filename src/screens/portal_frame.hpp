#pragma once
// The framing both portals share: panel blocks, the panel-coloured backdrop and the
// too-small message.
#include <string>

#include "screens/theme.hpp"
#include "tui/buffer.hpp"
#include "tui/widgets/block.hpp"

namespace screens {

/// A block on the panel colour whose title is body text whatever the border looks like; a border
/// without a colour of its own is body text too.
tui::Block portal_panel(const Theme& theme, tui::Style border, std::string title = {},
                        tui::Borders borders = tui::Borders::All);

/// Clears `area` and fills it with the panel background.
void fill_panel(tui::Rect area, tui::Buffer& buf, const Theme& theme);

/// The seven-line "Terminal too small" message of a portal named `name` in the middle third.
void render_portal_too_small(tui::Rect area, tui::Buffer& buf, const Theme& theme, const char* name,
                             const char* required);

}  // namespace screens
