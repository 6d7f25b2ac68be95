#include "screens/theme.hpp"

#include <array>
#include <cmath>
#include <utility>

namespace screens {
namespace {

constexpr std::array<std::pair<ThemeName, std::string_view>, 3> kNames = {
    {{ThemeName::Dark, "dark"}, {ThemeName::Light, "light"}, {ThemeName::HighContrast, "high-contrast"}}};

ThemeName g_active = ThemeName::Dark;

// sRGB channel to linear light, as the WCAG relative luminance defines it.
double linear(std::uint8_t channel) {
  const double c = channel / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

std::optional<ThemeName> parse_theme_name(std::string_view text) {
  for (const auto& [name, word] : kNames) {
    if (word == text) return name;
  }
  return std::nullopt;
}

std::string_view theme_name_text(ThemeName name) {
  for (const auto& [n, word] : kNames) {
    if (n == name) return word;
  }
  return "dark";
}

ThemeName theme_for_background(tui::Rgb background) {
  const double luminance =
      0.2126 * linear(background.r) + 0.7152 * linear(background.g) + 0.0722 * linear(background.b);
  // Mid-grey (about 0.18) and above reads as a light terminal.
  return luminance > 0.18 ? ThemeName::Light : ThemeName::Dark;
}

void use_theme(ThemeName name, tui::ColorDepth) { g_active = name; }

ThemeName active_theme_name() { return g_active; }

}  // namespace screens
