/*
 * Checks how the colour depth is chosen. A table of environments runs through detect_color_depth,
 * using the system terminal database plus a few entries compiled for this suite. The no-argument
 * form is then checked against this process's own TUI_COLORS. Finally, nearest_ansi16 is checked
 * against chosen colours and against the sixteen palette colours themselves.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tui/color_depth.hpp"

// The terminal database's reader keeps a copy of TERMINFO_DIRS and loses the old one when the
// variable changes, as these tests make it do; the console reads it once.
extern "C" const char* __lsan_default_suppressions() { return "leak:_nc_first_db\n"; }

namespace tui {
namespace {

// Entries the system database may lack, compiled into a folder searched before it.
constexpr const char* kFixtureEntries =
    "xterm-direct|direct colour by the RGB flag,\n"
    "\tcolors#0x1000000, pairs#0x10000, RGB,\n"
    "tc-flag|256 colours that say 24-bit by the Tc flag,\n"
    "\tcolors#256, Tc,\n"
    "glass|a screen that cannot place its cursor,\n"
    "\tcols#80, bel=^G,\n";

// Compiles kFixtureEntries once per suite with tic into a folder named by the process id. It then
// points TERMINFO_DIRS at that folder ahead of the system database, so lookups of xterm-direct,
// tc-flag and glass find the compiled entries.
class TerminfoFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::filesystem::temp_directory_path() / ("tarnel-terminfo-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "fixture.src") << kFixtureEntries;
    const std::string tic = "tic -x -o '" + dir_.string() + "' '" + (dir_ / "fixture.src").string() + "'";
    // The status is kept rather than asserted here, and SetUp checks it before every test, so a
    // missing or failing tic fails each test instead of leaving them to read the system database
    // alone; -x keeps the non-standard Tc and RGB flags.
    tic_status_ = std::system(tic.c_str());
    // The empty entry after the colon stands for the system's own database.
    ::setenv("TERMINFO_DIRS", (dir_.string() + ":").c_str(), 1);
    ::unsetenv("TERMINFO");
  }
  static void TearDownTestSuite() {
    ::unsetenv("TERMINFO_DIRS");
    std::filesystem::remove_all(dir_);
  }
  void SetUp() override { ASSERT_EQ(tic_status_, 0) << "tic could not compile the fixture entries"; }

  static inline std::filesystem::path dir_;
  // Starts at -1, so if the compile never ran, every test fails as well.
  static inline int tic_status_ = -1;
};

struct DepthCase {
  const char* name;
  ColorEnvironment env;
  ColorDepth depth;
};

using CD = ColorDepth;

// Going by the case names, the four fields are TUI_COLORS, NO_COLOR, COLORTERM and TERM. The
// expected depths give this order: TUI_COLORS first unless unrecognised, then a non-empty
// NO_COLOR, then COLORTERM raising the depth only for truecolor or 24bit, then the terminal's
// entry. Unknown names fall back to 16 colours, or to 256 when they end in 256color.
TEST_F(TerminfoFixture, DepthFromTheEnvironmentAndTheTerminalDatabase) {
  const DepthCase cases[] = {
      {"TUI_COLORS=16 beats COLORTERM", {"16", {}, "truecolor", "xterm-256color"}, CD::Ansi16},
      {"TUI_COLORS=256 beats TERM=dumb", {"256", {}, {}, "dumb"}, CD::Palette256},
      {"TUI_COLORS=truecolor beats NO_COLOR", {"truecolor", "1", {}, "linux"}, CD::TrueColor},
      {"TUI_COLORS=none", {"none", {}, "truecolor", "xterm-256color"}, CD::None},
      {"TUI_COLORS unknown is ignored", {"lots", {}, {}, "xterm-256color"}, CD::Palette256},
      {"NO_COLOR beats COLORTERM", {{}, "1", "truecolor", "xterm"}, CD::None},
      {"empty NO_COLOR is ignored", {{}, "", {}, "xterm-256color"}, CD::Palette256},
      {"COLORTERM=truecolor", {{}, {}, "truecolor", "xterm"}, CD::TrueColor},
      {"COLORTERM=24bit", {{}, {}, "24bit", "screen"}, CD::TrueColor},
      {"COLORTERM other", {{}, {}, "yes", "xterm"}, CD::Ansi16},
      {"linux", {{}, {}, {}, "linux"}, CD::Ansi16},
      {"xterm", {{}, {}, {}, "xterm"}, CD::Ansi16},
      {"screen", {{}, {}, {}, "screen"}, CD::Ansi16},
      {"vt100 places the cursor, has no colours", {{}, {}, {}, "vt100"}, CD::Ansi16},
      {"no colours, no cursor addressing", {{}, {}, {}, "glass"}, CD::None},
      {"screen-256color", {{}, {}, {}, "screen-256color"}, CD::Palette256},
      {"xterm-256color", {{}, {}, {}, "xterm-256color"}, CD::Palette256},
      {"xterm-direct by RGB", {{}, {}, {}, "xterm-direct"}, CD::TrueColor},
      {"Tc flag", {{}, {}, {}, "tc-flag"}, CD::TrueColor},
      {"dumb", {{}, {}, {}, "dumb"}, CD::None},
      {"unknown", {{}, {}, {}, "no-such-terminal"}, CD::Ansi16},
      {"unknown ending in 256color", {{}, {}, {}, "no-such-256color"}, CD::Palette256},
      {"TERM unset", {{}, {}, {}, {}}, CD::Ansi16},
      {"TERM empty", {{}, {}, {}, ""}, CD::Ansi16},
  };
  // Each mismatch is reported with its case name, and the loop goes on through the whole table.
  for (const auto& c : cases) EXPECT_EQ(detect_color_depth(c.env), c.depth) << c.name;
}

TEST(ColorDepth, ReadsThisProcesssEnvironment) {
  // Only TUI_COLORS is set, because it outranks the other variables, so the result does not depend
  // on the rest of the environment the tests run in; the old value, or its absence, is put back
  // afterwards.
  const char* saved = std::getenv("TUI_COLORS");
  const std::optional<std::string> old = saved ? std::optional<std::string>(saved) : std::nullopt;
  for (const auto& [value, depth] : {std::pair{"none", CD::None}, std::pair{"16", CD::Ansi16}}) {
    ::setenv("TUI_COLORS", value, 1);
    EXPECT_EQ(detect_color_depth(), depth) << value;
  }
  if (old) {
    ::setenv("TUI_COLORS", old->c_str(), 1);
  } else {
    ::unsetenv("TUI_COLORS");
  }
}

// The sixteen by their usual roles, and colours between them.
TEST(ColorDepth, NearestOfTheSixteen) {
  const std::pair<Rgb, std::uint8_t> cases[] = {
      {{0, 0, 0}, 0},       {{18, 18, 25}, 0},     {{60, 60, 80}, 8},    {{100, 100, 120}, 8},
      {{230, 230, 240}, 7}, {{255, 255, 255}, 15}, {{255, 69, 69}, 9},   {{57, 255, 20}, 10},
      {{255, 191, 0}, 3},   {{0, 255, 255}, 14},   {{138, 43, 226}, 12}, {{170, 0, 0}, 1},
  };
  for (const auto& [rgb, index] : cases) {
    EXPECT_EQ(nearest_ansi16(rgb), index) << int{rgb.r} << "," << int{rgb.g} << "," << int{rgb.b};
  }
  // Each palette index from 0 to 15, turned into its colour and back, must give itself, so an
  // exact match always beats any other entry.
  for (std::uint8_t i = 0; i < 16; ++i) EXPECT_EQ(nearest_ansi16(palette256_rgb(i)), i);
}

}  // namespace
}  // namespace tui
