/*
 * Draws the run manager overlay either as a list view (header, scrolling run rows, the selected
 * run's summary, key hints) or as a detail view (information, usage, error and logs), chosen by
 * show_details in RunManagerState, and handles its keys as App members. Drawing records
 * RUN_LIST_PAGE, RUN_LOG_PAGE, RUN_LIST_FIRST and each visible row's rectangle in the frame
 * record. navigate reads both page sizes back from the last drawn frame. Key actions go through
 * App: logging, sending gateway::RunCancel, RunDelete and RunList requests, popping the overlay
 * and requesting renders.
 */
#include "screens/run_manager.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "screens/draw.hpp"
#include "screens/palette.hpp"
#include "tui/widgets/block.hpp"
#include "tui/widgets/paragraph.hpp"

namespace screens {

namespace {

using tui::Line;
using tui::Span;
using C = tui::Constraint;

// The number of cells inside the brackets of a progress bar.
constexpr int BAR_CELLS = 20;
// More than a row shows; a Gateway's texts are otherwise unbounded and rows are drawn per frame.
constexpr std::size_t SHOWN_CHARS = 256;
// Error text gets a larger cap than names because the information panel wraps it over several
// lines.
constexpr std::size_t ERROR_CHARS = 2048;

// The fallback after the switch covers any value outside the listed enumerators.
tui::Color status_color(RunStatus status, const Theme& theme) {
  switch (status) {
    case RunStatus::Pending: return theme.warning;
    case RunStatus::Running: return theme.info;
    case RunStatus::Completed: return theme.success;
    case RunStatus::Failed: return theme.error;
    case RunStatus::Cancelled: return theme.text_muted;
  }
  return theme.text_muted;
}

// Pads the label with spaces so the status column lines up. resize counts bytes, and a width of 0
// leaves the label as it is.
Span status_span(RunStatus status, const Theme& theme, std::size_t width = 0) {
  std::string text = label(status);
  text.resize(std::max(text.size(), width), ' ');
  return Span(std::move(text), fg(status_color(status, theme)).bold());
}

// Both pad helpers measure display cells so wide characters count correctly. Text already at or
// past `width` comes back unchanged, not cut. For example, "abc" padded to 5 becomes "abc  ".
std::string pad_right(const std::string& text, std::size_t width) {
  const std::size_t used = tui::display_width(text);
  return used >= width ? text : text + std::string(width - used, ' ');
}

std::string pad_left(const std::string& text, std::size_t width) {
  const std::size_t used = tui::display_width(text);
  return used >= width ? text : std::string(width - used, ' ') + text;
}

tui::Block panel(tui::Color border, std::string title, const Theme& theme) {
  tui::Block block;
  block.borders = tui::Borders::All;
  block.border_style = fg(border);
  block.style = tui::Style{}.bg(theme.panel);
  block.title = Line(std::move(title));
  return block;
}

void render_centered(tui::Rect area, tui::Buffer& buf, const char* text, tui::Style style) {
  tui::Paragraph p;
  p.text = tui::Text(Line(text, style));
  p.alignment = tui::Alignment::Center;
  p.render(area, buf);
}

// Wrapping without trimming keeps leading spaces, so indented lines such as "  Input: " and the
// error text stay indented.
void render_lines(tui::Rect area, tui::Buffer& buf, tui::Block block, std::vector<Line> lines) {
  tui::Paragraph p;
  p.text = tui::Text(std::move(lines));
  p.wrap = tui::Wrap{.trim = false};
  p.block = std::move(block);
  p.render(area, buf);
}

// Draws one centred line of key hints inside a muted "Actions" panel, with `base` as the paragraph
// style.
void render_hints(tui::Rect area, tui::Buffer& buf, std::vector<Span> spans, tui::Style base, const Theme& theme) {
  tui::Paragraph p;
  p.text = tui::Text(Line(std::move(spans)));
  p.style = base;
  p.alignment = tui::Alignment::Center;
  p.block = panel(theme.text_muted, " ⌨️  Actions ", theme);
  p.render(area, buf);
}

// Single precision on purpose: 0.65 must fill 13 of 20 cells. Out-of-range values are clamped.
Span progress_bar(const std::optional<float>& progress, const Theme& theme) {
  // A missing progress counts as 0, and values of 0 or less draw an empty bar. The cast truncates,
  // so 0.49 fills 9 cells. The bar turns the success colour only above one half.
  const float p = progress.value_or(0.0F);
  const int filled = p > 0.0F ? static_cast<int>(std::min(p, 1.0F) * static_cast<float>(BAR_CELLS)) : 0;
  std::string bar = "[";
  for (int i = 0; i < BAR_CELLS; ++i) bar += i < filled ? "█" : "░";
  bar += "]";
  return Span(std::move(bar), fg(p > 0.5F ? theme.success : theme.warning));
}

// The columns are a 2-cell marker, status padded to 10, name to 20, agent to 15 and a
// right-aligned duration of 8, then the bar. Padding never cuts, so a long name pushes the later
// columns right. set_line stops at the panel width.
Line list_row(const RunInfo& run, bool selected, std::int64_t now_ms, const Theme& theme) {
  const Span sep(" │ ", fg(theme.text_muted));
  return Line({Span(selected ? "▶ " : "  ", fg(theme.brand).bold()), status_span(run.status, theme, 10), sep,
               Span(pad_right(first_chars(run.name, SHOWN_CHARS), 20), fg(selected ? theme.info : theme.text).bold()),
               sep, Span(pad_right(first_chars(run.agent, SHOWN_CHARS), 15), fg(theme.text_muted)), sep,
               Span(pad_left(duration_text(run, now_ms).value_or("--"), 8), fg(theme.text_dim)), Span(" "),
               progress_bar(run.progress, theme)});
}

// On the block's right border, as the agent list draws it.
void render_scrollbar(tui::Buffer& buf, tui::Rect block, std::size_t count, std::size_t rows, std::size_t offset,
                      const Theme& theme) {
  // The track is the rows between the top and bottom borders. A block 2 rows high or less has
  // none, and nothing is drawn.
  const std::size_t track = block.height > 2 ? block.height - 2U : 0;
  if (track == 0) return;
  // The thumb is proportional to the share of runs in view, with at least 1 cell. With track 10,
  // rows 10 and count 40 it is 2 cells, and offset 15 puts its top at 8 * 15 / 30 = 4. The only
  // caller passes count > rows, so count - rows is never 0.
  const std::size_t thumb = std::min(std::max<std::size_t>(track * rows / count, 1), track);
  const std::size_t top = std::min(track - thumb, (track - thumb) * offset / (count - rows));
  for (std::size_t row = 0; row < track; ++row) {
    const bool on_thumb = row >= top && row < top + thumb;
    draw_lines(buf, tui::make_rect(block.x + block.width - 1, block.y + 1 + static_cast<int>(row), 1, 1),
               {Line(on_thumb ? "█" : "│", fg(on_thumb ? theme.info : theme.text_dim))});
  }
}

// Only the rows in sight are built: a frame costs the same for thirty runs or a hundred thousand.
void render_rows(tui::Rect block, tui::Rect inner, tui::Frame& frame, const RunManagerState& state, std::int64_t now_ms,
                 const Theme& theme) {
  tui::Buffer& buf = frame.buffer();
  const std::size_t count = state.view_size();
  // The first row comes from the state's own scrolling. It is recorded along with each drawn row's
  // rectangle, keyed by run index.
  const std::size_t first = state.first_shown(inner.height);
  frame.record().note(RUN_LIST_FIRST, first);
  for (std::size_t i = first; i < count && i - first < inner.height; ++i) {
    const auto y = static_cast<std::uint16_t>(inner.y + i - first);
    buf.set_line(inner.x, y, list_row(*state.view_at(i), i == state.selected_index, now_ms, theme), inner.width);
    frame.record().note(RUN_LIST_ROW, i, tui::Rect{inner.x, y, inner.width, 1});
  }
  // The scrollbar is drawn only when the runs overflow the rows, which is also what keeps the
  // scrollbar's divisor positive.
  if (count > inner.height) render_scrollbar(buf, block, count, inner.height, first, theme);
}

void render_run_list(tui::Rect area, tui::Frame& frame, const RunManagerState& state, std::int64_t now_ms,
                     const Theme& theme) {
  tui::Buffer& buf = frame.buffer();
  const tui::Block block = panel(theme.info, std::string(" 📋 Runs (Sort: ") + label(state.sort) + ") ", theme);
  block.render(area, buf);
  const tui::Rect inner = block.inner(area);
  // The page height is recorded before the empty check, so navigate has a page size even when no
  // run is shown.
  frame.record().note(RUN_LIST_PAGE, inner.height);
  if (state.view_size() == 0) {
    render_centered(inner, buf, "No runs found", fg(theme.empty_list));
    return;
  }
  render_rows(area, inner, frame, state, now_ms, theme);
}

Line field(const char* name, Span value, const Theme& theme) {
  return Line({Span(name, fg(theme.text_muted)), std::move(value)});
}

// Without a selected run, the panel shows a centred "No run selected" and nothing else.
void render_summary(tui::Rect area, tui::Buffer& buf, const RunInfo* run, std::int64_t now_ms, const Theme& theme) {
  tui::Block block = panel(theme.success, " 🔍 Run Details ", theme);
  if (run == nullptr) {
    block.render(area, buf);
    render_centered(block.inner(area), buf, "No run selected", fg(theme.text_muted));
    return;
  }
  render_lines(area, buf, std::move(block),
               {field("ID: ", Span(first_chars(run->id, SHOWN_CHARS), fg(theme.warning)), theme),
                field("Name: ", Span(first_chars(run->name, SHOWN_CHARS), fg(theme.text).bold()), theme),
                field("Agent: ", Span(first_chars(run->agent, SHOWN_CHARS), fg(theme.info)), theme),
                field("Status: ", status_span(run->status, theme), theme),
                field("Started: ", Span(started_text(*run, now_ms), fg(theme.text_dim)), theme)});
}

std::array<tui::Rect, 4> list_view_layout(tui::Rect area) {
  // The header is 3 rows, the run list at least 10, the summary 8 and the hints 3. The list takes
  // any rows left over.
  return tui::split_vertical<4>(area, {C::length(3), C::min(10), C::length(8), C::length(3)});
}

// Header, information, log and footer.
std::array<tui::Rect, 4> detail_view_layout(tui::Rect area) {
  // The middle band is split 40/60 into the information panel and the log panel.
  const auto [header, middle, footer] = tui::split_vertical<3>(area, {C::length(3), C::min(10), C::length(3)});
  const auto [left, right] = tui::split_horizontal<2>(middle, {C::percentage(40), C::percentage(60)});
  return {header, left, right, footer};
}

void render_list_view(tui::Frame& frame, const RunManagerState& state, std::int64_t now_ms, const Theme& theme) {
  tui::Buffer& buf = frame.buffer();
  const auto [header, list, summary, actions] = list_view_layout(frame.area());
  // The header names the filter, counts the runs shown against all runs, and marks demo data when
  // the state is not live.
  panel(theme.brand,
        std::string(" ⚡ Run Manager - ") + label(state.filter) + " (" + std::to_string(state.view_size()) + "/" +
            std::to_string(state.runs().size()) + " runs)" + (state.live ? " " : " · demo data "),
        theme)
      .render(header, buf);
  render_run_list(list, frame, state, now_ms, theme);
  render_summary(summary, buf, state.selected_run(), now_ms, theme);
  auto key = [](const char* text, tui::Color c) { return Span(text, fg(c).bold()); };
  auto text = [&theme](const char* t) { return Span(t, fg(theme.text_muted)); };
  render_hints(actions, buf,
               {key("↑/↓", theme.info), text(" Select  │  "), key("F", theme.warning), text(" Filter  │  "),
                key("S", theme.warning), text(" Sort  │  "), key("R", theme.success), text(" Refresh  │  "),
                key("C", theme.error), text(" Cancel  │  "), key("D", theme.error), text(" Delete  │  "),
                key("ESC", theme.brand), text(" Close")},
               fg(theme.text), theme);
}

// Four decimals after a dollar sign: 0.5 gives "$0.5000".
std::string format_cost(double cost) {
  char text[64];
  std::snprintf(text, sizeof text, "$%.4f", cost);
  return text;
}

// Each section appears only when its optional value is present, and the token section needs both
// counts. The total is summed in 64 bits, so 1200 + 300 shows 1500 and two large counts cannot
// overflow a narrower type.
void append_usage(std::vector<Line>& lines, const RunInfo& run, const Theme& theme) {
  if (run.model) lines.push_back(field("Model: ", Span(first_chars(*run.model, SHOWN_CHARS), fg(theme.text)), theme));
  if (run.input_tokens && run.output_tokens) {
    const std::uint64_t total = std::uint64_t{*run.input_tokens} + *run.output_tokens;
    lines.emplace_back();
    lines.emplace_back("Token Usage:", fg(theme.success).bold());
    lines.push_back(field("  Input: ", Span(std::to_string(*run.input_tokens), fg(theme.text)), theme));
    lines.push_back(field("  Output: ", Span(std::to_string(*run.output_tokens), fg(theme.text)), theme));
    lines.push_back(field("  Total: ", Span(std::to_string(total), fg(theme.success).bold()), theme));
  }
  if (run.cost) {
    lines.emplace_back();
    lines.push_back(field("Cost: ", Span(format_cost(*run.cost), fg(theme.warning).bold()), theme));
  }
}

// The blank lines split identity, timing and the optional usage and error sections.
std::vector<Line> info_lines(const RunInfo& run, std::int64_t now_ms, const Theme& theme) {
  std::vector<Line> lines{Line(),
                          field("ID: ", Span(first_chars(run.id, SHOWN_CHARS), fg(theme.text)), theme),
                          field("Agent: ", Span(first_chars(run.agent, SHOWN_CHARS), fg(theme.info).bold()), theme),
                          field("Status: ", status_span(run.status, theme), theme),
                          Line(),
                          field("Started: ", Span(started_text(run, now_ms), fg(theme.text)), theme),
                          field("Duration: ", Span(duration_text(run, now_ms).value_or("--"), fg(theme.text)), theme),
                          Line()};
  append_usage(lines, run, theme);
  if (run.error) {
    lines.emplace_back();
    lines.emplace_back("Error:", fg(theme.error).bold());
    lines.emplace_back("  " + first_chars(*run.error, ERROR_CHARS), fg(theme.error));
  }
  return lines;
}

// The newest lines that fit, `scroll` entries back from the newest; each entry is wrapped and
// only as much of it is looked at as the panel could show.
void render_logs(tui::Rect area, tui::Frame& frame, const RunInfo& run, const RunManagerState& state,
                 const Theme& theme) {
  tui::Buffer& buf = frame.buffer();
  const tui::Block block = panel(theme.success, " 📜 Execution Logs ", theme);
  block.render(area, buf);
  const tui::Rect inner = block.inner(area);
  frame.record().note(RUN_LOG_PAGE, inner.height);
  if (run.logs.empty()) {
    draw_lines(buf, inner, {Line(), Line("No logs available", fg(theme.text_muted))});
    return;
  }
  const std::size_t rows = inner.height;
  // An entry longer than the whole panel could never be shown in full, so it is cut to width ×
  // rows characters before wrapping. A 40 × 10 panel cuts at 400.
  const std::size_t cut = std::max<std::size_t>(inner.width, 1) * std::max<std::size_t>(rows, 1);
  // log_scroll counts entries back from the newest and is capped at size - 1, so at least the
  // oldest entry remains. With 100 entries and a scroll of 5, drawing starts from entry 94.
  std::size_t next = run.logs.size() - std::min(state.log_scroll, run.logs.size() - 1);
  std::deque<Line> shown;
  // Older entries are wrapped and put in front until the rows are full. Each wrap is limited to
  // `rows` lines, so one huge entry cannot make the loop work past a page.
  while (next > 0 && shown.size() < rows) {
    auto wrapped =
        tui::wrap_lines(tui::Text(Line(first_chars(run.logs[--next], cut), fg(theme.text))), inner.width, false, rows);
    shown.insert(shown.begin(), std::make_move_iterator(wrapped.begin()), std::make_move_iterator(wrapped.end()));
  }
  while (shown.size() > rows) shown.pop_front();
  const std::vector<Line> lines(std::make_move_iterator(shown.begin()), std::make_move_iterator(shown.end()));
  draw_lines(buf, inner, lines);
}

void render_detail_view(tui::Frame& frame, const RunManagerState& state, std::int64_t now_ms, const Theme& theme) {
  const tui::Rect area = frame.area();
  tui::Buffer& buf = frame.buffer();
  const RunInfo* run = state.selected_run();
  // Without a selected run, only an empty panel is drawn.
  if (run == nullptr) {
    panel(theme.text_muted, " Run Details ", theme).render(area, buf);
    return;
  }
  const auto [header, left, right, footer] = detail_view_layout(area);
  panel(theme.brand, " 📊 Run Details - " + first_chars(run->name, SHOWN_CHARS) + " ", theme).render(header, buf);
  render_lines(left, buf, panel(theme.info, " ℹ️  Information ", theme), info_lines(*run, now_ms, theme));
  render_logs(right, frame, *run, state, theme);
  render_hints(footer, buf,
               {Span("ESC/Enter", fg(theme.brand).bold()), Span(" Back to List  │  ", fg(theme.text_muted)),
                Span("R", fg(theme.success).bold()), Span(" Refresh", fg(theme.text_muted))},
               {}, theme);
}

// Enter closes the detail view, or opens it for the selected run. Opening resets log_scroll so the
// log starts at its newest lines. Each case writes its own log line.
void toggle_details(app::App& app) {
  RunManagerState& s = app.state.run_manager;
  if (s.show_details) {
    s.show_details = false;
    app.add_log("[RUN] Closed detail view");
  } else if (const RunInfo* run = s.selected_run()) {
    app.add_log("[RUN] Viewing run: " + run->name);
    s.show_details = true;
    s.log_scroll = 0;
  } else {
    app.add_log("[RUN] No run selected");
  }
  app.request_render("run_manager_details");
}

// Esc closes the overlay from the list, or returns from the detail view to the list.
void back_or_close(app::App& app) {
  RunManagerState& s = app.state.run_manager;
  if (!s.show_details) {
    app.pop_overlay();
    return;
  }
  s.show_details = false;
  app.add_log("[RUN] Closed detail view");
  app.request_render("run_manager_back");
}

// Only an active run can be cancelled. A returned id means the request was queued; otherwise the
// error is logged. A render is requested even when no run is selected.
void cancel_selected(app::App& app, app::CommandSender& client) {
  if (const RunInfo* run = app.state.run_manager.selected_run()) {
    if (!is_active(run->status)) {
      app.add_log("[RUN] Cannot cancel completed/failed run");
    } else if (const auto sent = app.send(gateway::RunCancel{run->id}, client); sent.id) {
      app.add_log("[RUN] Cancelling run: " + run->name);
    } else {
      app.add_log("[ERROR] Failed to cancel run: " + sent.error);
    }
  }
  app.request_render("run_manager_cancel");
}

// The opposite rule to cancelling: only a run that is no longer active can be deleted.
void delete_selected(app::App& app, app::CommandSender& client) {
  if (const RunInfo* run = app.state.run_manager.selected_run()) {
    if (is_active(run->status)) {
      app.add_log("[RUN] Cancel the run before deleting it");
    } else if (const auto sent = app.send(gateway::RunDelete{run->id}, client); sent.id) {
      app.add_log("[RUN] Deleting run: " + run->name);
    } else {
      app.add_log("[ERROR] Failed to delete run: " + sent.error);
    }
  }
  app.request_render("run_manager_delete");
}

// Asks the Gateway for the run list again and redraws.
void refresh(app::App& app, app::CommandSender& client) {
  app.send(gateway::RunList{}, client);
  app.request_render("run_manager_refresh");
}

bool handle_letter(app::App& app, char32_t ch, app::CommandSender& client) {
  RunManagerState& s = app.state.run_manager;
  // ASCII capitals are folded to lowercase, so C and c, F and f, and so on, act the same. The
  // hints show the capitals. Letters not listed return false.
  switch (ch >= U'A' && ch <= U'Z' ? ch - U'A' + U'a' : ch) {
    case U'c': cancel_selected(app, client); break;
    case U'd': delete_selected(app, client); break;
    case U'f':
      s.next_filter();
      app.request_render("run_manager_filter");
      break;
    case U's':
      s.next_sort();
      app.request_render("run_manager_sort");
      break;
    case U'r': refresh(app, client); break;
    default: return false;
  }
  return true;
}

// j, k, g and G stand for Down, Up, Home and End.
tui::KeyCode vi_key(const tui::KeyEvent& key) {
  // Keys other than Char pass through unchanged. The mapping is case-sensitive: g is Home and G is
  // End.
  if (key.code != tui::KeyCode::Char) return key.code;
  switch (key.ch) {
    case U'j': return tui::KeyCode::Down;
    case U'k': return tui::KeyCode::Up;
    case U'g': return tui::KeyCode::Home;
    case U'G': return tui::KeyCode::End;
    default: return key.code;
  }
}

// Page Up/Down, Home and End read the log back in the detail view and move the highlight in
// the list; Up and Down change the run either way. Pages are as last drawn.
bool navigate(RunManagerState& s, tui::KeyCode code, const tui::FrameRecord& drawn) {
  // The pages are the heights last drawn. Before any draw the list page is 0 and is treated as 1
  // for paging. The log page is at least 1 in every case.
  const std::size_t page_rows = drawn.value(RUN_LIST_PAGE).value_or(0);
  const std::size_t log_page = std::max<std::size_t>(drawn.value(RUN_LOG_PAGE).value_or(0), 1);
  const auto page = static_cast<long>(std::max<std::size_t>(page_rows, 1));
  const auto all = static_cast<long>(s.view_size());
  const std::size_t before = s.selected_index;
  switch (code) {
    case tui::KeyCode::Up: s.select_previous(); break;
    case tui::KeyCode::Down: s.select_next(); break;
    case tui::KeyCode::PageUp:
      // log_scroll counts entries back from the newest, so Page Up adds to it and Page Down
      // subtracts without going below 0.
      if (s.show_details) s.log_scroll += log_page;
      else s.move_by(-page);
      break;
    case tui::KeyCode::PageDown:
      if (s.show_details) s.log_scroll -= std::min(s.log_scroll, log_page);
      else s.move_by(page);
      break;
    case tui::KeyCode::Home:
      // Home sets the largest value and the clamp below brings it down to the oldest page of this
      // run's logs.
      if (s.show_details) s.log_scroll = gateway::MAX_RUN_LOG_LINES;
      else s.move_by(-all);
      break;
    case tui::KeyCode::End:
      if (s.show_details) s.log_scroll = 0;
      else s.move_by(all);
      break;
    default: return false;
  }
  // Moving to another run shows that run's log from its newest lines.
  if (s.selected_index != before) s.log_scroll = 0;
  // The oldest page at most: as far back as Home goes.
  if (const RunInfo* run = s.selected_run()) {
    // With 50 entries and a log page of 10, log_scroll is at most 40.
    s.log_scroll = std::min(s.log_scroll, run->logs.size() > log_page ? run->logs.size() - log_page : 0);
  }
  // This keeps the highlight inside the list window after any move.
  s.scroll_into_view(page_rows);
  return true;
}

}  // namespace

// Renders the detail view when show_details is set and the list view otherwise, with the current
// time for the durations.
void render_run_manager(tui::Frame& frame, const app::App& app) {
  const Theme& theme = app.theme();
  const RunManagerState& state = app.state.run_manager;
  if (state.show_details) {
    render_detail_view(frame, state, app.state.now_ms, theme);
  } else {
    render_list_view(frame, state, app.state.now_ms, theme);
  }
}

}  // namespace screens

