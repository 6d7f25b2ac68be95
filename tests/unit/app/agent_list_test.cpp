// The agent list overlay: keys, deletion, table and details popup.
#include <gtest/gtest.h>

#include "fake_sender.hpp"
#include "keys.hpp"
#include "screen_test_util.hpp"
#include "screens/agent_list.hpp"
#include "screens/palette.hpp"

using app::AgentInfo;
using app::App;
using app::Screen;
using tui::KeyCode;
using tui::KeyEvent;

namespace {


class AgentList : public testing::Test {
 protected:
  AgentList() {
    a.state.boot_complete = a.state.boot_dismissed = true;
    a.state.navigation.navigate_to_base(Screen::Main);
    a.push_overlay(Screen::AgentList);
  }
  void agents(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) a.state.agent_list.agents.push_back(AgentInfo{.name = "agent-" + std::to_string(i)});
  }
  void press(const KeyEvent& k) { a.handle_input(k, sender); }
  Rendered draw(std::uint16_t w = 120, std::uint16_t h = 40) { return render_screen(screens::render_agent_list, a, w, h); }

  App a{std::nullopt};
  FakeSender sender;
};

}  // namespace

TEST_F(AgentList, EmptyListShowsHintAndIgnoresDelete) {
  press(ch(U'd'));
  EXPECT_FALSE(a.state.pending_delete);
  const auto r = draw();
  EXPECT_TRUE(r.contains("🤖 Agent List (0 agents)"));
  EXPECT_TRUE(r.contains("No agents available."));
  EXPECT_TRUE(r.contains("Use Agent Builder to create new agents."));
  press(key(KeyCode::Enter));
  EXPECT_EQ(a.state.agent_list.detail_index, 0u);
  const auto details = draw();
  EXPECT_FALSE(details.contains("Agent"));
}

TEST_F(AgentList, SelectionIsBoundedAndDetailsKeepTheirAgent) {
  agents(3);
  press(key(KeyCode::Up));
  EXPECT_EQ(a.state.agent_list.selected, 0u);
  for (int i = 0; i < 5; ++i) press(key(KeyCode::Down));
  EXPECT_EQ(a.state.agent_list.selected, 2u);
  press(key(KeyCode::Enter));
  press(key(KeyCode::Up));
  press(ch(U'D'));
  press(key(KeyCode::Delete));
  EXPECT_FALSE(a.state.pending_delete);
  EXPECT_EQ(a.state.agent_list.detail_index, 2u);
  EXPECT_TRUE(draw().contains("Agent Details: agent-2"));
  press(key(KeyCode::Esc));
  EXPECT_EQ(a.state.navigation.top(), Screen::AgentList);
  press(key(KeyCode::Esc));
  EXPECT_EQ(a.state.navigation.top(), Screen::Main);
}

TEST_F(AgentList, DeleteSendsOneCommandThroughTheDeferredStep) {
  agents(2);
  press(key(KeyCode::Down));
  press(ch(U'd'));
  ASSERT_TRUE(a.state.pending_delete);
  a.state.pending_delete = false;
  a.delete_selected_agent(sender);
  ASSERT_EQ(sender.sent.size(), 1u);
  EXPECT_EQ(sender.sent[0].command, "agent.delete");
  EXPECT_EQ(*sender.sent[0].data, (nlohmann::json{{"name", "agent-1"}}));
  EXPECT_EQ(a.state.pending_delete_id, sender.sent[0].id);
  EXPECT_EQ(a.state.operations_log.back(),
            "[AGENT] Sent agent.delete for 'agent-1' (id: " + app::short_id(sender.sent[0].id) + ")");
  EXPECT_EQ(a.state.agent_list.agents.size(), 2u);
  sender.closed = true;
  a.delete_selected_agent(sender);
  EXPECT_EQ(a.state.operations_log.back(), "[ERROR] Failed to delete agent: channel closed");
}

TEST_F(AgentList, TableRowsCutAndHighlight) {
  a.state.agent_list.agents.push_back(AgentInfo{.name = "solo",
                                                .description = std::string(45, 'x'),
                                                .model = "model-name-longer-than-15",
                                                .provider = "provider-too-long"});
  a.state.agent_list.agents.push_back(AgentInfo{.name = "other"});
  const auto r = draw();
  EXPECT_TRUE(r.contains("(2 agents)"));
  const auto row = r.find("▶ solo");
  ASSERT_TRUE(row);
  const std::string text = r.row(row->first);
  EXPECT_NE(text.find(std::string(30, 'x') + " "), std::string::npos);
  EXPECT_EQ(text.find(std::string(31, 'x')), std::string::npos);
  EXPECT_NE(text.find("model-name-long "), std::string::npos);
  EXPECT_NE(text.find("provider-t "), std::string::npos);
  EXPECT_EQ(r.at(row->second, row->first).fg, screens::SUCCESS_GREEN);
  const auto other = r.find("  other");
  ASSERT_TRUE(other);
  EXPECT_TRUE(r.row(other->first).find("No description") != std::string::npos);
}

TEST_F(AgentList, RowsBeyondTheBodyAreNotShown) {
  agents(40);
  a.state.agent_list.selected = 20;
  const auto r = draw(120, 17);
  EXPECT_TRUE(r.contains("  agent-0"));
  EXPECT_FALSE(r.contains("▶"));
}

TEST_F(AgentList, DetailsShowOptionalSections) {
  a.state.agent_list.agents.push_back(AgentInfo{.name = "full",
                                                .description = "does things",
                                                .model = "gpt",
                                                .provider = "openai",
                                                .system_prompt = "Be brief.",
                                                .temperature = 1.0f,
                                                .max_tokens = 4096,
                                                .tools = {"search", "calc"}});
  a.state.agent_list.detail_index = 0;
  auto r = draw();
  for (const char* text : {"Description:       does things", "Temperature:       1.00", "Max Tokens:        4096",
                           "Tools:", "  • search", "System Prompt:", "  Be brief.", "Press ESC to close"}) {
    EXPECT_TRUE(r.contains(text)) << text;
  }
  a.state.agent_list.agents[0] = AgentInfo{.name = "bare"};
  r = draw();
  EXPECT_TRUE(r.contains("Model:             unknown"));
  EXPECT_FALSE(r.contains("Temperature"));
  EXPECT_FALSE(r.contains("Tools:"));
  const auto small = draw(40, 10);
  EXPECT_TRUE(small.contains("Agent Details"));
}

TEST(SystemPromptWrap, CutsToThreeHundredCharactersAndFitsThePopup) {
  std::string prompt;
  for (int i = 0; i < 100; ++i) prompt += "word ";
  const auto lines = screens::wrap_system_prompt(prompt, 75);
  std::size_t words = 0;
  for (const auto& line : lines) {
    EXPECT_LE(line.size(), 69u) << line;
    EXPECT_TRUE(line.starts_with("  "));
    for (std::size_t at = line.find("word"); at != std::string::npos; at = line.find("word", at + 1)) ++words;
  }
  EXPECT_EQ(words, 60u);
  const auto long_word = screens::wrap_system_prompt(std::string(80, 'y'), 75);
  EXPECT_EQ(long_word, (std::vector<std::string>{"  ", "  " + std::string(80, 'y')}));
}
