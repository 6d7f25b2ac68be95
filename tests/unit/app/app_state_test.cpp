// App construction, timers, the operations log, render pacing and navigation.
#include <gtest/gtest.h>

#include <ostream>
#include <utility>

#include "app/app.hpp"
#include "fake_sender.hpp"
#include "variables.hpp"

using app::App;
using app::Clock;
using app::Screen;
using namespace std::chrono_literals;

// Built with std::nullopt, the app starts on the boot screen with seven welcome lines already in
// the log, yet log_write_count is zero, so those seeded lines do not count as writes the way
// add_log calls do.
TEST(AppNew, StartsOnBootWithSevenLogLinesAndDemoAgents) {
  App a{std::nullopt};
  EXPECT_EQ(a.state.navigation.top(), Screen::Boot);
  ASSERT_EQ(a.state.operations_log.size(), 7u);
  EXPECT_EQ(a.state.operations_log.front(), "[SYSTEM] Tarnel AI Agent OS initialized");
  EXPECT_EQ(a.state.operations_log.back(), "[HELP] Type 'help' for available commands");
  EXPECT_EQ(a.state.log_write_count, 0u);
  EXPECT_EQ(a.state.agents, (std::vector<std::string>{"text-analysis", "code-review", "data-extraction"}));
}

// Boot follows the time since boot_started_at, not the number of ticks: a tick at 250 ms gives 20
// %, one at 300 ms adds the first boot message without moving progress, and by 1400 ms boot is
// complete at 100 %. The spinner reads 3 after these three ticks, one frame per tick.
TEST(AppTick, BootStepsFollowElapsedTime) {
  App a{std::nullopt};
  const auto t0 = a.state.boot_started_at;
  a.tick(t0 + 250ms);
  EXPECT_EQ(a.state.boot_progress, 20);
  a.tick(t0 + 300ms);
  EXPECT_EQ(a.state.boot_messages.size(), 1u);
  EXPECT_EQ(a.state.boot_progress, 20);
  EXPECT_FALSE(a.state.boot_complete);
  a.tick(t0 + 1400ms);
  EXPECT_TRUE(a.state.boot_complete);
  EXPECT_EQ(a.state.boot_progress, 100);
  EXPECT_EQ(a.state.spinner_frame, 3);
}

// One late tick must still add all five boot lines in order, not just the newest, so a slow first
// frame loses no message.
TEST(AppTick, SlowFirstTickAppendsAllFiveLinesInOrder) {
  App a{std::nullopt};
  a.tick(a.state.boot_started_at + 2s);
  const std::deque<std::string> expected{"Initializing gateway\u2026", "Loading policies\u2026",
                                         "Agent registry online\u2026", "Telemetry connected\u2026", "System ready."};
  EXPECT_EQ(a.state.boot_messages, expected);
  EXPECT_TRUE(a.state.boot_complete);
}

// Frames run 0 to 7 and wrap, so nine ticks land on 9 mod 8 = 1.
TEST(AppTick, SpinnerWrapsAtEight) {
  App a{std::nullopt};
  for (int i = 0; i < 9; ++i) a.tick();
  EXPECT_EQ(a.state.spinner_frame, 1);
}

TEST(AddLog, TrimsToHundredAndCountsWrites) {
  App a{std::nullopt};
  for (int i = 0; i < 101; ++i) a.add_log("line " + std::to_string(i));
  EXPECT_EQ(a.state.operations_log.size(), 100u);
  EXPECT_EQ(a.state.operations_log.back(), "line 100");
  EXPECT_EQ(a.state.log_write_count, 101u);
}

// A log set directly to 130 lines drops to 100 after a single add_log, so the trim removes as many
// old lines as it takes, not just one.
TEST(AddLog, OverlongLogComesBackToTheCapAtOnce) {
  App a{std::nullopt};
  a.state.operations_log.assign(130, "x");
  a.add_log("new");
  EXPECT_EQ(a.state.operations_log.size(), 100u);
  EXPECT_EQ(a.state.operations_log.back(), "new");
}

// Samples 0 to 60: render_count counts all 61, while render_times keeps only the last 60, so
// sample 0 is dropped and the front is 1.
TEST(RecordRender, KeepsSixtySamples) {
  App a{std::nullopt};
  for (std::uint64_t i = 0; i < 61; ++i) a.record_render(i);
  EXPECT_EQ(a.state.render_count, 61u);
  ASSERT_EQ(a.state.render_times.size(), 60u);
  EXPECT_EQ(a.state.render_times.front(), 1u);
}

// One environment, and whether it should select web pacing.
struct PacingCase {
  Variables env;
  bool web;
};

