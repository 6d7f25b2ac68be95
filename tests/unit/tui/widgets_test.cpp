/*
 * Renders each terminal UI widget into a small Buffer and checks the result as row text and as
 * per-cell colours and modifiers. The rows() helper turns a whole buffer into strings, so one
 * EXPECT_EQ compares a full drawing. The Block, paragraph alignment and wrapping tests are
 * parameterised over case structs, and each case's name field becomes its test name. The other
 * tests loop over local Case tables inside one test. Each test builds a fresh buffer, renders
 * once, then inspects cells by column and row.
 */
#include <gtest/gtest.h>

#include "tui/widgets/block.hpp"
#include "tui/widgets/clear.hpp"
#include "tui/widgets/gauge.hpp"
#include "tui/widgets/list.hpp"
#include "tui/widgets/paragraph.hpp"
#include "tui/widgets/table.hpp"

namespace tui {
namespace {

// Collects the text of every row from the top of the buffer's area down to bottom(), so a 6x3
// buffer yields three 6-column strings.
std::vector<std::string> rows(const Buffer& buf) {
  std::vector<std::string> out;
  for (std::uint16_t y = buf.area().y; y < buf.area().bottom(); ++y) out.push_back(buf.row_text(y));
  return out;
}

using Rows = std::vector<std::string>;

// Builds a Line that carries its own alignment, which overrides the alignment of whatever widget
// draws it.
Line aligned(const char* text, Alignment a) {
  Line line(text);
  line.alignment = a;
  return line;
}

TEST(Block, BordersTitleAndStyles) {
  Buffer buf({0, 0, 6, 3});
  // The Block's fields are, in order: borders, border style, title, title style and the style for
  // the whole area. The checks below show the title cells take the yellow style, the border cells
  // the blue one, and every cell, the blank interior included, the black background.
  Block b{Borders::All, Style{}.fg(named::blue), Line("Hi"), Style{}.fg(named::yellow), Style{}.bg(named::black)};
  b.render(buf.area(), buf);
  EXPECT_EQ(rows(buf), (Rows{"┌Hi──┐", "│    │", "└────┘"}));
  EXPECT_EQ(buf.at(0, 0).fg, named::blue);
  EXPECT_EQ(buf.at(1, 0).fg, named::yellow);
  EXPECT_EQ(buf.at(5, 2).bg, named::black);
  EXPECT_EQ(buf.at(2, 1).bg, named::black);
  EXPECT_EQ(buf.at(2, 1).fg, Color::reset());
  // The inner area drops one cell on each bordered side: 6 wide minus 2 is 4, and 3 high minus 2
  // is 1.
  EXPECT_EQ(b.inner(buf.area()), (Rect{1, 1, 4, 1}));
}

// One Block shape, with the exact rows it should draw in a 6x3 buffer and the inner rectangle it
// should leave.
struct BlockCase {
  const char* name;
  Borders borders;
  Line title;
  Rows rows;
  Rect inner;
};
// Named by its case alone, so that test listings stay short and stable.
void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }

// Runs every BlockCase through one render-and-inset check.
class BlockShapes : public ::testing::TestWithParam<BlockCase> {};

TEST_P(BlockShapes, DrawsAndInsets) {
  const auto& c = GetParam();
  Buffer buf({0, 0, 6, 3});
  // Only the borders and title vary between cases; all the styles are left at their defaults.
  Block b{c.borders, {}, c.title, {}, {}};
  b.render(buf.area(), buf);
  EXPECT_EQ(rows(buf), c.rows);
  EXPECT_EQ(b.inner(buf.area()), c.inner);
}

// With no top border, the title still takes row 0, so the inner area starts at y=1
// ("left_right_title" and "no_border_title"). An over-long title is cut to the 4 cells between the
// corners.
INSTANTIATE_TEST_SUITE_P(
    Widgets, BlockShapes,
    ::testing::Values(
        BlockCase{"left_right_title", Borders::LeftRight, Line("Hi"), {"│Hi  │", "│    │", "│    │"}, {1, 1, 4, 2}},
        BlockCase{"no_border_title", Borders::None, Line("Hi"), {"Hi    ", "      ", "      "}, {0, 1, 6, 2}},
        BlockCase{"no_border_no_title", Borders::None, Line(), {"      ", "      ", "      "}, {0, 0, 6, 3}},
        BlockCase{"title_clipped", Borders::All, Line("Title!!"), {"┌Titl┐", "│    │", "└────┘"}, {1, 1, 4, 1}},
        BlockCase{"title_right",
                  Borders::All,
                  aligned("Hi", Alignment::Right),
                  {"┌──Hi┐", "│    │", "└────┘"},
                  {1, 1, 4, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

// A block drawn into a 1x1 area, or into a zero-width area, must not touch cells outside that
// area.
TEST(Block, TinyAreasStayInside) {
  Buffer buf({0, 0, 3, 3});
  Block{Borders::All, {}, Line("x"), {}, {}}.render({1, 1, 1, 1}, buf);
  Block{Borders::All, {}, {}, {}, {}}.render({0, 0, 0, 3}, buf);
  // The 1x1 area at (1,1) ends up holding the bottom-right corner and no title, and the zero-width
  // area draws nothing.
  EXPECT_EQ(rows(buf), (Rows{"   ", " ┘ ", "   "}));
}

// An unset line alignment means the paragraph's alignment applies.
struct AlignCase {
  const char* name;
  Alignment paragraph;
  std::optional<Alignment> line;
  std::string row;
};
// Named by its case alone, so that test listings stay short and stable.
void PrintTo(const AlignCase& c, std::ostream* os) { *os << c.name; }

class ParagraphAlign : public ::testing::TestWithParam<AlignCase> {};

TEST_P(ParagraphAlign, LineAlignmentOverridesParagraph) {
  // A 7-cell row leaves 5 spare cells around "ab". Centring puts 2 on the left and 3 on the right,
  // so "  ab   " shows the odd cell going to the right.
  Buffer buf({0, 0, 7, 1});
  Line line("ab");
  line.alignment = GetParam().line;
  Paragraph{Text(std::move(line)), {}, GetParam().paragraph, std::nullopt, std::nullopt}.render(buf.area(), buf);
  EXPECT_EQ(buf.row_text(0), GetParam().row);
}

INSTANTIATE_TEST_SUITE_P(Widgets, ParagraphAlign,
                         ::testing::Values(AlignCase{"left", Alignment::Left, std::nullopt, "ab     "},
                                           AlignCase{"center", Alignment::Center, std::nullopt, "  ab   "},
                                           AlignCase{"right", Alignment::Right, std::nullopt, "     ab"},
                                           AlignCase{"line_center", Alignment::Left, Alignment::Center, "  ab   "},
                                           AlignCase{"line_left", Alignment::Right, Alignment::Left, "ab     "}),
                         [](const auto& info) { return std::string(info.param.name); });

// trim says whether leading blanks are dropped from each wrapped line.
struct WrapCase {
  const char* name;
  std::string text;
  std::size_t width;
  bool trim;
  Rows lines;
};
// Named by its case alone, so that test listings stay short and stable.
void PrintTo(const WrapCase& c, std::ostream* os) { *os << c.name; }

class WrapLines : public ::testing::TestWithParam<WrapCase> {};

// Each produced line must also fit the width, which is measured in cells, not bytes.
TEST_P(WrapLines, BreaksAtWords) {
  const auto& c = GetParam();
  Rows got;
  for (const auto& line : wrap_lines(Text::raw(c.text), c.width, c.trim)) {
    std::string s;
    for (const auto& span : line.spans) s += span.content;
    EXPECT_LE(line.width(), c.width) << s;
    got.push_back(s);
  }
  EXPECT_EQ(got, c.lines);
}

// "Lorem ipsum" is 11 cells, so it cannot share a 10-cell line. "dolor sit" is 9 and does. A word
// longer than the width is split into 10, 10 and 6 letters. The wide characters take 2 cells each,
// so three of them (6 cells) overflow a width of 5. Empty source lines stay as empty rows, and a
// width of 0 yields no lines at all.
INSTANTIATE_TEST_SUITE_P(
    Widgets, WrapLines,
    ::testing::Values(
        WrapCase{"words", "Lorem ipsum dolor sit amet", 10, true, {"Lorem", "ipsum", "dolor sit", "amet"}},
        WrapCase{"words_untrimmed", "Lorem ipsum dolor sit amet", 10, false, {"Lorem", "ipsum", "dolor sit", "amet"}},
        WrapCase{"indent_trimmed", "  ab cd", 4, true, {"ab", "cd"}},
        WrapCase{"indent_kept", "  ab cd", 4, false, {"  ab", "cd"}},
        WrapCase{"long_word_broken", "abcdefghijklmnopqrstuvwxyz", 10, true, {"abcdefghij", "klmnopqrst", "uvwxyz"}},
        WrapCase{"wide_chars", "中文字符", 5, true, {"中文", "字符"}},
        WrapCase{"empty_lines_kept", "a\n\nb", 5, true, {"a", "", "b"}}, WrapCase{"fits", "short", 10, true, {"short"}},
        WrapCase{"zero_width", "text", 0, true, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The fourth argument caps how many lines are produced, and the capped lines must match the first
// lines of an uncapped wrap.
TEST(Paragraph, WrappingStopsAtTheLinesThatAreShown) {
  const Text text = Text::raw("alpha beta gamma delta epsilon\nzeta eta theta");
  const auto all = wrap_lines(text, 11, true);
  const auto first = wrap_lines(text, 11, true, 2);
  ASSERT_GE(first.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(first[i].spans.front().content, all[i].spans.front().content);
  // A line of millions of words, wrapped into three rows, is read no further than it needs.
  const Text huge(Line(tui::repeat("word ", 3'000'000)));
  // The check allows one line beyond the requested three, and it also bounds the work done on the
  // huge line.
  EXPECT_LE(wrap_lines(huge, 10, true, 3).size(), 4u);
  Buffer buf({0, 0, 10, 3});
  Paragraph{.text = huge, .wrap = Wrap{.trim = true}}.render(buf.area(), buf);
  // The third 10-cell row holds two whole words, and its trailing blank is kept.
  EXPECT_EQ(buf.row_text(2), "word word ");
}

// A 9x4 block leaves a 7x2 inner area. "hello world" is 11 cells, so "world" moves to the second
// row with its red foreground intact.
TEST(Paragraph, WrapsInsideBlockKeepingStyles) {
  Buffer buf({0, 0, 9, 4});
  Line line(std::vector<Span>{Span("hello "), Span("world", Style{}.fg(named::red))});
  Paragraph p{Text(line), Style{}.bg(named::blue), Alignment::Left, Wrap{true}, Block{Borders::All, {}, {}, {}, {}}};
  p.render(buf.area(), buf);
  EXPECT_EQ(rows(buf), (Rows{"┌───────┐", "│hello  │", "│world  │", "└───────┘"}));
  EXPECT_EQ(buf.at(1, 2).fg, named::red);
  EXPECT_EQ(buf.at(1, 2).bg, named::blue);
  EXPECT_EQ(buf.at(1, 1).fg, Color::reset());
  // The paragraph's background covers the whole area, the border's corner cells included, not just
  // the text.
  EXPECT_EQ(buf.at(8, 3).bg, named::blue);
}

// Without wrapping, lines are cut at column 5 and any line past row 2 is not drawn.
TEST(Paragraph, WithoutWrapCutsRightAndBottom) {
  Buffer buf({0, 0, 5, 2});
  Paragraph{Text::raw("abcdefghij\nsecond\nthird"), {}, Alignment::Left, std::nullopt, std::nullopt}.render(buf.area(),
                                                                                                            buf);
  EXPECT_EQ(rows(buf), (Rows{"abcde", "secon"}));
}

// The three areas cover an area inside the buffer, one that runs past its right and bottom edges,
// and one with no width. All three ways of drawing must match cell for cell, which diff() shows by
// coming back empty.
TEST(LineStack, DrawsWhatAParagraphOfTheSameLinesDraws) {
  const std::vector<Line> lines{Line(std::vector<Span>{Span("ab", Style{}.bold()), Span("中文字")}), Line(""),
                                aligned("right", Alignment::Right), Line("a line far too long to fit")};
  // Inside, cut by the buffer's right and bottom edges, and no room at all.
  for (const Rect area : {Rect{1, 1, 6, 2}, Rect{4, 2, 20, 20}, Rect{0, 0, 0, 4}}) {
    Buffer expected({0, 0, 8, 4});
    Buffer drawn = expected;
    Buffer stacked = expected;
    Paragraph{.text = Text(lines)}.render(area, expected);
    render_lines(lines, area, drawn);
    LineStack stack(stacked, area);
    for (const Line& line : lines) stack.push(line);
    EXPECT_TRUE(expected.diff(drawn).empty()) << area.x << "," << area.y;
    EXPECT_TRUE(expected.diff(stacked).empty()) << area.x << "," << area.y;
  }
}

// Four one-letter items with ">" as the highlight symbol and reversed video as the highlight
// style. The selection is the only thing that varies.
List letters(std::optional<std::size_t> selected) {
  return List{{Line("a"), Line("b"), Line("c"), Line("d")}, {}, Style{}.reversed(), ">", std::nullopt, selected};
}

TEST(List, ScrollsToSelectionAndHighlightsIt) {
  struct Case {
    std::optional<std::size_t> selected;
    Rows rows;
    int highlighted_row;
  };
  // Without a selection, no symbol column is reserved. With one, unselected rows are indented by
  // the symbol's width. A selection past the end (10) is shown on the last item, "d". The list
  // scrolls just far enough to keep the selected item in the 2-row view.
  for (const auto& c : {Case{std::nullopt, {"a   ", "b   "}, -1}, Case{0, {">a  ", " b  "}, 0},
                        Case{2, {" b  ", ">c  "}, 1}, Case{10, {" c  ", ">d  "}, 1}}) {
    Buffer buf({0, 0, 4, 2});
    letters(c.selected).render(buf.area(), buf);
    EXPECT_EQ(rows(buf), c.rows);
    for (std::uint16_t y = 0; y < 2; ++y) {
      // Column 3 is the last cell, so this checks that the highlight runs across the full row
      // width.
      EXPECT_EQ(buf.at(3, y).modifier, y == c.highlighted_row ? REVERSED : NONE) << "row " << y;
    }
  }
}

TEST(List, InsideBlock) {
  // The 5x4 block leaves 3x2 inside, and item b (index 1) already fits in those two rows, so
  // nothing scrolls.
  Buffer buf({0, 0, 5, 4});
  auto list = letters(1);
  list.block = Block{Borders::All, {}, {}, {}, {}};
  list.render(buf.area(), buf);
  EXPECT_EQ(rows(buf), (Rows{"┌───┐", "│ a │", "│>b │", "└───┘"}));
}

TEST(Gauge, FilledCellsSwapColoursUnderTheLabel) {
  Buffer buf({0, 0, 10, 1});
  // 50% of 10 cells fills 5. The 3-cell label "50%" starts at column (10-3)/2 = 3. In filled cells
  // the gauge's foreground and background colours change places.
  Gauge{std::nullopt, {}, Style{}.fg(named::green).bg(named::black), 50, std::nullopt}.render(buf.area(), buf);
  EXPECT_EQ(buf.row_text(0), "   50%    ");
  for (std::uint16_t x = 0; x < 10; ++x) {
    const bool filled = x < 5;
    EXPECT_EQ(buf.at(x, 0).bg, filled ? named::green : named::black) << x;
    EXPECT_EQ(buf.at(x, 0).fg, filled ? named::black : named::green) << x;
  }
}

// A bar in the terminal's own colours swapped them into nothing: it was invisible.
TEST(Gauge, ADefaultColouredBarFillsInReverseVideo) {
  Buffer buf({0, 0, 10, 1});
  // With no colours set, swapping them would change nothing, so the filled cells are marked by the
  // REVERSED modifier instead, and both colours stay at reset.
  Gauge{std::nullopt, {}, Style{}, 50, std::nullopt}.render(buf.area(), buf);
  for (std::uint16_t x = 0; x < 10; ++x) {
    EXPECT_EQ((buf.at(x, 0).modifier & REVERSED) != 0, x < 5) << x;
    EXPECT_EQ(buf.at(x, 0).fg, Color::reset()) << x;
    EXPECT_EQ(buf.at(x, 0).bg, Color::reset()) << x;
  }
}

TEST(Gauge, EdgesAndLabel) {
  struct Case {
    std::uint16_t percent;
    std::optional<Span> label;
    std::string row;
    std::uint16_t filled;
  };
  // On 8 cells: 33% is 2.64 cells and 40% is 3.2, and both show 3 filled. 250% is held to 100, so
  // all 8 fill and the label reads "100%". The label is centred at (8 - its width) / 2, so the
  // one-cell "x" lands in column 3. A label wider than the gauge is cut at its right edge.
  for (const auto& c : {Case{0, std::nullopt, "   0%   ", 0}, Case{100, std::nullopt, "  100%  ", 8},
                        Case{250, std::nullopt, "  100%  ", 8}, Case{33, Span("x", Style{}.bold()), "   x    ", 3},
                        Case{40, Span("a very long label"), "a very l", 3}}) {
    Buffer buf({0, 0, 8, 1});
    Gauge{std::nullopt, {}, Style{}.fg(named::cyan), c.percent, c.label}.render(buf.area(), buf);
    EXPECT_EQ(buf.row_text(0), c.row);
    for (std::uint16_t x = 0; x < 8; ++x) EXPECT_EQ(buf.at(x, 0).bg == named::cyan, x < c.filled) << c.row << x;
    // Only the bold label case is checked here, at column 3, where its single character sits.
    if (c.label && c.label->style.add_modifier != NONE) {
      EXPECT_EQ(buf.at(3, 0).modifier, BOLD);
    }
  }
}

TEST(Gauge, InsideBlockWithLabelOnMiddleRow) {
  Buffer buf({0, 0, 6, 5});
  // The 4x3 inner area puts the label on its middle row. 25% of 4 cells fills 1.
  Gauge{Block{Borders::All, {}, Line("G"), {}, {}}, {}, {}, 25, std::nullopt}.render(buf.area(), buf);
  EXPECT_EQ(rows(buf), (Rows{"┌G───┐", "│    │", "│25% │", "│    │", "└────┘"}));
}

TEST(Table, ColumnsHeaderScrollAndHighlight) {
  Buffer buf({0, 0, 10, 4});
  Table t;
  // The first column is exactly 3 cells, and the second takes what is left after the one-cell gap
  // between columns: 10 - 3 - 1 = 6.
  t.widths = {Constraint::length(3), Constraint::min(0)};
  t.header = Row{{Line("ID"), Line("Name")}, Style{}.bold()};
  for (const char* name : {"alpha", "beta", "gamma", "delta"}) {
    t.rows.push_back(Row{{Line(std::to_string(t.rows.size() + 1)), Line(name)}, {}});
  }
  t.highlight_style = Style{}.reversed();
  t.selected = 3;
  t.render(buf.area(), buf);
  // The header uses row 0, which leaves 3 rows for 4 data rows. Selecting index 3, the last row,
  // scrolls the first row out of view.
  EXPECT_EQ(rows(buf), (Rows{"ID  Name  ", "2   beta  ", "3   gamma ", "4   delta "}));
  EXPECT_EQ(buf.at(9, 0).modifier, BOLD);
  EXPECT_EQ(buf.at(9, 3).modifier, REVERSED);
  EXPECT_EQ(buf.at(9, 2).modifier, NONE);
}

TEST(Table, CellsCutAtColumnWidth) {
  Buffer buf({0, 0, 7, 1});
  Table t;
  t.widths = {Constraint::length(3), Constraint::length(3)};
  t.rows = {Row{{Line("abcdef"), Line("中文字")}, {}}};
  t.render(buf.area(), buf);
  // Each column is 3 cells. "中" takes 2 of them, the next wide character would need 2 more, so the
  // third cell stays blank.
  EXPECT_EQ(buf.row_text(0), "abc 中 ");
}

// The cleared cells 1-2 cut both wide characters in half. All four of their cells become blank,
// and cell 0, outside the cleared area, keeps its red background.
TEST(Clear, ResetsCellsAndSplitWideChars) {
  Buffer buf({0, 0, 6, 1});
  buf.set_string(0, 0, "中中ab", Style{}.bg(named::red));
  Clear{}.render({1, 0, 2, 1}, buf);
  EXPECT_EQ(buf.row_text(0), "    ab");
  EXPECT_EQ(buf.at(1, 0), Cell{});
  EXPECT_EQ(buf.at(0, 0).bg, named::red);
}

}  // namespace
}  // namespace tui
