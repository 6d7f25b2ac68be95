#include "screens/theme.hpp"

#include <array>
#include <cmath>
#include <utility>

namespace screens {
namespace {

constexpr std::array<std::pair<ThemeName, std::string_view>, 3> kNames = {
    {{ThemeName::Dark, "dark"}, {ThemeName::Light, "light"}, {ThemeName::HighContrast, "high-contrast"}}};

ThemeName g_active = ThemeName::Dark;

// x^2.4 for x in (0, 1], as x^2 times the fifth root of x^2 by Newton's method, which starts
// above the root and closes in on it from there. Not std::pow: the console links the static
// libm, whose pow picks a variant per CPU through a loader hook a dynamic program lacks.
double power_2_4(double x) {
  const double square = x * x;
  double root = 1.0;
  for (int i = 0; i < 40; ++i) root = (4.0 * root + square / (root * root * root * root)) / 5.0;
  return square * root;
}

// sRGB channel to linear light, as the WCAG relative luminance defines it.
double linear(std::uint8_t channel) {
  const double c = channel / 255.0;
  return c <= 0.04045 ? c / 12.92 : power_2_4((c + 0.055) / 1.055);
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
