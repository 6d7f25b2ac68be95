/*
 * Tests the terminal cell buffer. set_string, set_stringn and set_line write grapheme clusters
 * into the cells of a rectangle. at and row_text read them back, set_style patches styles, and
 * diff lists, in row order, the cells of another buffer that differ. The writes return the column
 * after the last drawn cell, or the start column when nothing is drawn. The parameterised suites
 * cover five areas: control and bidirectional characters becoming U+FFFD, wide clusters taking a
 * cell plus an empty second cell, overwrites that would split a wide pair, diffs across wide
 * cells, and symbols stored inline or in a shared table of long clusters.
 */
#include <gtest/gtest.h>

#include "tui/buffer.hpp"

namespace tui {
namespace {

// U+FFFD in UTF-8, which every rejected character becomes.
constexpr const char* kRep = "\xEF\xBF\xBD";

// Each case holds the input and the whole expected 8-cell row, trailing spaces included.
struct ControlCase {
  const char* name;
  std::string text;
  std::string row;
};
// Named by its case alone, so that test listings stay short and stable.
void PrintTo(const ControlCase& c, std::ostream* os) { *os << c.name; }

class ControlChars : public ::testing::TestWithParam<ControlCase> {};

TEST_P(ControlChars, NeverReachTheBuffer) {
  Buffer buf({0, 0, 8, 1});
  buf.set_string(0, 0, GetParam().text, {});
  EXPECT_EQ(buf.row_text(0), GetParam().row);
}

// Each rejected character becomes one replacement cell. CR LF together make a single cell, while
// each invalid byte gets its own.
INSTANTIATE_TEST_SUITE_P(
    Buffer, ControlChars,
    ::testing::Values(ControlCase{"escape", "a\x1b[2Jb", std::string("a") + kRep + "[2Jb  "},
                      ControlCase{"tab_newline", "\tx\n", std::string(kRep) + "x" + kRep + "     "},
                      ControlCase{"crlf_one_cell", "\r\nz", std::string(kRep) + "z      "},
                      ControlCase{"del", "\x7f", std::string(kRep) + "       "},
                      ControlCase{"c1_csi",
                                  "\xC2\x9B"
                                  "31m",
                                  std::string(kRep) + "31m    "},
                      ControlCase{"invalid_utf8", "\xFF\xFEok", std::string(kRep) + kRep + "ok    "},
                      ControlCase{"nul", std::string("a\0b", 3), std::string("a") + kRep + "b     "},
                      // Bidirectional embeddings, overrides and isolates would reorder the row.
                      ControlCase{"bidi_override", "a\u202Eb\u202Cc", std::string("a") + kRep + "b" + kRep + "c   "},
                      ControlCase{"bidi_embedding", "\u202A\u202B\u202Dx", std::string(kRep) + kRep + kRep + "x    "},
                      ControlCase{"bidi_isolates", "\u2066\u2067\u2068\u2069",
                                  std::string(kRep) + kRep + kRep + kRep + "    "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Buffer, WideGraphemeTakesTwoCells) {
  Buffer buf({0, 0, 5, 1});
  // Two wide clusters of two columns each, so the next column is 4.
  EXPECT_EQ(buf.set_string(0, 0, "中文", {}), 4);
  EXPECT_EQ(buf.at(0, 0).symbol, "中");
  // The cell under a wide cluster's second half holds an empty symbol, which row_text skips.
  EXPECT_EQ(buf.at(1, 0).symbol, "");
  EXPECT_EQ(buf.at(2, 0).symbol, "文");
  EXPECT_EQ(buf.row_text(0), "中文 ");
}

TEST(Buffer, WideGraphemeThatDoesNotFitIsNotDrawn) {
  Buffer buf({0, 0, 3, 2});
  // The row is 3 wide and 中 would need columns 2 and 3, so it is dropped and the return stays at
  // 2.
  EXPECT_EQ(buf.set_string(0, 0, "ab中", {}), 2);
  EXPECT_EQ(buf.row_text(0), "ab ");
  // set_stringn allows 2 columns. a uses one and 中 needs two more, so only a is drawn and 1 is
  // returned.
  EXPECT_EQ(buf.set_stringn(0, 1, "a中b", 2, {}), 1);
  EXPECT_EQ(buf.row_text(1), "a  ");
}

struct OverwriteCase {
  const char* name;
  std::uint16_t first_x;
  std::string first;
  std::uint16_t second_x;
  std::string second;
  std::vector<std::string> cells;
};
// Named by its case alone, so that test listings stay short and stable.
void PrintTo(const OverwriteCase& c, std::ostream* os) { *os << c.name; }

class Overwrite : public ::testing::TestWithParam<OverwriteCase> {};

TEST_P(Overwrite, LeavesNoBrokenWidePair) {
  const auto& c = GetParam();
  Buffer buf({0, 0, 5, 1});
  // The first write places a wide cluster, and the second write overlaps one of its halves.
  buf.set_string(c.first_x, 0, c.first, {});
  buf.set_string(c.second_x, 0, c.second, {});
  for (std::uint16_t x = 0; x < 5; ++x) EXPECT_EQ(buf.at(x, 0).symbol, c.cells[x]) << "cell " << x;
}

// Writing over either half of a wide pair blanks the other half to a space, and a new wide cluster
// brings its own empty second cell. For example, in wide_over_next_wide, 文 at 0 cuts 中 at 1, so
// column 2 becomes a space.
INSTANTIATE_TEST_SUITE_P(
    Buffer, Overwrite,
    ::testing::Values(OverwriteCase{"second_half", 0, "中", 1, "x", {" ", "x", " ", " ", " "}},
                      OverwriteCase{"first_half", 0, "中", 0, "x", {"x", " ", " ", " ", " "}},
                      OverwriteCase{"shifted_wide", 0, "中", 1, "文", {" ", "文", "", " ", " "}},
                      OverwriteCase{"wide_over_next_wide", 1, "中", 0, "文", {"文", "", " ", " ", " "}},
                      OverwriteCase{"wide_over_wide_tail", 2, "中", 1, "文", {" ", "文", "", " ", " "}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Buffer, ZeroWidthGraphemesNeverTakeACell) {
  Buffer buf({0, 0, 4, 1});
  buf.set_string(0, 0,
                 "\xCC\x81"
                 "a\xE2\x80\x8B"
                 "b",
                 {});
  // The leading combining mark has no cell to join and is dropped. The zero-width character after
  // a joins a's cell.
  EXPECT_EQ(buf.at(0, 0).symbol, "a\xE2\x80\x8B");
  EXPECT_EQ(buf.at(1, 0).symbol, "b");
  EXPECT_EQ(buf.at(2, 0).symbol, " ");
}

TEST(Buffer, WritesAreClipped) {
  // The area starts at column 2 and row 1 and is 4 wide and 2 high.
  Buffer buf({2, 1, 4, 2});
  EXPECT_EQ(buf.set_string(0, 1, "xx", {}), 0);  // left of the area
  EXPECT_EQ(buf.set_string(2, 5, "xx", {}), 2);  // below
  // Only columns 4 and 5 are inside the area. a and b are drawn there and the return is 6, the
  // area's right edge.
  EXPECT_EQ(buf.set_string(4, 2, "abcdef", {}), 6);
  EXPECT_EQ(buf.row_text(2), "  ab");
  EXPECT_EQ(buf.row_text(1), "    ");
  // A row outside the area reads as empty, while at() throws instead.
  EXPECT_EQ(buf.row_text(9), "");
  EXPECT_THROW(buf.at(6, 1), std::out_of_range);
}

TEST(Buffer, StylesPatchOntoCells) {
  Buffer buf({0, 0, 4, 1});
  buf.set_style({0, 0, 4, 1}, Style{}.bg(named::blue).bold());
  Line line(std::vector<Span>{Span("a", Style{}.fg(named::red)), Span("b")});
  line.style = Style{}.fg(named::green).italic();
  // With max width 3, two cells are drawn and 2 is returned. The span style goes over the line
  // style, which goes over the cell's patched bg and bold.
  EXPECT_EQ(buf.set_line(0, 0, line, 3), 2);
  EXPECT_EQ(buf.at(0, 0).fg, named::red);
  EXPECT_EQ(buf.at(1, 0).fg, named::green);
  EXPECT_EQ(buf.at(1, 0).bg, named::blue);
  EXPECT_EQ(buf.at(1, 0).modifier, BOLD | ITALIC);
  // sub_modifier removes only BOLD and leaves ITALIC.
  buf.set_style({0, 0, 1, 1}, Style{.sub_modifier = BOLD});
  EXPECT_EQ(buf.at(0, 0).modifier, ITALIC);
  // Cell 3 was never written, so it reports fg as Color::reset() with the patched bg and bold.
  EXPECT_EQ(buf.at(3, 0).style(), Style{}.fg(Color::reset()).bg(named::blue).bold());
}

TEST(Buffer, SetLineStopsAtMaxWidth) {
  Buffer buf({0, 0, 6, 1});
  const Line line(std::vector<Span>{Span("abc"), Span("def")});
  // Starting at 1 with max width 4, abcd fill columns 1 to 4 and the next column, 5, is returned.
  EXPECT_EQ(buf.set_line(1, 0, line, 4), 5);
  EXPECT_EQ(buf.row_text(0), " abcd ");
}

struct DiffCase {
  const char* name;
  std::string before;
  std::string after;
  std::vector<std::uint16_t> changed_x;
};
// Named by its case alone, so that test listings stay short and stable.
void PrintTo(const DiffCase& c, std::ostream* os) { *os << c.name; }

class Diff : public ::testing::TestWithParam<DiffCase> {};

TEST_P(Diff, ReportsChangedCellsOnce) {
  const auto& c = GetParam();
  Buffer a({0, 0, 6, 2});
  Buffer b({0, 0, 6, 2});
  a.set_string(0, 1, c.before, {});
  b.set_string(0, 1, c.after, {});
  std::vector<std::uint16_t> xs;
  for (const auto& u : a.diff(b)) {
    EXPECT_EQ(u.y, 1);
    // The reported cell is a pointer into the other buffer b, not a copy.
    EXPECT_EQ(u.cell, &b.at(u.x, u.y));
    xs.push_back(u.x);
  }
  EXPECT_EQ(xs, c.changed_x);
}

// A hidden second half is never reported, since the wide cell before it redraws both columns. For
// example, in wide_shift, a中 to 中 space reports 0 and 2; column 1 becomes the hidden half.
INSTANTIATE_TEST_SUITE_P(Buffer, Diff,
                         ::testing::Values(DiffCase{"same", "abc", "abc", {}}, DiffCase{"one_cell", "abc", "axc", {1}},
                                           DiffCase{"narrow_to_wide_skips_hidden_half", "abc", "中c", {0}},
                                           DiffCase{"wide_to_narrow_redraws_neighbour", "中c", "abc", {0, 1}},
                                           DiffCase{"wide_to_other_wide", "中c", "文c", {0}},
                                           DiffCase{"wide_shift", "a中", "中 ", {0, 2}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The diff runs by row, then by column, and a style change alone counts as a changed cell.
TEST(Buffer, DiffInRowOrderAndStyleCounts) {
  Buffer a({0, 0, 3, 3});
  Buffer b({0, 0, 3, 3});
  b.at(2, 0).symbol = "x";
  b.at(0, 2).symbol = "y";
  b.set_style({1, 1, 1, 1}, Style{}.underline());
  const auto d = a.diff(b);
  ASSERT_EQ(d.size(), 3u);
  std::vector<std::pair<int, int>> at;
  for (const auto& u : d) at.emplace_back(u.x, u.y);
  EXPECT_EQ(at, (std::vector<std::pair<int, int>>{{2, 0}, {1, 1}, {0, 2}}));
}

// Cells keep up to seven bytes inline and longer clusters in a shared table: text of every
// length must read back, compare and diff exactly as written.
struct StorageCase {
  const char* name;
  std::string text;      // written at column 0 of a 6-column row
  std::string cell0;     // what the first cell holds afterwards
  std::uint16_t next_x;  // column after the write
};
// Named by its case alone, so that test listings stay short and stable.
void PrintTo(const StorageCase& c, std::ostream* os) { *os << c.name; }

class SymbolStorage : public ::testing::TestWithParam<StorageCase> {};

TEST_P(SymbolStorage, ReadsBackComparesAndDiffs) {
  const auto& c = GetParam();
  Buffer a({0, 0, 6, 1});
  Buffer b({0, 0, 6, 1});
  EXPECT_EQ(a.set_string(0, 0, c.text, {}), c.next_x);
  b.set_string(0, 0, c.text, {});
  EXPECT_EQ(a.at(0, 0).symbol, c.cell0);
  EXPECT_EQ(a.at(0, 0).symbol.size(), c.cell0.size());
  // Equal text gives equal cells, whether the symbol sits inline or in the table.
  EXPECT_EQ(a.at(0, 0), b.at(0, 0));
  EXPECT_TRUE(a.diff(b).empty());
  // Overwriting cell 0 with z must make diff report column 0 first.
  b.set_string(0, 0, "z", {});
  ASSERT_FALSE(a.diff(b).empty());
  EXPECT_EQ(a.diff(b).front().x, 0);
}

// For example, in combining_after_ascii_run, the mark joins e, so cell 0 stays a and the next
// column is 3. marks_grow_past_inline holds 9 bytes in one column.
INSTANTIATE_TEST_SUITE_P(Buffer, SymbolStorage,
                         ::testing::Values(StorageCase{"ascii", "q", "q", 1},
                                           StorageCase{"seven_bytes_inline", "⚙️", "⚙️", 2},
                                           StorageCase{"flag_two_columns", "🇫🇷", "🇫🇷", 2},
                                           StorageCase{"zwj_family", "👨‍👩‍👧x", "👨‍👩‍👧", 3},
                                           StorageCase{"combining_after_ascii_run", "abe\xCC\x81", "a", 3},
                                           StorageCase{"marks_grow_past_inline", "x\xCC\x81\xCC\x82\xCC\x83\xCC\x84",
                                                       "x\xCC\x81\xCC\x82\xCC\x83\xCC\x84", 1},
                                           StorageCase{"appended_zero_width_grows_past_inline", "⚙️\xE2\x80\x8Bx",
                                                       "⚙️\xE2\x80\x8B", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// A cell holds at most one sane cluster: floods of marks or zero-width spaces, which would
// otherwise grow one cell without bound and be walked on every frame, end in U+FFFD.
TEST(Buffer, PathologicalClustersEndInAReplacementCell) {
  const std::string zwsp_flood = "ok" + tui::repeat("\u200B", 5'000'000) + "after";
  const std::string mark_flood = "x" + tui::repeat("\xCC\x81", 8'000'000) + "after";
  const std::string wide_then_marks = "中" + tui::repeat("\u200D", 100) + "z";
  Buffer buf({0, 0, 8, 3});
  // The k that starts the flood becomes one replacement cell and the write stops there. The return
  // is 2 and after is never drawn.
  EXPECT_EQ(buf.set_string(0, 0, zwsp_flood, {}), 2);
  EXPECT_EQ(buf.row_text(0), std::string("o") + kRep + "      ");
  // The mark flood turns x into a single replacement cell, and the return is 1.
  EXPECT_EQ(buf.set_string(0, 1, mark_flood, {}), 1);
  EXPECT_EQ(buf.row_text(1), std::string(kRep) + "       ");
  // The wide cluster grown by joiners becomes a replacement at column 0. Its hidden half at column
  // 1 turns back into a space, and the return is 2.
  EXPECT_EQ(buf.set_string(0, 2, wide_then_marks, {}), 2);
  EXPECT_EQ(buf.row_text(2), std::string(kRep) + "       ") << "the hidden half of the wide cell is blanked";
  // display_width counts each flood cluster as one column, matching the buffer.
  EXPECT_EQ(display_width(zwsp_flood), 2);
  EXPECT_EQ(display_width(mark_flood), 1);
  // An ordinary long cluster (a family with skin tones, 41 bytes) still fits one cell.
  const std::string family = "👨🏻‍👩🏻‍👧🏻‍👦🏻";
  // The family is two columns wide and z follows it, so the return is 3.
  EXPECT_EQ(buf.set_string(0, 0, family + "z", {}), 3);
  EXPECT_EQ(buf.at(0, 0).symbol, family);
}

TEST(Buffer, CombiningMarkAfterAsciiJoinsItsCell) {
  Buffer buf({0, 0, 6, 1});
  EXPECT_EQ(buf.set_string(0, 0, "abe\xCC\x81z", {}), 4);
  EXPECT_EQ(buf.at(2, 0).symbol, "e\xCC\x81");
  EXPECT_EQ(buf.at(3, 0).symbol, "z");
  EXPECT_EQ(buf.row_text(0), "abe\xCC\x81z  ");
}

TEST(Buffer, LongClustersDifferByText) {
  Buffer a({0, 0, 4, 1});
  Buffer b({0, 0, 4, 1});
  a.set_string(0, 0, "🇫🇷", {});
  b.set_string(0, 0, "🇩🇪", {});
  EXPECT_NE(a.at(0, 0), b.at(0, 0));
  EXPECT_EQ(a.diff(b).size(), 1u);
  b.set_string(0, 0, "🇫🇷", {});
  EXPECT_TRUE(a.diff(b).empty());
}

TEST(Buffer, SymbolsWithZeroBytesOrAnEscapeLeadKeepTheirText) {
  Buffer buf({0, 0, 3, 1});
  // Symbols are set directly through at(). A zero byte inside a symbol and a lone invalid byte
  // both read back unchanged, and clear() empties the symbol.
  buf.at(0, 0).symbol = std::string("a\0b", 3);
  buf.at(1, 0).symbol = "\xFF";
  EXPECT_EQ(buf.at(0, 0).symbol, std::string("a\0b", 3));
  EXPECT_EQ(buf.at(1, 0).symbol, "\xFF");
  buf.at(1, 0).symbol.clear();
  EXPECT_TRUE(buf.at(1, 0).symbol.empty());
}

// The table of long clusters used to keep every cluster ever drawn: a million distinct ones
// cost 110 MiB for good.
TEST(Buffer, LongClustersNoCellHoldsAreForgotten) {
  Buffer kept({0, 0, 2, 1});
  kept.set_string(0, 0, "👨‍👩‍👧", {});
  // The copy must keep reading the same long cluster as kept.
  const Buffer copy = kept;
  Symbol outside;
  Buffer churn({0, 0, 1, 1});
  // 20000 distinct long clusters are written one after another into the same cell, each replacing
  // the last.
  for (std::uint32_t i = 0; i < 20'000; ++i) {
    std::string cluster = "x";  // and eight combining marks spelling i in base 4
    for (std::uint32_t n = i, digit = 0; digit < 8; ++digit, n /= 4)
      cluster += {'\xCC', static_cast<char>(0x80 + n % 4)};
    churn.set_string(0, 0, cluster, {});
    // outside keeps the first churn cluster's Symbol after no buffer holds it any more.
    if (i == 0) outside = churn.at(0, 0).symbol;
  }
  // Fewer than 10000 table entries after 20000 distinct clusters shows that clusters no cell holds
  // were released.
  EXPECT_LT(long_symbol_count(), 10'000u);
  EXPECT_EQ(kept.at(0, 0).symbol, "👨‍👩‍👧");
  EXPECT_EQ(copy.at(0, 0).symbol, "👨‍👩‍👧");
  EXPECT_EQ(copy.at(0, 0), kept.at(0, 0)) << "equal text stays equal bytes";
  EXPECT_EQ(outside.view(), "\xEF\xBF\xBD") << "a symbol no buffer holds reads as U+FFFD, not another text";
}

}  // namespace
}  // namespace tui
