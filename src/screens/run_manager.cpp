#include "screens/run_manager.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "screens/palette.hpp"
#include "tui/widgets/block.hpp"
#include "tui/widgets/paragraph.hpp"

namespace screens {

namespace {

using tui::Line;
using tui::Span;
using C = tui::Constraint;

constexpr int BAR_CELLS = 20;

tui::Color status_color(RunStatus status) {
  switch (status) {
    case RunStatus::Pending: return WARNING_AMBER;
    case RunStatus::Running: return INFO_CYAN;
    case RunStatus::Completed: return SUCCESS_GREEN;
    case RunStatus::Failed: return ERROR_RED;
    case RunStatus::Cancelled: return TEXT_MUTED;
  }
  return TEXT_MUTED;
}

Span status_span(RunStatus status, std::size_t width = 0) {
  std::string text = label(status);
  text.resize(std::max(text.size(), width), ' ');
  return Span(std::move(text), fg(status_color(status)).bold());
}

std::string pad_right(const std::string& text, std::size_t width) {
  const std::size_t used = tui::display_width(text);
  return used >= width ? text : text + std::string(width - used, ' ');
}

std::string pad_left(const std::string& text, std::size_t width) {
  const std::size_t used = tui::display_width(text);
  return used >= width ? text : std::string(width - used, ' ') + text;
}

tui::Block panel(tui::Color border, std::string title) {
  tui::Block block;
  block.borders = tui::Borders::All;
  block.border_style = fg(border);
  block.style = tui::Style{}.bg(PANEL_BG);
  block.title = Line(std::move(title));
  return block;
}

void render_centered(tui::Rect area, tui::Buffer& buf, const char* text, tui::Style style) {
  tui::Paragraph p;
  p.text = tui::Text(Line(text, style));
  p.alignment = tui::Alignment::Center;
  p.render(area, buf);
}

void render_lines(tui::Rect area, tui::Buffer& buf, tui::Block block, std::vector<Line> lines) {
  tui::Paragraph p;
  p.text = tui::Text(std::move(lines));
  p.wrap = tui::Wrap{.trim = false};
  p.block = std::move(block);
  p.render(area, buf);
}

void render_hints(tui::Rect area, tui::Buffer& buf, std::vector<Span> spans, tui::Style base) {
  tui::Paragraph p;
  p.text = tui::Text(Line(std::move(spans)));
  p.style = base;
  p.alignment = tui::Alignment::Center;
  p.block = panel(TEXT_MUTED, " ⌨️  Actions ");
  p.render(area, buf);
}

// Single precision on purpose: 0.65 must fill 13 of 20 cells. Out-of-range values are clamped.
Span progress_bar(const std::optional<float>& progress) {
  const float p = progress.value_or(0.0F);
  const int filled = p > 0.0F ? static_cast<int>(std::min(p, 1.0F) * static_cast<float>(BAR_CELLS)) : 0;
  std::string bar = "[";
  for (int i = 0; i < BAR_CELLS; ++i) bar += i < filled ? "█" : "░";
  bar += "]";
  return Span(std::move(bar), fg(p > 0.5F ? SUCCESS_GREEN : WARNING_AMBER));
}

Line list_row(const RunInfo& run, bool selected) {
  const Span sep(" │ ", fg(TEXT_MUTED));
  return Line({Span(selected ? "▶ " : "  ", fg(BRAND_VIOLET).bold()), status_span(run.status, 10), sep,
               Span(pad_right(run.name, 20), fg(selected ? INFO_CYAN : TEXT_PRIMARY).bold()), sep,
               Span(pad_right(run.agent, 15), fg(TEXT_MUTED)), sep,
               Span(pad_left(run.duration.value_or("--"), 8), fg(TEXT_DIM)), Span(" "),
               progress_bar(run.progress)});
}

// Scrolls only as far as needed to keep the selected row in sight.
void render_rows(tui::Rect area, tui::Buffer& buf, const std::vector<const RunInfo*>& view, std::size_t selected) {
  // The list does not scroll: rows past the bottom stay hidden, the selected one too.
  for (std::size_t i = 0; i < view.size() && i < area.height; ++i) {
    buf.set_line(area.x, static_cast<std::uint16_t>(area.y + i), list_row(*view[i], i == selected), area.width);
  }
}

void render_run_list(tui::Rect area, tui::Buffer& buf, const RunManagerState& state,
                     const std::vector<const RunInfo*>& view) {
  const tui::Block block = panel(INFO_CYAN, std::string(" 📋 Runs (Sort: ") + label(state.sort) + ") ");
  block.render(area, buf);
  const tui::Rect inner = block.inner(area);
  if (view.empty()) {
    render_centered(inner, buf, "No runs found", fg(tui::named::dark_gray));
    return;
  }
  render_rows(inner, buf, view, state.selected_index);
}

Line field(const char* name, Span value) { return Line({Span(name, fg(TEXT_MUTED)), std::move(value)}); }

void render_summary(tui::Rect area, tui::Buffer& buf, const RunInfo* run) {
  tui::Block block = panel(SUCCESS_GREEN, " 🔍 Run Details ");
  if (run == nullptr) {
    block.render(area, buf);
    render_centered(block.inner(area), buf, "No run selected", fg(TEXT_MUTED));
    return;
  }
  render_lines(area, buf, std::move(block),
               {field("ID: ", Span(run->id, fg(WARNING_AMBER))),
                field("Name: ", Span(run->name, fg(TEXT_PRIMARY).bold())),
                field("Agent: ", Span(run->agent, fg(INFO_CYAN))), field("Status: ", status_span(run->status)),
                field("Started: ", Span(run->started, fg(TEXT_DIM)))});
}

void render_list_view(tui::Rect area, tui::Buffer& buf, const RunManagerState& state) {
  const auto view = state.filtered_runs();
  const auto [header, list, summary, actions] =
      tui::split_vertical<4>(area, {C::length(3), C::min(10), C::length(8), C::length(3)});
  panel(BRAND_VIOLET, std::string(" ⚡ Run Manager - ") + label(state.filter) + " (" + std::to_string(view.size()) +
                          "/" + std::to_string(state.runs.size()) + " runs) ")
      .render(header, buf);
  render_run_list(list, buf, state, view);
  render_summary(summary, buf, state.selected_run());
  auto key = [](const char* text, tui::Color c) { return Span(text, fg(c).bold()); };
  auto text = [](const char* t) { return Span(t, fg(TEXT_MUTED)); };
  render_hints(actions, buf,
               {key("↑/↓", INFO_CYAN), text(" Select  │  "), key("F", WARNING_AMBER), text(" Filter  │  "),
                key("S", WARNING_AMBER), text(" Sort  │  "), key("R", SUCCESS_GREEN), text(" Refresh  │  "),
                key("C", ERROR_RED), text(" Cancel  │  "), key("D", ERROR_RED), text(" Delete  │  "),
                key("ESC", BRAND_VIOLET), text(" Close")},
               fg(TEXT_PRIMARY));
}

std::string format_cost(double cost) {
  char text[64];
  std::snprintf(text, sizeof text, "$%.4f", cost);
  return text;
}

void append_usage(std::vector<Line>& lines, const RunInfo& run) {
  if (run.model) lines.push_back(field("Model: ", Span(*run.model, fg(TEXT_PRIMARY))));
  if (run.input_tokens && run.output_tokens) {
    const std::uint64_t total = std::uint64_t{*run.input_tokens} + *run.output_tokens;
    lines.emplace_back();
    lines.emplace_back("Token Usage:", fg(SUCCESS_GREEN).bold());
    lines.push_back(field("  Input: ", Span(std::to_string(*run.input_tokens), fg(TEXT_PRIMARY))));
    lines.push_back(field("  Output: ", Span(std::to_string(*run.output_tokens), fg(TEXT_PRIMARY))));
    lines.push_back(field("  Total: ", Span(std::to_string(total), fg(SUCCESS_GREEN).bold())));
  }
  if (run.cost) {
    lines.emplace_back();
    lines.push_back(field("Cost: ", Span(format_cost(*run.cost), fg(WARNING_AMBER).bold())));
  }
}

std::vector<Line> info_lines(const RunInfo& run) {
  std::vector<Line> lines{Line(),
                          field("ID: ", Span(run.id, fg(TEXT_PRIMARY))),
                          field("Agent: ", Span(run.agent, fg(INFO_CYAN).bold())),
                          field("Status: ", status_span(run.status)),
                          Line(),
                          field("Started: ", Span(run.started, fg(TEXT_PRIMARY))),
                          field("Duration: ", Span(run.duration.value_or("--"), fg(TEXT_PRIMARY))),
                          Line()};
  append_usage(lines, run);
  if (run.error) {
    lines.emplace_back();
    lines.emplace_back("Error:", fg(ERROR_RED).bold());
    lines.emplace_back("  " + *run.error, fg(ERROR_RED));
  }
  return lines;
}

std::vector<Line> log_lines(const RunInfo& run) {
  if (run.logs.empty()) return {Line(), Line("No logs available", fg(TEXT_MUTED))};
  std::vector<Line> lines;
  for (const std::string& entry : run.logs) lines.emplace_back(entry, fg(TEXT_PRIMARY));
  return lines;
}

void render_detail_view(tui::Rect area, tui::Buffer& buf, const RunInfo* run) {
  if (run == nullptr) {
    tui::Block block;
    block.borders = tui::Borders::All;
    block.border_style = fg(TEXT_MUTED);
    block.title = Line(" Run Details ");
    block.render(area, buf);
    return;
  }
  const auto [header, middle, footer] = tui::split_vertical<3>(area, {C::length(3), C::min(10), C::length(3)});
  const auto [left, right] = tui::split_horizontal<2>(middle, {C::percentage(40), C::percentage(60)});
  panel(BRAND_VIOLET, " 📊 Run Details - " + run->name + " ").render(header, buf);
  render_lines(left, buf, panel(INFO_CYAN, " ℹ️  Information "), info_lines(*run));
  render_lines(right, buf, panel(SUCCESS_GREEN, " 📜 Execution Logs "), log_lines(*run));
  render_hints(footer, buf,
               {Span("ESC/Enter", fg(BRAND_VIOLET).bold()), Span(" Back to List  │  ", fg(TEXT_MUTED)),
                Span("R", fg(SUCCESS_GREEN).bold()), Span(" Refresh", fg(TEXT_MUTED))},
               {});
}

void toggle_details(app::App& app) {
  RunManagerState& s = app.state.run_manager;
  if (s.show_details) {
    s.show_details = false;
    app.add_log("[RUN] Closed detail view");
  } else if (const RunInfo* run = s.selected_run()) {
    app.add_log("[RUN] Viewing run: " + run->name);
    s.show_details = true;
  } else {
    app.add_log("[RUN] No run selected");
  }
  app.request_render("run_manager_details");
}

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

void cancel_selected(app::App& app) {
  if (const RunInfo* run = app.state.run_manager.selected_run()) {
    app.add_log(is_active(run->status) ? "[RUN] Cancelling run: " + run->name
                                       : std::string("[RUN] Cannot cancel completed/failed run"));
  }
  app.request_render("run_manager_cancel");
}

void delete_selected(app::App& app) {
  if (const RunInfo* run = app.state.run_manager.selected_run()) app.add_log("[RUN] Deleting run: " + run->name);
  app.request_render("run_manager_delete");
}

void handle_letter(app::App& app, char32_t ch) {
  RunManagerState& s = app.state.run_manager;
  switch (ch >= U'A' && ch <= U'Z' ? ch - U'A' + U'a' : ch) {
    case U'c': cancel_selected(app); break;
    case U'd': delete_selected(app); break;
    case U'f':
      s.next_filter();
      app.request_render("run_manager_filter");
      break;
    case U's':
      s.next_sort();
      app.request_render("run_manager_sort");
      break;
    case U'r': app.request_render("run_manager_refresh"); break;
    default: break;
  }
}

}  // namespace

void render_run_manager(tui::Frame& frame, const app::App& app) {
  const RunManagerState& state = app.state.run_manager;
  if (state.show_details) {
    render_detail_view(frame.area(), frame.buffer(), state.selected_run());
  } else {
    render_list_view(frame.area(), frame.buffer(), state);
  }
}

}  // namespace screens

namespace app {

bool App::handle_run_manager_input(const tui::KeyEvent& key) {
  // One keystroke acts once: a reported Esc release must not also close the screen
  // after its press closed the detail view.
  screens::RunManagerState& s = state.run_manager;
  switch (key.code) {
    case tui::KeyCode::Enter: screens::toggle_details(*this); break;
    case tui::KeyCode::Esc: screens::back_or_close(*this); break;
    case tui::KeyCode::Up:
      s.select_previous();
      request_render("run_manager_navigate");
      break;
    case tui::KeyCode::Down:
      s.select_next();
      request_render("run_manager_navigate");
      break;
    case tui::KeyCode::Char: screens::handle_letter(*this, key.ch); break;
    default: break;
  }
  return false;
}

}  // namespace app
