#include "app/navigation.hpp"

namespace app {

std::string_view debug_name(Screen screen) {
  switch (screen) {
    case Screen::Boot: return "Boot";
    case Screen::Main: return "Main";
    case Screen::AgentBuilder: return "AgentBuilder";
    case Screen::RunManager: return "RunManager";
    case Screen::Settings: return "Settings";
    case Screen::AgentList: return "AgentList";
    case Screen::ConnectionPortal: return "ConnectionPortal";
    case Screen::SetupPortal: return "SetupPortal";
    case Screen::Help: return "Help";
  }
  return "?";
}

bool is_base(Screen screen) {
  return screen == Screen::Boot || screen == Screen::Main || screen == Screen::ConnectionPortal ||
         screen == Screen::SetupPortal;
}

bool is_overlay(Screen screen) { return !is_base(screen); }

void NavigationState::push_overlay(Screen screen) {
  if (is_overlay(screen)) overlays.push_back(screen);
}

void NavigationState::navigate_to_base(Screen screen) {
  if (!is_base(screen)) return;
  base = screen;
  overlays.clear();
}

}  // namespace app
