#pragma once
// The full-screen help: the keys of the screen underneath, then the global keys and the
// prompt's commands.
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "screens/help_row.hpp"
#include "screens/screen.hpp"
#include "tui/input.hpp"
#include "tui/renderer.hpp"

namespace screens::help {

/// Every row the help shows over a screen whose own rows are `beneath`, in order.
std::vector<HelpRow> help_rows(std::span<const HelpRow> beneath);

/// The rows that fit, by which Page Up and Page Down move.
inline constexpr std::string_view HELP_PAGE = "help.page";

/// The first row shown after `key` (Up/Down, j/k, Page Up/Down) in `total` rows of which
/// `page_rows` fit; the last page stops at the last row.
std::size_t scrolled(const tui::KeyEvent& key, std::size_t first, std::size_t total, std::size_t page_rows);

/// Opened over any screen; scrolled to its start each time.
class HelpScreen final : public Screen {
 public:
  void render(tui::Frame& frame, const View& view) const override;
  Outcome on_key(const tui::KeyEvent& key, const View& view) override;
  Outcome on_mouse(const tui::MouseEvent& mouse, const View& view) override;
  Outcome on_open(const View& view) override;
  MinSize min_size() const override { return {40, 10}; }
  std::span<const HelpRow> help() const override { return {}; }

  /// The first row shown, before it is fitted to the page drawn.
  std::size_t scroll() const { return scroll_; }

 private:
  std::size_t scroll_ = 0;
};

}  // namespace screens::help
