#pragma once
// The full-screen help: the keys of the screen underneath, then the global keys and the
// prompt's commands.
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "app/navigation.hpp"
#include "screens/help_row.hpp"
#include "tui/input.hpp"
#include "tui/renderer.hpp"

namespace app {
class App;
}

namespace screens {

/// The rows that list the keys of `topic`, for a screen without a module of its own.
std::span<const HelpRow> screen_keys(app::Screen topic);

/// Every row the help shows over a screen whose own rows are `beneath`, in order.
std::vector<HelpRow> help_rows(std::span<const HelpRow> beneath);

/// Draws the help; notes HELP_PAGE, the rows that fit, by which Page Up and Page Down move.
void render_help(tui::Frame& frame, const app::App& app);

inline constexpr std::string_view HELP_PAGE = "help.page";

/// The first row shown after `key` (Up/Down, j/k, Page Up/Down) in `total` rows of which
/// `page_rows` fit; the last page stops at the last row.
std::size_t scrolled(const tui::KeyEvent& key, std::size_t first, std::size_t total, std::size_t page_rows);

}  // namespace screens
