#pragma once
// Settings overlay: operation mode, AI provider, gateway, auto-update, theme and mouse.
#include <string_view>

#include "screens/screen.hpp"
#include "screens/settings/settings_state.hpp"
#include "tui/renderer.hpp"

namespace screens::settings {

/// Noted over the lines of each group drawn, the empty line above its title included: its row.
inline constexpr std::string_view SETTINGS_GROUP = "settings.group";

/// The settings and the file they are kept in; the application reads the theme and the mouse
/// setting from here.
class SettingsScreen final : public Screen {
 public:
  void render(tui::Frame& frame, const View& view) const override;
  Outcome on_key(const tui::KeyEvent& key, const View& view) override;
  Outcome on_mouse(const tui::MouseEvent& mouse, const View& view) override;
  MinSize min_size() const override { return {50, 12}; }
  bool is_list() const override { return true; }
  std::span<const HelpRow> help() const override;

  SettingsState& state() { return state_; }
  const SettingsState& state() const { return state_; }

 private:
  SettingsState state_;
};

}  // namespace screens::settings
