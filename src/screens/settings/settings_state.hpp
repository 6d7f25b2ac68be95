#pragma once
// The settings screen's values, saved to settings.json on request.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "screens/theme.hpp"
#include "storage/settings_file.hpp"

namespace screens::settings {

/// Number of setting groups the highlight moves between.
inline constexpr std::uint8_t SETTINGS_ROWS = 6;

/// Operation mode, AI provider, auto-update, theme and mouse (the gateway row shows the app's
/// connection), with the highlighted row (0 mode, 1 provider, 2 gateway, 3 auto-update, 4 theme,
/// 5 mouse) and the unsaved marker.
struct SettingsState {
  std::string provider = "openai";
  std::string model = "gpt-4";
  bool connected_mode = false;
  bool api_key_configured = false;
  bool auto_update = true;
  /// None: follow the terminal's background.
  std::optional<ThemeName> theme;
  bool mouse = true;
  bool has_unsaved_changes = false;
  std::uint8_t selected = 0;
  /// Where the values are saved; none when the console runs without a settings folder.
  std::optional<std::filesystem::path> file;
  /// The values as last saved, or as loaded at start-up; none: the defaults.
  std::optional<storage::SettingsData> saved;

  /// openai -> anthropic -> local -> openai (anything unknown -> openai), with the
  /// provider's model; marks the change unsaved.
  void next_provider();
  /// auto -> dark -> light -> high-contrast -> auto; marks the change unsaved.
  void next_theme();
  /// Moves the highlight one row, wrapping at both ends.
  void select_next();
  void select_previous();

  /// The saved values: operation mode, provider, model, auto-update, theme, mouse.
  storage::SettingsData values() const;
  /// Takes `settings_file` as the place to save, and its values when it holds sound ones.
  /// Returns why a file that is there was ignored (the defaults then stay).
  std::optional<std::string> load(const std::filesystem::path& settings_file);
  /// Writes the values changed since start-up or the last save to the file (values another
  /// console saved meanwhile are kept and taken over) and clears the marker; on failure
  /// returns why and keeps the values unsaved. A file there without sound settings is first
  /// moved to `kept_aside`.
  std::optional<std::string> save(std::filesystem::path& kept_aside);
  /// Puts back the values last saved (or those of start-up) and clears the marker.
  void restore_saved();
};

}  // namespace screens::settings
