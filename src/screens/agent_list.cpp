/*
 * Draws the agent list and its details popup, and turns keys on that overlay into state changes on
 * the App. The list view is a header with counts and the filter line, a table that builds only the
 * rows that fit, and a footer that shows either key hints or the delete question. While drawing,
 * the table notes its first shown row, its page height and each row's rectangle in the frame
 * record. The key handler reads the page height back to size Page Up and Page Down. A confirmed
 * delete sets pending_delete and a run key sets requested_run for other code to act on.
 * delete_selected_agent() sends agent.delete for the highlighted row.
 */
#include "screens/agent_list.hpp"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "app/app.hpp"
#include "screens/draw.hpp"
#include "screens/palette.hpp"
#include "tui/layout.hpp"
#include "tui/text.hpp"
#include "tui/widgets/block.hpp"
#include "tui/widgets/paragraph.hpp"
#include "tui/widgets/table.hpp"

namespace screens {
namespace {

using tui::Line;
using tui::Rect;
using tui::Span;

// How much of a system prompt the details popup wraps and shows.
constexpr std::size_t PROMPT_CHARS = 300;

// A fully bordered block on the panel background in the given border colour; the list, header and
// popup all use it.
tui::Block panel(Color border, const Theme& theme) {
  return tui::Block{.borders = tui::Borders::All, .border_style = fg(border), .style = tui::Style{}.bg(theme.panel)};
}

// More than any terminal row shows; the Gateway's names are otherwise unbounded, and the
// list is drawn on every frame.
std::string shown_name(const model::AgentInfo& agent) { return first_chars(agent.name, 512); }

tui::Row agent_row(const model::AgentInfo& agent, bool highlighted, const Theme& theme) {
  const tui::Style style = highlighted ? fg(theme.success).bold() : fg(theme.text);
  // The highlighted row is marked "▶ " in bold success colour. The other columns are cut to 30, 15
  // and 10 characters so they stay within their widths.
  return tui::Row{.cells = {Line((highlighted ? "▶ " : "  ") + shown_name(agent), style),
                            Line(agent.description ? first_chars(*agent.description, 30) : "No description", style),
                            Line(first_chars(agent.model, 15), style), Line(first_chars(agent.provider, 10), style)}};
}

void render_scrollbar(tui::Buffer& buf, Rect body, std::size_t count, std::size_t rows, std::size_t offset,
                      const Theme& theme) {
  // The track leaves out the body's top and bottom border rows and is drawn down its rightmost
  // column.
  const std::size_t track = body.height > 2 ? body.height - 2U : 0;
  if (track == 0) return;
  // The thumb is sized by the visible share but is at least one cell. With a track of 10, 9 rows
  // shown and 100 agents, 10 * 9 / 100 = 0, raised to 1.
  const std::size_t thumb = std::min(std::max<std::size_t>(track * rows / count, 1), track);
  // Only called with count > rows, so count - rows is not zero. On the last page offset = count -
  // rows, which puts the thumb at the bottom: in the example above, 9 * 91 / 91 = 9.
  const std::size_t top = std::min(track - thumb, (track - thumb) * offset / (count - rows));
  for (std::size_t row = 0; row < track; ++row) {
    const bool on_thumb = row >= top && row < top + thumb;
    draw_lines(buf, tui::make_rect(body.x + body.width - 1, body.y + 1 + static_cast<int>(row), 1, 1),
               {Line(on_thumb ? "█" : "│", fg(on_thumb ? theme.info : theme.text_dim))});
  }
}

void render_message(tui::Buffer& buf, Rect inner, std::string text, const Theme& theme) {
  tui::Paragraph{.text = tui::Text::raw(std::move(text), fg(theme.text_muted)), .alignment = tui::Alignment::Center}
      .render(inner, buf);
}

// Only the rows that fit are built, so a frame costs the same for ten agents or ten thousand.
void render_rows(tui::Frame& frame, Rect body, Rect inner, const AgentListState& list, const Theme& theme) {
  tui::Buffer& buf = frame.buffer();
  const std::size_t count = list.row_count();
  // One inner row is the table header, so a 10-row inner area shows 9 agents.
  const std::size_t rows = inner.height > 1 ? inner.height - 1U : 0;
  const std::size_t first = list.first_shown(rows);
  // Noted for the key handler, which reads AGENT_LIST_PAGE back as its page size on the next key.
  frame.record().note(AGENT_LIST_FIRST, first);
  frame.record().note(AGENT_LIST_PAGE, rows);
  // render_table calls this only when there is at least one row, so count - 1 doesn't wrap. The
  // clamp keeps a selection past the filtered rows on the last row.
  const std::size_t highlight = std::min(list.selected, count - 1);
  tui::Table table{.header =
                       tui::Row{.cells = {"Name", "Description", "Model", "Provider"}, .style = fg(theme.info).bold()},
                   .widths = {tui::Constraint::percentage(25), tui::Constraint::percentage(35),
                              tui::Constraint::percentage(20), tui::Constraint::percentage(20)},
                   .style = fg(theme.text)};
  for (std::size_t i = first; i < count && i - first < rows; ++i) {
    table.rows.push_back(agent_row(*list.row(i), i == highlight, theme));
    // Skips the header row, matching where the table puts body rows.
    const int y = inner.y + 1 + static_cast<int>(i - first);
    frame.record().note(AGENT_LIST_ROW, i, tui::make_rect(inner.x, y, inner.width, 1));
  }
  table.render(inner, buf);
  if (count > rows) render_scrollbar(buf, body, count, rows, first, theme);
}

void render_table(tui::Frame& frame, Rect body, const AgentListState& list, const Theme& theme) {
  tui::Buffer& buf = frame.buffer();
  const tui::Block block = panel(theme.text_dim, theme);
  block.render(body, buf);
  const Rect inner = block.inner(body);
  // An empty agent list and a filter that matches nothing get different messages.
  if (list.agents.empty()) {
    render_message(buf, inner, "No agents available.\n\nUse Agent Builder to create new agents.", theme);
  } else if (list.row_count() == 0) {
    render_message(buf, inner, "No agents match '" + list.filter + "'.", theme);
  } else {
    render_rows(frame, body, inner, list, theme);
  }
}

void render_header(tui::Buffer& buf, Rect header, const AgentListState& list, const Theme& theme) {
  tui::Block title = panel(theme.info, theme);
  const std::string total = std::to_string(list.agents.size());
  // With a filter the count reads "3 of 10"; without one, just the total.
  const std::string counts = list.filter.empty() ? total : std::to_string(list.row_count()) + " of " + total;
  title.title = Line(" 🤖 Agent List (" + counts + " agents) ", fg(theme.brand).bold());
  title.render(header, buf);
  // The filter line appears while it is being edited or while a filter is set. The trailing "_"
  // marks editing.
  if (!list.filter_editing && list.filter.empty()) return;
  draw_lines(buf, title.inner(header),
             {Line(std::vector<Span>{{"/", fg(theme.info)},
                                     {tui::borrow(list.filter), fg(theme.text)},
                                     {list.filter_editing ? "_" : "", fg(theme.info)}})});
  // Shown when list.filter_cut is set.
  if (list.filter_cut) draw_at_right(buf, title.inner(header), " cut at 256 characters ", fg(theme.warning).bold());
}

Line hint_line(const Theme& theme) {
  return Line(std::vector<Span>{{"↑/↓", fg(theme.info)},
                                {" Navigate  |  ", fg(theme.text_muted)},
                                {"Enter", fg(theme.success)},
                                {" View Details  |  ", fg(theme.text_muted)},
                                {"D/Del", fg(theme.destructive)},
                                {" Delete  |  ", fg(theme.text_muted)},
                                {"ESC", fg(theme.brand)},
                                {" Close", fg(theme.text_muted)},
                                {"  |  ", fg(theme.text_muted)},
                                {"/", fg(theme.info)},
                                {" Filter", fg(theme.text_muted)}});
}

Line delete_question(const std::string& name, const Theme& theme) {
  return Line(std::vector<Span>{{"Delete agent '" + first_chars(name, 512) + "'? ", fg(theme.destructive).bold()},
                                {"y/N", fg(theme.text).bold()}});
}

void render_list(tui::Frame& frame, const AgentListState& list, const Theme& theme) {
  tui::Buffer& buf = frame.buffer();
  const Rect area = frame.area();
  const auto [header, body, footer] =
      tui::split_vertical<3>(area, {tui::Constraint::length(3), tui::Constraint::min(0), tui::Constraint::length(3)});
  tui::Block{.style = tui::Style{}.bg(theme.panel)}.render(area, buf);
  render_header(buf, header, list, theme);
  render_table(frame, body, list, theme);
  const tui::Block bottom{.borders = tui::Borders::All,
                          .border_style = fg(list.confirm_delete ? theme.destructive : theme.text_dim)};
  bottom.render(footer, buf);
  tui::Paragraph{.text =
                     tui::Text(list.confirm_delete ? delete_question(*list.confirm_delete, theme) : hint_line(theme)),
                 .style = tui::Style{}.bg(theme.panel),
                 .alignment = tui::Alignment::Center}
      .render(bottom.inner(footer), buf);
}

Line field(const char* label, const std::string& value, const Theme& theme, std::optional<tui::Style> style = {}) {
  return Line(std::vector<Span>{{label, fg(theme.info).bold()}, {value, style.value_or(fg(theme.text))}});
}

std::string two_decimals(float value) {
  char text[64];
  // 0.7 prints as "0.70".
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
  // Optional facts appear only when the agent has them; tools and the system prompt get a heading
  // each.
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
    for (auto& text : wrap_system_prompt(*agent.system_prompt, popup_width))
      lines.emplace_back(std::move(text), fg(theme.text_muted));
  }
  return lines;
}

void render_details(tui::Buffer& buf, Rect area, const model::AgentInfo& agent, const Theme& theme) {
  // 75% by 85% of the screen, at least 60 by 20, centred. On 100x40 that gives 75x34 at (12, 3).
  // On 50x15 the minimum 60x20 starts at (0, 0) and is trimmed to the screen by the intersection.
  const int w = std::max(area.width * 75 / 100, 60);
  const int h = std::max(area.height * 85 / 100, 20);
  tui::Block{.style = tui::Style{}.bg(theme.screen)}.render(area, buf);
  const Rect popup =
      tui::make_rect(std::max((area.width - w) / 2, 0), std::max((area.height - h) / 2, 0), w, h).intersection(area);
  tui::Block block = panel(theme.info, theme);
  block.title = Line(" 📋 Agent Details: " + shown_name(agent) + " ", fg(theme.brand).bold());
  block.render(popup, buf);
  const auto [content, footer] =
      tui::split_vertical<2>(block.inner(popup), {tui::Constraint::min(0), tui::Constraint::length(2)});
  // The untrimmed width w is passed to wrapping, not the popup's final width.
  draw_lines(buf, content, detail_lines(agent, w, theme));
  tui::Paragraph{.text = tui::Text(Line(std::vector<Span>{{"Press ", fg(theme.text_muted)},
                                                          {"ESC", fg(theme.success).bold()},
                                                          {" to close", fg(theme.text_muted)}})),
                 .alignment = tui::Alignment::Center}
      .render(footer, buf);
}

}  // namespace

