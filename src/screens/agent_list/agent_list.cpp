/*
 * Draws and drives the agent list screen: a header with counts and the filter line, a table built
 * only from the rows that fit, a footer that shows the delete question, run news or key hints, and
 * a details popup for one agent. AgentListScreen owns an AgentListState and routes keys by mode: a
 * pending delete question first, then filter editing, then table keys. Drawing notes the first row
 * shown, the page size and each row's rectangle in the frame record, and the key and mouse
 * handlers read these back from `view.drawn` to page, scroll and hit-test clicks. take_news runs
 * before each input and in prepare(), folding in agent lists and run.start answers from shared
 * state by comparing counters.
 */
#include "screens/agent_list/agent_list.hpp"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "screens/draw.hpp"
#include "screens/list_view.hpp"
#include "screens/palette.hpp"
#include "screens/paste_as_keys.hpp"
#include "screens/staleness.hpp"
#include "tui/layout.hpp"
#include "tui/text.hpp"
#include "tui/widgets/block.hpp"
#include "tui/widgets/paragraph.hpp"
#include "tui/widgets/table.hpp"

namespace screens::agent_list {
namespace {

using tui::Line;
using tui::Rect;
using tui::Span;

// Characters of a system prompt kept for the details popup before wrapping.
constexpr std::size_t PROMPT_CHARS = 300;

// Bordered block on the panel background, shared by the header, the table and the details popup.
tui::Block panel(Color border, const Theme& theme) {
  return tui::Block{.borders = tui::Borders::All, .border_style = fg(border), .style = tui::Style{}.bg(theme.panel)};
}

// More than any terminal row shows; the Gateway's names are otherwise unbounded, and the
// list is drawn on every frame.
std::string shown_name(const model::AgentInfo& agent) { return first_chars(agent.name, 512); }

// The highlighted row gets the "▶ " marker in bold success colour; the other cells are cut to 30,
// 15 and 10 characters, and a missing description reads "No description".
tui::Row agent_row(const model::AgentInfo& agent, bool highlighted, const Theme& theme) {
  const tui::Style style = highlighted ? fg(theme.success).bold() : fg(theme.text);
  return tui::Row{.cells = {Line((highlighted ? "▶ " : "  ") + shown_name(agent), style),
                            Line(agent.description ? first_chars(*agent.description, 30) : "No description", style),
                            Line(first_chars(agent.model, 15), style), Line(first_chars(agent.provider, 10), style)}};
}

// Centred muted text in the table's inner area, used for the two empty states.
void render_message(tui::Buffer& buf, Rect inner, std::string text, const Theme& theme) {
  tui::Paragraph{.text = tui::Text::raw(std::move(text), fg(theme.text_muted)), .alignment = tui::Alignment::Center}
      .render(inner, buf);
}

// Only the rows that fit are built, so a frame costs the same for ten agents or ten thousand.
void render_rows(tui::Frame& frame, Rect body, Rect inner, const AgentListState& list, const Theme& theme) {
  tui::Buffer& buf = frame.buffer();
  const std::size_t count = list.row_count();
  // One inner line is the table heading, so an inner height of 10 leaves 9 agent rows; heights of
  // 0 or 1 leave none.
  const std::size_t rows = inner.height > 1 ? inner.height - 1U : 0;
  const std::size_t first = list.first_shown(rows);
  // render() is const and cannot store the first row it computes, so it is noted here and
  // take_news copies it back into `offset`.
  frame.record().note(AGENT_LIST_FIRST, first);
  frame.record().note(AGENT_LIST_PAGE, rows);
  // render_table calls this only when row_count() is nonzero, so `count - 1` cannot wrap; a
  // selection past the end still highlights the last row.
  const std::size_t highlight = std::min(list.selected, count - 1);
  tui::Table table{.header =
                       tui::Row{.cells = {"Name", "Description", "Model", "Provider"}, .style = fg(theme.info).bold()},
                   .widths = {tui::Constraint::percentage(25), tui::Constraint::percentage(35),
                              tui::Constraint::percentage(20), tui::Constraint::percentage(20)},
                   .style = fg(theme.text)};
  // Stops at the last agent or after `rows` rows, whichever comes first.
  for (std::size_t i = first; i < count && i - first < rows; ++i) {
    table.rows.push_back(agent_row(*list.row(i), i == highlight, theme));
    // Rows start one line below the heading; the rectangle noted here is what on_mouse hit-tests
    // on the next click.
    const int y = inner.y + 1 + static_cast<int>(i - first);
    frame.record().note(AGENT_LIST_ROW, i, tui::make_rect(inner.x, y, inner.width, 1));
  }
  table.render(inner, buf);
  // The scrollbar is drawn on the bordered body, not the inner area, and only when some rows do
  // not fit.
  if (count > rows) render_scrollbar(buf, body, count, rows, first, theme);
}

void render_table(tui::Frame& frame, Rect body, const AgentListState& list, const Theme& theme) {
  tui::Buffer& buf = frame.buffer();
  const tui::Block block = panel(theme.text_dim, theme);
  block.render(body, buf);
  const Rect inner = block.inner(body);
  // An empty agent list and a filter that matches nothing get different messages.
  if (list.agents().empty()) {
    render_message(buf, inner, "No agents available.\n\nUse Agent Builder to create new agents.", theme);
  } else if (list.row_count() == 0) {
    render_message(buf, inner, "No agents match '" + list.filter + "'.", theme);
  } else {
    render_rows(frame, body, inner, list, theme);
  }
}

void render_header(tui::Buffer& buf, Rect header, const AgentListState& list, const View& view) {
  const Theme& theme = view.theme;
  tui::Block title = panel(theme.info, theme);
  const std::string total = std::to_string(list.agents().size());
  // With a filter the count reads as "3 of 10", otherwise just the total.
  const std::string counts = list.filter.empty() ? total : std::to_string(list.row_count()) + " of " + total;
  const std::string mark = as_of_mark(view.shared, view.shared.link_marks.agents_as_of);
  title.title = Line(" 🤖 Agent List (" + counts + " agents)" + mark + " ", fg(theme.brand).bold());
  title.render(header, buf);
  // The filter line is shown only while it is being typed or while a kept filter is in force; the
  // trailing "_" marks editing.
  if (!list.filter_editing && list.filter.empty()) return;
  draw_lines(buf, title.inner(header),
             {Line(std::vector<Span>{{"/", fg(theme.info)},
                                     {tui::borrow(list.filter), fg(theme.text)},
                                     {list.filter_editing ? "_" : "", fg(theme.info)}})});
  // filter_cut is set when a typed character was refused for length; the warning stays until the
  // filter is edited or replaced.
  if (list.filter_cut) draw_at_right(buf, title.inner(header), " cut at 256 characters ", fg(theme.warning).bold());
}

Line hint_line(const Theme& theme) {
  return Line(std::vector<Span>{{"↑/↓", fg(theme.info)},
                                {" Navigate | ", fg(theme.text_muted)},
                                {"Enter", fg(theme.success)},
                                {" Details | ", fg(theme.text_muted)},
                                {"r", fg(theme.success)},
                                {" Run | ", fg(theme.text_muted)},
                                {"D/Del", fg(theme.destructive)},
                                {" Delete | ", fg(theme.text_muted)},
                                {"/", fg(theme.info)},
                                {" Filter | ", fg(theme.text_muted)},
                                {"ESC", fg(theme.brand)},
                                {" Close", fg(theme.text_muted)}});
}

Line delete_question(const std::string& name, const Theme& theme) {
  return Line(std::vector<Span>{{"Delete agent '" + first_chars(name, 512) + "'? ", fg(theme.destructive).bold()},
                                {"y/N", fg(theme.text).bold()}});
}

// The footer: a question first, then what `r` did, else the keys.
Line footer_line(const AgentListState& list, const Theme& theme) {
  // Order matters: a pending question hides the run news, and the news hides the key hints.
  if (list.confirm_delete) return delete_question(*list.confirm_delete, theme);
  if (list.run_news) return Line(*list.run_news, fg(list.run_failed ? theme.error : theme.success).bold());
  return hint_line(theme);
}

void render_list(tui::Frame& frame, const AgentListState& list, const View& view) {
  const Theme& theme = view.theme;
  tui::Buffer& buf = frame.buffer();
  const Rect area = frame.area();
  // Header and footer take 3 lines each and the table gets the rest, possibly nothing.
  const auto [header, body, footer] =
      tui::split_vertical<3>(area, {tui::Constraint::length(3), tui::Constraint::min(0), tui::Constraint::length(3)});
  // The whole area is painted with the panel background first so gaps between the parts take it
  // too.
  tui::Block{.style = tui::Style{}.bg(theme.panel)}.render(area, buf);
  render_header(buf, header, list, view);
  render_table(frame, body, list, theme);
  // The footer border turns destructive while the delete question is pending.
  const tui::Block bottom{.borders = tui::Borders::All,
                          .border_style = fg(list.confirm_delete ? theme.destructive : theme.text_dim)};
  bottom.render(footer, buf);
  tui::Paragraph{.text = tui::Text(footer_line(list, theme)),
                 .style = tui::Style{}.bg(theme.panel),
                 .alignment = tui::Alignment::Center}
      .render(bottom.inner(footer), buf);
}

// Label in bold info colour; the value uses `style` when given, otherwise plain text colour.
Line field(const char* label, const std::string& value, const Theme& theme, std::optional<tui::Style> style = {}) {
  return Line(std::vector<Span>{{label, fg(theme.info).bold()}, {value, style.value_or(fg(theme.text))}});
}

// For example 0.7f gives "0.70"; 64 bytes hold any float printed with two decimals.
std::string two_decimals(float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
  return text;
}

std::vector<Line> detail_lines(const model::AgentInfo& agent, int popup_width, const Theme& theme) {
  std::vector<Line> lines{Line(""), field("Name:              ", shown_name(agent), theme, fg(theme.success)),
                          Line("")};
  // Each field is followed by a blank line.
  auto add = [&](Line line) {
    lines.push_back(std::move(line));
    lines.emplace_back("");
  };
  // Optional fields that are absent are left out rather than shown empty.
  if (agent.description) add(field("Description:       ", *agent.description, theme));
  add(field("Model:             ", agent.model, theme));
  add(field("Provider:          ", agent.provider, theme));
  if (agent.temperature) add(field("Temperature:       ", two_decimals(*agent.temperature), theme));
  if (agent.max_tokens) add(field("Max Tokens:        ", std::to_string(*agent.max_tokens), theme));
  if (!agent.tools.empty()) {
    lines.emplace_back("");
    lines.emplace_back("Tools:", fg(theme.info).bold());
    for (const auto& tool : agent.tools)
      lines.emplace_back(std::vector<Span>{{"  • ", fg(theme.text)}, {tool, fg(theme.success)}});
    lines.emplace_back("");
  }
  if (agent.system_prompt) {
    lines.emplace_back("");
    lines.emplace_back("System Prompt:", fg(theme.info).bold());
    lines.emplace_back("");
    // Wrapped to the popup's outer width `w`, not its inner width.
    for (auto& text : wrap_system_prompt(*agent.system_prompt, popup_width))
      lines.emplace_back(std::move(text), fg(theme.text_muted));
  }
  return lines;
}

void render_details(tui::Buffer& buf, Rect area, const model::AgentInfo& agent, const Theme& theme) {
  // 75% by 85% of the area, at least 60 by 20: a 100 by 40 area gives a 75 by 34 popup placed at
  // (12, 3).
  const int w = std::max(area.width * 75 / 100, 60);
  const int h = std::max(area.height * 85 / 100, 20);
  // The list behind is blanked with the screen background before the popup is drawn.
  tui::Block{.style = tui::Style{}.bg(theme.screen)}.render(area, buf);
  const Rect popup =
      tui::make_rect(std::max((area.width - w) / 2, 0), std::max((area.height - h) / 2, 0), w, h).intersection(area);
  tui::Block block = panel(theme.info, theme);
  block.title = Line(" 📋 Agent Details: " + shown_name(agent) + " ", fg(theme.brand).bold());
  block.render(popup, buf);
  const auto [content, footer] =
      tui::split_vertical<2>(block.inner(popup), {tui::Constraint::min(0), tui::Constraint::length(2)});
  draw_lines(buf, content, detail_lines(agent, w, theme));
  tui::Paragraph{.text = tui::Text(Line(std::vector<Span>{{"Press ", fg(theme.text_muted)},
                                                          {"ESC", fg(theme.success).bold()},
                                                          {" to close", fg(theme.text_muted)}})),
                 .alignment = tui::Alignment::Center}
      .render(footer, buf);
}

}  // namespace

std::vector<std::string> wrap_system_prompt(const std::string& prompt, int popup_width) {
  // Six columns go to borders and indent; a width under 6 gives a limit of 0.
  const std::size_t limit = static_cast<std::size_t>(std::max(popup_width - 6, 0));
  // Words are split on whitespace, so line breaks and runs of spaces in the prompt collapse to
  // single spaces.
  std::istringstream words(first_chars(prompt, PROMPT_CHARS));
  std::vector<std::string> out;
  std::string current = "  ";
  for (std::string word; words >> word;) {
    // With width 20 the limit is 14: "  hello world" is 13, so adding "again" (13 + 5 + 1 = 19)
    // starts a new line "  again". A word longer than the limit is not broken.
    if (limit < current.size() + word.size() + 1) {
      out.push_back(std::move(current));
      current = "  " + word;
    } else {
      // A space goes in only after the line already holds a word beyond its two-space indent.
      if (current.size() > 2) current += ' ';
      current += word;
    }
  }
  // A bare indent is dropped, so an empty or all-whitespace prompt gives no lines.
  if (current.size() >= 3) out.push_back(std::move(current));
  return out;
}

namespace {

using tui::KeyCode;

// Two left clicks on the same row within this time are a double click.
constexpr std::chrono::milliseconds DOUBLE_CLICK_TIME{400};

bool is_delete_key(const tui::KeyEvent& key) {
  // Delete, or d in either case.
  return key.code == KeyCode::Delete || (key.code == KeyCode::Char && (key.ch == U'd' || key.ch == U'D'));
}

// Up, Down, Page Up, Page Down, Home and End, a page being `page_rows` as last drawn; false for
// any other key.
bool navigate(AgentListState& list, const tui::KeyEvent& key, std::size_t page_rows) {
  // A page is at least one row, so Page Up and Page Down still move before any frame has noted a
  // page size.
  const auto page = static_cast<long>(std::max<std::size_t>(page_rows, 1));
  const auto all = static_cast<long>(list.row_count());
  switch (key.code) {
    case KeyCode::Up: list.move_by(-1); break;
    case KeyCode::Down: list.move_by(1); break;
    case KeyCode::PageUp: list.move_by(-page); break;
    case KeyCode::PageDown: list.move_by(page); break;
    // Moving by the whole row count reaches the first or last row, since move_by clamps.
    case KeyCode::Home: list.move_by(-all); break;
    case KeyCode::End: list.move_by(all); break;
    default: return false;
  }
  // Keeps the new selection on screen by moving `offset`.
  list.scroll_into_view(page_rows);
  return true;
}

// Keys while the filter line has them; false for keys it ignores.
bool edit_filter(AgentListState& list, const tui::KeyEvent& key, std::size_t page_rows) {
  switch (key.code) {
    // Typing only marks the rows stale; matches are rebuilt when prepare() calls refresh().
    case KeyCode::Char: list.type_into_filter(key.ch); return true;
    case KeyCode::Backspace: list.erase_from_filter(); return true;
    // Enter keeps the filter; Esc clears it and rebuilds the rows at once through set_filter.
    case KeyCode::Enter: list.filter_editing = false; return true;
    case KeyCode::Esc:
      list.filter_editing = false;
      list.set_filter("");
      return true;
    // Arrows and paging still move the highlight while the filter is typed.
    default: return navigate(list, key, page_rows);
  }
}

// Keys while the table has them; false for keys that change nothing.
bool table_key(AgentListState& list, const tui::KeyEvent& key, std::size_t page_rows) {
  if (navigate(list, key, page_rows)) return true;
  if (key.code == KeyCode::Enter) {
    // With no row there is no agent to show: a details view would be an empty screen.
    if (!list.detail_index && list.row_count() == 0) return false;
    // Enter toggles the popup; `detail_index` holds a row index into the rows as they are now, not
    // an agent name.
    list.detail_index = list.detail_index ? std::nullopt : std::optional(list.selected);
    return true;
  }
  if (key.code == KeyCode::Esc) {
    // Esc closes details first, then clears the filter; on_key has already closed the screen when
    // neither is open.
    if (list.detail_index) list.detail_index.reset();
    else list.set_filter("");
    return true;
  }
  // With details open, delete and "/" do nothing.
  if (list.detail_index) return false;
  if (is_delete_key(key) && list.row_count() > 0) {
    // The name is kept so answer_delete can check that the highlight still points at the same
    // agent.
    list.confirm_delete = list.highlighted()->name;
    return true;
  }
  if (key.code == KeyCode::Char && key.ch == U'/') {
    list.filter_editing = true;
    return true;
  }
  return false;
}

// Only y deletes, and only the agent the question named.
Outcome answer_delete(AgentListState& list, const tui::KeyEvent& key) {
  // Any key answers the question, and only y or Y with the same agent still highlighted sends
  // agent.delete.
  const bool yes = key.code == KeyCode::Char && (key.ch == U'y' || key.ch == U'Y');
  const model::AgentInfo* agent = list.highlighted();
  Outcome outcome;
  if (yes && agent && agent->name == *list.confirm_delete) {
    const std::string& name = agent->name;
    outcome.send(gateway::AgentDelete{name}, "[AGENT] Sent agent.delete for '" + name + "'",
                 "[ERROR] Failed to delete agent");
  }
  // The question is cleared whatever the key, and a redraw is asked for either way.
  list.confirm_delete.reset();
  return std::move(outcome.redraw("agent_list_delete_answer"));
}

Outcome run_start_sent(const std::string& name) {
  return std::move(
      Outcome{}
          .send(gateway::RunStart{name, ""}, "[RUN] Sent run.start for '" + name + "'", "[ERROR] Failed to start run")
          .redraw("run_start"));
}

constexpr HelpRow KEYS[] = {
    {"", "Agent List"},
    {"↑/↓  j/k", "Move the highlight"},
    {"PgUp/PgDn", "Move by a page"},
    {"Home/End  g/G", "First / last agent"},
    {"Enter", "Show or hide the agent's details"},
    {"wheel / click", "Scroll / select an agent; double click: details"},
    {"d / Delete", "Delete the agent (asks y/N first)"},
    {"r", "Start a run; the footer says how it went"},
    {"/", "Filter: type, Enter keeps it, Esc clears it"},
    {"Esc / q", "Close details, clear the filter, or close the list"},
};

// The screen object: input handlers change `list_`, prepare() brings it up to date before a frame,
// and render() only reads it.
class AgentListScreen final : public Screen {
 public:
  const AgentListState& state() const { return list_; }

