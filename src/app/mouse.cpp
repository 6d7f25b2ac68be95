// The mouse: the wheel scrolls what the screen on top lists, a left click selects a row.
#include <algorithm>

#include "app/app.hpp"
#include "screens/agent_list.hpp"
#include "screens/help.hpp"
#include "screens/hit_test.hpp"
#include "screens/run_manager.hpp"
#include "screens/screen.hpp"
#include "screens/settings.hpp"
#include "screens/setup_portal.hpp"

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

screens::Cell cell_of(const tui::MouseEvent& mouse) { return {mouse.column, mouse.row}; }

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

// The row of a list view that a click hit, counted from the list's start.
std::optional<std::size_t> clicked_row(tui::Rect rows, std::size_t offset, std::size_t count, screens::Cell cell) {
  const auto row = screens::row_in(rows, cell);
  if (!row || offset + *row >= count) return std::nullopt;
  return offset + *row;
}

}  // namespace

void App::handle_mouse(const tui::MouseEvent& mouse, tui::Rect area, Clock::time_point now) {
  if (wheel_rows(mouse) == 0 && !is_left_click(mouse)) return;
  if (auto* module = screens.find(state.navigation.top())) {
    carry_out(module->on_mouse(mouse, view()));
    return;
  }
  switch (state.navigation.top()) {
    case Screen::Main:
      if (const long rows = wheel_rows(mouse)) scroll_log(static_cast<int>(-rows));  // up reads back
      break;
    case Screen::AgentList: agent_list_mouse(mouse, area, now); break;
    case Screen::RunManager: run_manager_mouse(mouse, area); break;
    case Screen::SetupPortal: setup_portal_mouse(mouse, area); break;
    case Screen::Settings: settings_mouse(mouse, area); break;
    case Screen::Help: help_mouse(mouse, area); break;
    default: break;
  }
}

void App::agent_list_mouse(const tui::MouseEvent& mouse, tui::Rect area, Clock::time_point now) {
  auto& list = state.agent_list;
  // The details popup and the delete question cover the rows.
  if (list.detail_index || list.confirm_delete) return;
  const tui::Rect rows = screens::agent_list_layout(area).rows;
  const std::size_t count = list.row_count();
  if (const long delta = wheel_rows(mouse)) {
    scroll_list(list.offset, list.selected, count, rows.height, delta);
    state.last_click.reset();
    request_render("agent_list_wheel");
    return;
  }
  const auto row = clicked_row(rows, list.offset, count, cell_of(mouse));
  if (!row) return;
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

void App::run_manager_mouse(const tui::MouseEvent& mouse, tui::Rect area) {
  auto& runs = state.run_manager;
  const long delta = wheel_rows(mouse);
  if (runs.show_details) {
    const screens::RunInfo* run = runs.selected_run();
    if (delta == 0 || run == nullptr) return;
    // As far back as Home goes: the oldest page.
    const std::size_t page = std::max<std::size_t>(screens::run_log_area(area).height, 1);
    const std::size_t oldest = run->logs.size() > page ? run->logs.size() - page : 0;
    const auto back = static_cast<long>(runs.log_scroll) - delta;
    runs.log_scroll = static_cast<std::size_t>(std::clamp(back, 0L, static_cast<long>(oldest)));
    request_render("run_log_wheel");
    return;
  }
  const std::size_t before = runs.selected_index;
  const tui::Rect rows = screens::run_rows_area(area);
  if (delta != 0) {
    scroll_list(runs.offset, runs.selected_index, runs.view_size(), rows.height, delta);
  } else if (const auto row = clicked_row(rows, runs.offset, runs.view_size(), cell_of(mouse))) {
    runs.selected_index = *row;
  } else {
    return;
  }
  if (runs.selected_index != before) runs.log_scroll = 0;
  request_render("run_manager_mouse");
}

// As the arrow keys: nothing while detection runs.
void App::setup_portal_mouse(const tui::MouseEvent& mouse, tui::Rect area) {
  auto& portal = state.setup_portal;
  if (portal.detecting) return;
  if (mouse.kind == Kind::ScrollDown) {
    portal.select_next();
  } else if (mouse.kind == Kind::ScrollUp) {
    portal.select_previous();
  } else if (const auto option = screens::setup_option_at(area, portal, cell_of(mouse))) {
    portal.selected = *option;
    portal.notice.reset();
  } else {
    return;
  }
  request_render("setup_mouse");
}

void App::settings_mouse(const tui::MouseEvent& mouse, tui::Rect area) {
  auto& settings = state.settings;
  if (!is_left_click(mouse)) return;
  const auto group = screens::settings_group_at(area, settings.selected, cell_of(mouse));
  if (!group) return;
  settings.selected = *group;
  request_render("settings_click");
}

void App::help_mouse(const tui::MouseEvent& mouse, tui::Rect area) {
  const long delta = wheel_rows(mouse);
  if (delta == 0) return;
  const std::size_t total = screens::help_rows(state.navigation.beneath_top()).size();
  const std::size_t page = screens::help_body(area).height;
  const auto last = static_cast<long>(total > page ? total - page : 0);
  auto& help = state.help;
  help.scroll = static_cast<std::size_t>(std::clamp(static_cast<long>(help.scroll) + delta, 0L, last));
  request_render("help_wheel");
}

}  // namespace app
