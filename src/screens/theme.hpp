#pragma once
// The console's themes: which colour each role of the palette takes, per theme and colour depth.
#include <cstdint>
#include <optional>
#include <string_view>

#include "tui/color_depth.hpp"

namespace screens {

enum class ThemeName : std::uint8_t { Dark, Light, HighContrast };

/// "dark", "light", "high-contrast"; none for anything else.
std::optional<ThemeName> parse_theme_name(std::string_view text);
std::string_view theme_name_text(ThemeName name);

/// Light on a light background (by its relative luminance), dark otherwise.
ThemeName theme_for_background(tui::Rgb background);

/// Makes `name` the theme every screen draws with, in the colours a terminal of `depth` has.
/// Main thread only, like drawing.
void use_theme(ThemeName name, tui::ColorDepth depth);
ThemeName active_theme_name();

}  // namespace screens
