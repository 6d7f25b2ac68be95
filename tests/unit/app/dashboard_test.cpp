// The dashboard and boot screen drawn into buffers.
#include <gtest/gtest.h>

#include <ostream>
#include <utility>

#include "fake_sender.hpp"
#include "keys.hpp"
#include "screen_test_util.hpp"
#include "screens/dashboard/dashboard.hpp"
#include "screens/palette.hpp"
#include "screens/safe_viewport.hpp"
#include "variables.hpp"

using namespace screens;

namespace {

// Each test starts from a local terminal with no overrides: an App reads no environment.
class Screens : public testing::Test {
 protected:
  // Skips the boot screen so each test draws the dashboard directly.
  void SetUp() override {
    a.state.boot_complete = a.state.boot_dismissed = true;
    a.state.navigation.navigate_to_base(app::Screen::Main);
  }
  // 120x40 is the size most tests draw at; the size tests pass their own.
  Rendered dashboard(std::uint16_t w = 120, std::uint16_t h = 40) {
    return render_screen(render_module<app::Screen::Main>, a, w, h);
  }

  // An App with no cache, so the panels show their defaults.
  app::App a{std::nullopt};
  FakeSender sender;
};

}  // namespace

// One environment and the render mode and safe area it should produce from the given terminal
// rectangle, written as x, y, width, height.
struct ViewportCase {
  Variables env;
  RenderMode mode;
  tui::Rect terminal;
  tui::Rect safe;
};

// Named by its variables alone, so that test listings stay short and stable.
void PrintTo(const ViewportCase& c, std::ostream* os) {
  if (c.env.empty()) *os << "(no variables)";
  const char* separator = "";
  for (const auto& [name, value] : c.env) *os << std::exchange(separator, ",") << name << '=' << value;
}

// Reuses the Screens fixture, though these cases only build a SafeViewport.
class Viewport : public Screens, public testing::WithParamInterface<ViewportCase> {};

TEST_P(Viewport, ModeAndSafeArea) {
  // Parses the variables into a config, then derives the mode and safe area from the terminal
  // rectangle.
  const auto v = SafeViewport::from_area(GetParam().terminal, config_from(GetParam().env).viewport);
  EXPECT_EQ(v.render_mode, GetParam().mode);
  // A safe area pushed off the terminal is clipped to nothing.
  if (GetParam().safe.is_empty()) {
    EXPECT_TRUE(v.safe_area.is_empty());
  } else {
    EXPECT_EQ(v.safe_area, GetParam().safe);
  }
}

// With no variables, an 80x24 terminal keeps a 79x23 area, and Browser mode gives {2, 1, 90, 25}
// on 100x30. "local" wins over CLOUDSHELL; "desktop" does not outweigh TUI_WEB=1. TUI_WEB "true",
// "XTERM.JS", and SSH_CONNECTION with DISPLAY set even to empty all stay Local. A margin of "+3"
// shifts the area to x 3 and narrows it from 79 to 73. "-3", " 2" and "70000" leave the defaults,
// while "65535" leaves nothing.
INSTANTIATE_TEST_SUITE_P(
    Env, Viewport,
    testing::Values(
        ViewportCase{{}, RenderMode::Local, {0, 0, 80, 24}, {0, 0, 79, 23}},
        ViewportCase{{{"TUI_RENDER_MODE", "WEB"}}, RenderMode::Browser, {0, 0, 100, 30}, {2, 1, 90, 25}},
        ViewportCase{
            {{"TUI_RENDER_MODE", "local"}, {"CLOUDSHELL", "1"}}, RenderMode::Local, {0, 0, 80, 24}, {0, 0, 79, 23}},
        ViewportCase{
            {{"TUI_RENDER_MODE", "desktop"}, {"TUI_WEB", "1"}}, RenderMode::Browser, {0, 0, 100, 30}, {2, 1, 90, 25}},
        ViewportCase{{{"TUI_WEB", "true"}}, RenderMode::Local, {0, 0, 80, 24}, {0, 0, 79, 23}},
        ViewportCase{{{"TERM_PROGRAM", "xterm.js-web"}}, RenderMode::Browser, {0, 0, 100, 30}, {2, 1, 90, 25}},
        ViewportCase{{{"TERM_PROGRAM", "XTERM.JS"}}, RenderMode::Local, {0, 0, 80, 24}, {0, 0, 79, 23}},
        ViewportCase{{{"SSH_CONNECTION", "a b"}}, RenderMode::Browser, {0, 0, 100, 30}, {2, 1, 90, 25}},
        ViewportCase{{{"SSH_CONNECTION", "a b"}, {"DISPLAY", ""}}, RenderMode::Local, {0, 0, 80, 24}, {0, 0, 79, 23}},
        ViewportCase{{{"TUI_MARGIN_X", "+3"}}, RenderMode::Local, {0, 0, 80, 24}, {3, 0, 73, 23}},
        ViewportCase{
            {{"TUI_MARGIN_X", "-3"}, {"TUI_GUARD_RIGHT", " 2"}}, RenderMode::Local, {0, 0, 80, 24}, {0, 0, 79, 23}},
        ViewportCase{{{"TUI_MARGIN_X", "70000"}}, RenderMode::Local, {0, 0, 80, 24}, {0, 0, 79, 23}},
        ViewportCase{{{"TUI_MARGIN_X", "50"}}, RenderMode::Local, {0, 0, 80, 24}, {50, 0, 1, 23}},
        ViewportCase{{{"TUI_MARGIN_X", "65535"}}, RenderMode::Local, {0, 0, 80, 24}, {0, 0, 0, 0}}));

