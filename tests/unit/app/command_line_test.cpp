// Global keys and the dashboard's command line.
#include <gtest/gtest.h>

#include <ostream>

#include "app/app.hpp"
#include "fake_sender.hpp"
#include "keys.hpp"
#include "screen_test_util.hpp"
#include "screens/dashboard/dashboard.hpp"

using app::App;
using app::Screen;
using tui::KeyCode;
using tui::KeyEvent;

namespace {

// Boot is marked complete and dismissed, with Main as the base, so keys go straight to the
// dashboard prompt.
class CommandLine : public testing::Test {
 protected:
  CommandLine() {
    a.state.boot_complete = true;
    a.state.boot_dismissed = true;
    a.state.navigation.navigate_to_base(Screen::Main);
  }

  // Each byte goes in as a separate character, cast through unsigned char so high bytes are not
  // negative, and Enter follows. Returns the result of handling Enter, which is true only for
  // quitting.
  bool type(const std::string& text) {
    for (char c : text) a.handle_input(ch(static_cast<unsigned char>(c)), sender);
    return a.handle_input(key(KeyCode::Enter), sender);
  }

  // The last n lines, or the whole log when it is shorter.
  std::vector<std::string> log_tail(std::size_t n) const {
    const auto& log = a.state.operations_log;
    return {log.end() - static_cast<std::ptrdiff_t>(std::min(n, log.size())), log.end()};
  }

  App a{std::nullopt};
  FakeSender sender;
};

}  // namespace

// Ctrl+C, Ctrl+Q, F10 and "exit" in any case all quit. A leading space makes " exit" unknown; it
// is echoed with that note and followed by the hint line.
TEST_F(CommandLine, QuitKeysAndCommands) {
  EXPECT_TRUE(a.handle_input(ch(U'c', tui::MOD_CTRL), sender));
  EXPECT_TRUE(a.handle_input(ch(U'q', tui::MOD_CTRL), sender));
  EXPECT_TRUE(a.handle_input(key(KeyCode::F10), sender));
  EXPECT_TRUE(type("EXIT"));
  EXPECT_FALSE(type(" exit"));
  EXPECT_EQ(log_tail(2),
            (std::vector<std::string>{"> " + std::string(" exit") + " (unknown command)",
                                      "[HELP] Try: help, build, runs, config, agent.list, system.status"}));
}

// Submitting "ab" empties the prompt, and Ctrl+X adds nothing after the next 'a', leaving "a".
TEST_F(CommandLine, OtherControlKeysDoNothing) {
  type("ab");
  a.handle_input(ch(U'a'), sender);
  a.handle_input(ch(U'x', tui::MOD_CTRL), sender);
  EXPECT_EQ(a.state.command_input, "a");
}

// A character with Alt is still typed. Backspace removes the whole "é", not one byte of it, and
// emptying the prompt clears input_active. Esc clears both the text and the flag.
TEST_F(CommandLine, TypingEditingAndEsc) {
  a.handle_input(ch(U'h'), sender);
  a.handle_input(ch(U'é', tui::MOD_ALT), sender);
  EXPECT_EQ(a.state.command_input, "hé");
  EXPECT_TRUE(a.state.input_active);
  EXPECT_TRUE(a.render_scheduler.render_due);
  a.handle_input(key(KeyCode::Backspace), sender);
  EXPECT_EQ(a.state.command_input, "h");
  a.handle_input(key(KeyCode::Backspace), sender);
  EXPECT_FALSE(a.state.input_active);
  a.handle_input(ch(U'z'), sender);
  a.handle_input(key(KeyCode::Esc), sender);
  EXPECT_EQ(a.state.command_input, "");
  EXPECT_FALSE(a.state.input_active);
}

// Scroll offset of the dashboard module shown on Main.
std::size_t log_scroll(const App& a) {
  return module_of<screens::dashboard::DashboardScreen>(a, app::Screen::Main).log_scroll();
}

