#include "screens/connection_portal_state.hpp"

namespace screens {

void ConnectionPortalState::add_log_entry(std::string timestamp, app::LogLevel level, std::string message) {
  logs.push_back(app::ActivityLogEntry{std::move(timestamp), std::move(message), level});
  if (logs.size() > 20) logs.erase(logs.begin());
}

void ConnectionPortalState::reset() {
  url = last_url.value_or(std::string(DEFAULT_PORTAL_URL));
  username.clear();
  editing_username = false;
  connecting = false;
  connected = false;
  error.reset();
  logs.clear();
  connect_started_at.reset();
}

}  // namespace screens

// PLACEHOLDER: replaced by the connection portal screen.
#include "app/app.hpp"
#include "screens/connection_portal.hpp"
namespace screens {
void render_connection_portal(tui::Frame&, const app::App&) {}
}  // namespace screens
namespace app {
bool App::handle_connection_portal_input(const tui::KeyEvent&, CommandSender&) { return false; }
}  // namespace app