  void render(tui::Frame& frame, const View& view) const override {
    if (render_if_too_small(frame, view.theme, "Agent List", min_size())) return;
    if (!list_.detail_index) {
      render_list(frame, list_, view);
    } else if (const model::AgentInfo* agent = list_.row(*list_.detail_index)) {
      render_details(frame.buffer(), frame.area(), *agent, view.theme);
    }
  }

  Outcome on_key(const tui::KeyEvent& key, const View& view) override {
    // Where the terminal reports the release of Esc too, the press has acted already.
    if (key.kind == tui::KeyKind::Release) return {};
    // Catches up first so the keys act on the latest list and run answer.
    take_news(view);
    // Run news disappears at the next key once its answer has arrived; while still waiting it
    // stays.
    if (!awaiting_run_) list_.run_news.reset();
    // Zero when no frame has noted a page yet.
    const std::size_t page_rows = view.drawn.value(AGENT_LIST_PAGE).value_or(0);
    // A pending delete question takes every key.
    if (list_.confirm_delete) return answer_delete(list_, key);
    if (list_.filter_editing) {
      return edit_filter(list_, key, page_rows) ? std::move(Outcome{}.force_redraw("agent_list_filter")) : Outcome{};
    }
    // Esc closes the screen only when there are no details to close and no filter to clear.
    if (key.code == KeyCode::Esc && !list_.detail_index && list_.filter.empty()) return std::move(Outcome{}.pop());
    // r works only from the table with an agent highlighted, not in the popup.
    if (key.code == KeyCode::Char && key.ch == U'r' && !list_.detail_index && list_.highlighted()) {
      return start_run(list_.highlighted()->name, view);
    }
    return table_key(list_, key, page_rows) ? std::move(Outcome{}.redraw("agent_list")) : Outcome{};
  }

