#pragma once
// Rectangles and constraint-based splitting.
#include <array>
#include <cstdint>
#include <span>

// GCC 12 at -O3 sees a copy past the inline storage on a path that cannot run.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif
#include <boost/container/small_vector.hpp>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace tui {

/// A rectangle of cells. Arithmetic saturates: nothing goes below 0 or above 65535.
struct Rect {
  std::uint16_t x = 0, y = 0, width = 0, height = 0;

  constexpr std::uint32_t area() const { return std::uint32_t{width} * height; }
  constexpr bool is_empty() const { return width == 0 || height == 0; }
  constexpr std::uint16_t left() const { return x; }
  constexpr std::uint16_t top() const { return y; }
  // x + width and y + height, saturating; inline, as the drawing loops ask for them often.
  constexpr std::uint16_t right() const { return saturated(std::uint32_t{x} + width); }
  constexpr std::uint16_t bottom() const { return saturated(std::uint32_t{y} + height); }
  Rect intersection(const Rect& other) const;
  Rect inner(std::uint16_t horizontal, std::uint16_t vertical) const;  // shrunk on each side
  friend constexpr bool operator==(const Rect&, const Rect&) = default;

 private:
  static constexpr std::uint16_t saturated(std::uint32_t v) {
    return static_cast<std::uint16_t>(v < 65535 ? v : 65535);
  }
};

/// Saturating helpers for screen arithmetic written as in the drawings.
std::uint16_t sat_sub(int a, int b);                  // max(a - b, 0), capped at 65535
std::uint16_t sat_add(int a, int b);                  // min(a + b, 65535), floored at 0
Rect make_rect(int x, int y, int width, int height);  // each clamped to 0..65535

struct Constraint {
  enum class Kind : std::uint8_t { Length, Min, Percentage };
  Kind kind;
  std::uint16_t value;
  static constexpr Constraint length(std::uint16_t v) { return {Kind::Length, v}; }
  static constexpr Constraint min(std::uint16_t v) { return {Kind::Min, v}; }
  static constexpr Constraint percentage(std::uint16_t v) { return {Kind::Percentage, v}; }
};

enum class Direction : std::uint8_t { Horizontal, Vertical };

/// Splits `area` along `direction`. The pieces tile the area exactly: Length takes its
/// value, Percentage floor(total * p / 100), Min at least its value; space left over goes to
/// Min pieces in equal shares (earlier ones take the remainder), else to the last piece.
/// When the area is too small, Min and Percentage pieces shrink first, then Length pieces
/// from the last. Nothing reaches outside the area.
/// Layouts have a handful of pieces; up to 8 stay off the heap.
using Rects = boost::container::small_vector<Rect, 8>;
Rects split(Rect area, Direction direction, std::span<const Constraint> constraints);

template <std::size_t N>
std::array<Rect, N> split_vertical(Rect area, const std::array<Constraint, N>& c) {
  auto v = split(area, Direction::Vertical, c);
  std::array<Rect, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = v[i];
  return out;
}
template <std::size_t N>
std::array<Rect, N> split_horizontal(Rect area, const std::array<Constraint, N>& c) {
  auto v = split(area, Direction::Horizontal, c);
  std::array<Rect, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = v[i];
  return out;
}

/// A rectangle of at most width x height centred in `area`.
Rect centered(Rect area, std::uint16_t width, std::uint16_t height);

}  // namespace tui
