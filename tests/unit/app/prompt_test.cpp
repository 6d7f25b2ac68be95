// The command line's history, completion and line-editing keys.
#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app/command_completion.hpp"
#include "fake_sender.hpp"
#include "keys.hpp"
#include "unit/storage/file_test_util.hpp"

using app::App;
using tui::KeyCode;

namespace {

class Prompt : public testing::Test {
 protected:
  Prompt() {
    a.state.boot_complete = true;
    a.state.boot_dismissed = true;
    a.state.navigation.navigate_to_base(app::Screen::Main);
  }

  // Each byte goes in as its own key event. Casting through unsigned char keeps bytes above 0x7F
  // from becoming negative char32_t values.
  void typed(const std::string& text) {
    for (char c : text) a.handle_input(ch(static_cast<unsigned char>(c)), sender);
  }
  void enter(const std::string& text) {
    typed(text);
    a.handle_input(key(KeyCode::Enter), sender);
  }
  // Sends Ctrl with the letter and returns a reference to the live input line, so each check reads
  // the line just after that one key.
  const std::string& ctrl(char32_t c) {
    a.handle_input(ch(c, tui::MOD_CTRL), sender);
    return a.state.command_input;
  }

  // std::nullopt passes no StoredFiles, unlike the history-file test below, which names a file for
  // the history.
  App a{std::nullopt};
  FakeSender sender;
};

}  // namespace

// "help" is entered twice but appears once, at its newer place, so a repeated command moves to the
// end. The first Ctrl+P puts aside the typed "dra". Ctrl+P stops at the oldest entry, and Ctrl+N
// past the newest gives back "dra" and stays on it.
TEST_F(Prompt, CtrlPAndCtrlNWalkTheHistoryAndBringBackTheTypedLine) {
  for (const char* command : {"help", "runs", "help", "clear"}) {
    enter(command);
    // Entering a command can leave another screen on top, so Main is restored before the next
    // command is typed.
    a.state.navigation.navigate_to_base(app::Screen::Main);
  }
  EXPECT_EQ(a.state.prompt_history.entries(), (std::vector<std::string>{"runs", "help", "clear"}));
  typed("dra");
  EXPECT_EQ(ctrl(U'p'), "clear");
  EXPECT_EQ(ctrl(U'p'), "help");
  EXPECT_EQ(ctrl(U'p'), "runs");
  EXPECT_EQ(ctrl(U'p'), "runs");  // nothing older
  EXPECT_EQ(ctrl(U'n'), "help");
  EXPECT_EQ(ctrl(U'n'), "clear");
  EXPECT_EQ(ctrl(U'n'), "dra");
  EXPECT_EQ(ctrl(U'n'), "dra");
  EXPECT_TRUE(a.state.input_active);
  // Editing a recalled line makes it the line being typed.
  ctrl(U'p');
  // Typing onto the recalled "clear" makes "clearx" the line Ctrl+N returns to. The history entry
  // "clear" itself stays as it was.
  typed("x");
  EXPECT_EQ(ctrl(U'n'), "clearx");
  EXPECT_EQ(ctrl(U'p'), "clear");
  EXPECT_EQ(ctrl(U'n'), "clearx");
}

// 600 lines cycle through cmd0..cmd549, so cmd0..cmd49 come twice. Keeping each one at its newest
// place gives cmd50..cmd549 then cmd0..cmd49, 550 in all. Keeping the newest 500 drops
// cmd50..cmd99, so the front is cmd100 and the back is cmd49.
TEST(PromptHistory, KeepsTheNewestFiveHundredDistinct) {
  std::vector<std::string> earlier;
  for (int i = 0; i < 600; ++i) earlier.push_back("cmd" + std::to_string(i % 550));
  app::PromptHistory history(earlier);
  ASSERT_EQ(history.entries().size(), app::MAX_HISTORY);
  EXPECT_EQ(history.entries().back(), "cmd49");
  EXPECT_EQ(history.entries().front(), "cmd100");
}

// Ctrl+W drops the trailing spaces and the word before them, but keeps the spaces before that word
// ("agent  "). Once the line is empty, input_active is false. Ctrl+X leaves the line as it is.
TEST_F(Prompt, CtrlUEmptiesAndCtrlWRemovesTheLastWord) {
  typed("agent  new  ");
  EXPECT_EQ(ctrl(U'w'), "agent  ");
  EXPECT_EQ(ctrl(U'w'), "");
  EXPECT_FALSE(a.state.input_active);
  typed("connect portal");
  EXPECT_EQ(ctrl(U'u'), "");
  EXPECT_EQ(ctrl(U'x'), "");
  EXPECT_TRUE(a.render_scheduler.render_due);
}

