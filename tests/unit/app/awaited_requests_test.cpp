// Every request ends with a line: its answer, its deadline passing, or the loss of its link.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "fake_sender.hpp"
#include "keys.hpp"

namespace {

using app::App;
using app::Screen;
using namespace std::chrono_literals;

class Awaited : public testing::Test {
 protected:
  Awaited() {
    a.state.boot_complete = a.state.boot_dismissed = true;
    a.state.navigation.navigate_to_base(Screen::Main);
    a.state.operations_log.clear();
  }

  void type(const std::string& text) {
    for (char32_t c : text) a.handle_input(ch(c), sender);
    a.handle_input(key(tui::KeyCode::Enter), sender);
  }

  std::vector<std::string> log() const { return {a.state.operations_log.begin(), a.state.operations_log.end()}; }
  std::vector<std::string> log_since(std::size_t start) const {
    const auto all = log();
    return {all.begin() + static_cast<std::ptrdiff_t>(start), all.end()};
  }
  std::string short_of(std::size_t sent) const { return app::short_id(sender.sent.at(sent).id); }
  app::Clock::time_point sent_at(std::size_t sent) const {
    return a.state.requests.find(sender.sent.at(sent).id)->sent_at;
  }

  App a{std::nullopt};
  FakeSender sender;
};

// Ten of 120 commands once vanished in a failing link without a word.
TEST_F(Awaited, AnUnansweredRequestIsWrittenOffOnceAtItsDeadline) {
  type("tool.list");
  type("agent.get name=scout");
  ASSERT_EQ(sender.sent.size(), 2u);
  const auto first = sent_at(0);
  EXPECT_EQ(a.next_timeout(), first + 15s);
  const std::size_t before = log().size();

  a.check_timeouts(first + 15s - 1ms);
  EXPECT_EQ(log().size(), before) << "not before the deadline";
  a.check_timeouts(sent_at(1) + 15s);
  EXPECT_EQ(log_since(before), (std::vector<std::string>{"✗ [" + short_of(0) + "] tool.list: no answer within 15 s",
                                                         "✗ [" + short_of(1) + "] agent.get: no answer within 15 s"}));
  a.check_timeouts(first + 60s);
  EXPECT_EQ(log().size(), before + 2) << "once";
  EXPECT_EQ(a.state.requests.size(), 0u);
  EXPECT_FALSE(a.next_timeout());
}

TEST_F(Awaited, TheDeadlineIsTheConfiguredOne) {
  config::Config config;
  config.answer_timeout = 3s;
  a.configure(config);
  type("system.status");
  a.check_timeouts(sent_at(0) + 3s);
  EXPECT_EQ(log().back(), "✗ [" + short_of(0) + "] system.status: no answer within 3 s");
}

// The connection portal's own deadline covers the operator's gateway.connect.
TEST_F(Awaited, GatewayConnectKeepsThePortalsDeadline) {
  a.carry_out(screens::Outcome{}.connect_gateway("ws://gw:1", "ops"), sender);
  ASSERT_EQ(sender.sent.size(), 1u);
  EXPECT_EQ(a.next_timeout(), *a.state.gateway_link.connect_started_at + 15s);
  const std::size_t before = log().size();
  a.check_timeouts(sent_at(0) + 16s);
  EXPECT_EQ(log_since(before), std::vector<std::string>{"[GATEWAY] Connection attempt timed out"});
}

// A request queued for a link that ended is written off when the client says which link ended;
// one queued for the next link, before the loss was heard of, still waits for its answer.
TEST_F(Awaited, RequestsOfALostLinkAreWrittenOffAndThoseOfTheNextLinkWait) {
  type("tool.list");
  type("agent.get name=scout");
  sender.link = 2;
  type("system.status");
  const std::size_t before = log().size();
  a.handle_gateway(gateway::ConnectionLost{}, sender);
  a.handle_gateway(gateway::Error{.text = "Connection error: IO error: reset", .link = 1}, sender);
  EXPECT_EQ(log_since(before),
            (std::vector<std::string>{"[WEBSOCKET] Connection lost - attempting to reconnect...",
                                      "[WEBSOCKET] ✗ Error: Connection error: IO error: reset",
                                      "✗ [" + short_of(0) + "] tool.list: not delivered: link lost",
                                      "✗ [" + short_of(1) + "] agent.get: not delivered: link lost"}));
  EXPECT_EQ(a.state.requests.size(), 1u);
  a.handle_gateway(gateway::Disconnected{.code = 1001, .reason = "bye", .quiet = true, .link = 2}, sender);
  EXPECT_EQ(log().back(), "✗ [" + short_of(2) + "] system.status: not delivered: link lost")
      << "a quiet failure still tells what it lost";
  a.check_timeouts(app::Clock::now() + 60s);
  EXPECT_EQ(log().back(), "✗ [" + short_of(2) + "] system.status: not delivered: link lost") << "one line each";
}

// The console asks for them again on the next link; a flapping link stays quiet about them.
TEST_F(Awaited, AReconnectsOwnRequestsAreDroppedWithoutALine) {
  a.handle_gateway(gateway::Connected{}, sender);
  ASSERT_EQ(sender.sent.size(), 2u);
  const std::size_t before = log().size();
  a.handle_gateway(gateway::Disconnected{.code = 1001, .link = 1}, sender);
  EXPECT_EQ(log_since(before), std::vector<std::string>{"[WEBSOCKET] Disconnected from server (1001)"});
  EXPECT_EQ(a.state.requests.size(), 0u);
}

}  // namespace
