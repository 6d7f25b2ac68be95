#include "app/records.hpp"

namespace app {

LogLevel log_level_from_wire(std::string_view text) {
  if (text == "success") return LogLevel::Success;
  if (text == "warning") return LogLevel::Warning;
  if (text == "error") return LogLevel::Error;
  return LogLevel::Info;
}

void SetupPortalState::reset() {
  detecting = false;
  detection_started_at.reset();
  detection.reset();
  error.reset();
}

void ConnectionPortalState::add_log_entry(std::string timestamp, LogLevel level, std::string message) {
  logs.push_back(ActivityLogEntry{std::move(timestamp), std::move(message), level});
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
}

}  // namespace app
