// Below a screen's minimum the terminal shows only the too-small message, and what is typed
// there goes nowhere but the quit keys: `runs` typed blind used to open the run manager.
#include <gtest/gtest.h>

#include <string>

#include "app/app.hpp"
#include "fake_sender.hpp"
#include "keys.hpp"
#include "screen_test_util.hpp"

namespace {

using app::App;
using app::Screen;
using tui::KeyCode;

// Draws as the main loop does, through the application.
Rendered shown(App& a, std::uint16_t w, std::uint16_t h) {
  // Drawing goes through App::render, which is also what tells the App the terminal size.
  // top_too_small and later input are judged by the size last drawn, so the tests below call shown
  // before they send keys.
  return render_screen([](tui::Frame& f, const App& app) { app.render(f); }, a, w, h);
}

// Returns an App past boot with the given screen on top. An overlay is pushed over Main, any other
// screen replaces the base, and Main itself needs neither.
App on_top(Screen screen) {
  App a{std::nullopt};
  a.skip_boot();
  if (screen != Screen::Main) {
    if (screens::layer_of(screen) == screens::Layer::Overlay) a.state.navigation.push_overlay(screen);
    else a.state.navigation.navigate_to_base(screen);
  }
  return a;
}

// For each screen, one column short and one row short must each show the message with its required
// size and hide the screen's own text. At exactly the minimum the screen draws itself. For
// example, RunManager at 79x24 and at 80x23 both show "Required: 80x24".
TEST(TooSmall, EveryScreenShowsTheMessageBelowItsMinimumAndItselfAtIt) {
  const struct {
    Screen screen;
    std::uint16_t width;
    std::uint16_t height;
    const char* own;  // a text the screen draws at its minimum
  } cases[] = {
      {Screen::Main, 80, 24, "OPERATIONS LOG"},
      {Screen::RunManager, 80, 24, "Run Manager - All"},
      {Screen::AgentList, 60, 12, "Navigate"},
      {Screen::Settings, 50, 12, "Operation Mode"},
      {Screen::AgentBuilder, 40, 14, "Navigation"},
      {Screen::Help, 40, 10, "Dashboard"},
      {Screen::ConnectionPortal, 60, 22, "advanced features"},
      {Screen::SetupPortal, 85, 25, "Local Bundle"},
  };
  for (const auto& c : cases) {
    const std::string name(screens::debug_name(c.screen));
    App a = on_top(c.screen);
    const std::string required = "Required: " + std::to_string(c.width) + "x" + std::to_string(c.height);
    // Width and height are shrunk separately, so each dimension is proved to trigger the message
    // on its own.
    for (const auto& [w, h] : {std::pair<int, int>{c.width - 1, c.height}, {c.width, c.height - 1}}) {
      const Rendered r = shown(a, static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h));
      EXPECT_TRUE(r.contains("Terminal too small")) << name << " at " << w << "x" << h;
      EXPECT_TRUE(r.contains(required)) << name;
      EXPECT_FALSE(r.contains(c.own)) << name << " draws itself under the message";
      EXPECT_TRUE(a.top_too_small()) << name;
    }
    const Rendered fits = shown(a, c.width, c.height);
    EXPECT_FALSE(fits.contains("Terminal too small")) << name;
    EXPECT_TRUE(fits.contains(c.own)) << name;
    EXPECT_FALSE(a.top_too_small()) << name;
  }
}

// At 60x20, below Main's 80x24, typed letters, Enter, F12, F1 and Ctrl+P all return false, and the
// paste and the scroll change nothing. Only Ctrl+C and F10 return true, which is how handle_input
// reports a quit.
TEST(TooSmall, KeysClicksAndPastesGoNowhereButTheQuitKeys) {
  App a = on_top(Screen::Main);
  FakeSender sender;
  shown(a, 60, 20);
  for (const char32_t c : std::u32string(U"runs")) EXPECT_FALSE(a.handle_input(ch(c), sender));
  EXPECT_FALSE(a.handle_input(key(KeyCode::Enter), sender));
  EXPECT_FALSE(a.handle_input(key(KeyCode::F12), sender));
  EXPECT_FALSE(a.handle_input(key(KeyCode::F1), sender));
  EXPECT_FALSE(a.handle_input(ch(U'p', tui::MOD_CTRL), sender));
  a.handle_paste("agents", sender);
  a.handle_mouse({.kind = tui::MouseEvent::Kind::ScrollUp, .column = 10, .row = 10}, sender);
  EXPECT_EQ(a.state.navigation.top(), Screen::Main);
  EXPECT_TRUE(a.state.command_input.empty());
  EXPECT_FALSE(a.state.show_perf);
  EXPECT_TRUE(sender.sent.empty());
  EXPECT_TRUE(a.handle_input(ch(U'c', tui::MOD_CTRL), sender)) << "quit keys still quit";
  EXPECT_TRUE(a.handle_input(key(KeyCode::F10), sender));

  // The same keys at 80x24 open the run manager, so the block lasts only while the last frame was
  // too small.
  shown(a, 80, 24);
  for (const char32_t c : std::u32string(U"runs")) a.handle_input(ch(c), sender);
  a.handle_input(key(KeyCode::Enter), sender);
  EXPECT_EQ(a.state.navigation.top(), Screen::RunManager) << "once it fits, keys act again";
}

// 79x40 is one column short of the run manager's 80-column minimum. c then y, Esc and q must
// neither send anything nor leave the screen.
TEST(TooSmall, TheRunManagerIgnoresCancelAndEscBelowItsMinimum) {
  App a = on_top(Screen::RunManager);
  FakeSender sender;
  shown(a, 79, 40);
  for (const auto& k : {ch(U'c'), ch(U'y'), key(KeyCode::Esc), ch(U'q')}) a.handle_input(k, sender);
  EXPECT_TRUE(sender.sent.empty());
  EXPECT_EQ(a.state.navigation.top(), Screen::RunManager);
}

// Each screen is judged by its own minimum: an overlay the Gateway opens is measured afresh.
TEST(TooSmall, TheScreenOnTopDecides) {
  // 70x20 is below Main's 80x24 but within AgentList's 60x12. Pushing the overlay is enough to
  // clear the too-small state, with no redraw in between.
  App a = on_top(Screen::Main);
  shown(a, 70, 20);
  EXPECT_TRUE(a.top_too_small());
  a.push_overlay(Screen::AgentList);
  EXPECT_FALSE(a.top_too_small());
}

}  // namespace