// A 10-line log does not scroll. With 40 lines, three PageUps stop at 25 and Down gives 24. Once
// the prompt holds text, PageDown is ignored; after Esc empties it, four PageDowns return the
// offset to 0 and stop there.
TEST_F(CommandLine, ScrollingIsBoundedAndOnlyWithEmptyPrompt) {
  a.state.operations_log.assign(10, "x");
  a.handle_input(key(KeyCode::Up), sender);
  EXPECT_EQ(log_scroll(a), 0u);
  a.state.operations_log.assign(40, "x");
  for (int i = 0; i < 3; ++i) a.handle_input(key(KeyCode::PageUp), sender);
  EXPECT_EQ(log_scroll(a), 25u);
  a.handle_input(key(KeyCode::Down), sender);
  EXPECT_EQ(log_scroll(a), 24u);
  a.handle_input(ch(U'x'), sender);
  a.handle_input(key(KeyCode::PageDown), sender);
  EXPECT_EQ(log_scroll(a), 24u);
  a.handle_input(key(KeyCode::Esc), sender);
  for (int i = 0; i < 4; ++i) a.handle_input(key(KeyCode::PageDown), sender);
  EXPECT_EQ(log_scroll(a), 0u);
}

// "help" used to append its lines past the cap, 35 more lines each time.
TEST_F(CommandLine, HelpKeepsTheLogWithinItsCapEndingWithTheWayToTheHelpScreen) {
  // With the log already at 100 lines, "HELP" writes 36 lines (log_write_count) but the log stays
  // at 100. The title sits between two equal rule lines, and the final line points to the help
  // screen. Five more runs still leave 100.
  a.state.operations_log.assign(100, "x");
  type("HELP");
  ASSERT_EQ(a.state.operations_log.size(), 100u);
  EXPECT_EQ(a.state.operations_log[64], "  Settings:      \u2191/\u2193=Navigate, Space=Toggle, Enter=Save");
  EXPECT_EQ(a.state.operations_log[66], "  Agent Builder: Enter=Next, \u2190=Back, ESC=Cancel") << "Backspace deletes";
  EXPECT_EQ(a.state.operations_log[96], a.state.operations_log[98]);
  EXPECT_EQ(a.state.operations_log[97], "\U0001F4D6 TARNEL AI AGENT OS - COMMAND REFERENCE");
  EXPECT_EQ(a.state.operations_log.back(), "[HELP] Press ? on an empty prompt (or F1) for the full help screen");
  EXPECT_EQ(a.state.log_write_count, 36u);
  for (int i = 0; i < 5; ++i) type("help");
  EXPECT_EQ(a.state.operations_log.size(), 100u);
}

// Three Ups on 40 lines scroll to 3. clear empties the log but keeps that offset, and another Up
// on the empty log does not move it.
TEST_F(CommandLine, ClearKeepsScroll) {
  a.state.operations_log.assign(40, "x");
  for (int i = 0; i < 3; ++i) a.handle_input(key(KeyCode::Up), sender);
  type("clear");
  EXPECT_TRUE(a.state.operations_log.empty());
  a.handle_input(key(KeyCode::Up), sender);
  EXPECT_EQ(log_scroll(a), 3u);
}

// Samples of 2 and 4 ms average 3 ms, and 1000 / 3, truncated, gives RPS 333. Local mode and the 8
// ms interval come from the default scheduler.
TEST_F(CommandLine, PerfLineReportsScheduler) {
  a.state.render_times = {2, 4};
  type(":perf");
  const std::string line = a.state.operations_log.back();
  EXPECT_TRUE(line.starts_with("[PERF] Mode: local | RPS: 333 | Render interval: 8ms | Scheduled: ")) << line;
}

// last_line may contain "{id}", which is replaced by the short id of the last request sent.
struct CommandCase {
  std::string typed;
  Screen top;
  std::vector<std::string> commands_sent;
  std::string last_line;
};
// Named by the typed text, so that test listings stay short and stable.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << '"' << c.typed << '"'; }

class Commands : public CommandLine, public testing::WithParamInterface<CommandCase> {};

// None of these commands quits, and each one leaves the prompt empty.
TEST_P(Commands, OpenScreensAndSend) {
  const auto& c = GetParam();
  EXPECT_FALSE(type(c.typed));
  EXPECT_EQ(a.state.navigation.top(), c.top);
  std::vector<std::string> names;
  for (const auto& s : sender.sent) names.push_back(s.command);
  EXPECT_EQ(names, c.commands_sent);
  std::string expected = c.last_line;
  if (!sender.sent.empty()) {
    const auto pos = expected.find("{id}");
    if (pos != std::string::npos) expected.replace(pos, 4, app::short_id(sender.sent.back().id));
  }
  EXPECT_EQ(a.state.operations_log.back(), expected);
  EXPECT_TRUE(a.state.command_input.empty());
}

