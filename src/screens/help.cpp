/*
 * Builds the help overlay, a single scrolling list. It starts with the key rows of the screen
 * beneath the overlay (screen_keys picks them by screen), then the global keys and the prompt
 * commands, joined by blank rows in help_rows. render_help draws the rows that fit from the stored
 * scroll position, records the body height as HELP_PAGE, and adds a centred footer showing the
 * range shown. handle_help_input rebuilds the same list to know its length and scrolls with the
 * page height recorded by the last draw. It treats that height as 0 before any draw. Esc, F1, q or
 * ? close the overlay.
 */
#include "screens/help.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string>

#include "app/app.hpp"
#include "screens/draw.hpp"
#include "screens/palette.hpp"
#include "tui/layout.hpp"
#include "tui/widgets/block.hpp"
#include "tui/widgets/paragraph.hpp"

namespace screens {
namespace {

using tui::Line;
using tui::Rect;
using tui::Span;

// Wide enough for most keys, narrow enough that a description fits 80 columns.
constexpr int KEY_COLUMN = 24;

// Shown for Boot, Main and any screen without its own table.
constexpr HelpRow DASHBOARD_KEYS[] = {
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
    {"[ ] [○] [●]", "Link to the local Gateway: none / up / healthy"},
};

constexpr HelpRow RUN_MANAGER_KEYS[] = {
    {"", "Run Manager"},
    {"↑/↓  j/k", "Move the highlight"},
    {"PgUp/PgDn", "Move by a page; in the details, read the log back"},
    {"Home/End  g/G", "First / last run"},
    {"Enter", "Show or hide the run's details"},
    {"wheel / click", "Scroll (the log, in the details) / select a run"},
    {"f / s", "Next filter / next sort order"},
    {"r", "Fetch the runs again"},
    {"c / d", "Cancel an active run / delete a finished one"},
    {"Esc / q", "Close details, or close the run manager"},
};

constexpr HelpRow SETTINGS_KEYS[] = {
    {"", "Settings"},  {"↑/↓  j/k  click", "Move between settings"},       {"Space", "Change the highlighted setting"},
    {"Enter", "Save"}, {"Esc / q", "Close (unsaved changes are dropped)"},
};

constexpr HelpRow SETUP_PORTAL_KEYS[] = {
    {"", "Setup Portal"},
    {"↑/↓  j/k  wheel  click", "Choose an option"},
    {"Enter", "Continue to the connection portal with it"},
    {"F2", "Open the connection portal as it is"},
    {"Esc / q", "Back to the dashboard"},
};

constexpr HelpRow CONNECTION_PORTAL_KEYS[] = {
    {"", "Connection Portal"},
    {"type / Backspace", "Edit the URL (or the user name)"},
    {"Tab  ↑/↓", "Switch between URL and user name"},
    {"Enter", "Connect"},
    {"Esc", "Back to the dashboard"},
};

constexpr HelpRow GLOBAL_KEYS[] = {
    {"", "Everywhere"},
    {"F1, ? (no text typed)", "This help; Esc, q or ? closes it"},
    {"F12", "Performance overlay"},
    {"F10  Ctrl+C  Ctrl+D  Ctrl+Q", "Quit"},
    {"Shift+drag", "Select text while the console has the mouse"},
};

constexpr HelpRow COMMANDS[] = {
    {"", "Prompt commands"},
    {"help", "List the commands in the operations log"},
    {"build", "Agent Builder"},
    {"a, agents", "Agent List"},
    {"runs", "Run Manager"},
    {"run AGENT [INPUT]", "Start a run of an agent"},
    {"config, settings", "Settings"},
    {"setup", "Setup portal (detects Gateway options)"},
    {"connect portal", "Connection portal"},
    {"disconnect", "Disconnect from the Gateway server"},
    {"clear", "Clear the operations log"},
    {":perf", "Performance figures"},
    {"agent.list, system.status", "Any command with a dot goes to the Gateway"},
    {"agent.get name=x", "... with data: key=value pairs or one JSON object"},
    {"quit, exit", "Quit"},
};

// A row with empty keys becomes a bold heading. Otherwise the keys are padded to column 24 with at
// least one space: keys 10 wide get 14 spaces, and keys 30 wide get 1.
Line help_line(const HelpRow& row, const Theme& theme) {
  if (row.keys.empty()) return Line(std::string(row.what), fg(theme.brand).bold());
  const std::size_t width = tui::display_width(row.keys);
  const std::string pad(width < KEY_COLUMN ? KEY_COLUMN - width : 1, ' ');
  return Line({Span("  "), Span(std::string(row.keys), fg(theme.info).bold()), Span(pad),
               Span(std::string(row.what), fg(theme.text))});
}

Line footer_line(std::size_t first, std::size_t shown, std::size_t total, const Theme& theme) {
  // This gives "1-20 of 45" for a first row of 0 with 20 shown. Capping the start at `total` makes
  // an empty list read "0-0 of 0".
  const std::string where =
      std::to_string(std::min(first + 1, total)) + "-" + std::to_string(first + shown) + " of " + std::to_string(total);
  return Line({Span("↑/↓ j/k PgUp/PgDn", fg(theme.info).bold()), Span(" Scroll  │  ", fg(theme.text_muted)),
               Span("Esc q ?", fg(theme.brand).bold()), Span(" Close  │  ", fg(theme.text_muted)),
               Span(where, fg(theme.text_dim))});
}

}  // namespace

std::span<const HelpRow> screen_keys(app::Screen topic) {
  switch (topic) {
    case app::Screen::RunManager: return RUN_MANAGER_KEYS;
    case app::Screen::Settings: return SETTINGS_KEYS;
    case app::Screen::SetupPortal: return SETUP_PORTAL_KEYS;
    case app::Screen::ConnectionPortal: return CONNECTION_PORTAL_KEYS;
    case app::Screen::Boot:
    case app::Screen::Main:
    default: break;
  }
  return DASHBOARD_KEYS;
}

// `last` is the highest first row that still fills a page. With 45 rows and a 20-row page it is
// 25, so PageDown from 20 stops at 25.
std::size_t scrolled(const tui::KeyEvent& key, std::size_t first, std::size_t total, std::size_t page_rows) {
  const std::size_t last = total > page_rows ? total - page_rows : 0;
  // The page step is at least one row, so the page keys still move when no page height has been
  // recorded.
  const std::size_t page = std::max<std::size_t>(page_rows, 1);
  const bool letter = key.code == tui::KeyCode::Char;
  if (key.code == tui::KeyCode::Up || (letter && key.ch == U'k')) return first > 0 ? first - 1 : 0;
  if (key.code == tui::KeyCode::Down || (letter && key.ch == U'j')) return std::min(first + 1, last);
  if (key.code == tui::KeyCode::PageUp) return first > page ? first - page : 0;
  if (key.code == tui::KeyCode::PageDown) return std::min(first + page, last);
  return first;
}

std::vector<HelpRow> help_rows(std::span<const HelpRow> beneath) {
  std::vector<HelpRow> rows;
  // A separator row with empty keys and text goes between parts, never before the first one. It is
  // drawn as an empty heading.
  for (const auto part : {beneath, std::span<const HelpRow>(GLOBAL_KEYS), std::span<const HelpRow>(COMMANDS)}) {
    if (!rows.empty()) rows.push_back({"", ""});
    rows.insert(rows.end(), part.begin(), part.end());
  }
  return rows;
}

namespace {

tui::Block help_block(const Theme& theme) {
  return tui::Block{.borders = tui::Borders::All,
                    .border_style = fg(theme.info),
                    .title = Line(" Help ", fg(theme.brand).bold()),
                    .style = tui::Style{}.bg(theme.panel)};
}

std::array<Rect, 2> help_layout(Rect area) {
  using C = tui::Constraint;
  const tui::Block frame{.borders = tui::Borders::All};
  // The body takes every row inside the border except the last, which holds the footer.
  return tui::split_vertical<2>(frame.inner(area), {C::min(0), C::length(1)});
}

}  // namespace

void render_help(tui::Frame& frame, const app::App& app) {
  const Theme& theme = app.theme();
  const HelpState& help = app.state.help;
  const std::vector<HelpRow> rows = help_rows(app.view().beneath_help);
  // The block is drawn first, so its background lies under the rows and footer drawn over it.
  help_block(theme).render(frame.area(), frame.buffer());
  const auto [body, footer] = help_layout(frame.area());
  frame.record().note(HELP_PAGE, body.height);
  // The stored scroll is clamped here only for drawing; handle_help_input clamps the stored value
  // itself.
  const std::size_t first = std::min(help.scroll, rows.size() > body.height ? rows.size() - body.height : 0);
  std::vector<Line> lines;
  for (std::size_t i = first; i < rows.size() && lines.size() < body.height; ++i)
    lines.push_back(help_line(rows[i], theme));
  draw_lines(frame.buffer(), body, lines);
  tui::Paragraph{.text = footer_line(first, lines.size(), rows.size(), theme), .alignment = tui::Alignment::Center}
      .render(footer, frame.buffer());
}

}  // namespace screens

namespace app {

void App::open_help() {
  state.help.scroll = 0;
  push_overlay(Screen::Help);
}

void App::handle_help_input(const tui::KeyEvent& key) {
  const bool letter = key.code == tui::KeyCode::Char;
  if (key.code == tui::KeyCode::Esc || key.code == tui::KeyCode::F1 || (letter && (key.ch == U'q' || key.ch == U'?'))) {
    // The flag is set only when Esc is what closed the overlay.
    state.swallow_esc_release = key.code == tui::KeyCode::Esc;
    pop_overlay();
    return;
  }
  auto& help = state.help;
  const std::size_t total = screens::help_rows(view().beneath_help).size();
  const std::size_t page_rows = drawn_.value(screens::HELP_PAGE).value_or(0);
  // Clamping the stored value first means a list that has become shorter cannot leave the scroll
  // position past its end. A redraw is then asked for only when a key actually moved it.
  const std::size_t before = help.scroll = std::min(help.scroll, total > page_rows ? total - page_rows : 0);
  help.scroll = screens::scrolled(key, before, total, page_rows);
  if (help.scroll != before) request_render("help_scroll");
}

}  // namespace app
