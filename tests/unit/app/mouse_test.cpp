// The mouse on each screen: positions are taken from what the screen drew, so that a click
// lands where the user sees the row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app.hpp"
#include "fake_sender.hpp"
#include "keys.hpp"
#include "screen_test_util.hpp"
#include "screens/agent_list/agent_list.hpp"
#include "screens/dashboard/dashboard.hpp"
#include "screens/help/help.hpp"
#include "screens/settings/settings.hpp"

namespace {

using app::App;
using app::Clock;
using app::Screen;
using Kind = tui::MouseEvent::Kind;
using Button = tui::MouseEvent::Button;
using namespace std::chrono_literals;

// Every test draws at both sizes, so click positions are checked in the roomy layout and in the
// 80x24 one where less fits.
struct Size {
  std::uint16_t width, height;
};
constexpr Size SIZES[] = {{120, 40}, {80, 24}};

// Wheel events always carry the fixed cell (10, 10); the tests check which screen state moves, not
// where the pointer is.
tui::MouseEvent wheel(Kind kind) { return tui::MouseEvent{.kind = kind, .column = 10, .row = 10}; }

// Takes the (row, column) pair that Rendered::find returns and swaps it into the event's column
// and row fields. Left is the default button.
tui::MouseEvent press(std::pair<std::uint16_t, std::uint16_t> row_and_column, Button button = Button::Left) {
  return tui::MouseEvent{.kind = Kind::Press,
                         .column = row_and_column.second,
                         .row = row_and_column.first,
                         .button = button};
}

std::string size_text(Size s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

// The console over the dashboard with `overlay` on top.
struct Console {
  App app{std::nullopt};
  FakeSender sender;
  // Boot is skipped so the dashboard is the base. A screen given here is pushed over it.
  explicit Console(std::optional<Screen> overlay) {
    app.skip_boot();
    if (overlay) app.state.navigation.push_overlay(*overlay);
  }
  // Rendering is what lets handle_mouse map a press to a row. Tests draw first and then take click
  // positions from that drawing.
  Rendered draw(RenderFn fn, Size s) { return render_screen(fn, app, s.width, s.height); }
};

// Two digits for indices below 100, so `substr(at, 8)` in first_agent_drawn cuts exactly "agent-"
// plus the number.
std::string padded(std::size_t i) { return (i < 10 ? "0" : "") + std::to_string(i); }

void add_agents(App& app, std::size_t count) {
  std::vector<model::AgentInfo> agents;
  for (std::size_t i = 0; i < count; ++i) agents.push_back(model::AgentInfo{.name = "agent-" + padded(i)});
  // take hands the whole vector to the records and replaces what was there.
  app.state.agent_records.take(std::move(agents));
}

const screens::agent_list::AgentListState& agent_list(const App& app) {
  // at throws if the AgentList module was never created.
  return screens::agent_list::state_of(app.screens.at(Screen::AgentList));
}

// The first agent drawn below the table's heading.
std::string first_agent_drawn(const Rendered& r) {
  const auto heading = r.find("Name");
  if (!heading) return {};
  const std::string row = r.row(static_cast<std::uint16_t>(heading->first + 1));
  const auto at = row.find("agent-");
  return at == std::string::npos ? std::string() : row.substr(at, 8);
}

std::size_t log_scroll(const App& app) {
  return module_of<screens::dashboard::DashboardScreen>(app, Screen::Main).log_scroll();
}

std::size_t help_scroll(const App& app) { return module_of<screens::help::HelpScreen>(app, Screen::Help).scroll(); }

TEST(Mouse, DashboardWheelReadsTheLogBackAndReturnsToTheNewest) {
  Console c(std::nullopt);
  // One hundred lines is enough for the log to scroll back six lines.
  for (int i = 0; i < 100; ++i) c.app.add_log("line " + std::to_string(i));
  // Each notch moves three lines. Scrolling down stops at 0, the newest line, and extra notches
  // leave it there.
  const struct {
    Kind kind;
    std::size_t scroll;
  } steps[] = {
      {Kind::ScrollUp, 3}, {Kind::ScrollUp, 6}, {Kind::ScrollDown, 3}, {Kind::ScrollDown, 0}, {Kind::ScrollDown, 0}};
  for (const auto& step : steps) {
    c.app.handle_mouse(wheel(step.kind), c.sender);
    EXPECT_EQ(log_scroll(c.app), step.scroll);
  }
  // A press at row 20, column 20 must leave the log where the wheel left it.
  c.app.handle_mouse(press({20, 20}), c.sender);
  EXPECT_EQ(log_scroll(c.app), 0u) << "a click does not scroll";
}

TEST(Mouse, AgentListWheelScrollsTheRowsAndAClickSelectsTheRowUnderIt) {
  for (const Size size : SIZES) {
    SCOPED_TRACE(size_text(size));
    Console c(Screen::AgentList);
    add_agents(c.app, 50);
    const auto& list = agent_list(c.app);
    EXPECT_EQ(first_agent_drawn(c.draw(render_module<Screen::AgentList>, size)), "agent-00");

    // Two notches of three rows put agent-06 first. The highlight, still on agent-00, is moved to
    // the first row in sight.
    c.app.handle_mouse(wheel(Kind::ScrollDown), c.sender);
    c.app.handle_mouse(wheel(Kind::ScrollDown), c.sender);
    const Rendered scrolled = c.draw(render_module<Screen::AgentList>, size);
    EXPECT_EQ(first_agent_drawn(scrolled), "agent-06");
    EXPECT_EQ(list.highlighted()->name, "agent-06") << "the highlight is pulled into sight";

    // The position comes from the scrolled drawing, because a click maps through what was last
    // drawn.
    const auto row = scrolled.find("agent-11");
    ASSERT_TRUE(row);
    c.app.handle_mouse(press(*row), c.sender);
    EXPECT_EQ(list.highlighted()->name, "agent-11");
    EXPECT_FALSE(list.detail_index) << "one click only selects";

    // Forty notches move far more than the 50 rows, so the list hits its end. The highlight then
    // moves to the last row.
    for (int i = 0; i < 40; ++i) c.app.handle_mouse(wheel(Kind::ScrollDown), c.sender);
    const Rendered bottom = c.draw(render_module<Screen::AgentList>, size);
    EXPECT_TRUE(bottom.contains("agent-49"));
    EXPECT_EQ(list.highlighted()->name, "agent-49") << "at the end the wheel moves the highlight to the last row";
    for (int i = 0; i < 40; ++i) c.app.handle_mouse(wheel(Kind::ScrollUp), c.sender);
    EXPECT_EQ(first_agent_drawn(c.draw(render_module<Screen::AgentList>, size)), "agent-00");
    EXPECT_EQ(list.highlighted()->name, "agent-00");
  }
}

TEST(Mouse, AgentListDoubleClickOpensTheDetails) {
  // A second left press on the same row 300 ms later opens the details; 500 ms does not, so the
  // limit lies between those two. A press on another row or with the right button never opens
  // them.
  const struct {
    const char* label;
    const char* second_row;
    Clock::duration after;
    Button button;
    bool opens;
  } cases[] = {
      {"same row, quickly", "agent-02", 300ms, Button::Left, true},
      {"same row, too slowly", "agent-02", 500ms, Button::Left, false},
      {"another row", "agent-01", 100ms, Button::Left, false},
      {"right button", "agent-02", 100ms, Button::Right, false},
  };
  for (const Size size : SIZES) {
    for (const auto& k : cases) {
      SCOPED_TRACE(size_text(size) + " " + k.label);
      Console c(Screen::AgentList);
      add_agents(c.app, 5);
      const Rendered drawn = c.draw(render_module<Screen::AgentList>, size);
      // Explicit time points fix the gap between presses exactly, instead of depending on the wall
      // clock.
      const Clock::time_point t0 = Clock::now();
      c.app.handle_mouse(press(*drawn.find("agent-02")), c.sender, t0);
      c.app.handle_mouse(press(*drawn.find(k.second_row), k.button), c.sender, t0 + k.after);
      EXPECT_EQ(agent_list(c.app).detail_index.has_value(), k.opens);
      if (k.opens) {
        EXPECT_TRUE(c.draw(render_module<Screen::AgentList>, size).contains("Agent Details: agent-02"));
      }
    }
  }
}

TEST(Mouse, AgentListIgnoresTheMouseUnderTheDetailsAndTheDeleteQuestion) {
  Console c(Screen::AgentList);
  add_agents(c.app, 30);
  const auto& list = agent_list(c.app);
  // Taken before the delete question appears, so the press lands where agent-04 was drawn.
  const auto row = c.draw(render_module<Screen::AgentList>, SIZES[0]).find("agent-04");
  // 'd' asks to delete the highlighted agent, agent-00.
  c.app.handle_input(ch(U'd'), c.sender);
  ASSERT_EQ(list.confirm_delete, "agent-00");
  // While the question is open, neither the click nor the wheel may move the selection off row 0.
  c.app.handle_mouse(press(*row), c.sender);
  c.app.handle_mouse(wheel(Kind::ScrollDown), c.sender);
  EXPECT_EQ(list.selected, 0u);
  // 'n' declines the delete. Enter then opens the details of row 0, and the click below must leave
  // both the selection and the details as they are.
  c.app.handle_input(ch(U'n'), c.sender);
  c.app.handle_input(key(tui::KeyCode::Enter), c.sender);
  ASSERT_EQ(list.detail_index, 0u);
  c.app.handle_mouse(press(*row), c.sender);
  EXPECT_EQ(list.selected, 0u);
  EXPECT_EQ(list.detail_index, 0u);
}

model::RunInfo numbered_run(std::size_t i) {
  model::RunInfo run;
  run.id = "run-" + padded(i);
  run.name = "Job " + padded(i);
  run.agent = "agent";
  run.status = model::RunStatus::Completed;
  run.started = "now";
  // Start times fall as the index rises, so Job 00 is the newest run and is drawn first.
  run.started_at = 1'000'000 - static_cast<std::int64_t>(i);  // newest first: Job 00 on top
  return run;
}

constexpr RenderFn RUN_MANAGER = render_module<Screen::RunManager>;

TEST(Mouse, RunManagerWheelScrollsAndAClickSelectsTheRunUnderIt) {
  for (const Size size : SIZES) {
    SCOPED_TRACE(size_text(size));
    Console c(Screen::RunManager);
    std::vector<model::RunInfo> runs;
    for (std::size_t i = 0; i < 40; ++i) runs.push_back(numbered_run(i));
    c.app.state.runs.replace(std::move(runs));
    ASSERT_TRUE(c.draw(RUN_MANAGER, size).contains("Job 00"));

    // One notch scrolls three rows out of sight. The highlight follows to run-03, which the
    // summary then shows.
    c.app.handle_mouse(wheel(Kind::ScrollDown), c.sender);
    const Rendered scrolled = c.draw(RUN_MANAGER, size);
    EXPECT_FALSE(scrolled.contains("Job 02")) << "three rows scrolled out of sight";
    EXPECT_TRUE(scrolled.contains("Job 03"));
    EXPECT_TRUE(scrolled.contains("ID: run-03")) << "the highlight stays in sight";

    const auto row = scrolled.find("Job 07");
    ASSERT_TRUE(row);
    c.app.handle_mouse(press(*row), c.sender);
    EXPECT_TRUE(c.draw(RUN_MANAGER, size).contains("ID: run-07")) << "the summary shows the clicked run";
  }
}

TEST(Mouse, RunDetailWheelReadsTheLogBackAsFarAsTheOldestPage) {
  for (const Size size : SIZES) {
    SCOPED_TRACE(size_text(size));
    Console c(Screen::RunManager);
    model::RunInfo run = numbered_run(0);
    for (int i = 0; i < 100; ++i) run.logs.push_back("log line " + padded(static_cast<std::size_t>(i)));
    c.app.state.runs.replace({run});
    // Enter opens the only run's log. The draw that follows sets the page the wheel moves by.
    c.app.handle_input(key(tui::KeyCode::Enter), c.sender);
    c.draw(RUN_MANAGER, size);  // the wheel pages by what was drawn

    // One notch up from the newest line: three lines back, so 96 is the last line shown.
    c.app.handle_mouse(wheel(Kind::ScrollUp), c.sender);
    const Rendered back = c.draw(RUN_MANAGER, size);
    EXPECT_TRUE(back.contains("log line 96") && !back.contains("log line 97")) << "three lines read back";
    // Fifty notches of three exceed the 100 lines, so the view stops at the oldest page.
    for (int i = 0; i < 50; ++i) c.app.handle_mouse(wheel(Kind::ScrollUp), c.sender);
    const Rendered oldest = c.draw(RUN_MANAGER, size);
    EXPECT_TRUE(oldest.contains("log line 00")) << "the oldest line is in sight";
    c.app.handle_input(key(tui::KeyCode::Home), c.sender);  // pages by what was drawn
    // An empty diff means the wheel's limit and Home land on exactly the same screen.
    EXPECT_TRUE(oldest.buffer.diff(c.draw(RUN_MANAGER, size).buffer).empty()) << "where Home goes";

    for (int i = 0; i < 50; ++i) c.app.handle_mouse(wheel(Kind::ScrollDown), c.sender);
    EXPECT_TRUE(c.draw(RUN_MANAGER, size).contains("log line 99"));
  }
}

// Each group title the screen draws, clicked from each highlighted group, selects its group.
TEST(Mouse, SettingsClickSelectsTheGroupDrawnThere) {
  // The order of titles matches the group numbers, so `titles[group]` is the title that selects
  // group `group`.
  const char* titles[] = {"Operation Mode", "AI Provider", "Gateway Connection", "Auto-Update", "Theme", "Mouse"};
  for (const Size size : SIZES) {
    std::size_t clicked = 0;
    for (std::uint8_t from = 0; from < screens::settings::SETTINGS_ROWS; ++from) {
      for (std::uint8_t group = 0; group < screens::settings::SETTINGS_ROWS; ++group) {
        Console c(Screen::Settings);
        c.app.settings().selected = from;
        const auto at = c.draw(render_module<Screen::Settings>, size).find(titles[group]);
        // At small sizes some titles are not drawn; those pairs are skipped and not counted.
        if (!at) continue;  // scrolled out of sight at this size
        c.app.handle_mouse(press(*at), c.sender);
        EXPECT_EQ(c.app.settings().selected, group) << size_text(size) << " from " << int(from);
        ++clicked;
      }
    }
    // At each size, at least four titles per starting group must be clicked, so the test cannot
    // pass by skipping nearly everything.
    EXPECT_GE(clicked, screens::settings::SETTINGS_ROWS * 4u) << size_text(size);
  }
  Console c(Screen::Settings);
  c.draw(render_module<Screen::Settings>, SIZES[0]);
  // Row 1 and the second-to-last row are header and footer. Clicks there must leave the first
  // group selected.
  c.app.handle_mouse(press({1, 5}), c.sender);
  c.app.handle_mouse(press({SIZES[0].height - 2, 5}), c.sender);
  EXPECT_EQ(c.app.settings().selected, 0) << "header and footer select nothing";
}

// The option the setup portal's list marks when drawn at `size`.
std::string setup_highlight(App& app, Size size) {
  const Rendered r = render_screen(render_module<Screen::SetupPortal>, app, size.width, size.height);
  for (const char* option : {"[■] Local Bundle", "[≡] Tarnel Server", "[◆] Custom URL"}) {
    // Matches "► " before an option and returns the text after the option's first space, dropping
    // its bracketed mark.
    if (r.contains(std::string("► ") + option)) return std::string(option).substr(std::string(option).find(' ') + 1);
  }
  return "";
}

TEST(Mouse, SetupPortalClickAndWheelChooseOptionsOnlyWhileNotDetecting) {
  for (const Size size : {Size{120, 40}, Size{85, 25}}) {
    SCOPED_TRACE(size_text(size));
    App app{std::nullopt};
    FakeSender sender;
    app.state.navigation.navigate_to_base(Screen::SetupPortal);
    const Rendered drawn = render_screen(render_module<Screen::SetupPortal>, app, size.width, size.height);
    // Positions are taken from one drawing and reused throughout, which holds because the size
    // does not change inside the loop.
    app.handle_mouse(press(*drawn.find("Custom URL")), sender);
    EXPECT_EQ(setup_highlight(app, size), "Custom URL");
    // The highlight was on the last option, so one notch down wraps to the first.
    app.handle_mouse(wheel(Kind::ScrollDown), sender);
    EXPECT_EQ(setup_highlight(app, size), "Local Bundle") << "wraps as Down does";
    app.handle_mouse(press(*drawn.find("Tarnel Server")), sender);
    EXPECT_EQ(setup_highlight(app, size), "Tarnel Server");

    // While detecting, both the click and the wheel are ignored and the highlight stays on the
    // second option.
    app.state.gateway_link.detecting = true;
    app.handle_mouse(press(*drawn.find("Custom URL")), sender);
    app.handle_mouse(wheel(Kind::ScrollUp), sender);
    EXPECT_EQ(setup_highlight(app, size), "Tarnel Server");
  }
  App small{std::nullopt};
  FakeSender sender;
  small.state.navigation.navigate_to_base(Screen::SetupPortal);
  render_screen(render_module<Screen::SetupPortal>, small, 120, 40);
  // The last draw at 80x24 shows only the too-small message. Clicks on all 24 rows at column 20
  // then choose nothing, so the first option remains highlighted.
  render_screen(render_module<Screen::SetupPortal>, small, 80, 24);  // shrunk: where the options were is no option now
  for (std::uint16_t row = 0; row < 24; ++row) small.handle_mouse(press({row, 20}), sender);
  EXPECT_EQ(setup_highlight(small, Size{120, 40}), "Local Bundle") << "the too-small message has no options";
}

TEST(Mouse, HelpWheelStopsWhereTheKeysStop) {
  for (const Size size : {Size{80, 24}, Size{120, 18}}) {  // sizes the help does not fit in
    SCOPED_TRACE(size_text(size));
    Console c(std::nullopt);
    c.app.open_help(c.sender);
    c.draw(render_module<Screen::Help>, size);  // the wheel and the keys page by what was drawn
    c.app.handle_mouse(wheel(Kind::ScrollDown), c.sender);
    // One notch scrolls the help by three lines.
    EXPECT_EQ(help_scroll(c.app), 3u);
    for (int i = 0; i < 100; ++i) c.app.handle_mouse(wheel(Kind::ScrollDown), c.sender);
    const std::size_t last = help_scroll(c.app);
    // After 100 notches the help is on its last page. Down leaves it there and Up moves back one
    // line, so wheel and keys stop at the same place.
    c.app.handle_input(key(tui::KeyCode::Down), c.sender);
    EXPECT_EQ(help_scroll(c.app), last) << "Down past the last page changes nothing";
    c.app.handle_input(key(tui::KeyCode::Up), c.sender);
    EXPECT_EQ(help_scroll(c.app), last - 1);
    for (int i = 0; i < 100; ++i) c.app.handle_mouse(wheel(Kind::ScrollUp), c.sender);
    EXPECT_EQ(help_scroll(c.app), 0u);
  }
}

}  // namespace
