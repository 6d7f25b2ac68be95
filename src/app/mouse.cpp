// The mouse: the wheel scrolls what the screen on top lists, a left click selects a row.
#include <algorithm>

#include "app/app.hpp"
#include "screens/agent_list.hpp"
#include "screens/run_manager.hpp"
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

// Scrolls a list of `count` rows whose view shows `rows` of them from `offset`; the highlight
// stays in sight. Once the view is at an end the highlight moves instead, so that the wheel
// reaches the first and last row of a list that fits.
void scroll_list(std::size_t& offset, std::size_t& selected, std::size_t count, std::size_t rows, long delta) {
  if (count == 0) return;
  const auto last_offset = static_cast<long>(count > rows ? count - rows : 0);
  const auto scrolled = static_cast<std::size_t>(std::clamp(static_cast<long>(offset) + delta, 0L, last_offset));
  if (scrolled == offset) {
    const auto last = static_cast<long>(count) - 1;
    selected = static_cast<std::size_t>(std::clamp(static_cast<long>(selected) + delta, 0L, last));
    return;
  }
  offset = scrolled;
  if (rows > 0) selected = std::clamp(selected, offset, std::min(offset + rows, count) - 1);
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
    case Screen::RunManager: run_manager_mouse(mouse); break;
    default: break;
  }
}

void App::agent_list_mouse(const tui::MouseEvent& mouse, Clock::time_point now) {
  auto& list = state.agent_list;
  // The details popup and the delete question cover the rows.
  if (list.detail_index || list.confirm_delete) return;
  if (const long delta = wheel_rows(mouse)) {
    const std::size_t page = drawn_.value(screens::AGENT_LIST_PAGE).value_or(0);
    scroll_list(list.offset, list.selected, list.row_count(), page, delta);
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

void App::run_manager_mouse(const tui::MouseEvent& mouse) {
  auto& runs = state.run_manager;
  const long delta = wheel_rows(mouse);
  if (runs.show_details) {
    const screens::RunInfo* run = runs.selected_run();
    if (delta == 0 || run == nullptr) return;
    // As far back as Home goes: the oldest page.
    const std::size_t page = std::max<std::size_t>(drawn_.value(screens::RUN_LOG_PAGE).value_or(0), 1);
    const std::size_t oldest = run->logs.size() > page ? run->logs.size() - page : 0;
    const auto back = static_cast<long>(runs.log_scroll) - delta;
    runs.log_scroll = static_cast<std::size_t>(std::clamp(back, 0L, static_cast<long>(oldest)));
    request_render("run_log_wheel");
    return;
  }
  const std::size_t before = runs.selected_index;
  if (delta != 0) {
    const std::size_t page = drawn_.value(screens::RUN_LIST_PAGE).value_or(0);
    scroll_list(runs.offset, runs.selected_index, runs.view_size(), page, delta);
  } else if (const auto row = clicked(drawn_, screens::RUN_LIST_ROW, mouse); row && *row < runs.view_size()) {
    runs.selected_index = *row;
  } else {
    return;
  }
  if (runs.selected_index != before) runs.log_scroll = 0;
  request_render("run_manager_mouse");
}

}  // namespace app