  Outcome on_mouse(const tui::MouseEvent& mouse, const View& view) override {
    take_news(view);
    // The details popup and the delete question cover the rows.
    if (list_.detail_index || list_.confirm_delete) return {};
    // Wheel scrolling moves the offset and selection, and forgets the last click so a wheel turn
    // between two clicks is not a double click.
    if (const long delta = wheel_rows(mouse)) {
      const std::size_t page = view.drawn.value(AGENT_LIST_PAGE).value_or(0);
      scroll_list(list_.offset, list_.selected, list_.row_count(), page, delta);
      last_click_.reset();
      return std::move(Outcome{}.redraw("agent_list_wheel"));
    }
    // Hit-tests against the row rectangles noted by the last frame.
    const auto row = view.drawn.value_at(AGENT_LIST_ROW, mouse.column, mouse.row);
    // A row index past the current count is ignored, as the list may have shrunk since the frame
    // was drawn.
    if (!row || *row >= list_.row_count()) return {};
    list_.selected = *row;
    // A second click on the same row within 400 ms opens details; the click is then forgotten so a
    // third click starts over.
    if (last_click_ && last_click_->row == *row && view.now - last_click_->at <= DOUBLE_CLICK_TIME) {
      list_.detail_index = *row;
      last_click_.reset();
    } else {
      last_click_ = Click{*row, view.now};
    }
    return std::move(Outcome{}.redraw("agent_list_click"));
  }

