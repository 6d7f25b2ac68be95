/*
 * Checks the exact bytes the Renderer writes for each frame. It compares the newly drawn buffer
 * with the one already on screen and emits only changed cells, cursor moves, cursor visibility and
 * style changes, wrapped in synchronized-output marks when they are enabled. Each test draws
 * through Renderer::draw, whose callback fills a Frame and whose return value is the output. The
 * first draw after construction, clear or a size change repaints everything, so each fixture does
 * an empty draw first to reach a known blank screen. Also covered are FrameRecord notes that map
 * screen positions back to values, colour-depth mapping, and the environment switch for
 * synchronized output.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>

#include "tui/renderer.hpp"
#include "tui/widgets/paragraph.hpp"

namespace tui {
namespace {

// These marks bracket every non-empty output while synchronized output is on. A frame that changes
// nothing emits neither mark.
const std::string kSyncOn = "\x1b[?2026h";
const std::string kSyncOff = "\x1b[?2026l";

// A renderer whose first full repaint is already done.
class RendererTest : public ::testing::Test {
 protected:
  // A 6x3 screen at the origin with true colour and synchronized output. The empty draw in the
  // constructor takes the full first repaint, so each test's output holds only its own changes.
  explicit RendererTest(RendererOptions options = {ColorDepth::TrueColor, true}) : r_({0, 0, 6, 3}, options) {
    r_.draw([](Frame&) {});
  }
  // Draws one string on an otherwise blank frame, so any cell drawn by the previous call and not
  // redrawn now goes back to blank and is emitted as a change.
  std::string draw_text(std::uint16_t x, std::uint16_t y, const std::string& text, Style style = {}) {
    return r_.draw([&](Frame& f) { f.buffer().set_string(x, y, text, style); });
  }
  Renderer r_;
};

// Notes are per frame: a draw that notes nothing leaves no notes of the frame before it.
TEST_F(RendererTest, RecordHoldsTheLastFramesNotes) {
  // value_at returns the value whose noted area contains the column and row. Areas are half-open,
  // so column 6 misses an area that starts at 0 with width 6. A note without an area is found only
  // through value.
  r_.draw([](Frame& f) {
    f.record().note("page", 7);
    f.record().note("row", 0, Rect{0, 1, 6, 1});
    f.record().note("row", 1, Rect{0, 2, 6, 1});
  });
  const FrameRecord& record = r_.record();
  EXPECT_EQ(record.value("page"), 7u);
  EXPECT_EQ(record.value("other"), std::nullopt);
  EXPECT_EQ(record.value_at("row", 5, 2), 1u);
  EXPECT_EQ(record.value_at("row", 0, 1), 0u);
  EXPECT_EQ(record.value_at("row", 6, 1), std::nullopt) << "right of the area";
  EXPECT_EQ(record.value_at("row", 0, 0), std::nullopt) << "above the areas";
  EXPECT_EQ(record.value_at("page", 0, 0), std::nullopt) << "a figure has no area";
  r_.draw([](Frame&) {});
  EXPECT_EQ(r_.record().value("page"), std::nullopt);
}

// Kept across frames, a figure is as last drawn, and an area only where the last frame drew it.
TEST(FrameRecord, UpdateKeepsFiguresTheNewerFrameDidNotNote) {
  // update keeps figures without an area until a newer frame notes the same name. Notes that carry
  // an area are replaced as a whole by the newer frame's, even when the newer frame has none.
  FrameRecord kept;
  FrameRecord first;
  first.note("page", 7);
  first.note("width", 40);
  first.note("row", 3, Rect{0, 1, 6, 1});
  kept.update(first);
  FrameRecord second;
  second.note("page", 9);
  second.note("row", 4, Rect{0, 2, 6, 1});
  kept.update(second);
  EXPECT_EQ(kept.value("page"), 9u);
  EXPECT_EQ(kept.value("width"), 40u);
  EXPECT_EQ(kept.value_at("row", 0, 2), 4u);
  EXPECT_EQ(kept.value_at("row", 0, 1), std::nullopt) << "the newer frame drew its rows elsewhere";
  kept.update(FrameRecord{});
  EXPECT_EQ(kept.value("page"), 9u);
  EXPECT_EQ(kept.value_at("row", 0, 2), std::nullopt) << "a frame without rows leaves none to click";
}

TEST_F(RendererTest, OneChangedCellEmitsExactBytes) {
  // Cursor positions are 1-based row;column, so cell (1, 0) becomes row 1, column 2. The style is
  // reset after the last changed cell.
  EXPECT_EQ(draw_text(1, 0, "x", Style{}.fg(Color::rgb(1, 2, 3))),
            kSyncOn + "\x1b[1;2H\x1b[38;2;1;2;3mx\x1b[0m" + kSyncOff);
}

TEST_F(RendererTest, NothingChangedEmitsNothing) {
  draw_text(0, 0, "abc");
  // An identical frame produces an empty string, with not even the sync marks.
  EXPECT_EQ(draw_text(0, 0, "abc"), "");
}

TEST_F(RendererTest, AdjacentCellsNeedNoCursorMove) {
  // After "ab" is written, the terminal cursor already stands after it, so adjacent cells need no
  // move. In the next frame the two cells become blanks written after one move, and "z" on the
  // third row needs its own move.
  EXPECT_EQ(draw_text(2, 1, "ab"), kSyncOn + "\x1b[2;3Hab" + kSyncOff);
  // Going back to blank: one move, then the next row needs its own.
  EXPECT_EQ(r_.draw([](Frame& f) { f.buffer().set_string(0, 2, "z", {}); }),
            kSyncOn + "\x1b[2;3H  \x1b[3;1Hz" + kSyncOff);
}

TEST_F(RendererTest, StyleChangesOnlyWhenNeeded) {
  const auto out = r_.draw([](Frame& f) {
    f.buffer().set_string(0, 0, "ab", Style{}.bold().fg(named::red));
    f.buffer().set_string(2, 0, "c", Style{}.bold().fg(named::red).underline());
    f.buffer().set_string(3, 0, "d", Style{}.fg(Color::indexed(9)).bg(Color::indexed(200)));
  });
  // "c" only adds underline to the bold red already in effect, so only that attribute is sent. "d"
  // drops bold and underline, which needs a reset followed by its new colours.
  EXPECT_EQ(out, kSyncOn + "\x1b[1;1H\x1b[1;31mab\x1b[4mc\x1b[0;91;48;5;200md\x1b[0m" + kSyncOff);
}

TEST_F(RendererTest, WideCellAdvancesTwoColumns) {
  // The wide character fills two columns, so "x" follows with no move. In the second frame "a" and
  // "b" replace those two columns, and the unchanged "x" is not sent.
  EXPECT_EQ(draw_text(0, 0, "中x"), kSyncOn + "\x1b[1;1H中x" + kSyncOff);
  EXPECT_EQ(draw_text(0, 0, "abx"), kSyncOn + "\x1b[1;1Hab" + kSyncOff);
}

TEST_F(RendererTest, CellAfterAGraphemeOfDisputedWidthIsPlacedExplicitly) {
  // Some terminals draw these one column wide, others two: both columns are cleared first and
  // the next cell is placed, never relying on either. Wide text that every width table agrees
  // on (CJK, fullwidth forms, Hangul) keeps the plain stream.
  struct Case {
    const char* text;
    bool placed;
  };
  // For a placed case, both columns are first blanked with two spaces, the cursor returns to
  // column 1, the grapheme is written, and "x" gets an explicit move to column 3.
  for (const Case& c : {Case{"⚙️x", true}, Case{"🌐x", true}, Case{"🤖x", true}, Case{"🇫🇷x", true},
                        Case{"中x", false}, Case{"ｗx", false}, Case{"한x", false}}) {
    Renderer fresh({0, 0, 6, 1}, {ColorDepth::TrueColor, true});
    fresh.draw([](Frame&) {});
    // "x" is one byte, so dropping the last byte leaves the grapheme alone.
    const std::string grapheme(c.text, std::string_view(c.text).size() - 1);
    const std::string expected =
        c.placed ? "\x1b[1;1H  \x1b[1;1H" + grapheme + "\x1b[1;3Hx" : "\x1b[1;1H" + grapheme + "x";
    EXPECT_EQ(fresh.draw([&](Frame& f) { f.buffer().set_string(0, 0, c.text, {}); }), kSyncOn + expected + kSyncOff)
        << c.text;
  }
}

TEST_F(RendererTest, ControlCharactersAreNeverEmitted) {
  // An escape sequence inside the text must not reach the terminal: neither the ESC ] introducer
  // nor the BEL byte may appear in the output.
  const auto out = draw_text(0, 0, "\x1b]0;title\x07");
  EXPECT_EQ(out.find("\x1b]"), std::string::npos);
  EXPECT_EQ(out.find('\x07'), std::string::npos);
}

TEST_F(RendererTest, CursorShownOnlyWhenVisibilityChanges) {
  // Setting a cursor for the first time moves to it and shows it. The same position again emits
  // nothing, and a new position emits only a move. When a cell also changes, the cell is written
  // first and the cursor is then moved back. A frame that sets no cursor hides it.
  EXPECT_EQ(r_.draw([](Frame& f) { f.set_cursor(2, 1); }), kSyncOn + "\x1b[2;3H\x1b[?25h" + kSyncOff);
  EXPECT_EQ(r_.draw([](Frame& f) { f.set_cursor(2, 1); }), "");
  EXPECT_EQ(r_.draw([](Frame& f) { f.set_cursor(3, 1); }), kSyncOn + "\x1b[2;4H" + kSyncOff);
  EXPECT_EQ(r_.draw([](Frame& f) {
    f.buffer().set_string(0, 0, "q", {});
    f.set_cursor(3, 1);
  }),
            kSyncOn + "\x1b[1;1Hq\x1b[2;4H" + kSyncOff);
  EXPECT_EQ(r_.draw([](Frame& f) { f.buffer().set_string(0, 0, "q", {}); }), kSyncOn + "\x1b[?25l" + kSyncOff);
}

TEST_F(RendererTest, ClearAndResizeRepaintEverything) {
  draw_text(0, 0, "abc");
  r_.clear();
  const auto out = draw_text(0, 0, "abc");
  // After clear, nothing on screen is known, so the style is reset, the screen is erased, and
  // every cell of all three rows is written, blanks included. A resize to 2x1 repaints the same
  // way and cuts the text to the new width. Resizing to the size already in use forces no repaint,
  // so the same text then emits nothing.
  EXPECT_EQ(out, kSyncOn + "\x1b[0m\x1b[2J\x1b[1;1Habc   \x1b[2;1H      \x1b[3;1H      " + kSyncOff);
  r_.resize({0, 0, 2, 1});
  EXPECT_EQ(draw_text(0, 0, "abc"), kSyncOn + "\x1b[0m\x1b[2J\x1b[1;1Hab" + kSyncOff);
  EXPECT_EQ(r_.current().row_text(0), "ab");
  r_.resize({0, 0, 2, 1});
  EXPECT_EQ(draw_text(0, 0, "abc"), "");
}

TEST_F(RendererTest, SecondFrameOfTheSameWidgetsIsStable) {
  // A wrapped, centred paragraph with a border and a title. The second draw must emit nothing, so
  // rendering the same widgets twice yields an identical buffer.
  const auto frame = [](Frame& f) {
    Paragraph p{Text::raw("wrapped words here"), Style{}.bg(Color::rgb(9, 9, 9)), Alignment::Center, Wrap{true},
                Block{Borders::All, {}, Line("t"), {}, {}}};
    p.render(f.area(), f.buffer());
  };
  EXPECT_FALSE(r_.draw(frame).empty());
  EXPECT_EQ(r_.draw(frame), "");
}

// The same fixture with synchronized output switched off.
class NoSync : public RendererTest {
 protected:
  NoSync() : RendererTest({ColorDepth::TrueColor, false}) {}
};

TEST_F(NoSync, OutputHasNoSyncMarks) { EXPECT_EQ(draw_text(0, 0, "a"), "\x1b[1;1Ha"); }

// sgr is the style sequence expected before the character. The move before it and the reset after
// it are fixed by the test.
struct DepthCase {
  const char* name;
  ColorDepth depth;
  Style style;
  std::string sgr;
};
// Named by its case alone, so that test listings stay short and stable.
void PrintTo(const DepthCase& c, std::ostream* os) { *os << c.name; }

class Depth : public ::testing::TestWithParam<DepthCase> {};

TEST_P(Depth, MapsColours) {
  // With sync off on a 1x1 screen, the output is exactly a move, the style, the character and a
  // reset.
  Renderer r({0, 0, 1, 1}, {GetParam().depth, false});
  r.draw([](Frame&) {});
  const auto out = r.draw([](Frame& f) { f.buffer().set_string(0, 0, "x", GetParam().style); });
  EXPECT_EQ(out, "\x1b[1;1H" + GetParam().sgr + "x\x1b[0m");
}

INSTANTIATE_TEST_SUITE_P(
    Renderer, Depth,
    ::testing::Values(
        DepthCase{"truecolor_bg", ColorDepth::TrueColor, Style{}.bg(Color::rgb(10, 20, 30)), "\x1b[48;2;10;20;30m"},
        DepthCase{"named_colour", ColorDepth::TrueColor, Style{}.fg(named::yellow), "\x1b[33m"},
        DepthCase{"palette_red", ColorDepth::Palette256, Style{}.fg(Color::rgb(255, 0, 0)), "\x1b[38;5;196m"},
        DepthCase{"palette_cube", ColorDepth::Palette256, Style{}.fg(Color::rgb(95, 135, 175)), "\x1b[38;5;67m"},
        DepthCase{"palette_near_cube", ColorDepth::Palette256, Style{}.bg(Color::rgb(100, 130, 170)), "\x1b[48;5;67m"},
        DepthCase{"palette_grey", ColorDepth::Palette256, Style{}.fg(Color::rgb(128, 128, 128)), "\x1b[38;5;244m"},
        DepthCase{"palette_black", ColorDepth::Palette256, Style{}.fg(Color::rgb(0, 0, 0)), "\x1b[38;5;16m"},
        DepthCase{"palette_keeps_indexed", ColorDepth::Palette256, Style{}.fg(Color::indexed(123)), "\x1b[38;5;123m"},
        DepthCase{"ansi16_low_and_bright", ColorDepth::Ansi16, Style{}.fg(named::red).bg(Color::indexed(12)),
                  "\x1b[31;104m"},
        DepthCase{"ansi16_rgb_to_nearest", ColorDepth::Ansi16,
                  Style{}.fg(Color::rgb(230, 230, 240)).bg(Color::rgb(18, 18, 25)), "\x1b[37;40m"},
        DepthCase{"ansi16_bright_rgb", ColorDepth::Ansi16, Style{}.fg(Color::rgb(250, 250, 250)), "\x1b[97m"},
        DepthCase{"ansi16_palette_index_to_nearest", ColorDepth::Ansi16,
                  Style{}.fg(Color::indexed(196)).bg(Color::indexed(244)), "\x1b[91;100m"},
        DepthCase{"no_color_keeps_attributes", ColorDepth::None,
                  Style{}.fg(Color::rgb(1, 1, 1)).bg(named::red).bold().italic().underline().reversed().dim(),
                  "\x1b[1;2;3;4;7m"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Renderer, NoColorDrawsNothingForColourOnlyChanges) {
  Renderer r({0, 0, 2, 1}, {ColorDepth::None, false});
  r.draw([](Frame&) {});
  // With no colour, a colour-only style sends nothing, so "x" is written with no style sequence
  // and no reset.
  EXPECT_EQ(r.draw([](Frame& f) { f.buffer().set_string(0, 0, "x", Style{}.fg(named::red)); }), "\x1b[1;1Hx");
}

// Sets environment variables for one test and puts the old values back.
class EnvTest : public ::testing::Test {
 protected:
  // Saves a variable's value only the first time a test sets it, so several sets in one test still
  // put back the value from before the test. A null value unsets the variable.
  void set(const char* name, const char* value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // Replays each saved value through set. The names are already in saved_, so set saves nothing
  // and the map is not changed while it is iterated.
  ~EnvTest() override {
    for (const auto& [name, value] : saved_) set(name.c_str(), value ? value->c_str() : nullptr);
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

// "0" switches synchronized output off and "1" switches it on. When the variable is unset, it
// defaults to on.
TEST_F(EnvTest, SyncOutputSwitch) {
  set("TUI_SYNC_OUTPUT", "0");
  EXPECT_FALSE(renderer_options_from_env().synchronized_output);
  set("TUI_SYNC_OUTPUT", "1");
  EXPECT_TRUE(renderer_options_from_env().synchronized_output);
  set("TUI_SYNC_OUTPUT", nullptr);
  EXPECT_TRUE(renderer_options_from_env().synchronized_output);
}

}  // namespace
}  // namespace tui
