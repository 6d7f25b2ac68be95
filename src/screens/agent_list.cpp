#include "screens/agent_list.hpp"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "app/app.hpp"
#include "screens/draw.hpp"
#include "screens/palette.hpp"
#include "tui/layout.hpp"
#include "tui/widgets/block.hpp"
#include "tui/widgets/paragraph.hpp"
#include "tui/widgets/table.hpp"

namespace screens {
namespace {

using tui::Line;
using tui::Rect;
using tui::Span;

constexpr Color DELETE_RED = Color::rgb(255, 100, 100);
constexpr std::size_t PROMPT_CHARS = 300;

tui::Block panel(Color border) {
  return tui::Block{.borders = tui::Borders::All, .border_style = fg(border), .style = tui::Style{}.bg(PANEL_BG)};
}

tui::Row agent_row(const app::AgentInfo& agent, bool highlighted) {
  const tui::Style style = highlighted ? fg(SUCCESS_GREEN).bold() : fg(TEXT_PRIMARY);
  return tui::Row{.cells = {Line((highlighted ? "▶ " : "  ") + agent.name, style),
                            Line(agent.description ? first_chars(*agent.description, 30) : "No description", style),
                            Line(first_chars(agent.model, 15), style), Line(first_chars(agent.provider, 10), style)}};
}

void render_table(tui::Buffer& buf, Rect body, const AgentListState& list) {
  const tui::Block block = panel(TEXT_DIM);
  block.render(body, buf);
  const Rect inner = block.inner(body);
  if (list.agents.empty()) {
    tui::Paragraph{.text = tui::Text::raw("No agents available.\n\nUse Agent Builder to create new agents.", fg(TEXT_MUTED)),
                   .alignment = tui::Alignment::Center}
        .render(inner, buf);
    return;
  }
  tui::Table table{.header = tui::Row{.cells = {"Name", "Description", "Model", "Provider"}, .style = fg(INFO_CYAN).bold()},
                   .widths = {tui::Constraint::percentage(25), tui::Constraint::percentage(35),
                              tui::Constraint::percentage(20), tui::Constraint::percentage(20)},
                   .style = fg(TEXT_PRIMARY)};
  for (std::size_t i = 0; i < list.agents.size(); ++i) table.rows.push_back(agent_row(list.agents[i], i == list.selected));
  table.render(inner, buf);
}

void render_list(tui::Buffer& buf, Rect area, const AgentListState& list) {
  const auto [header, body, footer] = tui::split_vertical<3>(
      area, {tui::Constraint::length(3), tui::Constraint::min(0), tui::Constraint::length(3)});
  tui::Block title = panel(INFO_CYAN);
  title.title = Line(" 🤖 Agent List (" + std::to_string(list.agents.size()) + " agents) ", fg(BRAND_VIOLET).bold());
  title.render(header, buf);
  render_table(buf, body, list);
  const tui::Block bottom{.borders = tui::Borders::All, .border_style = fg(TEXT_DIM)};
  bottom.render(footer, buf);
  tui::Paragraph{.text = tui::Text(Line(std::vector<Span>{
                     {"↑/↓", fg(INFO_CYAN)}, {" Navigate  |  ", fg(TEXT_MUTED)}, {"Enter", fg(SUCCESS_GREEN)},
                     {" View Details  |  ", fg(TEXT_MUTED)}, {"D/Del", fg(DELETE_RED)}, {" Delete  |  ", fg(TEXT_MUTED)},
                     {"ESC", fg(BRAND_VIOLET)}, {" Close", fg(TEXT_MUTED)}})),
                 .style = tui::Style{}.bg(PANEL_BG),
                 .alignment = tui::Alignment::Center}
      .render(bottom.inner(footer), buf);
}

Line field(const char* label, const std::string& value, tui::Style style = fg(TEXT_PRIMARY)) {
  return Line(std::vector<Span>{{label, fg(INFO_CYAN).bold()}, {value, style}});
}

std::string two_decimals(float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
  return text;
}

std::vector<Line> detail_lines(const app::AgentInfo& agent, int popup_width) {
  std::vector<Line> lines{Line(""), field("Name:              ", agent.name, fg(SUCCESS_GREEN)), Line("")};
  auto add = [&](Line line) {
    lines.push_back(std::move(line));
    lines.emplace_back("");
  };
  if (agent.description) add(field("Description:       ", *agent.description));
  add(field("Model:             ", agent.model));
  add(field("Provider:          ", agent.provider));
  if (agent.temperature) add(field("Temperature:       ", two_decimals(*agent.temperature)));
  if (agent.max_tokens) add(field("Max Tokens:        ", std::to_string(*agent.max_tokens)));
  if (!agent.tools.empty()) {
    lines.emplace_back("");
    lines.emplace_back("Tools:", fg(INFO_CYAN).bold());
    for (const auto& tool : agent.tools) lines.emplace_back(std::vector<Span>{{"  • "}, {tool, fg(SUCCESS_GREEN)}});
    lines.emplace_back("");
  }
  if (agent.system_prompt) {
    lines.emplace_back("");
    lines.emplace_back("System Prompt:", fg(INFO_CYAN).bold());
    lines.emplace_back("");
    for (auto& text : wrap_system_prompt(*agent.system_prompt, popup_width)) lines.emplace_back(std::move(text), fg(TEXT_MUTED));
  }
  return lines;
}

void render_details(tui::Buffer& buf, Rect area, const app::AgentInfo& agent) {
  const int w = std::max(area.width * 75 / 100, 60);
  const int h = std::max(area.height * 85 / 100, 20);
  const Rect popup = tui::make_rect(std::max((area.width - w) / 2, 0), std::max((area.height - h) / 2, 0), w, h)
                         .intersection(area);
  tui::Block block = panel(INFO_CYAN);
  block.title = Line(" 📋 Agent Details: " + agent.name + " ", fg(BRAND_VIOLET).bold());
  block.render(popup, buf);
  const auto [content, footer] =
      tui::split_vertical<2>(block.inner(popup), {tui::Constraint::min(0), tui::Constraint::length(2)});
  draw_lines(buf, content, detail_lines(agent, w));
  tui::Paragraph{.text = tui::Text(Line(std::vector<Span>{
                     {"Press ", fg(TEXT_MUTED)}, {"ESC", fg(SUCCESS_GREEN).bold()}, {" to close", fg(TEXT_MUTED)}})),
                 .alignment = tui::Alignment::Center}
      .render(footer, buf);
}

}  // namespace

std::vector<std::string> wrap_system_prompt(const std::string& prompt, int popup_width) {
  const std::size_t limit = static_cast<std::size_t>(std::max(popup_width - 6, 0));
  std::istringstream words(first_chars(prompt, PROMPT_CHARS));
  std::vector<std::string> out;
  std::string current = "  ";
  for (std::string word; words >> word;) {
    if (limit < current.size() + word.size() + 1) {
      out.push_back(std::move(current));
      current = "  " + word;
    } else {
      if (current.size() > 2) current += ' ';
      current += word;
    }
  }
  if (current.size() >= 3) out.push_back(std::move(current));
  return out;
}

void render_agent_list(tui::Frame& frame, const app::App& app) {
  const auto& list = app.state.agent_list;
  if (!list.detail_index) {
    render_list(frame.buffer(), frame.area(), list);
  } else if (*list.detail_index < list.agents.size()) {
    render_details(frame.buffer(), frame.area(), list.agents[*list.detail_index]);
  }
}

}  // namespace screens