  // Pasted text is fed through the key handling.
  Outcome on_paste(std::string_view text, const View& view) override { return paste_as_keys(*this, text, view); }
  bool takes_text(const View& /*view*/) const override {
    return list_.filter_editing || list_.confirm_delete.has_value();
  }
  // Paste goes only into the filter, never into the delete question.
  bool takes_paste(const View& /*view*/) const override { return list_.filter_editing && !list_.confirm_delete; }
  bool is_list() const override { return true; }
  MinSize min_size() const override { return {60, 12}; }
  std::span<const HelpRow> help() const override { return KEYS; }

  void prepare(const View& view) override {
    take_news(view);
    // Applies filter edits made since the last frame before it is drawn.
    list_.refresh();
    // Only a frame that draws rows notes a first row, so this tells take_news whether that note is
    // new.
    frame_shows_rows_ = !list_.detail_index && list_.row_count() > 0;
  }

 private:
  struct Click {
    std::size_t row;
    std::chrono::steady_clock::time_point at;
  };

  // The operations log is behind the list: the footer says what `r` did, and then what came of it.
  Outcome start_run(const std::string& name, const View& view) {
    // Shown in the footer until the answer arrives.
    list_.run_news = "Starting a run of " + first_chars(name, 512) + "\u2026";
    list_.run_failed = false;
    awaiting_run_ = true;
    // Remembers how many run.start answers there were, so a later answer shows up as the count
    // growing.
    answers_seen_ = view.shared.run_start_answers;
    return run_start_sent(name);
  }

