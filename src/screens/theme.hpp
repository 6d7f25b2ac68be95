#pragma once
// The console's themes: which colour each role of the palette takes, per theme and colour depth.
#include <cstdint>
#include <optional>
#include <string_view>

#include "tui/color_depth.hpp"
#include "tui/style.hpp"

namespace screens {

enum class ThemeName : std::uint8_t { Dark, Light, HighContrast };

/// One colour per role a screen draws with.
struct Theme {
  tui::Color brand_violet;
  tui::Color accent_purple;
  tui::Color success_green;
  tui::Color warning_amber;
  tui::Color error_red;
  tui::Color critical_red;
  tui::Color info_cyan;
  tui::Color text_primary;
  tui::Color text_muted;
  tui::Color text_dim;
  tui::Color panel_bg;
  tui::Color screen_bg;
  tui::Color alert_red;       // the agent builder's validation errors
  tui::Color faint_grey;      // the run manager's empty list
  tui::Color overlay_text;    // the performance overlay's text and title
  tui::Color overlay_border;  // and its border
  tui::Color delete_red;      // the agent list's delete key and question
};

/// "dark", "light", "high-contrast"; none for anything else.
std::optional<ThemeName> parse_theme_name(std::string_view text);
std::string_view theme_name_text(ThemeName name);

/// Light on a light background (by its relative luminance), dark otherwise.
ThemeName theme_for_background(tui::Rgb background);

/// The colours of `name` for a terminal of `depth`: the sixteen-colour terminals get a variant
/// of their own, all others the 24-bit values (the renderer maps those down).
const Theme& theme_colours(ThemeName name, tui::ColorDepth depth);

/// Makes `name` the theme every screen draws with, in the colours a terminal of `depth` has.
/// Main thread only, like drawing.
void use_theme(ThemeName name, tui::ColorDepth depth);
ThemeName active_theme_name();

namespace detail {
// What the palette's names read; use_theme overwrites it.
extern Theme active;
}  // namespace detail

}  // namespace screens
