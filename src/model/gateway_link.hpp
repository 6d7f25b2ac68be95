#pragma once
// What the console asked to link it to a Gateway server and what came back: setup.detect's
// findings, the gateway.connect in progress and its outcome, written as the answers arrive.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.hpp"

namespace model {

/// The address the connection portal offers until another is chosen.
inline constexpr std::string_view DEFAULT_GATEWAY_URL = "http://localhost:3001";

/// What a setup.detect response reported about the local bundle and the cloud server.
struct DetectionResult {
  bool local_available = false;
  bool local_running = false;
  std::optional<std::string> local_path;
  bool cloud_available = false;
  std::string cloud_status = "Unknown";
};

struct GatewayLink {
  using TimePoint = std::chrono::steady_clock::time_point;

  bool detecting = false;
  std::optional<TimePoint> detection_started_at;
  std::optional<DetectionResult> detection;
  std::optional<std::string> detection_error;

  bool connecting = false;
  /// When the last gateway.connect was sent; with `connecting`, the start of its deadline.
  std::optional<TimePoint> connect_started_at;
  /// The address the last gateway.connect asked for, and the user name sent with it (again on
  /// every reconnection).
  std::string url;
  std::string username;
  /// The last attempt succeeded.
  bool connected = false;
  std::optional<std::string> connect_error;
  std::vector<ActivityLogEntry> activity_log;
  /// The address of the last successful connection.
  std::optional<std::string> last_url;
  /// Counts the writes of the attempt's outcome, so that a screen can tell a newer outcome
  /// from the one it put away.
  std::uint32_t outcome_writes = 0;

  /// An address chosen for the connection portal's form; the form takes each choice once.
  std::string chosen_url;
  std::uint32_t choices = 0;

  /// A gateway.connect is about to be sent: the earlier outcome is gone.
  void begin_connect(std::string asked_url, std::string sent_username, TimePoint now) {
    url = std::move(asked_url);
    username = std::move(sent_username);
    connecting = true;
    connect_started_at = now;
    connected = false;
    connect_error.reset();
    activity_log.clear();
    ++outcome_writes;
  }
  /// The attempt ended without a connection: `error` says why.
  void connect_failed(std::string error) {
    connecting = false;
    connect_error = std::move(error);
    ++outcome_writes;
  }
  void connect_succeeded(std::string connected_url) {
    last_url = std::move(connected_url);
    connecting = false;
    connected = true;
    ++outcome_writes;
  }
  /// Appends an entry, keeping the newest 20.
  void add_activity(std::string timestamp, LogLevel level, std::string message) {
    activity_log.push_back(ActivityLogEntry{std::move(timestamp), std::move(message), level});
    if (activity_log.size() > 20) activity_log.erase(activity_log.begin());
  }
  void choose_url(std::string chosen) {
    chosen_url = std::move(chosen);
    ++choices;
  }
  /// A setup.detect is about to be sent: what an earlier one found is gone.
  void begin_detection(TimePoint now) {
    detecting = true;
    detection_started_at = now;
    detection.reset();
    detection_error.reset();
  }
  void detection_ended(std::optional<DetectionResult> found, std::optional<std::string> error) {
    detecting = false;
    detection_started_at.reset();
    if (found) detection = std::move(found);
    if (error) detection_error = std::move(error);
  }
};

}  // namespace model