// Names match regardless of case, and "Run Manager" opens the same screen as "runs". A dotted
// command is sent under its trimmed name but echoed as typed. A repeated key, or an integer beyond
// 2^53, stops the send. "help " with a trailing space ends with the unknown-command hint.
INSTANTIATE_TEST_SUITE_P(
    Table, Commands,
    testing::Values(
        CommandCase{"runs", Screen::RunManager, {"run.list"}, "[NAV] Opening Run Manager..."},
        CommandCase{"Run Manager", Screen::RunManager, {"run.list"}, "[NAV] Opening Run Manager..."},
        CommandCase{"config", Screen::Settings, {}, "[NAV] Opening Settings..."},
        CommandCase{"agents", Screen::AgentList, {"agent.list"}, "[NAV] Opening Agent List..."},
        CommandCase{"disconnect", Screen::Main, {"gateway.disconnect"}, "[GATEWAY] Disconnecting (id: {id})"},
        CommandCase{"Agent.Get", Screen::Main, {"Agent.Get"}, "> Agent.Get [{id}]"},
        CommandCase{"  Agent.Get  ", Screen::Main, {"Agent.Get"}, ">   Agent.Get   [{id}]"},
        CommandCase{"agent.get id=1 id=2", Screen::Main, {}, "[ERROR] Not sent: 'id' is given twice"},
        CommandCase{R"(agent.get {"id":99999999999999999999})",
                    Screen::Main,
                    {},
                    "[ERROR] Not sent: 99999999999999999999 is past 2^53 and would lose digits: quote it to send it "
                    "as text"},
        CommandCase{"help ", Screen::Main, {}, "[HELP] Try: help, build, runs, config, agent.list, system.status"},
        CommandCase{"Agent New", Screen::AgentBuilder, {}, "[NAV] Opening Agent Builder..."},
        CommandCase{"setup gateway", Screen::SetupPortal, {"setup.detect"}, "[NAV] Opening Setup Portal..."},
        CommandCase{"portal", Screen::ConnectionPortal, {}, "[NAV] Opening Connection Portal..."}));

// The Up on the setup portal moves its highlight, and F2 from Main must keep that highlight while
// it clears the old error and starts a detection awaited under the request id. The "Detecting"
// line is logged before the navigation line.
TEST_F(CommandLine, F2StartsDetectionAndAFailedSendBecomesThePortalError) {
  a.state.navigation.navigate_to_base(Screen::SetupPortal);
  a.handle_input(key(KeyCode::Up), sender);
  a.state.navigation.navigate_to_base(Screen::Main);
  a.state.gateway_link.detection_error = "old";
  a.handle_input(key(KeyCode::F2), sender);
  const auto& portal = a.state.gateway_link;
  EXPECT_EQ(a.state.navigation.top(), Screen::SetupPortal);
  EXPECT_TRUE(portal.detecting && portal.detection_started_at && !portal.detection_error);
  EXPECT_TRUE(render_screen(render_module<Screen::SetupPortal>, a, 85, 25).contains("► [◆] Custom URL"))
      << "the highlight stays";
  EXPECT_TRUE(awaits<gateway::SetupDetect>(a, sender.sent.back().id));
  EXPECT_EQ(log_tail(2),
            (std::vector<std::string>{"[SETUP] Detecting Gateway options...", "[NAV] Opening Setup Portal (F2)..."}));

  a.state.navigation.navigate_to_base(Screen::Main);
  // With the channel closed, "setup" still navigates, but detection never starts and the portal
  // shows "Failed to start detection".
  sender.closed = true;
  type("setup");
  EXPECT_FALSE(portal.detecting || portal.detection_started_at);
  EXPECT_EQ(portal.detection_error, "Failed to start detection");
  EXPECT_EQ(log_tail(2),
            (std::vector<std::string>{"[NAV] Opening Setup Portal (F2)...", "[NAV] Opening Setup Portal..."}));
}