std::vector<std::string> wrap_system_prompt(const std::string& prompt, int popup_width) {
  // Six columns are held back from the popup width; a width under 6 gives a limit of 0.
  const std::size_t limit = static_cast<std::size_t>(std::max(popup_width - 6, 0));
  std::istringstream words(first_chars(prompt, PROMPT_CHARS));
  std::vector<std::string> out;
  std::string current = "  ";
  for (std::string word; words >> word;) {
    // The check counts a separating space even for a line's first word. With limit 14, "hello
    // world again" becomes "  hello world" (13) and "  again", since 13 + 5 + 1 = 19 exceeds 14. A
    // word longer than the limit is kept whole on its own line.
    if (limit < current.size() + word.size() + 1) {
      out.push_back(std::move(current));
      current = "  " + word;
    } else {
      if (current.size() > 2) current += ' ';
      current += word;
    }
  }
  // Skips the trailing line when it holds only the two-space indent.
  if (current.size() >= 3) out.push_back(std::move(current));
  return out;
}

void render_agent_list(tui::Frame& frame, const app::App& app) {
  const Theme& theme = app.theme();
  const auto& list = app.state.agent_list;
  if (!list.detail_index) {
    render_list(frame, list, theme);
  } else if (const model::AgentInfo* agent = list.row(*list.detail_index)) {
    render_details(frame.buffer(), frame.area(), *agent, theme);
  }
}

}  // namespace screens

