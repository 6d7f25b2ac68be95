// The help overlay and the keys every screen shares: ?, F1, q, j/k/g/G.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fake_sender.hpp"
#include "keys.hpp"
#include "screen_test_util.hpp"
#include "screens/agent_builder/agent_builder.hpp"
#include "screens/agent_list/agent_list.hpp"
#include "screens/help/help.hpp"

namespace {

using app::App;
using app::Screen;
using tui::KeyCode;
using tui::KeyEvent;

// Skips boot and loads four agents, so that list moves have room: j, k, g and G land on indexes 0
// to 3.
struct Keys : ::testing::Test {
  App app{std::nullopt};
  FakeSender sender;
  Keys() {
    app.skip_boot();
    app.state.agent_records.take({{.name = "a0"}, {.name = "a1"}, {.name = "a2"}, {.name = "a3"}});
  }
  // Every key in these tests must make handle_input return false; true fails the test.
  void press(const KeyEvent& k) { EXPECT_FALSE(app.handle_input(k, sender)); }
  Screen top() const { return app.state.navigation.top(); }
  // Opens `screen` the way the operator gets there.
  void open(Screen screen) {
    // The portals are base screens and replace the dashboard. Other screens are pushed as overlays
    // through carry_out. Main needs nothing.
    if (screen == Screen::ConnectionPortal || screen == Screen::SetupPortal) {
      app.state.navigation.navigate_to_base(screen);
    } else if (screen != Screen::Main) {
      app.carry_out(screens::Outcome{}.push(screen), sender);
    }
  }
  const screens::agent_list::AgentListState& agent_list() const {
    return screens::agent_list::state_of(app.screens.at(Screen::AgentList));
  }
  screens::agent_builder::AgentBuilderState& builder() {
    return screens::agent_builder::state_of(app.screens.at(Screen::AgentBuilder));
  }
  Rendered shown(std::uint16_t w = 80, std::uint16_t h = 24) {
    return render_screen([](tui::Frame& f, const App& a) { a.render(f); }, app, w, h);
  }
};

}  // namespace

// ? is typed wherever a text field has focus: a prompt with text, the list filter, the portal URL,
// and the builder's name and number steps. Elsewhere it opens Help, and a second ? returns to the
// screen beneath.
TEST_F(Keys, QuestionMarkOpensHelpWhereNoTextIsTypedAndIsTypedElsewhere) {
  struct Case {
    const char* label;
    Screen screen;
    std::function<void(App&)> set;
    bool opens;
  };
  const Case cases[] = {
      {"empty prompt", Screen::Main, [](App&) {}, true},
      {"prompt with text", Screen::Main, [](App& a) { a.state.command_input = "agent"; }, false},
      {"agent list", Screen::AgentList, [](App&) {}, true},
      {"agent list filter", Screen::AgentList, [this](App&) { press(ch(U'/')); }, false},
      {"settings", Screen::Settings, [](App&) {}, true},
      {"run manager", Screen::RunManager, [](App&) {}, true},
      {"setup portal", Screen::SetupPortal, [](App&) {}, true},
      {"connection portal URL", Screen::ConnectionPortal, [](App&) {}, false},
      {"builder name field", Screen::AgentBuilder, [](App&) {}, false},
      {"builder number field", Screen::AgentBuilder, [this](App&) { builder().current_step = 4; }, false},
      {"builder tools", Screen::AgentBuilder, [this](App&) { builder().current_step = 5; }, true},
  };
  for (const Case& c : cases) {
    // Each case starts from a bare dashboard with an empty prompt, so no overlay or text carries
    // over from the case before.
    app.state.navigation.navigate_to_base(Screen::Main);
    app.state.command_input.clear();
    open(c.screen);
    c.set(app);
    press(ch(U'?'));
    EXPECT_EQ(top() == Screen::Help, c.opens) << c.label;
    if (c.screen == Screen::ConnectionPortal) {
      // The ? appears at the end of the URL field's shown default.
      EXPECT_TRUE(shown().contains("│http://localhost:3001? ")) << "typed into the URL";
    }
    if (c.opens) {
      press(ch(U'?'));
      EXPECT_EQ(top(), c.screen) << c.label << ": ? closes it again";
    }
  }
}

// F1 opens Help even with text in the prompt. Esc, q and F1 each close it back to the dashboard.
TEST_F(Keys, F1OpensHelpEvenWhileTypingAndEscQOrF1CloseIt) {
  app.state.command_input = "half typed";
  for (const KeyEvent close : {key(KeyCode::Esc), ch(U'q'), key(KeyCode::F1)}) {
    press(key(KeyCode::F1));
    ASSERT_EQ(top(), Screen::Help);
    press(close);
    EXPECT_EQ(top(), Screen::Main);
  }
  EXPECT_EQ(app.state.command_input, "half typed") << "the prompt keeps its text";
}

// Sections are compared by the row they start on: the screen's own keys first, then Everywhere,
// then the prompt commands.
TEST_F(Keys, HelpListsTheScreensKeysFirstThenGlobalKeysAndCommands) {
  open(Screen::AgentList);
  press(ch(U'?'));
  const Rendered r = shown(100, 60);
  const auto list = r.find("Agent List");
  const auto everywhere = r.find("Everywhere");
  const auto commands = r.find("Prompt commands");
  ASSERT_TRUE(list && everywhere && commands);
  EXPECT_LT(list->first, everywhere->first);
  EXPECT_LT(everywhere->first, commands->first);
  EXPECT_TRUE(r.contains("d / Delete"));
  EXPECT_FALSE(r.contains("Ctrl+P")) << "the dashboard's keys are not the list's";
  EXPECT_TRUE(r.contains("connect portal"));
}

