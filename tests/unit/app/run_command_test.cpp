// Starting runs from the prompt and the agent list, and dotted commands that carry data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/command_completion.hpp"
#include "fake_sender.hpp"
#include "keys.hpp"
#include "screen_test_util.hpp"

namespace {

using app::App;
using app::Screen;
using nlohmann::json;
using tui::KeyCode;

// Fixture: boot is marked complete and dismissed, and Main is the base screen. type() presses
// Enter after the text, so each call submits one command.
class RunCommand : public testing::Test {
 protected:
  RunCommand() {
    a.state.boot_complete = a.state.boot_dismissed = true;
    a.state.navigation.navigate_to_base(Screen::Main);
  }

  void type(const std::string& text) {
    for (char c : text) a.handle_input(ch(static_cast<unsigned char>(c)), sender);
    a.handle_input(key(KeyCode::Enter), sender);
  }
  std::string last_log() const { return a.state.operations_log.back(); }

  App a{std::nullopt};
  FakeSender sender;
};

// The first word after "run" is the agent. The rest, trimmed of surrounding spaces, becomes
// "input". The request id is recorded as awaiting a RunStart answer, and the prompt stays on Main.
TEST_F(RunCommand, RunStartsTheAgentWithTheRestAsInput) {
  type("run text-analysis   summarise the logs ");
  ASSERT_EQ(sender.sent.size(), 1u);
  EXPECT_EQ(sender.sent[0].command, "run.start");
  EXPECT_EQ(*sender.sent[0].data, (json{{"agent", "text-analysis"}, {"input", "summarise the logs"}}));
  EXPECT_TRUE(awaits<gateway::RunStart>(a, sender.sent[0].id));
  EXPECT_EQ(a.state.navigation.top(), Screen::Main);

  // The keyword matches in any case, the agent name is sent verbatim, and there is no "input" key
  // when nothing follows the agent.
  type("RUN Code-Review");
  EXPECT_EQ(*sender.sent[1].data, (json{{"agent", "Code-Review"}})) << "the agent name keeps its case";

  // A closed sender makes the send fail. The failure is logged as one ERROR line with the
  // channel's reason.
  sender.closed = true;
  type("run x");
  EXPECT_EQ(last_log(), "[ERROR] Failed to start run: channel closed");
}

// "run" alone or followed only by spaces prints usage and sends nothing. "run list" is a
// subcommand: it opens RunManager and sends run.list instead of starting a run.
TEST_F(RunCommand, BareRunPrintsUsageAndRunListStillOpensTheManager) {
  for (const char* text : {"run", "run   "}) {
    type(text);
    EXPECT_EQ(last_log(), "[HELP] Usage: run <agent> [input\u2026]") << text;
  }
  EXPECT_TRUE(sender.sent.empty());
  type("run list");
  EXPECT_EQ(a.state.navigation.top(), Screen::RunManager);
  ASSERT_EQ(sender.sent.size(), 1u);
  EXPECT_EQ(sender.sent[0].command, "run.list");
  EXPECT_TRUE(awaits<gateway::RunList>(a, sender.sent[0].id));
}

TEST_F(RunCommand, RInTheAgentListStartsTheHighlightedAgent) {
  // take() loads the agent list. Down then highlights "beta", the second record.
  a.state.agent_records.take({{.name = "alpha"}, {.name = "beta"}});
  a.push_overlay(Screen::AgentList);
  a.handle_input(key(KeyCode::Down), sender);
  a.handle_input(ch(U'r'), sender);
  // r sends run.start with only the agent name, logs the short form of the request id and leaves
  // the list open.
  ASSERT_EQ(sender.sent.size(), 1u);
  EXPECT_EQ(*sender.sent[0].data, (json{{"agent", "beta"}}));
  EXPECT_EQ(a.state.operations_log.back(),
            "[RUN] Sent run.start for 'beta' (id: " + app::short_id(sender.sent[0].id) + ")");
  EXPECT_EQ(a.state.navigation.top(), Screen::AgentList);

  // With no agents loaded, r has nothing highlighted and sends nothing.
  a.state.agent_records.take({});
  a.handle_input(ch(U'r'), sender);
  EXPECT_EQ(sender.sent.size(), 1u) << "no agent, no run";
}

// The operations log, where r used to say what it did, is hidden behind the list.
TEST_F(RunCommand, RSaysOnTheListWhatItDidAndWhatCameOfIt) {
  a.state.agent_records.take({{.name = "text-analysis"}});
  a.push_overlay(Screen::AgentList);
  // Renders the agent list at 120 x 40 and returns footer row 38 (columns 1 to 118) with the
  // colour at column 60, a cell inside any centred message.
  const auto footer = [&] {
    const Rendered r = render_screen(render_module<Screen::AgentList>, a, 120, 40);
    return std::pair(cells(r.buffer, 1, 38, 118), r.at(60, 38).fg);
  };
  EXPECT_TRUE(footer().first.find("r Run") != std::string::npos) << "the footer names r: " << footer().first;
  // A start noted with false, like the prompt's own run, leaves the footer keys in place.
  a.note_run_start("Started code-review #3 \u2014 `runs` to follow it", false);  // the prompt's run
  EXPECT_TRUE(footer().first.find("r Run") != std::string::npos) << "an answer to another's request";

  a.handle_input(ch(U'r'), sender);
  EXPECT_EQ(footer().first, centred("Starting a run of text-analysis\u2026", 118));
  // The answer carries the id of the latest sent request, so handle_gateway matches it to the r
  // just pressed.
  gateway::ResponseMessage answer{.id = sender.sent.back().id};
  // The payload holds a success flag, the result data and an error text, as its two uses here
  // show.
  answer.payload = {true,
                    json{{"run",
                          {{"id", "r17"},
                           {"name", "text-analysis #17"},
                           {"agent", "text-analysis"},
                           {"status", "running"},
                           {"startedAt", 1000}}}},
                    std::nullopt};
  a.handle_gateway(gateway::Response{answer}, sender);
  EXPECT_EQ(footer().first, centred("Started text-analysis #17 \u2014 `runs` to follow it", 118));
  EXPECT_EQ(footer().second, DEFAULT_THEME.success);
  a.handle_input(key(KeyCode::Down), sender);
  EXPECT_TRUE(footer().first.find("r Run") != std::string::npos) << "the next key brings the keys back";

  a.handle_input(ch(U'r'), sender);
  answer.id = sender.sent.back().id;
  answer.payload = {false, std::nullopt, std::string("Unknown agent")};
  a.handle_gateway(gateway::Response{answer}, sender);
  EXPECT_EQ(footer().first, centred("Run start failed: Unknown agent", 118));
  EXPECT_EQ(footer().second, DEFAULT_THEME.error);

  sender.closed = true;
  a.handle_input(ch(U'r'), sender);
  EXPECT_EQ(footer().first, centred("Run start failed: channel closed", 118));
}

// After a dotted first word, the rest must be a JSON object or key=value pairs. "my-agent" is
// neither, so nothing is sent and exactly one ERROR line is logged.
TEST_F(RunCommand, DottedCommandsSendDataOrRefuseWithOneLine) {
  type(R"(agent.get {"name":"my-agent"})");
  ASSERT_EQ(sender.sent.size(), 1u);
  EXPECT_EQ(sender.sent[0].command, "agent.get");
  EXPECT_EQ(*sender.sent[0].data, (json{{"name", "my-agent"}}));

  const auto lines = a.state.operations_log.size();
  type("agent.get my-agent");
  EXPECT_EQ(sender.sent.size(), 1u) << "nothing sent";
  EXPECT_EQ(a.state.operations_log.size(), lines + 1);
  EXPECT_EQ(last_log(), "[ERROR] Not sent: 'my-agent' is not key=value");

  // A dotted name keeps its case and is sent with no data when nothing follows. A first word
  // without a dot is sent as the whole line, even if a later word has a dot.
  type("Agent.Get");
  EXPECT_EQ(sender.sent[1].command, "Agent.Get");
  EXPECT_FALSE(sender.sent[1].data);
  type("say hello.world");
  EXPECT_EQ(sender.sent[2].command, "say hello.world") << "a first word without a dot is sent whole";
}

TEST(RunCompletionTest, AgentNamesAfterRunAndDottedNames) {
  const std::vector<std::string> agents{"text-analysis", "text-writer", "code-review"};
  struct Case {
    const char* typed;
    std::string text;
    std::vector<std::string> matches;
  };
  // After "run", the keyword matches in any case and agent names complete to their common prefix
  // ("text-" for two). Words after the agent name are not completed. "tool" alone completes to the
  // one command "tool.list".
  const Case cases[] = {
      {"run c", "run code-review", {"code-review"}},
      {"RUN Te", "RUN text-", {"text-analysis", "text-writer"}},
      {"run text-a", "run text-analysis", {"text-analysis"}},
      {"run zz", "run zz", {}},
      {"run text-analysis su", "run text-analysis su", {}},
      {"agent.g", "agent.get", {"agent.get"}},
      {"tool", "tool.list", {"tool.list"}},
  };
  for (const Case& c : cases) {
    const auto result = app::complete_command(c.typed, agents);
    EXPECT_EQ(result.text, c.text) << c.typed;
    EXPECT_EQ(result.matches, c.matches) << c.typed;
  }
}

}  // namespace