namespace app {
namespace {

using screens::AgentListState;
using tui::KeyCode;

bool is_delete_key(const tui::KeyEvent& key) {
  return key.code == KeyCode::Delete || (key.code == KeyCode::Char && (key.ch == U'd' || key.ch == U'D'));
}

// Up, Down, Page Up, Page Down, Home and End, a page being `page_rows` as last drawn; false for
// any other key.
bool navigate(AgentListState& list, const tui::KeyEvent& key, std::size_t page_rows) {
  // Before the first draw the page is 0, so it is raised to 1 for Page Up and Page Down. Home and
  // End move by the whole row count.
  const auto page = static_cast<long>(std::max<std::size_t>(page_rows, 1));
  const auto all = static_cast<long>(list.row_count());
  switch (key.code) {
    case KeyCode::Up: list.move_by(-1); break;
    case KeyCode::Down: list.move_by(1); break;
    case KeyCode::PageUp: list.move_by(-page); break;
    case KeyCode::PageDown: list.move_by(page); break;
    case KeyCode::Home: list.move_by(-all); break;
    case KeyCode::End: list.move_by(all); break;
    default: return false;
  }
  // Scrolling follows every move, using the page height last drawn.
  list.scroll_into_view(page_rows);
  return true;
}

// Keys while the filter line has them; false for keys it ignores.
bool edit_filter(AgentListState& list, const tui::KeyEvent& key, std::size_t page_rows) {
  switch (key.code) {
    case KeyCode::Char: list.type_into_filter(key.ch); return true;
    case KeyCode::Backspace: list.erase_from_filter(); return true;
    // Enter keeps the filter and hands keys back to the table; Esc also clears it. Other keys
    // still navigate, so rows can be moved through while typing.
    case KeyCode::Enter: list.filter_editing = false; return true;
    case KeyCode::Esc:
      list.filter_editing = false;
      list.set_filter("");
      return true;
    default: return navigate(list, key, page_rows);
  }
}

// Keys while the table has them; false for keys that change nothing.
bool table_key(AgentListState& list, const tui::KeyEvent& key, std::size_t page_rows) {
  if (navigate(list, key, page_rows)) return true;
  if (key.code == KeyCode::Enter) {
    // With no row there is no agent to show: a details view would be an empty screen.
    if (!list.detail_index && list.row_count() == 0) return false;
    list.detail_index = list.detail_index ? std::nullopt : std::optional(list.selected);
    return true;
  }
  if (key.code == KeyCode::Esc) {
    // Esc closes the details first, and clears the filter only when no details are open.
    if (list.detail_index) list.detail_index.reset();
    else list.set_filter("");
    return true;
  }
  // While details are open, only navigation, Enter and Esc act; delete and "/" are ignored.
  if (list.detail_index) return false;
  if (is_delete_key(key) && list.row_count() > 0) {
    // row_count() > 0 was checked, so the question names the highlighted agent. The name is kept
    // so the answer can check it is still that agent.
    list.confirm_delete = list.highlighted()->name;
    return true;
  }
  if (key.code == KeyCode::Char && key.ch == U'/') {
    list.filter_editing = true;
    return true;
  }
  return false;
}

}  // namespace

bool App::handle_agent_list_input(const tui::KeyEvent& key) {
  // Where the terminal reports the release of Esc too, the press has acted already.
  if (key.kind == tui::KeyKind::Release) return false;
  auto& list = state.agent_list;
  // Zero until the list has been drawn once.
  const std::size_t page_rows = drawn_.value(screens::AGENT_LIST_PAGE).value_or(0);
  if (list.confirm_delete) {
    // Only y deletes, and only the agent the question named.
    const bool yes = key.code == KeyCode::Char && (key.ch == U'y' || key.ch == U'Y');
    const AgentInfo* agent = list.highlighted();
    // Deletes only on y, and only when the highlighted agent still has the name the question
    // showed. Any key closes the question.
    state.pending_delete = yes && agent && agent->name == *list.confirm_delete;
    list.confirm_delete.reset();
    request_render("agent_list_delete_answer");
  } else if (list.filter_editing) {
    if (edit_filter(list, key, page_rows)) force_render("agent_list_filter");
  } else if (key.code == KeyCode::Esc && !list.detail_index && list.filter.empty()) {
    pop_overlay();
  } else if (key.code == KeyCode::Char && key.ch == U'r' && !list.detail_index && list.highlighted()) {
    state.requested_run = list.highlighted()->name;  // started by the dispatcher, which holds the client
  } else if (table_key(list, key, page_rows)) {
    request_render("agent_list");
  }
  return false;
}

// The name is copied before sending, so the log names the agent whatever becomes of the list
// meanwhile.
void App::delete_selected_agent(CommandSender& client) {
  const AgentInfo* agent = state.agent_list.highlighted();
  if (!agent) return;
  const std::string name = agent->name;
  const auto sent = send(gateway::AgentDelete{name}, client);
  // A sent request carries an id, which is logged shortened; otherwise the send's error text is
  // logged.
  if (sent.id) {
    add_log("[AGENT] Sent agent.delete for '" + name + "' (id: " + short_id(*sent.id) + ")");
  } else {
    add_log("[ERROR] Failed to delete agent: " + sent.error);
  }
}

}  // namespace app
