#pragma once
// The settings screen's values: in memory only, never saved or sent anywhere.
#include <cstdint>
#include <string>

namespace screens {

/// Number of setting groups the highlight moves between.
inline constexpr std::uint8_t SETTINGS_ROWS = 4;

/// Operation mode, AI provider, gateway display values and auto-update, with the
/// highlighted row (0 mode, 1 provider, 2 gateway, 3 auto-update) and the unsaved marker.
struct SettingsState {
  std::string provider = "openai";
  std::string model = "gpt-4";
  std::string gateway_url = "http://localhost:3001";
  bool connected_mode = false;
  bool api_key_configured = false;
  bool gateway_status_connected = false;
  bool auto_update = true;
  bool has_unsaved_changes = false;
  std::uint8_t selected = 0;

  /// openai -> anthropic -> local -> openai (anything unknown -> openai), with the
  /// provider's model; marks the change unsaved.
  void next_provider();
  /// Moves the highlight one row, wrapping at both ends.
  void select_next();
  void select_previous();
};

}  // namespace screens
