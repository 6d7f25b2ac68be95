// A Gateway that goes away: every screen says so, what it said stops pretending to be current,
// and the marks go once the console has asked again and been answered.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "fake_sender.hpp"
#include "keys.hpp"
#include "screen_test_util.hpp"
#include "screens/palette.hpp"

namespace {

using app::App;
using app::Screen;
using nlohmann::json;
using namespace std::chrono_literals;

// Milliseconds per second. The link marks and `now_ms` hold epoch milliseconds as
// `unix_millis_now` gives them, so `now - 5 * SECOND` is a run five seconds old.
constexpr std::int64_t SECOND = 1000;

// An app on the dashboard fed Gateway messages through handle_gateway. FakeSender records every
// request the app sends, so a test can answer a request by its id.
class LinkLoss : public testing::Test {
 protected:
  // Both boot flags are set so that the app behaves as past its boot screen. The paste tests show
  // that input is ignored while `boot_dismissed` is false.
  LinkLoss() {
    a.state.boot_complete = a.state.boot_dismissed = true;
    a.state.navigation.navigate_to_base(Screen::Main);
  }

  // Wraps `data` as a successful answer with no error, under `id`. The id must be taken from
  // `sent` so that the app can match the answer to its own request.
  void respond(const std::string& id, json data) {
    gateway::ResponseMessage m;
    m.id = id;
    m.payload = {true, std::move(data), std::nullopt};
    a.handle_gateway(gateway::Response{std::move(m)}, sender);
  }
  void event(const std::string& name, json data) {
    a.handle_gateway(gateway::Event{gateway::EventMessage{"t", {name, std::move(data)}}}, sender);
  }
  // The id of the last request sent as `command`.
  std::string sent(const std::string& command) const {
    // Searches from the newest send backwards, so after a reconnect the id returned belongs to the
    // re-sent request and not to the first link's request.
    for (auto it = sender.sent.rbegin(); it != sender.sent.rend(); ++it) {
      if (it->command == command) return it->id;
    }
    // A nonfatal failure, so the test goes on. The empty id returned then matches no request.
    ADD_FAILURE() << "no " << command << " was sent";
    return {};
  }
  // Only sends at index `before` or later count. Passing a size of `sender.sent` taken earlier
  // limits the check to what was sent after that point.
  bool was_sent_since(std::size_t before, const std::string& command) const {
    for (std::size_t i = before; i < sender.sent.size(); ++i) {
      if (sender.sent[i].command == command) return true;
    }
    return false;
  }

  // A link up with everything the Gateway tells: its status, agents, runs (one running since
  // `started`) and figures.
  void link_up_with_everything(std::int64_t started) {
    // Connected leads the app to send requests that `sent` finds by name. run.list is sent here
    // through `a.send` before it is answered.
    a.handle_gateway(gateway::Connected{}, sender);
    respond(sent("system.status"), {{"mode", "Connected"}, {"posture", "Healthy"}});
    respond(sent("agent.list"), {{"agents", {{{"name", "text-analysis"}}}}});
    a.send(gateway::RunList{}, sender);
    // One run, running since `started`, gives the run manager an active run whose state and
    // duration the loss must freeze.
    respond(sent("run.list"), {{"runs",
                                {{{"id", "r1"},
                                  {"name", "code-review #15"},
                                  {"agent", "code-review"},
                                  {"status", "running"},
                                  {"startedAt", started}}}}});
    // Sets the CPU, memory and active-run figures that the loss has to clear.
    event("system.metrics", {{"cpu", 0.42}, {"memory", 0.31}, {"activeRuns", 1}});
  }

  // The link lost at the client's word, its next attempt `retry_in` away.
  void lose_link(std::chrono::milliseconds retry_in) {
    // The loss comes first and the error second. The test after this expects `retry_at` to be
    // about `retry_in` after `lost_at`.
    a.handle_gateway(gateway::ConnectionLost{}, sender);
    a.handle_gateway(gateway::Error{.text = "Connection error: reset", .retry_in = retry_in}, sender);
  }