// Named by its variables alone, so that test listings stay short and stable.
void PrintTo(const PacingCase& c, std::ostream* os) {
  // An empty environment still prints a label, so the generated test name is never blank.
  if (c.env.empty()) *os << "(no variables)";
  const char* separator = "";
  // std::exchange yields the empty separator on the first pass and "," after that, so entries
  // print as A=1,B=2 with no leading comma.
  for (const auto& [name, value] : c.env) *os << std::exchange(separator, ",") << name << '=' << value;
}

class RenderPacing : public testing::TestWithParam<PacingCase> {};

// config_from turns the variables into a config whose web_pacing flag seeds the scheduler. Web
// pacing means a 50 ms minimum interval, and local pacing means 8 ms.
TEST_P(RenderPacing, IntervalFollowsEnvironment) {
  const auto& c = GetParam();
  app::RenderScheduler s(config_from(c.env).web_pacing);
  EXPECT_EQ(s.is_web, c.web);
  EXPECT_EQ(s.min_interval, c.web ? Clock::duration(50ms) : Clock::duration(8ms));
}

// Per these cases, RUN_MODE=BROWSER selects web. RUN_MODE set to Local or desktop selects local
// even beside CLOUDSHELL or TUI_WEB=true. Without RUN_MODE, TUI_WEB=1, any CLOUDSHELL value, or
// AWS_EXECUTION_ENV (even empty) selects web.
INSTANTIATE_TEST_SUITE_P(
    Env, RenderPacing,
    testing::Values(PacingCase{{}, false}, PacingCase{{{"RUN_MODE", "Local"}, {"CLOUDSHELL", "1"}}, false},
                    PacingCase{{{"RUN_MODE", "BROWSER"}}, true}, PacingCase{{{"RUN_MODE", "desktop"}}, false},
                    PacingCase{{{"RUN_MODE", "desktop"}, {"TUI_WEB", "true"}}, false},
                    PacingCase{{{"TUI_WEB", "1"}}, true}, PacingCase{{{"AWS_EXECUTION_ENV", ""}}, true},
                    PacingCase{{{"CLOUDSHELL", "x"}}, true}));

// Using the local 8 ms interval, traced from a draw at drawn: the request at +2 ms reports false,
// and requests at +3 and +4 ms merge with it. At +5 ms nothing draws (5 < 8); at +8 ms one draw
// covers all three; at +9 ms there is nothing pending. request_count still counts all four
// requests.
TEST(RenderScheduler, CoalescesRequestsWithinTheInterval) {
  app::RenderScheduler s;
  const auto drawn = s.last_render + 20ms;
  s.request_render("a", drawn);
  ASSERT_TRUE(s.should_render(drawn));
  EXPECT_FALSE(s.request_render("b", drawn + 2ms));
  s.request_render("c", drawn + 3ms);
  s.request_render("d", drawn + 4ms);
  EXPECT_FALSE(s.should_render(drawn + 5ms));
  EXPECT_TRUE(s.should_render(drawn + 8ms));
  EXPECT_FALSE(s.should_render(drawn + 9ms));
  EXPECT_EQ(s.request_count, 4u);
}

// With no pending request, nothing draws even a second later, last_render stays put, and
// next_deadline returns time_point::max(), so there is nothing to wake for.
TEST(RenderScheduler, NoRequestMeansNoDrawAndNoClockChange) {
  app::RenderScheduler s;
  const auto before = s.last_render;
  EXPECT_FALSE(s.should_render(before + 1s));
  EXPECT_EQ(s.last_render, before);
  EXPECT_EQ(s.next_deadline(), Clock::time_point::max());
}

// A forced render ignores the interval: one millisecond after a draw, it draws again.
TEST(RenderScheduler, ForcedRenderSkipsTheInterval) {
  app::RenderScheduler s;
  const auto t = s.last_render + 10ms;
  s.request_render("x", t);
  ASSERT_TRUE(s.should_render(t));
  s.force_render("typing");
  EXPECT_TRUE(s.should_render(t + 1ms));
}

