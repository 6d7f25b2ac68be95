/*
 * Divides a rectangle of cells into pieces along one axis and does saturating rectangle
 * arithmetic. split gets each constraint's wanted size, then grow or shrink corrects the sum to
 * the available length, and the pieces are laid end to end from the area's edge.
 */
#include "tui/layout.hpp"

#include <algorithm>
#include <cstdint>

namespace tui {
namespace {

constexpr int kMax = 65535;

// Taking 64 bits lets callers add or subtract ints without wrapping; negatives become 0.
std::uint16_t clamp16(std::int64_t v) { return static_cast<std::uint16_t>(std::clamp<std::int64_t>(v, 0, kMax)); }

using Sizes = boost::container::small_vector<std::int64_t, 8>;

Sizes wanted_sizes(std::int64_t total, std::span<const Constraint> constraints) {
  Sizes sizes;
  sizes.reserve(constraints.size());
  for (const auto& c : constraints) {
    // Percentage truncates: 33 percent of 10 gives 3. Min asks for its value here just like
    // Length; the two differ only when space is grown or shrunk.
    sizes.push_back(c.kind == Constraint::Kind::Percentage ? total * c.value / 100 : c.value);
  }
  return sizes;
}

// Leftover goes to the Min pieces in equal shares (the first ones take the remainder),
// or to the last piece when there is no Min piece.
void grow(Sizes& sizes, std::span<const Constraint> constraints, std::int64_t extra) {
  boost::container::small_vector<std::size_t, 8> mins;
  for (std::size_t i = 0; i < constraints.size(); ++i) {
    if (constraints[i].kind == Constraint::Kind::Min) mins.push_back(i);
  }
  if (mins.empty()) {
    sizes.back() += extra;
    return;
  }
  const auto count = static_cast<std::int64_t>(mins.size());
  for (std::size_t k = 0; k < mins.size(); ++k) {
    // Extra 7 over two Min pieces: each gets 7 / 2 = 3 and the first one more, since 0 < 7 % 2,
    // giving 4 and 3.
    sizes[mins[k]] += extra / count + (static_cast<std::int64_t>(k) < extra % count ? 1 : 0);
  }
}

// Takes `excess` from pieces of one kind, the last piece first.
void shrink_kind(Sizes& sizes, std::span<const Constraint> constraints, Constraint::Kind kind, std::int64_t& excess) {
  // Sizes never drop below zero; what one kind cannot absorb stays in excess for the next kind.
  for (std::size_t i = sizes.size(); i-- > 0 && excess > 0;) {
    if (constraints[i].kind != kind) continue;
    const auto take = std::min(sizes[i], excess);
    sizes[i] -= take;
    excess -= take;
  }
}

void shrink(Sizes& sizes, std::span<const Constraint> constraints, std::int64_t excess) {
  for (auto kind : {Constraint::Kind::Min, Constraint::Kind::Percentage, Constraint::Kind::Length}) {
    shrink_kind(sizes, constraints, kind, excess);
  }
}

}  // namespace

Rect Rect::intersection(const Rect& other) const {
  const int x1 = std::max(x, other.x);
  const int y1 = std::max(y, other.y);
  const int x2 = std::min(right(), other.right());
  const int y2 = std::min(bottom(), other.bottom());
  return make_rect(x1, y1, std::max(x2 - x1, 0), std::max(y2 - y1, 0));
}

Rect Rect::inner(std::uint16_t horizontal, std::uint16_t vertical) const {
  // Computed in int, so 2 * horizontal cannot wrap; margins larger than the rectangle leave a
  // zero-size rectangle at the shifted origin.
  if (width < 2 * horizontal || height < 2 * vertical) return make_rect(x + horizontal, y + vertical, 0, 0);
  return make_rect(x + horizontal, y + vertical, width - 2 * horizontal, height - 2 * vertical);
}

std::uint16_t sat_sub(int a, int b) { return clamp16(std::int64_t{a} - b); }
std::uint16_t sat_add(int a, int b) { return clamp16(std::int64_t{a} + b); }

Rect make_rect(int x, int y, int width, int height) {
  return {clamp16(x), clamp16(y), clamp16(width), clamp16(height)};
}

Rects split(Rect area, Direction direction, std::span<const Constraint> constraints) {
  if (constraints.empty()) return {};
  const bool horizontal = direction == Direction::Horizontal;
  // Saturating right() and bottom() cap the length: at x = 65530 with width 100, total is 5.
  const std::int64_t total = horizontal ? area.right() - area.x : area.bottom() - area.y;
  Sizes sizes = wanted_sizes(total, constraints);
  std::int64_t sum = 0;
  for (auto s : sizes) sum += s;
  // Both tests use the unadjusted sum, so at most one runs. Total 100 with length 10, percentage
  // 50, min 5 asks for 65, and the Min piece grows to 40.
  if (sum < total) grow(sizes, constraints, total - sum);
  if (sum > total) shrink(sizes, constraints, sum - total);

  Rects out;
  out.reserve(sizes.size());
  std::int64_t offset = horizontal ? area.x : area.y;
  for (auto s : sizes) {
    out.push_back(horizontal ? Rect{clamp16(offset), area.y, clamp16(s), area.height}
                             : Rect{area.x, clamp16(offset), area.width, clamp16(s)});
    offset += s;
  }
  return out;
}

Rect centered(Rect area, std::uint16_t width, std::uint16_t height) {
  const auto w = std::min(width, area.width);
  const auto h = std::min(height, area.height);
  return {static_cast<std::uint16_t>(area.x + (area.width - w) / 2),
          static_cast<std::uint16_t>(area.y + (area.height - h) / 2), w, h};
}

}  // namespace tui