// Column 2 of the header is drawn in the brand colour and column 42 in the warning colour. The
// bottom-left cell has the screen background, and no cursor is placed.
TEST_F(Screens, DashboardAt120x40ShowsEveryPanel) {
  const auto r = dashboard();
  EXPECT_TRUE(r.row(0).starts_with("  Tarnel. AI AGENT OS v2.9.69    Mode: LOCAL [ ]    ⣾ UPTIME: 0s")) << r.row(0);
  EXPECT_EQ(r.at(2, 0).fg, DEFAULT_THEME.brand);
  EXPECT_EQ(r.at(42, 0).fg, DEFAULT_THEME.warning);
  for (const char* text :
       {"[ SYSTEM STATUS -", "* POSTURE    Demo Mode", "* VELKOR     ENFORCE (3 active)", "* ORMANDEL   IDLE",
        "* PII Detection", "* Demo Mode - Not connected", "[ RESOURCES -", "CPU ░░░░░░░░░░░░  --",
        "MEM ░░░░░░░░░░░░  --", "NET * Not Connected", "Uptime: 0s", " OPERATIONS LOG ", "⣾ Monitoring...",
        "> [HELP] Type 'help' for available commands", "[ CAPABILITIES -", "+ text-analysis  * READY", "3 agents",
        "> tarnel: _", "Ctrl+C exit  |  F10 quit  |  help commands"}) {
    EXPECT_TRUE(r.contains(text)) << text;
  }
  EXPECT_FALSE(r.cursor.has_value());
  EXPECT_EQ(r.at(0, 39).bg, DEFAULT_THEME.screen);
}

TEST_F(Screens, NewestLogLineFirstWithTagColours) {
  a.add_log("[VELKOR] check");
  a.add_log("> typed");
  const auto r = dashboard();
  // The newest line sits right under "Monitoring...", with the older one below it. Typed input is
  // drawn with the panel's own "> " in front, giving "> > typed".
  const auto monitoring = r.find("Monitoring...");
  const auto newest = r.find("> > typed");
  const auto velkor = r.find("> [VELKOR] check");
  ASSERT_TRUE(monitoring && newest && velkor);
  EXPECT_EQ(newest->first, monitoring->first + 1);
  EXPECT_EQ(velkor->first, monitoring->first + 2);
  EXPECT_EQ(r.at(velkor->second, velkor->first).fg, DEFAULT_THEME.brand);
  EXPECT_EQ(r.at(newest->second, newest->first).fg, DEFAULT_THEME.brand);
}

