// The mouse: the wheel scrolls what the screen on top lists, a left click selects a row.
#include <algorithm>

#include "app/app.hpp"
#include "screens/help.hpp"
#include "screens/list_view.hpp"
#include "screens/run_manager.hpp"
#include "screens/screen.hpp"
#include "screens/settings.hpp"
#include "screens/setup_portal.hpp"

namespace app {
namespace {

using Kind = tui::MouseEvent::Kind;
using screens::scroll_list;
using screens::wheel_rows;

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
    case Screen::Main:
      if (const long rows = wheel_rows(mouse)) scroll_log(static_cast<int>(-rows));  // up reads back
      break;
    case Screen::RunManager: run_manager_mouse(mouse); break;
    case Screen::SetupPortal: setup_portal_mouse(mouse); break;
    case Screen::Settings: settings_mouse(mouse); break;
    case Screen::Help: help_mouse(mouse); break;
    default: break;
  }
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

// As the arrow keys: nothing while detection runs.
void App::setup_portal_mouse(const tui::MouseEvent& mouse) {
  auto& portal = state.setup_portal;
  if (portal.detecting) return;
  if (mouse.kind == Kind::ScrollDown) {
    portal.select_next();
  } else if (mouse.kind == Kind::ScrollUp) {
    portal.select_previous();
  } else if (const auto option = clicked(drawn_, screens::SETUP_OPTION, mouse)) {
    portal.selected = static_cast<std::uint8_t>(*option);
    portal.notice.reset();
  } else {
    return;
  }
  request_render("setup_mouse");
}

void App::settings_mouse(const tui::MouseEvent& mouse) {
  auto& settings = state.settings;
  if (!is_left_click(mouse)) return;
  const auto group = clicked(drawn_, screens::SETTINGS_GROUP, mouse);
  if (!group) return;
  settings.selected = static_cast<std::uint8_t>(*group);
  request_render("settings_click");
}

void App::help_mouse(const tui::MouseEvent& mouse) {
  const long delta = wheel_rows(mouse);
  if (delta == 0) return;
  const std::size_t total = screens::help_rows(view().beneath_help).size();
  const std::size_t page = drawn_.value(screens::HELP_PAGE).value_or(0);
  const auto last = static_cast<long>(total > page ? total - page : 0);
  auto& help = state.help;
  help.scroll = static_cast<std::size_t>(std::clamp(static_cast<long>(help.scroll) + delta, 0L, last));
  request_render("help_wheel");
}

}  // namespace app
