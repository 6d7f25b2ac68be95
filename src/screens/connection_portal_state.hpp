#pragma once
// The connection portal's form, progress and activity log.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.hpp"
#include "app/render_scheduler.hpp"

namespace screens {

inline constexpr std::string_view DEFAULT_PORTAL_URL = "http://localhost:3001";
/// How long gateway.connect may go unanswered before the portal gives up waiting.
inline constexpr std::chrono::seconds CONNECT_TIMEOUT{15};
/// The longest URL (and user name) the form takes, in bytes.
inline constexpr std::size_t MAX_FIELD_BYTES = 2048;

struct ConnectionPortalState {
  std::string url{DEFAULT_PORTAL_URL};
  std::string username;
  bool editing_username = false;
  bool field_cut = false;  // a character was refused at MAX_FIELD_BYTES
  bool connecting = false;
  bool connected = false;
  std::optional<std::string> error;
  std::optional<std::string> last_url;
  std::vector<model::ActivityLogEntry> logs;
  /// When the last gateway.connect was sent; with `connecting`, the start of its deadline.
  std::optional<app::Clock::time_point> connect_started_at;

  /// The field that typing edits.
  std::string& active_field() { return editing_username ? username : url; }
  /// Appends an entry, keeping the newest 20.
  void add_log_entry(std::string timestamp, model::LogLevel level, std::string message);
  /// Empties the form; the URL comes back from the last successful connection.
  void reset();
};

}  // namespace screens
