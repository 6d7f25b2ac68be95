// The mouse: the wheel scrolls what the screen on top lists, a left click selects a row.
#include <algorithm>

#include "app/app.hpp"
#include "screens/agent_list.hpp"
#include "screens/list_view.hpp"
#include "screens/screen.hpp"

namespace app {
namespace {

using Kind = tui::MouseEvent::Kind;

// Rows a wheel event scrolls by: positive towards the end of a list, 0 for anything else.
long wheel_rows(const tui::MouseEvent& mouse) {
  if (mouse.kind == Kind::ScrollDown) return static_cast<long>(WHEEL_ROWS);
  if (mouse.kind == Kind::ScrollUp) return -static_cast<long>(WHEEL_ROWS);
  return 0;
}

bool is_left_click(const tui::MouseEvent& mouse) {
  return mouse.kind == Kind::Press && mouse.button == tui::MouseEvent::Button::Left;
}

// The value of the note called `name` drawn under the mouse.
std::optional<std::size_t> clicked(const tui::FrameRecord& drawn, std::string_view name, const tui::MouseEvent& mouse) {
  return drawn.value_at(name, mouse.column, mouse.row);
}

}  // namespace

void App::handle_mouse(const tui::MouseEvent& mouse, CommandSender& client, Clock::time_point now) {
  if (wheel_rows(mouse) == 0 && !is_left_click(mouse)) return;
  if (auto* module = screens.find(state.navigation.top())) {
    carry_out(module->on_mouse(mouse, view(now)), client);
    return;
  }
  switch (state.navigation.top()) {
    case Screen::AgentList: agent_list_mouse(mouse, now); break;
    default: break;
  }
}

void App::agent_list_mouse(const tui::MouseEvent& mouse, Clock::time_point now) {
  auto& list = state.agent_list;
  // The details popup and the delete question cover the rows.
  if (list.detail_index || list.confirm_delete) return;
  if (const long delta = wheel_rows(mouse)) {
    const std::size_t page = drawn_.value(screens::AGENT_LIST_PAGE).value_or(0);
    screens::scroll_list(list.offset, list.selected, list.row_count(), page, delta);
    state.last_click.reset();
    request_render("agent_list_wheel");
    return;
  }
  const auto row = clicked(drawn_, screens::AGENT_LIST_ROW, mouse);
  if (!row || *row >= list.row_count()) return;
  list.selected = *row;
  const auto& last = state.last_click;
  if (last && last->screen == Screen::AgentList && last->row == *row && now - last->at <= DOUBLE_CLICK_TIME) {
    list.detail_index = *row;
    state.last_click.reset();
  } else {
    state.last_click = AppState::Click{Screen::AgentList, *row, now};
  }
  request_render("agent_list_click");
}

}  // namespace app
