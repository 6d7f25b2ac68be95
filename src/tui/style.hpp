#pragma once
// Colours, text modifiers and the Style that combines them.
#include <cstdint>
#include <optional>

namespace tui {

/// A terminal colour: the terminal default, one of the 256 indexed colours, or 24-bit RGB.
struct Color {
  enum class Kind : std::uint8_t { Reset, Indexed, Rgb };
  Kind kind = Kind::Reset;
  std::uint8_t r = 0;  // palette index when kind is Indexed
  std::uint8_t g = 0;
  std::uint8_t b = 0;

  static constexpr Color reset() { return {}; }
  static constexpr Color indexed(std::uint8_t i) { return {Kind::Indexed, i, 0, 0}; }
  static constexpr Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {Kind::Rgb, r, g, b}; }
  friend constexpr bool operator==(const Color&, const Color&) = default;
};

/// The terminal's own named colours (its palette decides how they look).
namespace named {
inline constexpr Color black = Color::indexed(0);
inline constexpr Color red = Color::indexed(1);
inline constexpr Color green = Color::indexed(2);
inline constexpr Color yellow = Color::indexed(3);
inline constexpr Color blue = Color::indexed(4);
inline constexpr Color magenta = Color::indexed(5);
inline constexpr Color cyan = Color::indexed(6);
inline constexpr Color white = Color::indexed(7);
inline constexpr Color dark_gray = Color::indexed(8);
}  // namespace named

/// Bit set of text attributes.
enum Modifier : std::uint8_t {
  NONE = 0,
  BOLD = 1 << 0,
  DIM = 1 << 1,
  ITALIC = 1 << 2,
  UNDERLINE = 1 << 3,
  REVERSED = 1 << 4,
};

/// A partial style: unset parts leave what is underneath alone when patched on.
struct Style {
  std::optional<Color> foreground;
  std::optional<Color> background;
  std::uint8_t add_modifier = NONE;
  std::uint8_t sub_modifier = NONE;

  constexpr Style fg(Color c) const {
    Style s = *this;
    s.foreground = c;
    return s;
  }
  constexpr Style bg(Color c) const {
    Style s = *this;
    s.background = c;
    return s;
  }
  constexpr Style add(std::uint8_t m) const {
    Style s = *this;
    s.add_modifier = static_cast<std::uint8_t>(s.add_modifier | m);
    s.sub_modifier = static_cast<std::uint8_t>(s.sub_modifier & ~m);
    return s;
  }
  constexpr Style bold() const { return add(BOLD); }
  constexpr Style italic() const { return add(ITALIC); }
  constexpr Style underline() const { return add(UNDERLINE); }
  constexpr Style reversed() const { return add(REVERSED); }
  constexpr Style dim() const { return add(DIM); }

  /// This style with `other` laid on top (other's set parts win).
  constexpr Style patch(const Style& other) const {
    Style s = *this;
    if (other.foreground) s.foreground = other.foreground;
    if (other.background) s.background = other.background;
    s.add_modifier = static_cast<std::uint8_t>((s.add_modifier & ~other.sub_modifier) | other.add_modifier);
    s.sub_modifier = static_cast<std::uint8_t>((s.sub_modifier & ~other.add_modifier) | other.sub_modifier);
    return s;
  }
  friend constexpr bool operator==(const Style&, const Style&) = default;
};

}  // namespace tui