  // Catches up with what happened since this screen last looked: the rows the last frame drew
  // (lists scroll on from them), a list the Gateway sent, and the answer to a run it started.
  void take_news(const View& view) {
    if (awaiting_run_ && view.shared.run_start_answers > answers_seen_) {
      list_.run_news = view.shared.run_start_news;
      list_.run_failed = view.shared.run_start_failed;
      awaiting_run_ = false;
    }
    // std::exchange clears the flag, so the first row noted by a frame is copied into `offset`
    // once after each prepare() and never from an older frame.
    if (const auto first = view.drawn.value(AGENT_LIST_FIRST); first && std::exchange(frame_shows_rows_, false)) {
      list_.offset = *first;
    }
    const model::AgentRecords& records = view.shared.agent_records;
    // An unchanged count means no new list since the last one taken.
    if (records.lists_taken == lists_seen_) return;
    // A highlight requested after the last list this screen took is passed on to be kept by name.
    const bool missed_highlight = records.highlight_since > lists_seen_;
    list_.replace_agents(records.shared_list(), missed_highlight ? records.highlight : std::nullopt);
    lists_seen_ = records.lists_taken;
  }

  AgentListState list_;
  // Count of agent lists already taken from shared records.
  std::uint64_t lists_seen_ = 0;
  bool awaiting_run_ = false;       // `r` sent a run.start not yet answered
  std::uint64_t answers_seen_ = 0;  // run.start answers there were when it was sent
  // The frame after the last prepare() notes its first row: keys scroll on from it.
  bool frame_shows_rows_ = false;
  // Row and time of the last single click, for double-click detection.
  std::optional<Click> last_click_;
};

}  // namespace

// Precondition: `list` must be a screen made by make(); any other Screen makes this static_cast
// undefined.
const AgentListState& state_of(const Screen& list) { return static_cast<const AgentListScreen&>(list).state(); }

std::unique_ptr<Screen> make() { return std::make_unique<AgentListScreen>(); }

}  // namespace screens::agent_list