  // Any screen other than Main is pushed as an overlay for this render only and popped afterwards,
  // so navigation is unchanged between calls. Any other screen besides Main and RunManager is
  // rendered with the AgentList function, always at 120x40.
  Rendered draw(Screen screen) {
    if (screen != Screen::Main) a.state.navigation.push_overlay(screen);
    const RenderFn fn = screen == Screen::Main         ? render_module<Screen::Main>
                        : screen == Screen::RunManager ? render_module<Screen::RunManager>
                                                       : render_module<Screen::AgentList>;
    Rendered r = render_screen(fn, a, 120, 40);
    if (screen != Screen::Main) a.state.navigation.overlays.pop_back();
    return r;
  }

  App a{std::nullopt};
  FakeSender sender;
};

TEST_F(LinkLoss, TheLossMarksWhatCameOverTheLinkAndDropsTheFigures) {
  // The run starts five seconds before the loss, so its frozen duration should read 5s.
  const std::int64_t started = app::unix_millis_now() - 5 * SECOND;
  link_up_with_everything(started);
  lose_link(4s);
  const model::Shared& st = a.state;
  ASSERT_TRUE(st.link_marks.lost_at.has_value());
  // 4s gives 4000 ms between the two marks. The 500 ms tolerance covers clock time passing between
  // the two handle_gateway calls.
  EXPECT_NEAR(static_cast<double>(*st.link_marks.retry_at - *st.link_marks.lost_at), 4000.0, 500.0);
  // Each as-of mark equals the loss time: the runs, agents and status shown were last known at
  // that moment.
  EXPECT_EQ(st.link_marks.runs_as_of, st.link_marks.lost_at);
  EXPECT_EQ(st.link_marks.agents_as_of, st.link_marks.lost_at);
  EXPECT_EQ(st.link_marks.status_as_of, st.link_marks.lost_at);
  EXPECT_FALSE(st.cpu_usage || st.memory_usage || st.gateway_runs) << "figures measured over a lost link";

  // Twelve seconds on, as the tick would leave the clock.
  const std::int64_t lost = *st.link_marks.lost_at;
  // The clock is set by hand rather than waited on. With `retry_at` at lost + 15500 and now at
  // lost + 12000, 3500 ms remain, which must read "retrying in 4s", so partial seconds round up.
  a.state.now_ms = lost + 12 * SECOND;
  a.state.link_marks.retry_at = lost + 15'500;

  const Rendered dashboard = draw(Screen::Main);
  for (const char* text :
       {"[✗]", "✗ GATEWAY LINK LOST", "NET ✗ Link lost 12s ago", "retrying in 4s", "CPU ░░░░░░░░░░░░  --",
        "MEM ░░░░░░░░░░░░  --", "Runs: --", "POSTURE    Healthy?", "Link lost - last known state"}) {
    EXPECT_TRUE(dashboard.contains(text)) << text;
  }
  // Neither the connected indicators nor the never-connected ones may remain once a link was lost.
  for (const char* text : {"SYSTEM ONLINE", "[●]", "[○]", "NET * Connected", "Demo Mode"}) {
    EXPECT_FALSE(dashboard.contains(text)) << text;
  }

  const Rendered runs = draw(Screen::RunManager);
  EXPECT_TRUE(runs.contains("Run Manager - All (1/1 runs) · link lost 12s ago")) << runs.row(1);
  // find yields (row, column). The cell two columns right of the marker must use the muted text
  // colour.
  const auto row = runs.find("▶ RUNNING?");
  ASSERT_TRUE(row) << "an active run's state is unknown";
  EXPECT_EQ(runs.at(row->second + 2, row->first).fg, DEFAULT_THEME.text_muted);
  // Now is 12s after the loss and the run began 5s before it. Had the duration kept counting it
  // would read 17s, so 5s shows it stopped at the loss.
  EXPECT_TRUE(runs.row(row->first).find("      5s [") != std::string::npos)
      << "the duration stops at the loss: " << runs.row(row->first);
  EXPECT_TRUE(runs.contains("Started: 5s ago"));

  // The agent list marks its data with the age since `agents_as_of`, not since the loss.
  EXPECT_TRUE(draw(Screen::AgentList).contains("Agent List (1 agents) · as of 12s ago"));
}

TEST_F(LinkLoss, TheConsoleAsksAgainAndEachAnswerClearsItsMark) {
  link_up_with_everything(app::unix_millis_now());
  lose_link(1s);
  // Count of sends before the reconnect, so was_sent_since checks only the requests the reconnect
  // made.
  const std::size_t before = sender.sent.size();
  a.handle_gateway(gateway::Connected{.reconnected = true}, sender);
  EXPECT_TRUE(was_sent_since(before, "run.list")) << "the runs missed while the link was down";
  EXPECT_TRUE(was_sent_since(before, "agent.list"));
  EXPECT_TRUE(was_sent_since(before, "system.status"));

  const model::LinkMarks& marks = a.state.link_marks;
  // Reconnecting clears the loss and retry marks but leaves each as-of mark until its answer
  // comes.
  EXPECT_FALSE(marks.lost_at || marks.retry_at);
  // Three seconds past the runs mark, the run manager reads "as of 3s ago" instead of "link lost".
  a.state.now_ms = *marks.runs_as_of + 3 * SECOND;
  EXPECT_TRUE(draw(Screen::RunManager).contains("(1/1 runs) · as of 3s ago")) << "until the list arrives";
  EXPECT_FALSE(draw(Screen::Main).contains("Link lost"));

  // An empty list answer clears `runs_as_of` and replaces the runs, so the count becomes 0/0.
  respond(sent("run.list"), {{"runs", json::array()}});
  EXPECT_FALSE(marks.runs_as_of);
  EXPECT_TRUE(draw(Screen::RunManager).contains("(0/0 runs) ")) << "no mark once answered";
  EXPECT_FALSE(draw(Screen::RunManager).contains("as of"));
  // The agents mark stays until agent.list is answered, independently of the runs answer.
  EXPECT_TRUE(draw(Screen::AgentList).contains("· as of 3s ago"));
  respond(sent("agent.list"), {{"agents", json::array()}});
  EXPECT_FALSE(draw(Screen::AgentList).contains("as of"));
  // The posture keeps its question mark until system.status is answered; after that a space
  // follows it instead.
  EXPECT_TRUE(draw(Screen::Main).contains("POSTURE    Healthy?"));
  respond(sent("system.status"), {{"mode", "Connected"}, {"posture", "Healthy"}});
  EXPECT_TRUE(draw(Screen::Main).contains("POSTURE    Healthy "));
  EXPECT_FALSE(marks.runs_as_of || marks.agents_as_of || marks.status_as_of);
}

// Failed attempts before any link are not a loss: nothing was shown that could be stale.
TEST_F(LinkLoss, AttemptsThatNeverLinkedMarkNothing) {
  // An error with no Connected before it: the app never had a link, so no loss is marked.
  a.handle_gateway(gateway::Error{.text = "Failed to connect", .retry_in = 2s}, sender);
  EXPECT_FALSE(a.state.link_marks.lost_at);
  const Rendered dashboard = draw(Screen::Main);
  // The dashboard keeps its never-connected appearance.
  EXPECT_TRUE(dashboard.contains("[ ]"));
  EXPECT_TRUE(dashboard.contains("SYSTEM ONLINE"));
  EXPECT_TRUE(dashboard.contains("Demo Mode - Not connected"));
  EXPECT_FALSE(draw(Screen::RunManager).contains("link lost"));
}

// The wait counts down and says so once the attempt is due; a second loss keeps the first time.
TEST_F(LinkLoss, RetryTextFollowsTheClockAndRepeatedLossesKeepTheFirstTime) {
  link_up_with_everything(app::unix_millis_now());
  lose_link(2s);
  const std::int64_t lost = *a.state.link_marks.lost_at;
  // A later, quiet failure with a longer retry must not move `lost_at` to its own time.
  a.handle_gateway(gateway::Error{.text = "Failed to connect", .quiet = true, .retry_in = 8s}, sender);
  EXPECT_EQ(a.state.link_marks.lost_at, lost);
  // With `retry_at` fixed 10s after the loss: 9000 ms left reads 9s; 999 ms left reads 1s, rounded
  // up; 0 ms left drops the number.
  a.state.link_marks.retry_at = lost + 10 * SECOND;
  const struct {
    std::int64_t at;
    const char* text;
  } cases[] = {{lost + 1 * SECOND, "retrying in 9s"},
               {lost + 9'001, "retrying in 1s"},
               {lost + 10 * SECOND, "retrying "}};
  for (const auto& c : cases) {
    a.state.now_ms = c.at;
    const Rendered r = draw(Screen::Main);
    EXPECT_TRUE(r.contains(c.text)) << c.text;
    // At no point in the countdown may a zero wait be shown.
    EXPECT_FALSE(r.contains("retrying in 0s"));
  }
}

}  // namespace
