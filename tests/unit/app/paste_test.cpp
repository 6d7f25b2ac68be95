// A paste lands in the field being edited as one line of text, and never acts as keys.
#include <gtest/gtest.h>

#include "app/app.hpp"
#include "fake_sender.hpp"
#include "keys.hpp"
#include "screens/agent_builder/agent_builder.hpp"
#include "screens/agent_list/agent_list.hpp"

using app::App;
using app::Screen;

namespace {

class Paste : public testing::Test {
 protected:
  Paste() {
    a.state.boot_complete = true;
    a.state.boot_dismissed = true;
    a.state.navigation.navigate_to_base(Screen::Main);
  }

  App a{std::nullopt};
  FakeSender sender;
};

TEST_F(Paste, IntoThePromptAsOneLineThatIsNotRun) {
  // Each of CR, LF and tab becomes a space, giving two spaces after "agents". ESC and BEL are
  // dropped while "[A" and é are kept.
  a.handle_paste("?q agents\r\nrm -rf\tx\x1b[A\x07é", sender);
  // '?' would open the help and Enter would run the line, had they come as keys.
  EXPECT_EQ(a.state.command_input, "?q agents  rm -rf x[Aé");
  EXPECT_EQ(a.state.navigation.top(), Screen::Main);
  // Nothing was run: no request went to the Gateway and no screen opened.
  EXPECT_TRUE(sender.sent.empty());
}

// Dropping the stray bytes would send other text than was pasted: the paste is refused whole.
TEST_F(Paste, TextThatIsNotUtf8IsRefusedWithALine) {
  a.handle_paste("agent.get ", sender);
  // The bytes in this paste are not UTF-8, so all of it is refused and the earlier "agent.get "
  // stays unchanged.
  a.handle_paste(
      "name=a\xff\xfe"
      "b",
      sender);
  EXPECT_EQ(a.state.command_input, "agent.get ");
  EXPECT_EQ(a.state.operations_log.back(), "[ERROR] Paste refused: it is not valid UTF-8 text");
  a.push_overlay(Screen::AgentBuilder);
  const auto& builder = screens::agent_builder::state_of(a.screens.at(Screen::AgentBuilder));
  // The same refusal applies in the builder's name field: the name stays empty and the error line
  // is logged again.
  a.handle_paste("my\xc3", sender);
  EXPECT_EQ(builder.name, "");
  EXPECT_EQ(a.state.operations_log.back(), "[ERROR] Paste refused: it is not valid UTF-8 text");
}

TEST_F(Paste, IntoTheConnectionPortalsUrl) {
  a.carry_out(screens::Outcome{}.choose_gateway_url("http://").go_to(Screen::ConnectionPortal), sender);
  a.handle_paste("10.0.0.7:8081\n", sender);
  EXPECT_FALSE(a.state.gateway_link.connecting) << "the line break is no Enter";
  a.handle_input(key(tui::KeyCode::Enter), sender);
  ASSERT_FALSE(sender.sent.empty());
  // The pasted text follows the prefix, and the trailing line break has become a space.
  EXPECT_EQ(sender.sent.back().data->value("url", ""), "http://10.0.0.7:8081 ");
}

TEST_F(Paste, IntoTheAgentFilterOnlyWhileItIsEdited) {
  a.state.agent_records.take({model::AgentInfo{.name = "alpha"}, model::AgentInfo{.name = "beta"}});
  a.push_overlay(Screen::AgentList);
  const auto& list = screens::agent_list::state_of(a.screens.at(Screen::AgentList));
  // The filter is not being edited, so no character lands anywhere and no delete question opens.
  a.handle_paste("/dj", sender);  // keys here: '/' starts the filter, d deletes, j moves
  EXPECT_EQ(list.filter, "");
  EXPECT_FALSE(list.confirm_delete.has_value());
  a.handle_input(ch(U'/'), sender);
  // The line break becomes a space, and the multibyte character is kept whole.
  a.handle_paste("bet\n中", sender);
  EXPECT_EQ(list.filter, "bet 中");
  EXPECT_TRUE(list.filter_editing) << "the line break came as a space, not as Enter";
}

TEST_F(Paste, IntoTheBuildersTextFieldsButNotItsQuestion) {
  a.push_overlay(Screen::AgentBuilder);
  const auto& builder = screens::agent_builder::state_of(a.screens.at(Screen::AgentBuilder));
  // The tab and the trailing line break both become spaces, and the builder stays on step 1.
  a.handle_paste("my\tbot\n", sender);
  EXPECT_EQ(builder.name, "my bot ");
  EXPECT_EQ(builder.current_step, 1u) << "the line break did not go to the next step";
  // Esc opens the discard question that the paste must not answer.
  a.handle_input(tui::KeyEvent{.code = tui::KeyCode::Esc}, sender);
  ASSERT_TRUE(builder.confirm_discard);
  a.handle_paste("y", sender);
  EXPECT_TRUE(builder.confirm_discard) << "a paste answers no question";
  EXPECT_EQ(a.state.navigation.top(), Screen::AgentBuilder);
}

TEST_F(Paste, IgnoredBeforeTheBootScreenIsDismissed) {
  // With the boot screen not dismissed, the paste is dropped before it reaches the prompt.
  a.state.boot_dismissed = false;
  a.handle_paste("help", sender);
  EXPECT_EQ(a.state.command_input, "");
}

}  // namespace
