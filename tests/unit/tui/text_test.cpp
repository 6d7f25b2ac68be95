/*
 * Tests the text layer: display_width and grapheme segmentation against terminal column rules and
 * utf8proc, fitting text into columns with an ellipsis, case mapping, UTF-8 editing helpers, and
 * the Text, Line and Span model, including borrowed versus owned span text. Wide characters count
 * two columns, while controls and invalid bytes count as one replacement cell. Marks, joiners and
 * selectors stay in the cluster of their base.
 */
#include <gtest/gtest.h>
#include <utf8proc.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "tui/text.hpp"

namespace tui {
namespace {

struct WidthCase {
  const char* name;
  std::string text;
  std::size_t width;
};
// Named by its case alone, so that test listings stay short and stable.
void PrintTo(const WidthCase& c, std::ostream* os) { *os << c.name; }

class DisplayWidth : public ::testing::TestWithParam<WidthCase> {};

TEST_P(DisplayWidth, CountsTerminalColumns) { EXPECT_EQ(display_width(GetParam().text), GetParam().width); }

INSTANTIATE_TEST_SUITE_P(
    Text, DisplayWidth,
    ::testing::Values(WidthCase{"empty", "", 0}, WidthCase{"ascii", "hello", 5}, WidthCase{"cjk_wide", "中文字", 6},
                      WidthCase{"fullwidth_latin", "ＡＢ", 4}, WidthCase{"combining_mark", "e\xCC\x81", 1},
                      WidthCase{"combining_alone", "\xCC\x81", 0}, WidthCase{"emoji", "\xF0\x9F\x98\x80", 2},
                      WidthCase{"emoji_presentation_selector", "\xE2\x98\xBA\xEF\xB8\x8F", 2},
                      WidthCase{"text_presentation_symbol", "\xE2\x98\xBA", 1},
                      WidthCase{"zwj_family",
                                "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 2},
                      WidthCase{"control_is_one_replacement",
                                "a\x1b"
                                "b",
                                3},
                      WidthCase{"crlf_is_one_cluster", "\r\n", 1}, WidthCase{"invalid_byte", "a\xFF", 2},
                      WidthCase{"c1_control", "\xC2\x85", 1}, WidthCase{"zero_width_space", "a\xE2\x80\x8B", 1},
                      WidthCase{"flag_two_columns", "🇫🇷", 2}, WidthCase{"two_flags", "🇫🇷🇩🇪", 4},
                      WidthCase{"lone_regional_indicator", "🇫", 1}, WidthCase{"bidi_control", "\u202E", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// With a limit, measuring stops once the width passes it and returns limit + 1. An over-long text
// is thus told apart from one that fits exactly, without scanning 15 million bytes. A line
// narrower than the limit, 3 + 4 = 7, is measured exactly.
TEST(Text, MeasuringStopsJustPastTheLimit) {
  const std::string huge = tui::repeat("word ", 3'000'000);
  EXPECT_EQ(display_width(huge, 80), 81u);
  EXPECT_EQ(Line(huge).width(10), 11u);
  EXPECT_EQ(Line(std::vector<Span>{Span("abc"), Span("中文")}).width(100), 7u);
}

// A cut text ends in "…" within its columns; a wide character that would cross the edge goes whole.
TEST(Text, FitWidthCutsWithAnEllipsis) {
  // "abcdefg" in 6 keeps five letters and a one-column ellipsis. Three wide characters in 4 keep
  // one (2 columns) plus the ellipsis, because a second would need 5. Zero columns give an empty
  // string, not an ellipsis.
  const struct {
    std::string text;
    std::size_t columns;
    std::string fitted;
  } cases[] = {
      {"abcdef", 6, "abcdef"},
      {"abcdefg", 6, "abcde\u2026"},
      {"", 3, ""},
      {"abcd", 0, ""},
      {"\u65e5\u672c\u8a9e", 4, "\u65e5\u2026"},
      {"a\u65e5b", 3, "a\u2026"},
      {"e\u0301e\u0301e\u0301", 2, "e\u0301\u2026"},
  };
  for (const auto& c : cases) {
    const std::string fitted = fit_width(c.text, c.columns);
    EXPECT_EQ(fitted, c.fitted) << c.text << " in " << c.columns;
    // Whatever the cut, the result never exceeds its columns.
    EXPECT_LE(display_width(fitted), c.columns) << c.text;
  }
}

TEST(Text, AgreedWidths) {
  struct Case {
    const char* text;
    std::size_t width;
    bool agreed;
  };
  // True only for clusters whose width every terminal agrees on. Emoji, flags and symbols with a
  // selector are false even at width 2.
  for (const Case& c : {Case{"a", 1, true}, Case{"中", 2, true}, Case{"ｗ", 2, true}, Case{"한", 2, true},
                        Case{"🌐", 2, false}, Case{"⚙️", 2, false}, Case{"🇫🇷", 2, false}, Case{"⚡", 2, false}}) {
    EXPECT_EQ(has_agreed_width(c.text, c.width), c.agreed) << c.text;
  }
}

TEST(Graphemes, ClustersKeepMarksWithTheirBase) {
  // The stray byte forms a cluster of its own, one column wide and unprintable, while the base and
  // its mark stay together.
  const auto gs = graphemes("e\xCC\x81x\xE4\xB8\xAD\xFF");
  ASSERT_EQ(gs.size(), 4u);
  EXPECT_EQ(gs[0].symbol, "e\xCC\x81");
  EXPECT_EQ(gs[1].symbol, "x");
  EXPECT_EQ(gs[2].symbol, "\xE4\xB8\xAD");
  EXPECT_EQ(gs[2].width, 2u);
  EXPECT_EQ(gs[3].symbol, "\xFF");
  EXPECT_EQ(gs[3].width, 1u);
  EXPECT_TRUE(is_unprintable(gs[3].symbol));
  EXPECT_FALSE(is_unprintable(gs[0].symbol));
}

// Where a cluster that starts with `first` ends, as utf8proc's own rules say.
std::size_t reference_cluster_bytes(const std::string& text, std::size_t first_bytes) {
  // Primes prev with the text's first code point, then walks the following ones until utf8proc
  // reports a break. The result is the byte offset where the first cluster ends, and state carries
  // what the rules need across pairs. first_bytes must be the byte length of that first code
  // point.
  utf8proc_int32_t prev = 0;
  utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()), -1, &prev);
  utf8proc_int32_t state = 0;
  std::size_t pos = first_bytes;
  while (pos < text.size()) {
    utf8proc_int32_t cp = 0;
    const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos),
                                    static_cast<utf8proc_ssize_t>(text.size() - pos), &cp);
    if (utf8proc_grapheme_break_stateful(prev, cp, &state)) break;
    prev = cp;
    pos += static_cast<std::size_t>(n);
  }
  return pos;
}

// The shortcuts for ASCII and common symbols must split and measure exactly as segmentation does, whatever
// follows: marks, joiners, selectors, prepended or Hangul letters, controls, ASCII, emoji.
TEST(Graphemes, EveryCodePointSplitsAsUtf8procSays) {
  // A follower of 0 means no follower: the code point stands alone.
  const std::vector<char32_t> followers = {0,      'a',    '\r',   0x0301, 0x200D,  0xFE0F, 0x2500,
                                           0x2800, 0x0E33, 0x0600, 0x1100, 0x1F1E6, 0x1F600};
  // Pairs each code point with each follower. The cursor's first cluster must end where utf8proc
  // says, and when the follower is not absorbed, its width must match utf8proc's width clamped to
  // 0..2.
  for (char32_t cp = 0x20; cp < 0x3000; ++cp) {
    const bool bidi = (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
    if ((cp >= 0x7F && cp < 0xA0) || bidi) continue;  // controls: drawn as one replacement cell
    std::string first;
    append_utf8(first, cp);
    for (char32_t follower : followers) {
      std::string text = first;
      if (follower != 0) append_utf8(text, follower);
      Grapheme g{};
      GraphemeCursor cursor(text);
      ASSERT_TRUE(cursor.next(g));
      ASSERT_EQ(g.symbol.size(), reference_cluster_bytes(text, first.size()))
          << std::hex << static_cast<std::uint32_t>(cp) << " " << static_cast<std::uint32_t>(follower);
      if (g.symbol.size() == first.size()) {
        const auto width = std::clamp(utf8proc_charwidth(static_cast<utf8proc_int32_t>(cp)), 0, 2);
        ASSERT_EQ(g.width, static_cast<std::size_t>(width)) << std::hex << static_cast<std::uint32_t>(cp);
      }
    }
  }
}

TEST(Case, MapsEveryCodePoint) {
  EXPECT_EQ(to_lower("HeLLo ÄÖÜ ΣΑΣ"), "hello äöü σασ");
  EXPECT_EQ(to_upper("straße école"), "STRA\u1E9EE ÉCOLE");  // utf8proc maps ß to capital sharp s
  // The invalid byte passes through unchanged while the letters around it are mapped.
  EXPECT_EQ(to_lower("A\xFFZ"), "a\xFFz");
  for (char c = 0; c >= 0; ++c) {  // ASCII, mapped without the tables
    // Each ASCII byte must map exactly as utf8proc maps it.
    EXPECT_EQ(to_upper(std::string(1, c)), std::string(1, static_cast<char>(utf8proc_toupper(c))));
    EXPECT_EQ(to_lower(std::string(1, c)), std::string(1, static_cast<char>(utf8proc_tolower(c))));
  }
}

TEST(Edit, PopLastCharRemovesWholeCluster) {
  struct Case {
    std::string before, after;
  };
  // The whole last cluster goes: a base with its mark, a three-byte character, a four-byte emoji.
  // Empty text stays empty.
  for (const auto& c : {Case{"abc", "ab"}, Case{"ae\xCC\x81", "a"}, Case{"a\xE4\xB8\xAD", "a"}, Case{"", ""},
                        Case{"\xF0\x9F\x98\x80", ""}}) {
    std::string s = c.before;
    pop_last_char(s);
    EXPECT_EQ(s, c.after) << c.before;
  }
}

TEST(Edit, AppendUtf8EncodesAndReplacesInvalid) {
  std::string s;
  append_utf8(s, U'a');
  append_utf8(s, 0x4E2D);
  append_utf8(s, 0x1F600);
  // A surrogate and a value past the Unicode range are each appended as the same three-byte
  // replacement sequence.
  append_utf8(s, 0xD800);
  append_utf8(s, 0x110000);
  EXPECT_EQ(s, "a\xE4\xB8\xAD\xF0\x9F\x98\x80\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(TextModel, RawSplitsLines) {
  // Both CR LF and LF end a line, and the trailing newline adds no empty line, so there are four
  // lines. The style applies to every span, width is the widest line ("three", 5), and empty text
  // has no lines.
  const Text t = Text::raw("one\r\ntwo\n\nthree\n", Style{}.bold());
  ASSERT_EQ(t.height(), 4u);
  EXPECT_EQ(t.lines[0].spans[0].content, "one");
  EXPECT_EQ(t.lines[2].spans[0].content, "");
  EXPECT_EQ(t.lines[3].spans[0].content, "three");
  EXPECT_EQ(t.lines[1].spans[0].style, Style{}.bold());
  EXPECT_EQ(t.width(), 5u);
  EXPECT_EQ(Text::raw("").height(), 0u);
}

TEST(TextModel, LineWidthSumsSpans) {
  // The empty span adds nothing: 2 + 2 + 0 = 4.
  const Line line(std::vector<Span>{Span("ab"), Span("中"), Span("")});
  EXPECT_EQ(line.width(), 4u);
}

// What a span may point at instead of copying: only text sure to outlive the frame.
template <typename T>
concept Borrowable = requires(T&& text) {
  // Holds only where borrow accepts the argument. The assertions below use it to keep temporaries
  // and implicit views out of Span.
  borrow(std::forward<T>(text));
};
static_assert(Borrowable<const std::string&> && Borrowable<std::string_view>);
static_assert(!Borrowable<std::string>, "a temporary string dies before the frame is drawn");
static_assert(!std::is_convertible_v<std::string_view, Span>, "a view is borrowed only through borrow()");

TEST(SpanText, BorrowsLiteralsAndCopiesBuffers) {
  static constexpr char kLiteral[] = "literal";
  // A constant character array is pointed at, not copied: the view's data is the array itself.
  EXPECT_EQ(Span(kLiteral).content.view().data(), kLiteral);

  char buffer[] = "buffer";
  std::string source = "source";
  const Span from_buffer(buffer);
  const Span from_pointer(source.c_str());
  const Span from_string(source);
  const Span borrowed(borrow(source));
  // After both sources change, only the borrowed span sees the change. The buffer, pointer and
  // string spans had copied their text.
  buffer[0] = 'B';
  source[0] = 'S';
  EXPECT_EQ(from_buffer.content, "buffer");
  EXPECT_EQ(from_pointer.content, "source");
  EXPECT_EQ(from_string.content, "source");
  EXPECT_EQ(borrowed.content, "Source");  // a view follows its string
}

TEST(SpanText, AppendingToBorrowedTextCopiesIt) {
  const std::string state = "ready";
  SpanText text = borrow(state);
  // The copy keeps pointing at the same string. Appending turns text into an owned copy, so copy
  // and state keep "ready", and an empty SpanText can be appended to directly.
  SpanText copy = text;
  text.append("!");
  EXPECT_EQ(text, "ready!");
  EXPECT_EQ(copy, "ready");
  EXPECT_EQ(state, "ready");
  SpanText empty;
  empty.append("x");
  EXPECT_EQ(empty, "x");
}

TEST(TextModel, LineBeyondInlineSpansKeepsEverySpan) {
  Line line;
  std::string expected;
  // INLINE_SPANS + 3 spans overflow the inline storage. Span i holds i + 1 ASCII letters, so the
  // line's width equals its byte count.
  for (std::size_t i = 0; i < INLINE_SPANS + 3; ++i) {
    const std::string text(i + 1, static_cast<char>('a' + i));  // owned, some past the SSO size
    expected += text;
    line.spans.emplace_back(text, Style{}.fg(Color::indexed(static_cast<std::uint8_t>(i))));
  }
  const auto joined = [](const Line& l) {
    std::string out;
    for (const auto& span : l.spans) out += span.content;
    return out;
  };
  const Line copy = line;
  const Line moved = std::move(line);
  const Line from_vector(std::vector<Span>(copy.spans.begin(), copy.spans.end()));
  // Copy, move and construction from a vector must each keep every span, including the last one
  // with colour index INLINE_SPANS + 2.
  for (const Line* l : {&copy, &moved, &from_vector}) {
    EXPECT_EQ(joined(*l), expected);
    EXPECT_EQ(l->width(), expected.size());
    EXPECT_EQ(l->spans.back().style, Style{}.fg(Color::indexed(INLINE_SPANS + 2)));
  }
}

TEST(TextModel, AlignOffset) {
  // Centre gives (10 - 3) / 2 = 3, rounded down, and right gives 10 - 3 = 7. Text wider than the
  // area gets 0 rather than a wrapped-around offset.
  EXPECT_EQ(align_offset(Alignment::Left, 3, 10), 0u);
  EXPECT_EQ(align_offset(Alignment::Center, 3, 10), 3u);
  EXPECT_EQ(align_offset(Alignment::Right, 3, 10), 7u);
  EXPECT_EQ(align_offset(Alignment::Right, 12, 10), 0u);
}

TEST(TextModel, WhitespaceClusters) {
  EXPECT_TRUE(is_whitespace(" "));
  EXPECT_TRUE(is_whitespace("\xE2\x80\x8B"));  // zero-width space separates words
  EXPECT_FALSE(is_whitespace("\xC2\xA0"));     // no-break space does not
  EXPECT_FALSE(is_whitespace("a"));
}

}  // namespace
}  // namespace tui