// Lines that report a failure carry no tag with a colour of their own: they were drawn as
// plain text, like any other.
TEST_F(Screens, FailureLinesAreDrawnInTheErrorColour) {
  // The last two lines contain "FAILED" and "Error" context yet stay in the text colour, so the
  // colour follows the kind of line, not any appearance of the word.
  const struct {
    const char* line;
    const char* tail;  // the end of the line as drawn
    tui::Color colour;
  } cases[] = {
      {"[RUN] code-review #15: FAILED: model timed out", "timed out", DEFAULT_THEME.error},
      {"\u2717 [abcd1234] Run start failed: no agent", "no agent", DEFAULT_THEME.error},
      {"\u2717 [abcd1234] (run command) Error: boom", "boom", DEFAULT_THEME.error},
      {"[WEBSOCKET] \u2717 Error: Connection error: reset", "reset", DEFAULT_THEME.error},
      {"[ERROR] Failed to save history: disk full", "disk full", DEFAULT_THEME.error},
      {"[RUN] code-review #16: COMPLETED", "COMPLETED", DEFAULT_THEME.text},
      {"[RUN] FAILED: a run named so, completed", "completed", DEFAULT_THEME.text},
      {"[GATEWAY] Verifying connection health...", "health...", DEFAULT_THEME.text},
  };
  // Lines pile up across cases; each tail is distinct, so find lands on the line just added.
  for (const auto& c : cases) {
    a.add_log(c.line);
    const auto r = dashboard();
    const auto at = r.find(c.tail);
    ASSERT_TRUE(at) << c.line;
    EXPECT_EQ(r.at(at->second, at->first).fg, c.colour) << c.line;
  }
}

// A line cut at the panel's edge read as a whole one.
TEST_F(Screens, LogLinesCutAtThePanelEndInAnEllipsis) {
  // Draws once so the log width the panel used can be read back.
  dashboard();
  const std::size_t width = *a.drawn().value(LOG_WIDTH);
  const struct {
    std::string line;
    std::string drawn_start;  // as the panel draws it
  } cases[] = {
      {"[GATEWAY] " + std::string(300, 'x'), "> [GATEWAY] x"},
      {"plain " + std::string(300, 'y'), "plain y"},
      {"> typed " + std::string(300, 'z'), "> > typed z"},
      {"\u2717 [abcd1234] Run start failed: " + std::string(300, 'w'), "\u2717 [abcd1234] Run start failed: w"},
  };
  for (const auto& c : cases) {
    a.add_log(c.line);
    const auto r = dashboard();
    const auto at = r.find(c.drawn_start);
    ASSERT_TRUE(at) << c.drawn_start;
    // Reads one panel width of cells from where the line starts. That text must end in the line's
    // filler character followed by an ellipsis and take exactly that width.
    const std::string shown = cells(r.buffer, at->second, at->first, static_cast<std::uint16_t>(width));
    EXPECT_TRUE(shown.ends_with(std::string(1, c.drawn_start.back()) + "\u2026")) << shown;
    EXPECT_EQ(tui::display_width(shown), width) << shown;
  }
  // A line exactly as wide as the panel is the boundary case and must be drawn without an
  // ellipsis.
  a.add_log(std::string(width, 'v'));
  const auto r = dashboard();
  const auto whole = r.find(std::string(width, 'v'));
  ASSERT_TRUE(whole) << "a line that fits is whole";
  EXPECT_EQ(r.row(whole->first).find("\u2026"), std::string::npos) << r.row(whole->first);
}

// An 80x24 terminal was refused as "Current: 79x23": the guard band was measured as missing size.
TEST_F(Screens, TooSmallIsMeasuredOnTheTerminalAndReportsItsSize) {
  // Each size is one short of 80x24 in one dimension; the message reports the terminal's own size.
  for (auto [w, h] : {std::pair<std::uint16_t, std::uint16_t>{79, 40}, {120, 23}}) {
    const auto r = dashboard(w, h);
    const std::string current = "Current: " + std::to_string(w) + "x" + std::to_string(h);
    EXPECT_TRUE(r.contains(current)) << current;
    EXPECT_TRUE(r.contains("Required: 80x24"));
    EXPECT_FALSE(r.contains("OPERATIONS LOG"));
  }
  const auto r = dashboard(80, 24);
  EXPECT_TRUE(r.contains("OPERATIONS LOG"));
  EXPECT_TRUE(r.contains("> tarnel: _"));
  // At exactly 80x24 the dashboard draws, and the bottom row, outside the 79x23 safe area, stays
  // blank.
  EXPECT_EQ(r.row(23), std::string(80, ' ')) << "the guard row stays free";
}