// Pushing the current base as an overlay does nothing. Each push or pop that changes the stack
// requests a render (two pushes and two pops make 4), while a pop on an empty stack returns
// nullopt and requests nothing.
TEST(Navigation, OverlaysStackAndBaseChangesCloseThem) {
  App a{std::nullopt};
  a.state.navigation.navigate_to_base(Screen::Main);
  a.push_overlay(Screen::Main);
  EXPECT_TRUE(a.state.navigation.overlays.empty());
  const auto requests = a.render_scheduler.request_count;
  a.push_overlay(Screen::Settings);
  a.push_overlay(Screen::AgentList);
  EXPECT_EQ(a.state.navigation.top(), Screen::AgentList);
  EXPECT_EQ(a.pop_overlay(), Screen::AgentList);
  EXPECT_EQ(a.pop_overlay(), Screen::Settings);
  EXPECT_EQ(a.state.navigation.top(), Screen::Main);
  EXPECT_EQ(a.render_scheduler.request_count, requests + 4);
  EXPECT_EQ(a.pop_overlay(), std::nullopt);
  EXPECT_EQ(a.render_scheduler.request_count, requests + 4);

  a.state.navigation.navigate_to_base(Screen::AgentList);
  // AgentList is refused as a base, so the base stays Main.
  EXPECT_EQ(a.state.navigation.base, Screen::Main);
  a.push_overlay(Screen::RunManager);
  // Changing the base closes every open overlay.
  a.state.navigation.navigate_to_base(Screen::ConnectionPortal);
  EXPECT_EQ(a.state.navigation.top(), Screen::ConnectionPortal);
  EXPECT_TRUE(a.state.navigation.overlays.empty());
}

// After 21 entries only the newest 20 remain: "1" through "20".
TEST(GatewayLink, ActivityLogKeepsTheNewestTwenty) {
  model::GatewayLink link;
  for (int i = 0; i < 21; ++i) link.add_activity(std::to_string(i), model::LogLevel::Info, "m");
  ASSERT_EQ(link.activity_log.size(), 20u);
  EXPECT_EQ(link.activity_log.front().timestamp, "1");
  EXPECT_EQ(link.activity_log.back().timestamp, "20");
}

// Detection times out only while the setup portal is the base. On Main, nine seconds pass with no
// effect and next_timeout is empty.
TEST(Timeouts, DetectionGivesUpAfterEightSecondsOnlyOnTheSetupPortal) {
  App a{std::nullopt};
  const auto t0 = Clock::now();
  auto& setup = a.state.gateway_link;
  setup.detecting = true;
  setup.detection_started_at = t0;
  a.state.navigation.navigate_to_base(Screen::Main);
  a.check_timeouts(t0 + 9s);
  EXPECT_TRUE(setup.detecting);
  EXPECT_FALSE(a.next_timeout());

  a.state.navigation.navigate_to_base(Screen::SetupPortal);
  // The deadline is start + 8 s. At 7999 ms detection continues, and at exactly 8 s it stops,
  // clears its start time, sets the error and the log line, and leaves no further deadline.
  EXPECT_EQ(a.next_timeout(), t0 + 8s);
  a.check_timeouts(t0 + 7999ms);
  EXPECT_TRUE(setup.detecting);
  a.check_timeouts(t0 + 8s);
  EXPECT_FALSE(setup.detecting || setup.detection_started_at);
  EXPECT_EQ(setup.detection_error, "Detection timed out. Press ESC to close or try again.");
  EXPECT_EQ(a.state.operations_log.back(), "[SETUP] Detection timed out");
  EXPECT_FALSE(a.next_timeout());
}

// On the connection portal a connect gives up at start + 15 s, setting the error, the log line and
// a pending render. req-1 stays registered, so a success that arrives later is still handled.
TEST(Timeouts, UnansweredConnectGivesUpAfterFifteenSecondsAndKeepsThePendingId) {
  App a{std::nullopt};
  const auto t0 = Clock::now();
  auto& portal = a.state.gateway_link;
  portal.connecting = true;
  portal.connect_started_at = t0;
  a.state.requests.add("req-1", {gateway::GatewayConnect{"http://gw:1", "ops"}});
  a.state.navigation.navigate_to_base(Screen::ConnectionPortal);
  EXPECT_EQ(a.next_timeout(), t0 + 15s);
  a.check_timeouts(t0 + 14s);
  EXPECT_TRUE(portal.connecting);
  a.check_timeouts(t0 + 15s);
  EXPECT_FALSE(portal.connecting);
  EXPECT_EQ(portal.connect_error, "Gateway did not answer in time (timeout)");
  EXPECT_EQ(a.state.operations_log.back(), "[GATEWAY] Connection attempt timed out");
  EXPECT_TRUE(a.render_scheduler.render_due);
  gateway::ResponseMessage late{.id = "req-1"};
  late.payload = {.success = true, .data = nlohmann::json{{"connected", true}}};
  FakeSender sender;
  a.handle_gateway(gateway::Response{std::move(late)}, sender);
  EXPECT_TRUE(a.state.gateway_connected) << "a late answer still connects";
}