// Runs twice: with no last_url, the form falls back to localhost:3001; otherwise it uses last_url.
// Either way the error and the activity log from the earlier attempt are gone.
TEST_F(CommandLine, PortalCommandResetsTheFormToTheLastConnectedUrl) {
  for (const char* last : {"", "http://gw:9"}) {
    SCOPED_TRACE(last);
    auto& link = a.state.gateway_link;
    if (*last != '\0') link.last_url = last;
    a.carry_out(screens::Outcome{}.choose_gateway_url("typed").go_to(Screen::ConnectionPortal), sender);
    a.state.navigation.navigate_to_base(Screen::Main);
    link.connect_error = "old";
    link.add_activity("t", model::LogLevel::Info, "earlier attempt");
    ++link.outcome_writes;
    type("CONNECT PORTAL");
    const Rendered shown = render_screen(render_module<Screen::ConnectionPortal>, a, 80, 28);
    EXPECT_EQ(cells(shown.buffer, 1, 6, 78), *last != '\0' ? last : "http://localhost:3001");
    EXPECT_TRUE(shown.row(0).starts_with("┌ Portal Connection ─")) << "no error";
    EXPECT_FALSE(shown.contains("earlier attempt"));
    a.state.navigation.navigate_to_base(Screen::Main);
  }
}

// Keeps the last eight characters, counted as UTF-8 code points rather than bytes; shorter ids
// come back whole.
TEST(ShortId, LastEightCharactersNotBytes) {
  EXPECT_EQ(app::short_id("req-00000000675c00000000000000abcdef"), "00abcdef");
  EXPECT_EQ(app::short_id("abc"), "abc");
  EXPECT_EQ(app::short_id("abcdefg漢"), "abcdefg漢");
  EXPECT_EQ(app::short_id("xyzabcdefg漢"), "abcdefg漢");
  EXPECT_EQ(app::short_id("一二三四五六七八九"), "二三四五六七八九");
}

// "a" opens the agent list and sends agent.list with no data, awaited under its id. Once the
// channel is closed, each failed send is logged in its own words.
TEST_F(CommandLine, AgentListStoresPendingIdAndSendFailuresAreWorded) {
  type("a");
  EXPECT_TRUE(awaits<gateway::AgentList>(a, sender.sent.back().id));
  EXPECT_FALSE(sender.sent.back().data.has_value());
  a.pop_overlay();
  sender.closed = true;
  type("disconnect");
  EXPECT_EQ(a.state.operations_log.back(), "[ERROR] Failed to disconnect: channel closed");
  type("tool.list");
  EXPECT_EQ(a.state.operations_log.back(), "[ERROR] Failed to send 'tool.list': channel closed");
}

// Keys are ignored while boot runs. After boot completes, the first key only dismisses it, so F12
// does not toggle perf or type anything until it is pressed a second time.
TEST(BootKeys, IgnoredWhileBootingThenFirstKeyDismisses) {
  App a{std::nullopt};
  FakeSender sender;
  a.handle_input(ch(U'x'), sender);
  EXPECT_EQ(a.state.navigation.top(), Screen::Boot);
  a.state.boot_complete = true;
  a.handle_input(key(KeyCode::F12), sender);
  EXPECT_EQ(a.state.navigation.top(), Screen::Main);
  EXPECT_FALSE(a.state.show_perf);
  EXPECT_TRUE(a.state.command_input.empty());
  a.handle_input(key(KeyCode::F12), sender);
  EXPECT_TRUE(a.state.show_perf);
}

// Pressing Esc closes the overlay and leaves the prompt alone; the Esc release that follows is
// what empties it.
TEST_F(CommandLine, EscReleaseAfterOverlayClosedEmptiesPrompt) {
  a.state.command_input = "abc";
  a.push_overlay(Screen::Settings);
  a.handle_input(key(KeyCode::Esc), sender);
  EXPECT_EQ(a.state.navigation.top(), Screen::Main);
  EXPECT_EQ(a.state.command_input, "abc");
  a.handle_input(KeyEvent{.code = KeyCode::Esc, .kind = tui::KeyKind::Release}, sender);
  EXPECT_EQ(a.state.command_input, "");
}
