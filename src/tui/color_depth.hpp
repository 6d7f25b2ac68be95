#pragma once
// How many colours the terminal shows, and the nearest colour it has for one it lacks.
#include <cstdint>

#include "tui/style.hpp"

namespace tui {

enum class ColorDepth : std::uint8_t { TrueColor, Palette256, Ansi16, None };

/// From TUI_COLORS, NO_COLOR, COLORTERM and the terminal database's entry for TERM.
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

}  // namespace tui
