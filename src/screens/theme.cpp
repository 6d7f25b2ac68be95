#include "screens/theme.hpp"

#include <array>
#include <utility>

namespace screens {
namespace {

using tui::Color;

constexpr std::array<std::pair<ThemeName, std::string_view>, 3> kNames = {
    {{ThemeName::Dark, "dark"}, {ThemeName::Light, "light"}, {ThemeName::HighContrast, "high-contrast"}}};

constexpr Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return Color::rgb(r, g, b); }
constexpr Color ansi(std::uint8_t i) { return Color::indexed(i); }

// The palette the console was designed in, with the terminal's own red, dark grey, white and
// yellow where the screens asked for those.
constexpr Theme kDark{.brand = rgb(138, 43, 226),
                      .accent = rgb(148, 103, 189),
                      .success = rgb(57, 255, 20),
                      .warning = rgb(255, 191, 0),
                      .error = rgb(255, 69, 69),
                      .critical = rgb(255, 69, 58),
                      .info = rgb(0, 255, 255),
                      .text = rgb(230, 230, 240),
                      .text_muted = rgb(100, 100, 120),
                      .text_dim = rgb(60, 60, 80),
                      .panel = rgb(18, 18, 25),
                      .screen = rgb(10, 10, 15),
                      .validation_error = tui::named::red,
                      .empty_list = tui::named::dark_gray,
                      .overlay_text = tui::named::white,
                      .overlay_border = tui::named::yellow,
                      .destructive = rgb(255, 100, 100)};

// Every text colour at least 4.5:1 on both backgrounds, also once mapped to 256 colours.
constexpr Theme kLight{.brand = rgb(112, 32, 200),
                       .accent = rgb(100, 60, 150),
                       .success = rgb(0, 115, 0),
                       .warning = rgb(145, 80, 0),
                       .error = rgb(190, 0, 0),
                       .critical = rgb(180, 0, 20),
                       .info = rgb(0, 100, 130),
                       .text = rgb(25, 25, 35),
                       .text_muted = rgb(75, 75, 90),
                       .text_dim = rgb(90, 90, 105),
                       .panel = rgb(250, 250, 252),
                       .screen = rgb(238, 238, 243),
                       .validation_error = rgb(180, 0, 0),
                       .empty_list = rgb(90, 90, 105),
                       .overlay_text = rgb(25, 25, 35),
                       .overlay_border = rgb(145, 80, 0),
                       .destructive = rgb(175, 30, 30)};

// Every text colour at least 7:1 on black, also once mapped to 256 colours.
constexpr Theme kHighContrast{.brand = rgb(200, 150, 255),
                              .accent = rgb(215, 185, 255),
                              .success = rgb(57, 255, 20),
                              .warning = rgb(255, 191, 0),
                              .error = rgb(255, 120, 120),
                              .critical = rgb(255, 125, 110),
                              .info = rgb(0, 255, 255),
                              .text = rgb(255, 255, 255),
                              .text_muted = rgb(215, 215, 225),
                              .text_dim = rgb(175, 175, 190),
                              .panel = rgb(0, 0, 0),
                              .screen = rgb(0, 0, 0),
                              .validation_error = rgb(255, 120, 120),
                              .empty_list = rgb(175, 175, 190),
                              .overlay_text = rgb(255, 255, 255),
                              .overlay_border = rgb(255, 230, 0),
                              .destructive = rgb(255, 135, 135)};

// Sixteen-colour variants: backgrounds among the first eight (the Linux console has no bright
// ones), so success green, which fills the boot gauge, is one of those too; no text in
// bright black on black.
constexpr Theme kDark16{.brand = ansi(13),
                        .accent = ansi(5),
                        .success = ansi(2),
                        .warning = ansi(11),
                        .error = ansi(9),
                        .critical = ansi(9),
                        .info = ansi(14),
                        .text = ansi(15),
                        .text_muted = ansi(7),
                        .text_dim = ansi(7),
                        .panel = ansi(0),
                        .screen = ansi(0),
                        .validation_error = ansi(1),
                        .empty_list = ansi(7),
                        .overlay_text = ansi(7),
                        .overlay_border = ansi(3),
                        .destructive = ansi(9)};
// On a light terminal's own background: the palettes' greys, greens, yellows and cyans do not
// reach 4.5:1 on white (xterm's green is 2.2:1), so those roles take the terminal's own text
// colour, told apart by bold where the screens ask for it; red, magenta and blue do reach it,
// without bold (see plain_bold_colours).
constexpr Color kDefault = Color::reset();
constexpr Theme kLight16{.brand = ansi(5),
                         .accent = ansi(5),
                         .success = kDefault,
                         .warning = kDefault,
                         .error = ansi(1),
                         .critical = ansi(1),
                         .info = ansi(4),
                         .text = kDefault,
                         .text_muted = kDefault,
                         .text_dim = kDefault,
                         .panel = kDefault,
                         .screen = kDefault,
                         .validation_error = ansi(1),
                         .empty_list = kDefault,
                         .overlay_text = kDefault,
                         .overlay_border = kDefault,
                         .destructive = ansi(1),
                         .plain_bold_colours = true};
constexpr Theme kHighContrast16{.brand = ansi(13),
                                .accent = ansi(13),
                                .success = ansi(2),
                                .warning = ansi(11),
                                .error = ansi(9),
                                .critical = ansi(9),
                                .info = ansi(14),
                                .text = ansi(15),
                                .text_muted = ansi(15),
                                .text_dim = ansi(7),
                                .panel = ansi(0),
                                .screen = ansi(0),
                                .validation_error = ansi(9),
                                .empty_list = ansi(7),
                                .overlay_text = ansi(15),
                                .overlay_border = ansi(11),
                                .destructive = ansi(9)};

// x to the power 0.4, the fifth root of x squared, by Newton's method: the console links the
// static maths library, whose pow needs the dynamic loader's CPU table.
constexpr double pow_0_4(double x) {
  const double a = x * x;
  double y = 1.0;
  for (int i = 0; i < 60; ++i) y -= (y * y * y * y * y - a) / (5 * y * y * y * y);
  return y;
}

// sRGB channel to linear light, as the WCAG relative luminance defines it.
constexpr double to_linear(int channel) {
  const double c = channel / 255.0;
  if (c <= 0.04045) return c / 12.92;
  const double x = (c + 0.055) / 1.055;
  return x * x * pow_0_4(x);
}

constexpr auto kLinear = [] {
  std::array<double, 256> table{};
  for (int i = 0; i < 256; ++i) table[static_cast<std::size_t>(i)] = to_linear(i);
  return table;
}();

double linear(std::uint8_t channel) { return kLinear[channel]; }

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

void keep_bold_readable(tui::Buffer& buffer, const Theme& theme) {
  if (!theme.plain_bold_colours) return;
  const tui::Rect area = buffer.area();
  for (std::uint16_t y = area.y; y < area.bottom(); ++y) {
    for (std::uint16_t x = area.x; x < area.right(); ++x) {
      tui::Cell& cell = buffer.at(x, y);
      if (cell.fg.kind == Color::Kind::Indexed && cell.fg.r < 8)
        cell.modifier = static_cast<std::uint8_t>(cell.modifier & ~tui::BOLD);
    }
  }
}

const Theme& theme_colours(ThemeName name, tui::ColorDepth depth) {
  const bool ansi16 = depth == tui::ColorDepth::Ansi16;
  switch (name) {
    case ThemeName::Light: return ansi16 ? kLight16 : kLight;
    case ThemeName::HighContrast: return ansi16 ? kHighContrast16 : kHighContrast;
    case ThemeName::Dark: break;
  }
  return ansi16 ? kDark16 : kDark;
}

}  // namespace screens
