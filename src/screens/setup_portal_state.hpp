#pragma once
// The setup portal's highlighted option and what detection found.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "app/render_scheduler.hpp"

namespace screens {

/// What a setup.detect response reported about the local bundle and the cloud server.
struct DetectionResult {
  bool local_available = false;
  bool local_running = false;
  std::optional<std::string> local_path;
  bool cloud_available = false;
  std::string cloud_status = "Unknown";
};

/// How long setup.detect may go unanswered while the portal is on top.
inline constexpr std::chrono::seconds DETECTION_TIMEOUT{8};

/// Number of options the setup portal offers.
inline constexpr std::uint8_t SETUP_OPTIONS = 3;

struct SetupPortalState {
  std::uint8_t selected = 0;
  bool detecting = false;
  std::optional<app::Clock::time_point> detection_started_at;
  std::optional<DetectionResult> detection;
  std::optional<std::string> error;
  /// Why the highlighted option cannot be chosen yet; cleared when the highlight moves.
  std::optional<std::string> notice;

  /// Clears detection state; the highlighted option stays.
  void reset();
  /// Moves the highlight one option, wrapping at both ends.
  void select_next() {
    selected = static_cast<std::uint8_t>((selected + 1) % SETUP_OPTIONS);
    notice.reset();
  }
  void select_previous() {
    selected = static_cast<std::uint8_t>((selected + SETUP_OPTIONS - 1) % SETUP_OPTIONS);
    notice.reset();
  }
};

}  // namespace screens