namespace app {

bool App::handle_agent_list_input(const tui::KeyEvent& key) {
  auto& list = state.agent_list;
  const bool delete_key = key.code == tui::KeyCode::Delete ||
                          (key.code == tui::KeyCode::Char && (key.ch == U'd' || key.ch == U'D'));
  if (key.code == tui::KeyCode::Enter) {
    list.detail_index = list.detail_index ? std::nullopt : std::optional(list.selected);
  } else if (key.code == tui::KeyCode::Up) {
    if (list.selected > 0) --list.selected;
  } else if (key.code == tui::KeyCode::Down) {
    if (list.selected + 1 < list.agents.size()) ++list.selected;
  } else if (delete_key) {
    if (list.detail_index || list.agents.empty()) return false;
    state.pending_delete = true;
  } else if (key.code == tui::KeyCode::Esc) {
    if (!list.detail_index) {
      pop_overlay();
      return false;
    }
    list.detail_index.reset();
  } else {
    return false;
  }
  request_render("agent_list");
  return false;
}

void App::delete_selected_agent(CommandSender& client) {
  const auto& agents = state.agent_list.agents;
  if (agents.empty()) return;
  const std::string name = agents[std::min(state.agent_list.selected, agents.size() - 1)].name;
  const auto sent = client.send_command("agent.delete", nlohmann::json{{"name", name}});
  if (sent.id) {
    add_log("[AGENT] Sent agent.delete for '" + name + "' (id: " + short_id(*sent.id) + ")");
    state.pending_delete_id = sent.id;
  } else {
    add_log("[ERROR] Failed to delete agent: " + sent.error);
  }
}

}  // namespace app