TEST_F(Keys, DashboardHelpExplainsModeAndLinkInOneLineEachAt80Columns) {
  press(ch(U'?'));
  const Rendered r = shown(80, 24);
  EXPECT_TRUE(r.contains("Mode: LOCAL/CONNECTED   Whether the local Gateway reached a Gateway server"));
  EXPECT_TRUE(r.contains("[ ] [○] [●] [✗]         Link to the local Gateway: none/up/healthy/lost"));
}

// At height 24 a page is 21 rows. j and Down move two rows, so the range reads 3-23. k and two Ups
// stop at the first row. Five PageDowns stop at total minus page, and one PageUp goes back a page,
// or to 0 when less than a page remains.
TEST_F(Keys, HelpScrollsByLineAndPageWithinItsRows) {
  press(key(KeyCode::F1));
  const auto total = screens::help::help_rows(app.screens.at(Screen::Main).help()).size();
  const std::size_t page = 24 - 3;  // borders and the footer row
  ASSERT_GT(total, page);
  auto first_row = [&] { return shown().row(1); };
  const std::string top_row = first_row();
  EXPECT_TRUE(shown().contains("1-" + std::to_string(page) + " of " + std::to_string(total)));
  press(ch(U'j'));
  press(key(KeyCode::Down));
  EXPECT_TRUE(shown().contains("3-" + std::to_string(page + 2) + " of "));
  press(ch(U'k'));
  press(key(KeyCode::Up));
  press(key(KeyCode::Up));
  EXPECT_EQ(first_row(), top_row);
  for (int i = 0; i < 5; ++i) press(key(KeyCode::PageDown));
  EXPECT_EQ(module_of<screens::help::HelpScreen>(app, Screen::Help).scroll(), total - page)
      << "stops with the last row at the bottom";
  EXPECT_TRUE(shown().contains(" of " + std::to_string(total)));
  press(key(KeyCode::PageUp));
  const std::size_t bottom = total - page;
  EXPECT_EQ(module_of<screens::help::HelpScreen>(app, Screen::Help).scroll(), bottom > page ? bottom - page : 0);
}

// The release of the Esc that closed Help must not reach Settings; only a fresh press closes it.
TEST_F(Keys, ClosingHelpWithEscDoesNotLetTheReleaseCloseTheScreenBeneath) {
  open(Screen::Settings);
  press(ch(U'?'));
  press(key(KeyCode::Esc));
  press(KeyEvent{.code = KeyCode::Esc, .kind = tui::KeyKind::Release});
  EXPECT_EQ(top(), Screen::Settings);
  press(key(KeyCode::Esc));
  EXPECT_EQ(top(), Screen::Main);
}

// q closes these overlays and leaves the setup portal without typing into the prompt. It is typed
// into the builder's name and the list filter instead.
TEST_F(Keys, QClosesOverlaysWhereNoTextIsTyped) {
  for (Screen screen : {Screen::AgentList, Screen::Settings, Screen::RunManager}) {
    open(screen);
    press(ch(U'q'));
    EXPECT_EQ(top(), Screen::Main) << screens::debug_name(screen);
  }
  open(Screen::SetupPortal);
  press(ch(U'q'));
  EXPECT_EQ(top(), Screen::Main);
  EXPECT_EQ(app.state.command_input, "") << "no q reached the prompt";
  open(Screen::AgentBuilder);
  press(ch(U'q'));
  EXPECT_EQ(builder().name, "q") << "typed into the name";
  open(Screen::AgentList);
  press(ch(U'/'));
  press(ch(U'q'));
  EXPECT_EQ(agent_list().filter, "q");
  EXPECT_EQ(top(), Screen::AgentList);
}

// In the list, j and k step like Down and Up, and Shift+G and g jump to the last and first agent.
// In Settings, k from row 0 wraps to the last row. In the setup portal, j and k move the ► marker
// between entries.
TEST_F(Keys, JKGMoveInListsLikeTheArrows) {
  open(Screen::AgentList);
  press(ch(U'j'));
  press(ch(U'j'));
  EXPECT_EQ(agent_list().selected, 2u);
  press(ch(U'k'));
  EXPECT_EQ(agent_list().selected, 1u);
  press(ch(U'G', tui::MOD_SHIFT));
  EXPECT_EQ(agent_list().selected, 3u);
  press(ch(U'g'));
  EXPECT_EQ(agent_list().selected, 0u);
  press(key(KeyCode::Esc));

  open(Screen::Settings);
  press(ch(U'j'));
  EXPECT_EQ(app.settings().selected, 1);
  press(ch(U'k'));
  press(ch(U'k'));
  EXPECT_EQ(app.settings().selected, screens::settings::SETTINGS_ROWS - 1) << "wraps as Up does";
  press(key(KeyCode::Esc));

  open(Screen::SetupPortal);
  press(ch(U'j'));
  EXPECT_TRUE(shown(85, 25).contains("► [≡] Tarnel Server"));
  press(ch(U'k'));
  EXPECT_TRUE(shown(85, 25).contains("► [■] Local Bundle"));
}
