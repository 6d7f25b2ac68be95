// The dashboard's own keys and mouse: reading the operations log back.
#include <algorithm>

#include "screens/dashboard/dashboard.hpp"
#include "screens/list_view.hpp"

namespace screens::dashboard {
namespace {

using tui::KeyCode;

// The log never scrolls so far back that fewer than this many lines remain.
constexpr std::size_t SCROLL_FLOOR = 15;

// Rows that help() hands out for this screen: an entry with empty keys is a section heading, and
// the others pair keys with what they do.
constexpr HelpRow KEYS[] = {
    {"", "Dashboard"},
    {"type, then Enter", "Run a command (listed below)"},
    {"Tab", "Complete a command; twice lists the matches"},
    {"Ctrl+P / Ctrl+N", "Older / newer command from the history"},
    {"Ctrl+U / Ctrl+W", "Empty the prompt / remove its last word"},
    {"Esc", "Empty the prompt"},
    {"↑/↓  PgUp/PgDn", "Scroll the operations log (empty prompt)"},
    {"mouse wheel", "Scroll the operations log"},
    {"F2", "Open the setup portal"},
    {"Mode: LOCAL/CONNECTED", "Whether the local Gateway reached a Gateway server"},
    {"[ ] [○] [●] [✗]", "Link to the local Gateway: none/up/healthy/lost"},
};

// Largest read-back allowed, so that at least SCROLL_FLOOR lines stay on show. With 40 log lines
// it is 25; with 15 or fewer it is 0 and the log cannot scroll at all.
std::size_t max_scroll(const View& view) {
  const std::size_t lines = view.shared.operations_log.size();
  return lines > SCROLL_FLOOR ? lines - SCROLL_FLOOR : 0;
}

}  // namespace

void DashboardScreen::render(tui::Frame& frame, const View& view) const { render_dashboard(frame, view, log_scroll_); }

Outcome DashboardScreen::on_key(const tui::KeyEvent& key, const View& view) {
  // Once any text is typed, every key belongs to the prompt, so nothing scrolls and an empty
  // Outcome asks for no redraw.
  if (!view.shared.command_input.empty()) return {};
  switch (key.code) {
    // Up never pulls a position already past the end back down (after "clear").
    case KeyCode::Up: return log_scroll_ < max_scroll(view) ? scroll(1, view) : Outcome{}.redraw("scroll_log");
    // Down and the page keys go straight to scroll, which clamps in both directions.
    case KeyCode::Down: return scroll(-1, view);
    case KeyCode::PageUp: return scroll(10, view);
    case KeyCode::PageDown: return scroll(-10, view);
    default: return {};
  }
}

Outcome DashboardScreen::on_mouse(const tui::MouseEvent& mouse, const View& view) {
  // A zero row count from wheel_rows means no wheel movement, so nothing is redrawn.
  const long rows = wheel_rows(mouse);
  return rows == 0 ? Outcome{} : scroll(static_cast<int>(-rows), view);  // up reads back
}

std::span<const HelpRow> DashboardScreen::help() const { return KEYS; }

// Reading back is capped at max_scroll, and moving forward stops at zero without unsigned
// wraparound: from 3, a delta of -10 gives 0. A redraw is requested even when the position did not
// change.
Outcome DashboardScreen::scroll(int delta, const View& view) {
  if (delta > 0) {
    log_scroll_ = std::min(log_scroll_ + static_cast<std::size_t>(delta), max_scroll(view));
  } else {
    const auto down = static_cast<std::size_t>(-delta);
    log_scroll_ = log_scroll_ > down ? log_scroll_ - down : 0;
  }
  return Outcome{}.redraw("scroll_log");
}

std::unique_ptr<Screen> make() { return std::make_unique<DashboardScreen>(); }

}  // namespace screens::dashboard
