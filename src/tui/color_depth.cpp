/*
 * Works out how many colours the terminal can show and maps RGB colours onto the palettes it may
 * have. detect_color_depth checks an explicit TUI_COLORS value first, then NO_COLOR, then
 * COLORTERM, then the terminfo entry for TERM. When TERM has no terminfo entry, it falls back to a
 * test on the name. nearest_palette256 picks between the 6x6x6 cube and the 24-step grey ramp by
 * squared RGB distance, and nearest_ansi16 searches xterm's sixteen base colours. palette256_rgb
 * maps an index back to its RGB value.
 */
#include "tui/color_depth.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tui/terminfo.hpp"

namespace tui {
namespace {

std::optional<std::string_view> env(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::nullopt : std::optional<std::string_view>(v);
}

// Only these four exact spellings force a depth. Anything else, including an empty or unset value,
// lets detection go on.
std::optional<ColorDepth> forced_depth(std::string_view value) {
  if (value == "16") return ColorDepth::Ansi16;
  if (value == "256") return ColorDepth::Palette256;
  if (value == "truecolor") return ColorDepth::TrueColor;
  if (value == "none") return ColorDepth::None;
  return std::nullopt;
}

// The colour count at which a terminfo entry counts as direct colour: 2^24, one per 24-bit RGB
// value.
constexpr int kDirectColors = 1 << 24;

// Without TERM nothing is known of the terminal; 16 colours look plain but never garble.
ColorDepth depth_of_term(std::optional<std::string_view> term) {
  if (!term || term->empty()) return ColorDepth::Ansi16;
  if (*term == "dumb") return ColorDepth::None;
  if (const auto info = terminfo_colors(std::string(*term))) {
    if (info->direct || info->colors >= kDirectColors) return ColorDepth::TrueColor;
    if (info->colors >= 256) return ColorDepth::Palette256;
    if (info->colors >= 8) return ColorDepth::Ansi16;
    // An entry without colours that places the cursor is an ANSI terminal, which ignores
    // colours it lacks; emulators that show them often go by such a name (vt100).
    return info->cursor_addressing ? ColorDepth::Ansi16 : ColorDepth::None;
  }
  // Reached only when terminfo has no entry for TERM. A name ending in "256color", such as
  // "xterm-256color", gets 256 colours; any other name gets 16.
  return term->ends_with("256color") ? ColorDepth::Palette256 : ColorDepth::Ansi16;
}

constexpr std::array<int, 6> kCubeLevels = {0, 95, 135, 175, 215, 255};

// Returns the index (0-5) of the cube level closest to v. On a tie the lower index is kept: v=115
// is 20 from both 95 and 135, so it gives 1.
int nearest_cube_step(int v) {
  int best = 0;
  for (int i = 1; i < 6; ++i) {
    if (std::abs(kCubeLevels[i] - v) < std::abs(kCubeLevels[best] - v)) best = i;
  }
  return best;
}

int distance2(int r1, int g1, int b1, int r2, int g2, int b2) {
  return (r1 - r2) * (r1 - r2) + (g1 - g2) * (g1 - g2) + (b1 - b2) * (b1 - b2);
}

// xterm's first sixteen.
constexpr std::array<Rgb, 16> kAnsi = {{{0, 0, 0},
                                        {205, 0, 0},
                                        {0, 205, 0},
                                        {205, 205, 0},
                                        {0, 0, 238},
                                        {205, 0, 205},
                                        {0, 205, 205},
                                        {229, 229, 229},
                                        {127, 127, 127},
                                        {255, 0, 0},
                                        {0, 255, 0},
                                        {255, 255, 0},
                                        {92, 92, 255},
                                        {255, 0, 255},
                                        {0, 255, 255},
                                        {255, 255, 255}}};

}  // namespace

ColorDepth detect_color_depth(const ColorEnvironment& e) {
  // The order sets precedence: TUI_COLORS beats NO_COLOR, which beats COLORTERM and TERM. A
  // NO_COLOR that is set but empty is ignored.
  if (const auto forced = forced_depth(e.tui_colors.value_or(""))) return *forced;
  if (!e.no_color.value_or("").empty()) return ColorDepth::None;
  const auto colorterm = e.colorterm.value_or("");
  if (colorterm == "truecolor" || colorterm == "24bit") return ColorDepth::TrueColor;
  return depth_of_term(e.term);
}

ColorDepth detect_color_depth() {
  return detect_color_depth({env("TUI_COLORS"), env("NO_COLOR"), env("COLORTERM"), env("TERM")});
}

std::uint8_t nearest_palette256(Rgb c) {
  const int r = nearest_cube_step(c.r);
  const int g = nearest_cube_step(c.g);
  const int b = nearest_cube_step(c.b);
  const int cube_d = distance2(c.r, c.g, c.b, kCubeLevels[r], kCubeLevels[g], kCubeLevels[b]);
  // Grey ramp entry 232+n has level 8+10n, and the +5 rounds to the nearest step. An average of
  // 128 gives (128-3)/10 = 12, so level 128. The grey is chosen only when it is strictly closer
  // than the cube colour.
  const int avg = (c.r + c.g + c.b) / 3;
  const int grey = std::clamp((avg - 8 + 5) / 10, 0, 23);
  const int level = 8 + 10 * grey;
  const int grey_d = distance2(c.r, c.g, c.b, level, level, level);
  // A cube colour's index is 16+36r+6g+b. For (255,0,0) the steps are 5,0,0, giving 196; its
  // nearest grey (level 88) is far off, so the cube wins.
  return static_cast<std::uint8_t>(grey_d < cube_d ? 232 + grey : 16 + 36 * r + 6 * g + b);
}

// Linear search by squared distance over all sixteen entries; on a tie the lower index is kept.
std::uint8_t nearest_ansi16(Rgb c) {
  std::size_t best = 0;
  int best_d = distance2(c.r, c.g, c.b, kAnsi[0].r, kAnsi[0].g, kAnsi[0].b);
  for (std::size_t i = 1; i < kAnsi.size(); ++i) {
    const int d = distance2(c.r, c.g, c.b, kAnsi[i].r, kAnsi[i].g, kAnsi[i].b);
    if (d < best_d) {
      best = i;
      best_d = d;
    }
  }
  return static_cast<std::uint8_t>(best);
}

Rgb palette256_rgb(std::uint8_t index) {
  if (index < 16) return kAnsi[index];
  if (index >= 232) {
    const auto level = static_cast<std::uint8_t>(8 + 10 * (index - 232));
    return {level, level, level};
  }
  // Inverts the cube formula: index 196 gives 180, then 180/36=5, 180/6%6=0 and 180%6=0, which is
  // (255,0,0).
  const int i = index - 16;
  const auto step = [](int n) { return static_cast<std::uint8_t>(kCubeLevels[static_cast<std::size_t>(n)]); };
  return {step(i / 36), step(i / 6 % 6), step(i % 6)};
}

}  // namespace tui