// Matching ignores case ("HEL" gives "help"). Several matches extend the text to their common
// prefix ("co" gives "con" from 2), and no match returns the typed text unchanged.
TEST(Completion, UniqueCommonPrefixAndNone) {
  struct Case {
    const char* typed;
    const char* text;
    std::size_t matches;
  };
  for (const Case& c :
       {Case{"HEL", "help", 1}, Case{"gateway.d", "gateway.disconnect", 1}, Case{"agent.", "agent.", 4},
        Case{"ag", "agent", 5}, Case{"sys", "system.status", 1}, Case{"zz", "zz", 0}, Case{"co", "con", 2}}) {
    const auto result = app::complete_command(c.typed);
    EXPECT_EQ(result.text, c.text) << c.typed;
    EXPECT_EQ(result.matches.size(), c.matches) << c.typed;
  }
}

// The first Tab on an ambiguous prefix logs nothing. The second lists the matches on one [HELP]
// line. A Tab that then completes uniquely adds no line, so the log grows by exactly one.
TEST_F(Prompt, SecondTabListsTheMatchesInOneHelpLine) {
  typed("agent.");
  const auto lines = a.state.operations_log.size();
  a.handle_input(key(KeyCode::Tab), sender);
  EXPECT_EQ(a.state.operations_log.size(), lines);
  a.handle_input(key(KeyCode::Tab), sender);
  EXPECT_EQ(a.state.operations_log.back(), "[HELP] agent.create  agent.delete  agent.get  agent.list");
  typed("l");
  a.handle_input(key(KeyCode::Tab), sender);
  EXPECT_EQ(a.state.command_input, "agent.list");
  EXPECT_EQ(a.state.operations_log.size(), lines + 1);
}

// The App is returned by value from the lambda. The first App is destroyed at the end of its
// block, and the file is read only after that.
TEST(PromptHistoryFile, EnteredCommandsComeBackInTheNextRunWithoutSecrets) {
  TempDir temp;
  FakeSender sender;
  auto run = [&] {
    App a{app::StoredFiles{.history = temp.path() / "history"}};
    a.state.boot_complete = a.state.boot_dismissed = true;
    a.state.navigation.navigate_to_base(app::Screen::Main);
    return a;
  };
  {
    App a = run();
    for (const char* command : {"help", "set password=hunter2", "clear", "help"}) {
      for (const char* c = command; *c != 0; ++c) a.handle_input(ch(static_cast<unsigned char>(*c)), sender);
      a.handle_input(key(KeyCode::Enter), sender);
    }
    a.handle_input(ch(U'p', tui::MOD_CTRL), sender);
    a.handle_input(ch(U'p', tui::MOD_CTRL), sender);
    a.handle_input(ch(U'p', tui::MOD_CTRL), sender);
    // Three Ctrl+P from the end reach the third newest entry. The secret-bearing line is still in
    // memory for this run, though left out of the file.
    EXPECT_EQ(a.state.command_input, "set password=hunter2") << "kept for this run";
  }
  // The file keeps "help" once, after "clear", and leaves out the line holding a secret. The file
  // mode is owner read and write only.
  EXPECT_EQ(read_text(temp.path() / "history"), "clear\nhelp\n");
  EXPECT_EQ(std::filesystem::status(temp.path() / "history").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  App next = run();
  EXPECT_EQ(next.state.prompt_history.entries(), (std::vector<std::string>{"clear", "help"}));
}

// A context's token need not look like one (no secret-bearing name before it): it is known.
TEST(PromptHistorySecrets, CommandHoldingAKnownTokenIsNeverSaved) {
  // After keep_secret, any command containing that token still enters entries() for this run but
  // is left out of unsaved().
  app::PromptHistory history;
  history.keep_secret("plainvalue42");
  history.add("agent.get {\"name\":\"plainvalue42\"}");
  history.add("agent.list");
  EXPECT_EQ(history.unsaved(), std::vector<std::string>{"agent.list"});
  EXPECT_EQ(history.entries().size(), 2u) << "kept for this run";
}
