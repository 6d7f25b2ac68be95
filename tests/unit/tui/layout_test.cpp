/*
 * Checks that split divides a rectangle along one axis into pieces that obey their constraints and
 * tile the area with no gap, overlap or overhang, and checks Rect's saturating arithmetic,
 * centring and the fixed-count split helper. Each SplitCase runs twice, once horizontally and once
 * vertically, with the same expected sizes along the split axis and a cross-axis thickness of 5.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tui/layout.hpp"

namespace tui {
namespace {

using C = Constraint;

// One layout case: total is the area's length along the split axis, and sizes holds the expected
// length of each piece, one per constraint and in the same order.
struct SplitCase {
  const char* name;
  std::uint16_t total;
  std::vector<Constraint> constraints;
  std::vector<std::uint16_t> sizes;
};
// Named by its case alone, so that test listings stay short and stable.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

// Walks the pieces in order, keeping pos as the place where the next piece must start. Each piece
// must begin where the previous one ended, keep the area's cross-axis position and thickness, and
// lie inside the area. After the last piece, pos must equal the area's start plus total, so the
// sizes add up to exactly the whole length.
TEST_P(SplitTest, SizesTileTheAreaExactly) {
  const auto& c = GetParam();
  for (auto dir : {Direction::Horizontal, Direction::Vertical}) {
    // The area starts at (3, 7) rather than the origin, so pieces placed from zero instead of from
    // the area's corner fail the position checks.
    const Rect area = dir == Direction::Horizontal ? Rect{3, 7, c.total, 5} : Rect{3, 7, 5, c.total};
    const auto pieces = split(area, dir, c.constraints);
    ASSERT_EQ(pieces.size(), c.sizes.size());
    int pos = dir == Direction::Horizontal ? area.x : area.y;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const Rect& p = pieces[i];
      const bool h = dir == Direction::Horizontal;
      EXPECT_EQ(h ? p.width : p.height, c.sizes[i]) << "piece " << i;
      EXPECT_EQ(h ? p.x : p.y, pos) << "piece " << i << " leaves a gap";
      EXPECT_EQ(h ? p.y : p.x, h ? area.y : area.x);
      EXPECT_EQ(h ? p.height : p.width, 5);
      // The intersection with the area equals the piece only when the piece lies wholly inside the
      // area.
      EXPECT_EQ(p.intersection(area), p) << "piece " << i << " reaches outside";
      pos += h ? p.width : p.height;
    }
    // With no constraints there are no pieces, and nothing is expected to fill the area.
    if (!pieces.empty()) {
      EXPECT_EQ(pos, (dir == Direction::Horizontal ? area.x : area.y) + c.total);
    }
  }
}

// Worked cases: 50% of 11 gives 5 and the last piece takes the remaining 6. Mins 2, length 2, min
// 2 in 11 leave 5 spare, shared 3 and 2, giving 5, 2, 4. Lengths 2 and 3 in 10 give the last piece
// the spare 5, so it becomes 8. Needs of 5 + 3 + 2 in 6 first drop the min to 0, then take the
// last column from the final length.
INSTANTIATE_TEST_SUITE_P(
    Layout, SplitTest,
    ::testing::Values(
        SplitCase{"header_body_footer", 10, {C::length(3), C::min(0), C::length(1)}, {3, 6, 1}},
        SplitCase{"percent_rounding_goes_to_last", 11, {C::percentage(50), C::percentage(50)}, {5, 6}},
        SplitCase{"leftover_shared_by_mins", 11, {C::min(2), C::length(2), C::min(2)}, {5, 2, 4}},
        SplitCase{"lengths_only_last_grows", 10, {C::length(2), C::length(3)}, {2, 8}},
        SplitCase{"too_small_min_shrinks_first", 6, {C::length(3), C::min(2), C::length(2)}, {3, 1, 2}},
        SplitCase{"too_small_then_lengths_from_last", 6, {C::length(5), C::min(3), C::length(2)}, {5, 0, 1}},
        SplitCase{"too_small_percent_before_length", 6, {C::percentage(50), C::length(4)}, {2, 4}},
        SplitCase{"percent_over_100_clamped", 10, {C::percentage(200)}, {10}},
        SplitCase{"zero_area", 0, {C::length(3), C::min(1), C::percentage(30)}, {0, 0, 0}},
        SplitCase{"no_constraints", 8, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Sums that would pass 65535 stop at 65535, and differences below zero stop at 0. For example, x
// 65530 plus width 100 gives a right edge of 65535, and inner(2, 1) on a 3-wide rect leaves width
// 0 instead of wrapping. make_rect clamps each argument into the 0..65535 range.
TEST(Rect, ArithmeticSaturates) {
  const Rect edge{65530, 65530, 100, 100};
  EXPECT_EQ(edge.right(), 65535);
  EXPECT_EQ(edge.bottom(), 65535);
  EXPECT_EQ(sat_sub(3, 5), 0);
  EXPECT_EQ(sat_add(65000, 1000), 65535);
  EXPECT_EQ(make_rect(-4, 2, 70000, -1), (Rect{0, 2, 65535, 0}));
  EXPECT_EQ((Rect{0, 0, 3, 3}.inner(2, 1)), (Rect{2, 1, 0, 0}));
  EXPECT_EQ((Rect{0, 0, 10, 4}.inner(1, 1)), (Rect{1, 1, 8, 2}));
  EXPECT_TRUE((Rect{0, 0, 5, 5}.intersection(Rect{6, 6, 2, 2}).is_empty()));
  EXPECT_EQ((Rect{0, 0, 5, 5}.intersection(Rect{3, 2, 4, 9})), (Rect{3, 2, 2, 3}));
}

// The area claims 100 columns from x 65530, but only 5 exist before the coordinate limit. The
// pieces share those 5, and the fixed-length piece ends exactly at the limit.
TEST(Rect, SplitOfAnAreaAtTheCoordinateLimitStaysInside) {
  const Rect area{65530, 0, 100, 1};
  const auto pieces = split(area, Direction::Horizontal, std::vector{C::min(0), C::length(3)});
  EXPECT_EQ(pieces[0].width + pieces[1].width, 5);
  EXPECT_EQ(pieces[1].right(), 65535);
}

TEST(Rect, CenteredFitsInsideTheArea) {
  // (20 - 6) / 2 = 7 and (10 - 4) / 2 = 3, so the box lands at (17, 13). A requested size larger
  // than the area is cut down to the area itself.
  EXPECT_EQ(centered({10, 10, 20, 10}, 6, 4), (Rect{17, 13, 6, 4}));
  EXPECT_EQ(centered({0, 0, 5, 3}, 9, 9), (Rect{0, 0, 5, 3}));
}

TEST(Rect, FixedSizeSplitHelpers) {
  // In 10 rows the fixed lengths take 1 and 2, and min(0) takes the remaining 7. The result
  // unpacks into three rects.
  const auto [top, mid, bottom] = split_vertical<3>({0, 0, 10, 10}, {C::length(1), C::min(0), C::length(2)});
  EXPECT_EQ(top, (Rect{0, 0, 10, 1}));
  EXPECT_EQ(mid, (Rect{0, 1, 10, 7}));
  EXPECT_EQ(bottom, (Rect{0, 8, 10, 2}));
}

}  // namespace
}  // namespace tui