TEST_F(Screens, HeaderGatewayStates) {
  // With only ws_connected set, the header shows "[○]" and no check mark. The URL is reduced to
  // host and port.
  a.state.ws_connected = true;
  a.state.gateway_url = "http://localhost:3001/api";
  auto r = dashboard();
  EXPECT_TRUE(r.contains("[○]"));
  EXPECT_TRUE(r.contains("Gateway: localhost:3001"));
  EXPECT_FALSE(r.contains("[✓]"));
  a.state.gateway_healthy = true;
  a.state.gateway_connected = true;
  r = dashboard();
  EXPECT_TRUE(r.contains("Mode: CONNECTED [●]"));
  EXPECT_TRUE(r.contains("Gateway: localhost:3001 [✓]"));
  EXPECT_TRUE(r.contains("Runs: --")) << "nothing measured yet";
  EXPECT_FALSE(r.contains("Demo Mode - Not connected"));
}

TEST_F(Screens, ResourcesShowTheLastMeasuredFigures) {
  a.state.ws_connected = true;
  a.state.cpu_usage = 0.9;
  a.state.memory_usage = 0.5;
  a.state.gateway_runs = 3;
  const auto r = dashboard();
  // Twelve cells: 0.9 fills 10 and 0.5 fills 6, since 10.8 and 6 are rounded down.
  EXPECT_TRUE(r.contains("CPU ██████████░░  90%"));
  EXPECT_TRUE(r.contains("MEM ██████░░░░░░  50%"));
  EXPECT_TRUE(r.contains("Runs: 3"));
  const auto cpu = r.find("CPU ");
  ASSERT_TRUE(cpu);
  // At 90% the bar's first cell takes the critical colour.
  EXPECT_EQ(r.at(cpu->second + 4, cpu->first).fg, DEFAULT_THEME.critical);
  a.state.cpu_usage.reset();
  const auto empty = dashboard().find("CPU ");
  ASSERT_TRUE(empty);
  EXPECT_EQ(dashboard().at(empty->second + 4, empty->first).fg, DEFAULT_THEME.text_dim)
      << "an unmeasured bar is drawn empty";
}

// At 80x24 the panel is narrower than a twelve-cell bar and its figure: "94%" was cut to "9".
TEST_F(Screens, ResourcesAt80x24ShortenTheBarsAndKeepTheFigures) {
  a.state.cpu_usage = 0.94;
  a.state.memory_usage = 0.02;
  const auto r = dashboard(80, 24);
  // The bar shrinks to ten cells here: 0.94 fills 9 and 0.02 fills none, with the figure still
  // shown in full.
  EXPECT_TRUE(r.contains("CPU █████████░  94%")) << r.row(r.find("CPU ")->first);
  EXPECT_TRUE(r.contains("MEM ░░░░░░░░░░   2%"));
  a.state.cpu_usage.reset();
  EXPECT_TRUE(dashboard(80, 24).contains("CPU ░░░░░░░░░░  --"));
}

TEST_F(Screens, VersionFromEnvironmentIsTrimmed) {
  // A version of spaces alone falls back to the default; otherwise the spaces around it are
  // dropped.
  a.configure(config_from({{"TARNEL_CLI_VERSION", "   "}}));
  EXPECT_TRUE(dashboard().contains(" v2.9.69 "));
  a.configure(config_from({{"TARNEL_CLI_VERSION", " 3.0 "}}));
  EXPECT_TRUE(dashboard().contains("AI AGENT OS v3.0    Mode"));
}

struct BarCase {
  double fraction;
  std::string text;
};

TEST(ProgressBar, CellsPercentAndClamping) {
  // The figure is right-aligned in four characters. Values below zero fill no cells but print as
  // given, and NaN prints as "NaN%".
  const std::vector<BarCase> cases{{0.5, "CPU ██████░░░░░░  50%"},
                                   {1.0, "CPU ████████████ 100%"},
                                   {0.85, "CPU ██████████░░  85%"},
                                   {-0.2, "CPU ░░░░░░░░░░░░ -20%"},
                                   {std::nan(""), "CPU ░░░░░░░░░░░░ NaN%"}};
  for (const auto& c : cases) {
    std::string text;
    const tui::Line bar = render_progress_bar("CPU", c.fraction, DEFAULT_THEME.critical, DEFAULT_THEME);
    for (const auto& span : bar.spans) text += span.content;
    EXPECT_EQ(text, c.text) << c.fraction;
  }
}

TEST(Uptime, Formats) {
  EXPECT_EQ(uptime_text(59), "59s");
  EXPECT_EQ(uptime_text(60), "1m 0s");
  EXPECT_EQ(uptime_text(3600), "1h 0m 0s");
  // 3725 seconds is 3600 + 120 + 5, giving one hour, two minutes and five seconds.
  EXPECT_EQ(uptime_text(3725), "1h 2m 5s");
}

