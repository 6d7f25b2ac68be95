#pragma once
// Records shared by several screens and the gateway traffic handler.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/render_scheduler.hpp"

namespace app {

/// One agent as the Gateway reported it.
struct AgentInfo {
  std::string name;
  std::optional<std::string> description;
  std::string model = "unknown";
  std::string provider = "unknown";
  std::optional<std::string> system_prompt;
  std::optional<float> temperature;
  std::optional<std::uint32_t> max_tokens;
  std::vector<std::string> tools;
  friend bool operator==(const AgentInfo&, const AgentInfo&) = default;
};

enum class LogLevel : std::uint8_t { Info, Success, Warning, Error };

/// "success", "warning", "error" map to their level; anything else is Info.
LogLevel log_level_from_wire(std::string_view text);

struct ActivityLogEntry {
  std::string timestamp;
  std::string message;
  LogLevel level = LogLevel::Info;
};

struct AgentListState {
  std::vector<AgentInfo> agents;
  std::size_t selected = 0;
  std::optional<std::size_t> detail_index;
};

struct DetectionResult {
  bool local_available = false;
  bool local_running = false;
  std::optional<std::string> local_path;
  bool cloud_available = false;
  std::string cloud_status = "Unknown";
};

struct SetupPortalState {
  std::uint8_t selected = 0;
  bool detecting = false;
  std::optional<Clock::time_point> detection_started_at;
  std::optional<DetectionResult> detection;
  std::optional<std::string> error;

  /// Clears detection state; the highlighted option stays.
  void reset();
};

inline constexpr std::string_view DEFAULT_PORTAL_URL = "http://localhost:3001";

struct ConnectionPortalState {
  std::string url{DEFAULT_PORTAL_URL};
  std::string username;
  bool editing_username = false;
  bool connecting = false;
  bool connected = false;
  std::optional<std::string> error;
  std::optional<std::string> last_url;
  std::vector<ActivityLogEntry> logs;

  /// Appends an entry, keeping the newest 20.
  void add_log_entry(std::string timestamp, LogLevel level, std::string message);
  /// Empties the form; the URL comes back from the last successful connection.
  void reset();
};

}  // namespace app
