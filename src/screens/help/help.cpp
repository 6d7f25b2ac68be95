/*
 * The help overlay joins three lists of rows: the keys of the screen beneath, the global keys and
 * the prompt's commands. It draws the slice that fits inside a bordered panel, with a footer that
 * shows the position, and scrolls that slice by key or mouse wheel. render records the body height
 * under HELP_PAGE in the frame record. on_key and on_mouse read that height back from the view to
 * find the page size and the last start row, so until a frame is drawn they work with a page of 0
 * rows. on_open resets the scroll to the top.
 */
#include "screens/help/help.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string>

#include "screens/draw.hpp"
#include "screens/list_view.hpp"
#include "screens/palette.hpp"
#include "tui/layout.hpp"
#include "tui/widgets/block.hpp"
#include "tui/widgets/paragraph.hpp"

namespace screens::help {
namespace {

using tui::Line;
using tui::Rect;
using tui::Span;

// Wide enough for most keys, narrow enough that a description fits 80 columns.
constexpr int KEY_COLUMN = 24;

// The first row has no keys, so help_line draws it as a bold heading in the brand colour rather
// than as a key row.
constexpr HelpRow GLOBAL_KEYS[] = {
    {"", "Everywhere"},
    {"F1, ? (no text typed)", "This help; Esc, q or ? closes it"},
    {"F12", "Performance overlay"},
    {"F10  Ctrl+C  Ctrl+D  Ctrl+Q", "Quit"},
    {"Shift+drag", "Select text while the console has the mouse"},
};

// These are shown after the global keys. The keyless first row is their heading.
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

// A row without keys becomes a heading. Any other row is indented two cells, its keys are padded
// to KEY_COLUMN display cells so every description starts in the same column, and then its
// description follows.
Line help_line(const HelpRow& row, const Theme& theme) {
  if (row.keys.empty()) return Line(std::string(row.what), fg(theme.brand).bold());
  const std::size_t width = tui::display_width(row.keys);
  // The width is counted in display cells, not bytes, so arrows and other multi-byte keys line up.
  // "F12" is 3 cells wide and gets 21 spaces, so its description starts at cell 26. Keys that are
  // 24 cells or wider get a single space.
  const std::string pad(width < KEY_COLUMN ? KEY_COLUMN - width : 1, ' ');
  return Line({Span("  "), Span(std::string(row.keys), fg(theme.info).bold()), Span(pad),
               Span(std::string(row.what), fg(theme.text))});
}

// The footer shows the 1-based first and last rows shown. With first 0, shown 10 and total 30 it
// reads "1-10 of 30". With no rows, min(1, 0) keeps it at "0-0 of 0".
Line footer_line(std::size_t first, std::size_t shown, std::size_t total, const Theme& theme) {
  const std::string where =
      std::to_string(std::min(first + 1, total)) + "-" + std::to_string(first + shown) + " of " + std::to_string(total);
  return Line({Span("↑/↓ j/k PgUp/PgDn", fg(theme.info).bold()), Span(" Scroll  │  ", fg(theme.text_muted)),
               Span("Esc q ?", fg(theme.brand).bold()), Span(" Close  │  ", fg(theme.text_muted)),
               Span(where, fg(theme.text_dim))});
}

}  // namespace

// last is the highest start row that still fills a whole page. With total 30 and page_rows 10 it
// is 20, so Page Down from 15 gives 20 and Page Up from 5 gives 0. A page_rows of 0 pages by one
// row and lets last reach total. Any other key returns first unchanged, so the caller tells a move
// from no move by comparing the two.
std::size_t scrolled(const tui::KeyEvent& key, std::size_t first, std::size_t total, std::size_t page_rows) {
  const std::size_t last = total > page_rows ? total - page_rows : 0;
  const std::size_t page = std::max<std::size_t>(page_rows, 1);
  const bool letter = key.code == tui::KeyCode::Char;
  // Up at row 0 stays at 0 instead of wrapping the unsigned value.
  if (key.code == tui::KeyCode::Up || (letter && key.ch == U'k')) return first > 0 ? first - 1 : 0;
  if (key.code == tui::KeyCode::Down || (letter && key.ch == U'j')) return std::min(first + 1, last);
  // The comparison comes before the subtraction so the unsigned result cannot wrap below 0.
  if (key.code == tui::KeyCode::PageUp) return first > page ? first - page : 0;
  if (key.code == tui::KeyCode::PageDown) return std::min(first + page, last);
  return first;
}

// The parts are appended in order. A blank row (no keys, no text, so drawn as an empty heading)
// goes before each part that follows rows already added. An empty beneath list therefore adds no
// leading blank.
std::vector<HelpRow> help_rows(std::span<const HelpRow> beneath) {
  std::vector<HelpRow> rows;
  for (const auto part : {beneath, std::span<const HelpRow>(GLOBAL_KEYS), std::span<const HelpRow>(COMMANDS)}) {
    if (!rows.empty()) rows.push_back({"", ""});
    rows.insert(rows.end(), part.begin(), part.end());
  }
  return rows;
}

namespace {

// render draws this panel over the whole frame before the body and footer go inside it.
tui::Block help_block(const Theme& theme) {
  return tui::Block{.borders = tui::Borders::All,
                    .border_style = fg(theme.info),
                    .title = Line(" Help ", fg(theme.brand).bold()),
                    .style = tui::Style{}.bg(theme.panel)};
}

// It uses its own all-borders block to find the interior, so the area matches help_block's inside.
// The last line goes to the footer and the rest to the body.
std::array<Rect, 2> help_layout(Rect area) {
  using C = tui::Constraint;
  const tui::Block frame{.borders = tui::Borders::All};
  return tui::split_vertical<2>(frame.inner(area), {C::min(0), C::length(1)});
}

}  // namespace

// When the terminal is below min_size, only the too-small message is drawn. The page height is
// recorded before the rows are drawn, so the next key or wheel event sees the page that is on
// screen.
void HelpScreen::render(tui::Frame& frame, const View& view) const {
  const Theme& theme = view.theme;
  if (render_if_too_small(frame, theme, "Help", min_size())) return;
  const std::vector<HelpRow> rows = help_rows(view.beneath_help);
  help_block(theme).render(frame.area(), frame.buffer());
  const auto [body, footer] = help_layout(frame.area());
  frame.record().note(HELP_PAGE, body.height);
  // The start row is fitted to the last full page without changing scroll_, because render is
  // const. With 40 rows and a body 10 high it is at most 30.
  const std::size_t first = std::min(scroll_, rows.size() > body.height ? rows.size() - body.height : 0);
  std::vector<Line> lines;
  // The loop stops at the last row or when the body is full, whichever comes first.
  for (std::size_t i = first; i < rows.size() && lines.size() < body.height; ++i)
    lines.push_back(help_line(rows[i], theme));
  draw_lines(frame.buffer(), body, lines);
  tui::Paragraph{.text = footer_line(first, lines.size(), rows.size(), theme), .alignment = tui::Alignment::Center}
      .render(footer, frame.buffer());
}

// Esc, F1, q and ? close the help by popping it. Only Esc sets swallow_esc_release, so the release
// of that key does not reach the screen beneath.
Outcome HelpScreen::on_key(const tui::KeyEvent& key, const View& view) {
  const bool letter = key.code == tui::KeyCode::Char;
  if (key.code == tui::KeyCode::Esc || key.code == tui::KeyCode::F1 || (letter && (key.ch == U'q' || key.ch == U'?'))) {
    Outcome closed = Outcome{}.pop();
    closed.swallow_esc_release = key.code == tui::KeyCode::Esc;
    return closed;
  }
  const std::size_t total = help_rows(view.beneath_help).size();
  const std::size_t page_rows = view.drawn.value(HELP_PAGE).value_or(0);
  // scroll_ is written back already clamped. Without this, a value past the last page, left by a
  // larger help or a smaller terminal, would take several Up presses before the view visibly
  // moved.
  const std::size_t before = scroll_ = std::min(scroll_, total > page_rows ? total - page_rows : 0);
  scroll_ = scrolled(key, before, total, page_rows);
  // A redraw is asked for only when the start row changed.
  return scroll_ != before ? Outcome{}.redraw("help_scroll") : Outcome{};
}

// wheel_rows gives +3 or -3 for wheel events and 0 for anything else, which is ignored. The clamp
// is done in signed long, so from scroll_ 1 a -3 gives clamp(-2, 0, last) = 0 instead of wrapping.
// A redraw is requested even when already at an end.
Outcome HelpScreen::on_mouse(const tui::MouseEvent& mouse, const View& view) {
  const long delta = wheel_rows(mouse);
  if (delta == 0) return {};
  const std::size_t total = help_rows(view.beneath_help).size();
  const std::size_t page = view.drawn.value(HELP_PAGE).value_or(0);
  const auto last = static_cast<long>(total > page ? total - page : 0);
  scroll_ = static_cast<std::size_t>(std::clamp(static_cast<long>(scroll_) + delta, 0L, last));
  return Outcome{}.redraw("help_wheel");
}

// The registry keeps this module for the whole run, so without this reset the help would reopen
// wherever it was last scrolled.
Outcome HelpScreen::on_open(const View& /*view*/) {
  scroll_ = 0;
  return {};
}

// Registry's constructor calls this factory for the help entry of TARNEL_SCREENS.
std::unique_ptr<Screen> make() { return std::make_unique<HelpScreen>(); }

}  // namespace screens::help