namespace app {

bool App::handle_run_manager_input(const tui::KeyEvent& key, CommandSender& client) {
  // One keystroke acts once: a reported Esc release must not also close the screen
  // after its press closed the detail view.
  switch (key.code) {
    // Enter and Esc are handled first. Any other key tries navigation, with j, k, g and G mapped
    // to arrows, Home and End, and only then the letter commands. Every path returns false.
    case tui::KeyCode::Enter: screens::toggle_details(*this); break;
    case tui::KeyCode::Esc: screens::back_or_close(*this); break;
    default:
      if (screens::navigate(state.run_manager, screens::vi_key(key), drawn_)) {
        request_render("run_manager_navigate");
      } else if (key.code == tui::KeyCode::Char) {
        screens::handle_letter(*this, key.ch, client);
      }
      break;
  }
  return false;
}

void App::open_run_manager(CommandSender& client) {
  // The list is requested again each time the overlay opens.
  push_overlay(Screen::RunManager);
  send(gateway::RunList{}, client);
}

void App::start_run(const std::string& agent, const std::string& input, CommandSender& client) {
  // When the request is queued, the log names the agent and the short form of the request id.
  // Otherwise it logs the error. A render is requested either way.
  const auto sent = send(gateway::RunStart{agent, input}, client);
  if (sent.id) {
    add_log("[RUN] Sent run.start for '" + agent + "' (id: " + short_id(*sent.id) + ")");
  } else {
    add_log("[ERROR] Failed to start run: " + sent.error);
  }
  request_render("run_start");
}

}  // namespace app