TEST_F(Screens, ScrolledLogAndScrollbarThumb) {
  // Sixty lines overflow the panel, so it scrolls and shows a scrollbar.
  for (int i = 0; i < 60; ++i) a.add_log("line " + std::to_string(i));
  auto r = dashboard();
  const auto top_line = r.find("line 59");
  ASSERT_TRUE(top_line);
  // Returns the first row that holds both a thumb block and a log line, or -1 if there is none.
  const auto thumb_row = [&](const Rendered& rr) {
    for (std::uint16_t y = 0; y < 40; ++y) {
      if (rr.row(y).find("█") != std::string::npos && rr.row(y).find("line") != std::string::npos) return int(y);
    }
    return -1;
  };
  EXPECT_EQ(thumb_row(r), top_line->first);
  for (int i = 0; i < 10; ++i) a.handle_input(key(tui::KeyCode::PageUp), sender);
  r = dashboard();
  EXPECT_TRUE(r.contains("line 0"));
  EXPECT_GT(thumb_row(r), top_line->first);
}

TEST_F(Screens, CursorSitsOnTheUnderscoreAfterWideInput) {
  a.state.command_input = "日本";
  a.state.input_active = true;
  auto r = dashboard();
  const auto prompt = r.find("> tarnel: 日本_");
  ASSERT_TRUE(prompt && r.cursor);
  // "> tarnel: " is 10 cells and each of the two wide characters takes 2, so the underscore is at
  // column 10 + 4 = 14.
  EXPECT_EQ(r.cursor->first, prompt->second + 14);
  EXPECT_EQ(r.cursor->second, prompt->first);
}

TEST_F(Screens, PerfOverlayText) {
  a.state.show_perf = true;
  // Renders of 4 and 6 ms average 5 ms, which the overlay shows as 1000 / 5 = 200 per second.
  a.state.render_times = {4, 6};
  a.state.render_count = 2;
  const auto r = dashboard();
  EXPECT_TRUE(r.contains("PERF OVERLAY (F12 to toggle)"));
  EXPECT_TRUE(r.contains("RPS: 200 | Last render: 6ms | Total renders: 2"));
  const auto corner = r.find("┌ Performance");
  ASSERT_TRUE(corner);
  EXPECT_EQ(corner->second, 60);
  EXPECT_EQ(r.at(60, 2).fg, tui::named::yellow);
}

TEST_F(Screens, BootLayoutAt120x40) {
  // Boot screen at 120x40 with progress complete; the row and column checks pin its layout.
  a.state.navigation.navigate_to_base(app::Screen::Boot);
  a.state.boot_messages = {"Initializing gateway\u2026", "System ready."};
  a.state.boot_progress = 100;
  const auto r = render_screen(render_module<app::Screen::Boot>, a, 120, 40);
  EXPECT_EQ(r.find("████████╗")->first, 10);
  EXPECT_EQ(r.find("Initializing gateway…")->first, 18);
  EXPECT_EQ(r.find("System Ready")->first, 25);
  EXPECT_EQ(r.find("System Ready")->second, 24);
  EXPECT_TRUE(r.contains("100%"));
  EXPECT_EQ(r.find("Press any key to continue...")->first, 30);
  EXPECT_EQ(r.at(0, 0).bg, DEFAULT_THEME.panel);
}

TEST_F(Screens, BootOnSmallTerminalsDropsLowerElements) {
  a.state.navigation.navigate_to_base(app::Screen::Boot);
  a.state.boot_complete = true;
  a.state.boot_dismissed = false;
  // At 80x24 the logo moves up to row 3 so that everything down to the prompt on row 23 fits. At
  // 28 rows the prompt lands on row 27.
  auto r = render_screen(render_module<app::Screen::Boot>, a, 80, 24);
  EXPECT_EQ(r.find("████████╗")->first, 3) << "raised so that everything fits";
  EXPECT_EQ(r.find("System Ready")->first, 18);
  EXPECT_EQ(r.find("Press any key to continue...")->first, 23);
  r = render_screen(render_module<app::Screen::Boot>, a, 80, 28);
  EXPECT_EQ(r.find("Press any key to continue...")->first, 27);
  // At 40 columns a "═" is still drawn, but nothing showing a percentage is.
  r = render_screen(render_module<app::Screen::Boot>, a, 40, 24);
  EXPECT_TRUE(r.contains("═"));
  EXPECT_FALSE(r.contains("%"));
}
