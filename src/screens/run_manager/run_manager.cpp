// The run manager: the runs filtered and sorted, a summary of the highlighted one, and its
// details with its log.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "screens/draw.hpp"
#include "screens/list_view.hpp"
#include "screens/palette.hpp"
#include "screens/run_manager/run_view.hpp"
#include "screens/screen.hpp"
#include "screens/staleness.hpp"
#include "tui/widgets/block.hpp"
#include "tui/widgets/paragraph.hpp"

namespace screens::run_manager {

namespace {

// The list notes RUN_LIST_FIRST (the first row shown), RUN_LIST_PAGE (the rows that fit) and a
// RUN_LIST_ROW (its index in the view) over each row drawn; the details note RUN_LOG_PAGE.
constexpr std::string_view RUN_LIST_FIRST = "run_list.first";
constexpr std::string_view RUN_LIST_PAGE = "run_list.page";
constexpr std::string_view RUN_LIST_ROW = "run_list.row";
constexpr std::string_view RUN_LOG_PAGE = "run_log.page";

constexpr HelpRow KEYS[] = {
    {"", "Run Manager"},
    {"↑/↓  j/k", "Move the highlight"},
    {"PgUp/PgDn", "Move by a page; in the details, read the log back"},
    {"Home/End  g/G", "First / last run"},
    {"Enter", "Show or hide the run's details"},
    {"wheel / click", "Scroll (the log, in the details) / select a run"},
    {"f / s", "Next filter / next sort order"},
    {"r", "Fetch the runs again"},
    {"c / d", "Cancel an active run / delete a finished one (asks y/N first)"},
    {"Esc / q", "Close details, or close the run manager"},
};

using tui::Line;
using tui::Span;
using C = tui::Constraint;
using model::RunInfo;
using model::RunStatus;

constexpr int BAR_CELLS = 20;
// Runs asked for at a time: the newest when the screen opens, older ones as the highlight nears
// the end of those loaded.
constexpr std::size_t RUN_PAGE = 100;
// More than a row shows; a Gateway's texts are otherwise unbounded and rows are drawn per frame.
constexpr std::size_t SHOWN_CHARS = 256;
constexpr std::size_t ERROR_CHARS = 2048;

// What a frame draws from: the runs, the screen's view of them, where it stands, the clock the
// runs' times read and whether they went stale.
struct Shown {
  const model::Runs& runs;
  const RunView& view;
  std::size_t offset;
  std::size_t log_scroll;
  std::int64_t now_ms;
  bool stale;
  std::string mark;      // said after the title while stale
  std::string question;  // a cancel or delete waiting for y/N; empty when none
};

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

// An active run's state is unknown once the runs went stale: a question, muted.
Span status_span(RunStatus status, bool stale, const Theme& theme, std::size_t width = 0) {
  const bool unknown = stale && model::is_active(status);
  std::string text = std::string(model::label(status)) + (unknown ? "?" : "");
  text.resize(std::max(text.size(), width), ' ');
  return Span(std::move(text), fg(unknown ? theme.text_muted : status_color(status, theme)).bold());
}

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

void render_lines(tui::Rect area, tui::Buffer& buf, tui::Block block, std::vector<Line> lines) {
  tui::Paragraph p;
  p.text = tui::Text(std::move(lines));
  p.wrap = tui::Wrap{.trim = false};
  p.block = std::move(block);
  p.render(area, buf);
}

// The keys, or in their place the question waiting for its answer.
void render_hints(tui::Rect area, tui::Buffer& buf, std::vector<Span> spans, const Shown& s, const Theme& theme) {
  tui::Paragraph p;
  p.text = s.question.empty() ? tui::Text(Line(std::move(spans)))
                              : tui::Text(Line(std::vector<Span>{Span(s.question, fg(theme.destructive).bold()),
                                                                 Span(" y/N", fg(theme.text).bold())}));
  p.style = fg(theme.text);
  p.alignment = tui::Alignment::Center;
  p.block = panel(s.question.empty() ? theme.text_muted : theme.destructive, " ⌨️  Actions ", theme);
  p.render(area, buf);
}

// Single precision on purpose: 0.65 must fill 13 of 20 cells. Out-of-range values are clamped. A
// finished run's bar takes its status colour: a failed run's must not read as progress.
Span progress_bar(const std::optional<float>& progress, RunStatus status, const Theme& theme) {
  const float p = progress.value_or(0.0F);
  const int filled = p > 0.0F ? static_cast<int>(std::min(p, 1.0F) * static_cast<float>(BAR_CELLS)) : 0;
  std::string bar = "[";
  for (int i = 0; i < BAR_CELLS; ++i) bar += i < filled ? "█" : "░";
  bar += "]";
  if (!model::is_active(status)) return Span(std::move(bar), fg(status_color(status, theme)));
  return Span(std::move(bar), fg(p > 0.5F ? theme.success : theme.warning));
}

Line list_row(const RunInfo& run, bool selected, const Shown& s, const Theme& theme) {
  const Span sep(" │ ", fg(theme.text_muted));
  return Line({Span(selected ? "▶ " : "  ", fg(theme.brand).bold()), status_span(run.status, s.stale, theme, 10), sep,
               Span(pad_right(tui::fit_width(run.name, 20), 20), fg(selected ? theme.info : theme.text).bold()), sep,
               Span(pad_right(tui::fit_width(run.agent, 15), 15), fg(theme.text_muted)), sep,
               Span(pad_left(duration_text(run, s.now_ms).value_or("--"), 8), fg(theme.text_dim)), Span(" "),
               progress_bar(run.progress, run.status, theme)});
}

// Only the rows in sight are built: a frame costs the same for thirty runs or a hundred thousand.
void render_rows(tui::Rect block, tui::Rect inner, tui::Frame& frame, const Shown& s, const Theme& theme) {
  tui::Buffer& buf = frame.buffer();
  const std::size_t count = s.view.size();
  const std::size_t selected = s.view.selected_index();
  const std::size_t first = offset_showing(s.offset, selected, count, inner.height);
  frame.record().note(RUN_LIST_FIRST, first);
  for (std::size_t i = first; i < count && i - first < inner.height; ++i) {
    const auto y = static_cast<std::uint16_t>(inner.y + i - first);
    buf.set_line(inner.x, y, list_row(*s.view.at(s.runs, i), i == selected, s, theme), inner.width);
    frame.record().note(RUN_LIST_ROW, i, tui::Rect{inner.x, y, inner.width, 1});
  }
  if (count > inner.height) render_scrollbar(buf, block, count, inner.height, first, theme);
}

void render_run_list(tui::Rect area, tui::Frame& frame, const Shown& s, const Theme& theme) {
  tui::Buffer& buf = frame.buffer();
  const tui::Block block = panel(theme.info, std::string(" 📋 Runs (Sort: ") + label(s.view.sort()) + ") ", theme);
  block.render(area, buf);
  const tui::Rect inner = block.inner(area);
  frame.record().note(RUN_LIST_PAGE, inner.height);
  if (s.view.size() == 0) {
    render_centered(inner, buf, "No runs found", fg(theme.empty_list));
    return;
  }
  render_rows(area, inner, frame, s, theme);
}

Line field(const char* name, Span value, const Theme& theme) {
  return Line({Span(name, fg(theme.text_muted)), std::move(value)});
}

void render_summary(tui::Rect area, tui::Buffer& buf, const RunInfo* run, const Shown& s, const Theme& theme) {
  tui::Block block = panel(theme.success, " 🔍 Run Details ", theme);
  if (run == nullptr) {
    block.render(area, buf);
    render_centered(block.inner(area), buf, "No run selected", fg(theme.text_muted));
    return;
  }
  std::vector<Line> lines{field("ID: ", Span(first_chars(run->id, SHOWN_CHARS), fg(theme.warning)), theme),
                          field("Name: ", Span(first_chars(run->name, SHOWN_CHARS), fg(theme.text).bold()), theme),
                          field("Agent: ", Span(first_chars(run->agent, SHOWN_CHARS), fg(theme.info)), theme),
                          field("Status: ", status_span(run->status, s.stale, theme), theme)};
  // Under the status, on one line, so that a failure reads without opening the details.
  if (run->error) {
    const std::size_t room = area.width > 9 ? area.width - 9U : 0;
    lines.push_back(
        field("Error: ", Span(tui::fit_width(first_chars(*run->error, SHOWN_CHARS), room), fg(theme.error)), theme));
  }
  lines.push_back(field("Started: ", Span(started_text(*run, s.now_ms), fg(theme.text_dim)), theme));
  render_lines(area, buf, std::move(block), std::move(lines));
}

std::array<tui::Rect, 4> list_view_layout(tui::Rect area) {
  return tui::split_vertical<4>(area, {C::length(3), C::min(10), C::length(8), C::length(3)});
}

// Header, information, log and footer.
std::array<tui::Rect, 4> detail_view_layout(tui::Rect area) {
  const auto [header, middle, footer] = tui::split_vertical<3>(area, {C::length(3), C::min(10), C::length(3)});
  const auto [left, right] = tui::split_horizontal<2>(middle, {C::percentage(40), C::percentage(60)});
  return {header, left, right, footer};
}

void render_list_view(tui::Frame& frame, const Shown& s, const Theme& theme) {
  tui::Buffer& buf = frame.buffer();
  const auto [header, list, summary, actions] = list_view_layout(frame.area());
  panel(theme.brand,
        std::string(" ⚡ Run Manager - ") + label(s.view.filter()) + " (" + std::to_string(s.view.size()) + "/" +
            std::to_string(s.runs.all().size()) + " runs)" + (s.runs.live ? "" : " · demo data") +
            (s.runs.list_failed ? " · the list could not be loaded" : "") + s.mark + " ",
        theme)
      .render(header, buf);
  render_run_list(list, frame, s, theme);
  render_summary(summary, buf, s.view.selected(s.runs), s, theme);
  auto key = [](const char* text, tui::Color c) { return Span(text, fg(c).bold()); };
  auto text = [&theme](const char* t) { return Span(t, fg(theme.text_muted)); };
  render_hints(actions, buf,
               {key("↑/↓", theme.info), text(" Select  │  "), key("F", theme.warning), text(" Filter  │  "),
                key("S", theme.warning), text(" Sort  │  "), key("R", theme.success), text(" Refresh  │  "),
                key("C", theme.error), text(" Cancel  │  "), key("D", theme.error), text(" Delete  │  "),
                key("ESC", theme.brand), text(" Close")},
               s, theme);
}

// Beyond a million dollars four decimals say nothing and the digits run off the panel.
std::string format_cost(double cost) {
  char text[64];
  std::snprintf(text, sizeof text, std::abs(cost) >= 1e6 ? "$%.1e" : "$%.4f", cost);
  return text;
}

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

std::vector<Line> info_lines(const RunInfo& run, const Shown& s, const Theme& theme) {
  std::vector<Line> lines{Line(),
                          field("ID: ", Span(first_chars(run.id, SHOWN_CHARS), fg(theme.text)), theme),
                          field("Agent: ", Span(first_chars(run.agent, SHOWN_CHARS), fg(theme.info).bold()), theme),
                          field("Status: ", status_span(run.status, s.stale, theme), theme),
                          Line(),
                          field("Started: ", Span(started_text(run, s.now_ms), fg(theme.text)), theme),
                          field("Duration: ", Span(duration_text(run, s.now_ms).value_or("--"), fg(theme.text)), theme),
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
void render_logs(tui::Rect area, tui::Frame& frame, const RunInfo& run, std::size_t scroll, const Theme& theme) {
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
  const std::size_t cut = std::max<std::size_t>(inner.width, 1) * std::max<std::size_t>(rows, 1);
  std::size_t next = run.logs.size() - std::min(scroll, run.logs.size() - 1);
  std::deque<Line> shown;
  while (next > 0 && shown.size() < rows) {
    auto wrapped =
        tui::wrap_lines(tui::Text(Line(first_chars(run.logs[--next], cut), fg(theme.text))), inner.width, false, rows);
    shown.insert(shown.begin(), std::make_move_iterator(wrapped.begin()), std::make_move_iterator(wrapped.end()));
  }
  while (shown.size() > rows) shown.pop_front();
  const std::vector<Line> lines(std::make_move_iterator(shown.begin()), std::make_move_iterator(shown.end()));
  draw_lines(buf, inner, lines);
}

// The run in the details left: they say so rather than show another.
void render_removed(tui::Frame& frame, const Shown& s, const Theme& theme) {
  tui::Buffer& buf = frame.buffer();
  const auto [header, middle, footer] = tui::split_vertical<3>(frame.area(), {C::length(3), C::min(3), C::length(3)});
  panel(theme.brand, " 📊 Run Details" + s.mark + " ", theme).render(header, buf);
  const tui::Block body = panel(theme.text_muted, "", theme);
  body.render(middle, buf);
  render_centered(body.inner(middle), buf, "Run removed by the Gateway", fg(theme.warning).bold());
  render_hints(footer, buf,
               {Span("↑/↓", fg(theme.info).bold()), Span(" Another run  │  ", fg(theme.text_muted)),
                Span("ESC/Enter", fg(theme.brand).bold()), Span(" Back to List", fg(theme.text_muted))},
               s, theme);
}

void render_detail_view(tui::Frame& frame, const Shown& s, const RunInfo* run, const Theme& theme) {
  const tui::Rect area = frame.area();
  tui::Buffer& buf = frame.buffer();
  if (run == nullptr) return render_removed(frame, s, theme);
  const auto [header, left, right, footer] = detail_view_layout(area);
  panel(theme.brand, " 📊 Run Details - " + first_chars(run->name, SHOWN_CHARS) + s.mark + " ", theme)
      .render(header, buf);
  render_lines(left, buf, panel(theme.info, " ℹ️  Information ", theme), info_lines(*run, s, theme));
  render_logs(right, frame, *run, s.log_scroll, theme);
  render_hints(footer, buf,
               {Span("ESC/Enter", fg(theme.brand).bold()), Span(" Back to List  │  ", fg(theme.text_muted)),
                Span("R", fg(theme.success).bold()), Span(" Refresh", fg(theme.text_muted))},
               s, theme);
}

// j, k, g and G stand for Down, Up, Home and End.
tui::KeyCode vi_key(const tui::KeyEvent& key) {
  if (key.code != tui::KeyCode::Char) return key.code;
  switch (key.ch) {
    case U'j': return tui::KeyCode::Down;
    case U'k': return tui::KeyCode::Up;
    case U'g': return tui::KeyCode::Home;
    case U'G': return tui::KeyCode::End;
    default: return key.code;
  }
}

char32_t lower(char32_t ch) { return ch >= U'A' && ch <= U'Z' ? ch - U'A' + U'a' : ch; }

// A cancel or delete waiting for y/N, about the run it names whatever arrives meanwhile.
struct Question {
  bool cancel;
  std::string id;
  std::string name;

  std::string text() const {
    return std::string(cancel ? "Cancel" : "Delete") + " run '" + first_chars(name, SHOWN_CHARS) + "'?";
  }
};

class RunManagerScreen final : public Screen {
 public:
  void render(tui::Frame& frame, const View& view) const override {
    if (render_if_too_small(frame, view.theme, "Run Manager", min_size())) return;
    const model::Shared& shared = view.shared;
    const Shown shown{.runs = shared.runs,
                      .view = runs_view_,
                      .offset = offset_,
                      .log_scroll = log_scroll_,
                      .now_ms = runs_clock(shared),
                      .stale = shared.link_marks.runs_as_of.has_value(),
                      .mark = stale_mark(shared, shared.link_marks.runs_as_of),
                      .question = question_ ? question_->text() : std::string()};
    if (detail_id_) {
      render_detail_view(frame, shown, shared.runs.find(*detail_id_), view.theme);
    } else {
      render_list_view(frame, shown, view.theme);
    }
  }

  // One keystroke acts once: a reported Esc release must not also close the screen after its
  // press closed the detail view.
  Outcome on_key(const tui::KeyEvent& key, const View& view) override {
    catch_up(view);
    if (question_) return answer(key, view.shared.runs);
    switch (key.code) {
      case tui::KeyCode::Enter: return toggle_details(view.shared.runs);
      case tui::KeyCode::Esc: return back_or_close();
      default: break;
    }
    if (navigate(view.shared.runs, vi_key(key), view.drawn)) {
      return older_page(view).redraw("run_manager_navigate");
    }
    if (key.code == tui::KeyCode::Char) return on_letter(lower(key.ch), view.shared.runs);
    return {};
  }

  Outcome on_mouse(const tui::MouseEvent& mouse, const View& view) override {
    catch_up(view);
    if (question_) return {};
    const model::Runs& runs = view.shared.runs;
    const long delta = wheel_rows(mouse);
    if (detail_id_) return wheel_log(runs, delta, view.drawn);
    const std::size_t before = runs_view_.selected_index();
    if (delta != 0) {
      std::size_t selected = before;
      scroll_list(offset_, selected, runs_view_.size(), view.drawn.value(RUN_LIST_PAGE).value_or(0), delta);
      runs_view_.select(runs, selected);
    } else if (const auto row = view.drawn.value_at(RUN_LIST_ROW, mouse.column, mouse.row);
               row && *row < runs_view_.size()) {
      runs_view_.select(runs, *row);
    } else {
      return {};
    }
    if (runs_view_.selected_index() != before) log_scroll_ = 0;
    return older_page(view).redraw("run_manager_mouse");
  }

  // While a question waits, every key answers it.
  bool takes_text(const View& /*view*/) const override { return question_.has_value(); }
  // Below it the list would be a handful of rows under the panels.
  MinSize min_size() const override { return {80, 24}; }
  std::span<const HelpRow> help() const override { return KEYS; }

  void prepare(const View& view) override {
    catch_up(view);
    // Only a frame that draws rows notes the first of them.
    framed_ = !detail_id_ && runs_view_.size() > 0;
  }

  Outcome on_open(const View& /*view*/) override { return newest_page(); }

 private:
  Outcome newest_page() {
    asked_older_than_.reset();
    return Outcome{}.send(gateway::RunList{RUN_PAGE, std::nullopt});
  }

  // Asks once for the runs after the last one loaded, when the highlight is within a page of
  // the end and the Gateway has more.
  Outcome older_page(const View& view) {
    const model::Runs& runs = view.shared.runs;
    if (detail_id_ || !runs.older_than || asked_older_than_ == runs.older_than) return {};
    const std::size_t page = std::max<std::size_t>(view.drawn.value(RUN_LIST_PAGE).value_or(0), 1);
    if (runs_view_.selected_index() + page < runs_view_.size()) return {};
    asked_older_than_ = runs.older_than;
    return Outcome{}.send(gateway::RunList{RUN_PAGE, runs.older_than});
  }

  // Takes in what happened since the last key or frame: the first row that frame showed, and
  // the runs the Gateway changed.
  void catch_up(const View& view) {
    if (std::exchange(framed_, false)) offset_ = view.drawn.value(RUN_LIST_FIRST).value_or(offset_);
    runs_view_.sync(view.shared.runs);
    follow_log(view.shared.runs);
  }

  // The run the details show, else the highlighted one.
  const model::RunInfo* shown_run(const model::Runs& runs) const {
    return detail_id_ ? runs.find(*detail_id_) : runs_view_.selected(runs);
  }

  // Someone reading the log back keeps the same lines in sight as new ones arrive.
  void follow_log(const model::Runs& runs) {
    const model::RunInfo* run = shown_run(runs);
    if (run == nullptr) {
      seen_log_.reset();
      return;
    }
    if (seen_log_ && seen_log_->id == run->id && detail_id_ && log_scroll_ > 0 && run->logged > seen_log_->logged) {
      log_scroll_ += run->logged - seen_log_->logged;
    }
    seen_log_ = SeenLog{run->id, run->logged};
  }

  Outcome toggle_details(const model::Runs& runs) {
    Outcome outcome;
    if (detail_id_) {
      detail_id_.reset();
      outcome.log("[RUN] Closed detail view");
    } else if (const model::RunInfo* run = runs_view_.selected(runs)) {
      outcome.log("[RUN] Viewing run: " + run->name);
      detail_id_ = run->id;
      log_scroll_ = 0;
    } else {
      outcome.log("[RUN] No run selected");
    }
    return outcome.redraw("run_manager_details");
  }

  Outcome back_or_close() {
    if (!detail_id_) return Outcome{}.pop();
    detail_id_.reset();
    return Outcome{}.log("[RUN] Closed detail view").redraw("run_manager_back");
  }

  Outcome on_letter(char32_t letter, const model::Runs& runs) {
    // A run the details showed that has gone is acted on by nothing.
    const model::RunInfo* run = shown_run(runs);
    switch (letter) {
      case U'c': return ask(run, true).redraw("run_manager_cancel");
      case U'd': return ask(run, false).redraw("run_manager_delete");
      case U'f': runs_view_.next_filter(); return Outcome{}.redraw("run_manager_filter");
      case U's': runs_view_.next_sort(); return Outcome{}.redraw("run_manager_sort");
      case U'r': return newest_page().redraw("run_manager_refresh");
      default: return {};
    }
  }

  // Refused at once when the run's state forbids it; else asked first.
  Outcome ask(const model::RunInfo* run, bool cancel) {
    if (run == nullptr) return {};
    if (const auto refusal = refused(*run, cancel)) return Outcome{}.log(refusal);
    question_ = Question{cancel, run->id, run->name};
    return {};
  }

  static const char* refused(const model::RunInfo& run, bool cancel) {
    if (cancel && !model::is_active(run.status)) return "[RUN] Cannot cancel completed/failed run";
    if (!cancel && model::is_active(run.status)) return "[RUN] Cancel the run before deleting it";
    return nullptr;
  }

  // Only y acts, and only on the run the question named, as it is now.
  Outcome answer(const tui::KeyEvent& key, const model::Runs& runs) {
    if (key.kind == tui::KeyKind::Release) return {};
    const Question asked = *std::exchange(question_, std::nullopt);
    Outcome outcome;
    outcome.swallow_esc_release = key.code == tui::KeyCode::Esc;
    const bool yes = key.code == tui::KeyCode::Char && lower(key.ch) == U'y';
    if (!yes) return std::move(outcome.redraw("run_manager_answer"));
    const model::RunInfo* run = runs.find(asked.id);
    if (run == nullptr) {
      outcome.log("[RUN] Run '" + asked.name + "' was removed meanwhile");
    } else if (const auto refusal = refused(*run, asked.cancel)) {
      outcome.log(refusal);
    } else if (asked.cancel) {
      outcome.send_named(gateway::RunCancel{run->id}, "[RUN] Cancelling run: " + run->name,
                         "[ERROR] Failed to cancel run");
    } else {
      outcome.send_named(gateway::RunDelete{run->id}, "[RUN] Deleting run: " + run->name,
                         "[ERROR] Failed to delete run");
    }
    return std::move(outcome.redraw("run_manager_answer"));
  }

  // Page Up/Down, Home and End read the log back in the detail view and move the highlight in
  // the list; Up and Down change the run either way (the details follow). Pages are as last drawn.
  bool navigate(const model::Runs& runs, tui::KeyCode code, const tui::FrameRecord& drawn) {
    const std::size_t page_rows = drawn.value(RUN_LIST_PAGE).value_or(0);
    const std::size_t log_page = std::max<std::size_t>(drawn.value(RUN_LOG_PAGE).value_or(0), 1);
    const auto page = static_cast<long>(std::max<std::size_t>(page_rows, 1));
    const auto all = static_cast<long>(runs_view_.size());
    const std::size_t before = runs_view_.selected_index();
    const bool details = detail_id_.has_value();
    switch (code) {
      case tui::KeyCode::Up: runs_view_.select_previous(runs); break;
      case tui::KeyCode::Down: runs_view_.select_next(runs); break;
      case tui::KeyCode::PageUp:
        if (details) log_scroll_ += log_page;
        else runs_view_.move_by(runs, -page);
        break;
      case tui::KeyCode::PageDown:
        if (details) log_scroll_ -= std::min(log_scroll_, log_page);
        else runs_view_.move_by(runs, page);
        break;
      case tui::KeyCode::Home:
        if (details) log_scroll_ = gateway::MAX_RUN_LOG_LINES;
        else runs_view_.move_by(runs, -all);
        break;
      case tui::KeyCode::End:
        if (details) log_scroll_ = 0;
        else runs_view_.move_by(runs, all);
        break;
      default: return false;
    }
    if (details && (code == tui::KeyCode::Up || code == tui::KeyCode::Down)) follow_highlight(runs);
    if (runs_view_.selected_index() != before) log_scroll_ = 0;
    // The oldest page at most: as far back as Home goes.
    if (const model::RunInfo* run = shown_run(runs)) {
      log_scroll_ = std::min(log_scroll_, run->logs.size() > log_page ? run->logs.size() - log_page : 0);
    }
    offset_ = offset_showing(offset_, runs_view_.selected_index(), runs_view_.size(), page_rows);
    return true;
  }

  // The details move to the run now highlighted (none left: they close).
  void follow_highlight(const model::Runs& runs) {
    const model::RunInfo* run = runs_view_.selected(runs);
    if (run == nullptr) {
      detail_id_.reset();
      return;
    }
    if (*detail_id_ != run->id) log_scroll_ = 0;
    detail_id_ = run->id;
  }

  // As far back as Home goes: the oldest page.
  Outcome wheel_log(const model::Runs& runs, long delta, const tui::FrameRecord& drawn) {
    const model::RunInfo* run = shown_run(runs);
    if (delta == 0 || run == nullptr) return {};
    const std::size_t page = std::max<std::size_t>(drawn.value(RUN_LOG_PAGE).value_or(0), 1);
    const std::size_t oldest = run->logs.size() > page ? run->logs.size() - page : 0;
    const auto back = static_cast<long>(log_scroll_) - delta;
    log_scroll_ = static_cast<std::size_t>(std::clamp(back, 0L, static_cast<long>(oldest)));
    return Outcome{}.redraw("run_log_wheel");
  }

  struct SeenLog {
    std::string id;
    std::uint64_t logged;
  };

  RunView runs_view_;
  // The run the details show, by id: one that leaves does not hand them to its neighbour.
  std::optional<std::string> detail_id_;
  std::optional<Question> question_;
  std::size_t log_scroll_ = 0;       // detail view: log lines read back from the newest
  std::size_t offset_ = 0;           // the first row to show, moved as little as keeps the highlight in sight
  bool framed_ = false;              // a frame drew rows since the last key: its first row is the offset
  std::optional<SeenLog> seen_log_;  // the shown run's log as last looked at
  std::optional<std::string> asked_older_than_;  // the older page asked for last, by the run it follows
};

}  // namespace

std::unique_ptr<Screen> make() { return std::make_unique<RunManagerScreen>(); }

}  // namespace screens::run_manager
