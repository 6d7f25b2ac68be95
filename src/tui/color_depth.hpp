#pragma once
// How many colours the terminal shows, and the nearest colour it has for one it lacks.
#include <cstdint>
#include <optional>
#include <string_view>

#include "tui/style.hpp"

namespace tui {

enum class ColorDepth : std::uint8_t { TrueColor, Palette256, Ansi16, None };

/// The variables colour depth is read from; an unset one is absent.
struct ColorEnvironment {
  std::optional<std::string_view> tui_colors;
  std::optional<std::string_view> no_color;
  std::optional<std::string_view> colorterm;
  std::optional<std::string_view> term;
};

/// TUI_COLORS (16, 256, truecolor or none) wins; then a non-empty NO_COLOR means none,
/// COLORTERM truecolor or 24bit means 24-bit; then the terminal database's entry for TERM
/// decides (an entry without colours gets 16 when it can place the cursor, none otherwise).
/// TERM=dumb has no colour; a TERM the database does not know gets 256 colours when its name
/// ends in "256color", else 16.
ColorDepth detect_color_depth(const ColorEnvironment& env);
/// The same, from this process's environment.
ColorDepth detect_color_depth();

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend constexpr bool operator==(const Rgb&, const Rgb&) = default;
};

/// Nearest entry of the 256-colour palette's cube or grey ramp (16..255) to an RGB colour.
std::uint8_t nearest_palette256(Rgb c);
/// What an index of the 256-colour palette shows, by xterm's default values.
Rgb palette256_rgb(std::uint8_t index);
/// Nearest of the sixteen ANSI colours (0..15, by xterm's default values) to an RGB colour.
std::uint8_t nearest_ansi16(Rgb c);

}  // namespace tui
