// What run responses, run events and metrics do to the app.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "fake_sender.hpp"
#include "keys.hpp"
#include "numbered.hpp"
#include "screens/dashboard/dashboard.hpp"

namespace {

using app::App;
using app::Screen;
using model::RunStatus;
using nlohmann::json;

// Builds a run as the gateway sends it. The name is always "Run " plus the id, which is why log
// lines below read "Run r1". startedAt defaults to 1000, so tests that care about order pass newer
// times such as 2000 or 3000.
json run_json(const std::string& id, const std::string& status, std::int64_t started = 1000) {
  return {{"id", id}, {"name", "Run " + id}, {"agent", "text-analysis"}, {"status", status}, {"startedAt", started}};
}

// Each test gets a fresh App and a FakeSender whose sent list records every outgoing request in
// order. An answer must carry sender.sent[i].id to count as the reply to that request.
class RunTraffic : public testing::Test {
 protected:
  // Marks the boot screen done and dismissed so typed keys reach the command line on Main. Then it
  // clears the log so each test sees only the lines its own steps write.
  RunTraffic() {
    a.state.boot_complete = a.state.boot_dismissed = true;
    a.state.navigation.navigate_to_base(Screen::Main);
    a.state.operations_log.clear();
  }

  // Hands the app an answer to request id the way the gateway would. Data and error are both
  // optional, so success and failure replies are built the same way.
  void respond(const std::string& id, bool success, std::optional<json> data, std::optional<std::string> error = {}) {
    gateway::ResponseMessage m;
    m.id = id;
    m.payload = {success, std::move(data), std::move(error)};
    a.handle_gateway(gateway::Response{std::move(m)}, sender);
  }

  void event(const std::string& name, json data) {
    a.handle_gateway(gateway::Event{gateway::EventMessage{"t", {name, std::move(data)}}}, sender);
  }

  // Sends each character as a key press and ends with Enter, the same path a user typing a command
  // takes.
  void type(const std::string& text) {
    for (char32_t c : text) a.handle_input(ch(c), sender);
    a.handle_input(key(tui::KeyCode::Enter), sender);
  }

  std::vector<std::string> log() const { return {a.state.operations_log.begin(), a.state.operations_log.end()}; }
  // Ids in the order the run store lists them, which is how the tests check both ordering and
  // membership.
  std::vector<std::string> ids() {
    std::vector<std::string> out;
    for (const auto& run : a.state.runs.all()) out.push_back(run.id);
    return out;
  }
  // The short form of a sent request's id, as log lines print it between brackets.
  std::string short_of(std::size_t sent) const { return app::short_id(sender.sent.at(sent).id); }

  // Opens the run manager and answers its run.list.
  void open_with(json runs) {
    type("runs");
    respond(sender.sent.back().id, true, json{{"runs", std::move(runs)}});
    // Clears the log so later expectations hold only what happens after the list is live.
    a.state.operations_log.clear();
  }

  App a{std::nullopt};
  FakeSender sender;
};

// The fixture starts with three demonstration runs. An answer carrying another request's id is
// only logged as a plain success and leaves them in place, while the real answer replaces them.
// The "paused" run is dropped, and "b" stays ahead of "a" in the order sent.
TEST_F(RunTraffic, RunListAnswerReplacesTheDemoRunsOnlyForItsOwnId) {
  type("runs");
  ASSERT_EQ(sender.sent.size(), 1u);
  EXPECT_EQ(sender.sent[0].command, "run.list");
  EXPECT_EQ(sender.sent[0].data, (json{{"limit", 100}})) << "the newest page";
  const json data = {{"runs", {run_json("b", "running", 2000), run_json("bad", "paused"), run_json("a", "completed")}}};

  respond("req-someone-else", true, data);
  // "req-someone-else" is shown as "one-else", its last eight characters.
  EXPECT_EQ(log().back(), "\u2713 [one-else] Success");
  EXPECT_FALSE(a.state.runs.live);
  EXPECT_EQ(ids(), (std::vector<std::string>{"run-001", "run-002", "run-003"}));

  const auto lines = log().size();
  respond(sender.sent[0].id, true, data);
  EXPECT_TRUE(a.state.runs.live);
  EXPECT_EQ(ids(), (std::vector<std::string>{"b", "a"}));
  // The answered request leaves the pending table, so a repeat of the same answer cannot apply
  // twice.
  EXPECT_FALSE(a.state.requests.find(sender.sent[0].id));
  EXPECT_EQ(log().size(), lines) << "an answered list writes no line";
}

// A list larger than a frame once cost the link on every connect: it comes a page at a time.
TEST_F(RunTraffic, OlderPagesAreAddedAfterTheRunsHeldUntilTheGatewayHasNoMore) {
  type("runs");
  respond(sender.sent[0].id, true,
          json{{"runs", {run_json("c", "running", 3000), run_json("b", "completed", 2000)}}, {"more", true}});
  EXPECT_EQ(ids(), (std::vector<std::string>{"c", "b"}));
  EXPECT_EQ(a.state.runs.older_than, "b");
  event("run.updated", run_json("a", "completed", 1000));
  // Asks for the page older than "b", the request the cursor stands for.
  a.send(gateway::RunList{100, "b"}, sender);
  respond(sender.sent.back().id, true,
          json{{"runs", {run_json("a", "failed", 1000), run_json("z", "completed", 500)}}, {"more", false}});
  EXPECT_EQ(ids(), (std::vector<std::string>{"c", "b", "a", "z"}));
  EXPECT_EQ(a.state.runs.find("a")->status, RunStatus::Completed) << "a run already held is kept as it is";
  EXPECT_FALSE(a.state.runs.older_than);
}

// A Gateway that ignores "limit" sends everything and no "more".
TEST_F(RunTraffic, AnAnswerWithoutMoreIsTheWholeList) {
  // A cursor left from earlier must not survive an answer that holds the whole list.
  a.state.runs.older_than = "stale";
  a.send(gateway::RunList{100, std::nullopt}, sender);
  respond(sender.sent[0].id, true, json{{"runs", {run_json("b", "completed", 2000), run_json("a", "completed")}}});
  EXPECT_EQ(ids(), (std::vector<std::string>{"b", "a"}));
  EXPECT_FALSE(a.state.runs.older_than);
}

// The run manager once stayed on "demo data" with no word of why: every way a list fails to come
// marks it, with one line, until a list arrives.
TEST_F(RunTraffic, EveryWayARunListFailsIsToldAndMarksTheListNotLoaded) {
  // The expected sizes round up to whole megabytes of 1024*1024 bytes. So 24,000,000 bytes, about
  // 22.9, reads 23, and the limit reads 16.
  const std::uint64_t too_large = 24'000'000;
  const struct {
    const char* label;
    std::function<void(const std::string& id)> fail;
    std::string line;  // after "✗ [{short id}] "
  } cases[] = {
      {"failed", [&](const std::string& id) { respond(id, false, std::nullopt, "boom"); }, "Run list failed: boom"},
      {"too large",
       [&](const std::string& id) {
         a.handle_gateway(gateway::TooLarge{id, too_large}, sender);
       },
       "run.list answer too large: 23 MB, limit 16 MB"},
      {"no answer",
       [&](const std::string& id) { a.check_timeouts(a.state.requests.find(id)->sent_at + std::chrono::seconds(15)); },
       "run.list: no answer within 15 s"},
      {"link lost", [&](const std::string&) { a.handle_gateway(gateway::Error{.text = "x", .link = 1}, sender); },
       "run.list: not delivered: link lost"},
  };
  // Each case sends a list request, fails it its own way, and checks the mark, the one log line
  // and that the request is gone. A good list sent afterwards clears the mark, so the next case
  // starts unmarked.
  for (const auto& c : cases) {
    a.send(gateway::RunList{100, std::nullopt}, sender);
    const std::string id = sender.sent.back().id;
    c.fail(id);
    EXPECT_TRUE(a.state.runs.list_failed) << c.label;
    EXPECT_EQ(log().back(), "✗ [" + app::short_id(id) + "] " + c.line) << c.label;
    EXPECT_FALSE(a.state.requests.find(id)) << c.label;
    a.send(gateway::RunList{100, std::nullopt}, sender);
    respond(sender.sent.back().id, true, json{{"runs", json::array()}});
    EXPECT_FALSE(a.state.runs.list_failed) << c.label << ": a list that arrives clears the mark";
  }
}

// A too-large message with no id, or with an id nobody awaits, is logged under WEBSOCKET but fails
// no request, so the run list stays unmarked. 16 MiB plus one byte reads 17 MB, and 40,000,000
// bytes, about 38.1, reads 39.
TEST_F(RunTraffic, AMessageTooLargeForNoAwaitedRequestIsStillTold) {
  a.send(gateway::RunList{100, std::nullopt}, sender);
  a.handle_gateway(gateway::TooLarge{std::nullopt, 16 * 1024 * 1024 + 1}, sender);
  EXPECT_EQ(log().back(), "[WEBSOCKET] ✗ Dropped a message too large: 17 MB, limit 16 MB");
  a.handle_gateway(gateway::TooLarge{"req-someone-else", 40'000'000}, sender);
  EXPECT_EQ(log().back(), "[WEBSOCKET] ✗ Dropped a message too large: 39 MB, limit 16 MB");
  EXPECT_EQ(a.state.requests.size(), 1u) << "the request awaited still waits";
  EXPECT_FALSE(a.state.runs.list_failed);
}

// An error answer, as from a gateway without run.list, keeps the three demonstration runs and logs
// the gateway's reason.
TEST_F(RunTraffic, GatewayWithoutRunListKeepsTheDemoRuns) {
  type("runs");
  respond(sender.sent[0].id, false, std::nullopt, "Unknown command");
  EXPECT_FALSE(a.state.runs.live);
  EXPECT_EQ(a.state.runs.all().size(), 3u);
  EXPECT_EQ(log().back(), "\u2717 [" + short_of(0) + "] Run list failed: Unknown command");
}

// An answer holding both agents and runs is read as an agent list. A second answer to the same id
// is ignored, because the first already took the request out of the pending table.
TEST_F(RunTraffic, EarlierMembersKeepTheirPriority) {
  type("runs");
  respond(sender.sent[0].id, true, json{{"agents", json::array({{{"name", "x"}}})}, {"runs", json::array()}});
  EXPECT_FALSE(a.state.runs.live) << "an agents answer is an agent list, whatever else it holds";
  EXPECT_EQ(a.state.agents, std::vector<std::string>{"x"});
  respond(sender.sent[0].id, true, json{{"runs", json::array()}});
  EXPECT_FALSE(a.state.runs.live) << "a request has one answer";
}

// After open_with the list is live and empty, so the started run shows at once as the only run.
TEST_F(RunTraffic, StartingARunLogsItAndShowsItAtOnce) {
  open_with(json::array());
  a.start_run("text-analysis", "summarise the logs", sender);
  ASSERT_EQ(sender.sent.back().command, "run.start");
  EXPECT_EQ(*sender.sent.back().data, (json{{"agent", "text-analysis"}, {"input", "summarise the logs"}}));
  const std::string s = short_of(sender.sent.size() - 1);
  respond(sender.sent.back().id, true, json{{"run", run_json("r9", "pending")}});
  EXPECT_EQ(log(), (std::vector<std::string>{"[RUN] Sent run.start for 'text-analysis' (id: " + s + ")",
                                             "[RUN] Started Run r9 (id: " + s + ")"}));
  EXPECT_EQ(ids(), std::vector<std::string>{"r9"});

  // An empty input leaves the input member out of run.start.
  a.start_run("nobody", "", sender);
  EXPECT_EQ(*sender.sent.back().data, (json{{"agent", "nobody"}})) << "no input, no member";
  respond(sender.sent.back().id, false, std::nullopt, "Unknown agent: nobody");
  EXPECT_EQ(log().back(), "\u2717 [" + short_of(sender.sent.size() - 1) + "] Run start failed: Unknown agent: nobody");
}

// Each request awaits its own answer: a second run started before the first is answered
// leaves the first's answer its meaning.
TEST_F(RunTraffic, TwoRunsStartedBeforeEitherIsAnsweredAreBothStarted) {
  // Two typed "run ..." commands send two run.start requests back to back, and each answer is
  // matched by its own id. No list has been answered yet, so both started runs wait in
  // unlisted_runs.
  type("run alpha");
  type("run beta");
  ASSERT_EQ(sender.sent.size(), 2u);
  a.state.operations_log.clear();
  respond(sender.sent[0].id, true, json{{"run", run_json("r1", "pending")}});
  respond(sender.sent[1].id, true, json{{"run", run_json("r2", "pending")}});
  EXPECT_EQ(log(), (std::vector<std::string>{"[RUN] Started Run r1 (id: " + short_of(0) + ")",
                                             "[RUN] Started Run r2 (id: " + short_of(1) + ")"}));
  EXPECT_NE(a.state.unlisted_runs.find("r1"), nullptr) << "kept until a list arrives";
  EXPECT_NE(a.state.unlisted_runs.find("r2"), nullptr);
}

// Only a change into a final state writes a line. r1 running again and the new r2 pending write
// nothing, and the repeated failed event writes nothing. A failure's error is appended after its
// status, and a run with an unknown status is never stored.
TEST_F(RunTraffic, FinalStatesWriteOneLineEachAndOtherUpdatesNone) {
  open_with(json::array({run_json("r1", "running")}));
  json failed = run_json("r1", "failed");
  failed["error"] = "Model timed out";
  event("run.updated", run_json("r1", "running"));
  event("run.updated", run_json("r2", "pending"));
  event("run.updated", failed);
  event("run.updated", failed);
  event("run.updated", run_json("r2", "completed"));
  EXPECT_EQ(log(), (std::vector<std::string>{"[RUN] Run r1: FAILED: Model timed out", "[RUN] Run r2: COMPLETED"}));
  EXPECT_EQ(a.state.runs.find("r1")->status, RunStatus::Failed);
  event("run.updated", run_json("bad", "exploded"));
  EXPECT_EQ(a.state.runs.find("bad"), nullptr);
}

TEST_F(RunTraffic, CancelResponseMovesTheRunAndTheEchoingEventAddsNothing) {
  open_with(json::array({run_json("r1", "running"), run_json("r2", "running")}));
  // In the run manager, c then y asks to cancel the selected run, which is the first one, r1.
  a.state.navigation.push_overlay(Screen::RunManager);
  a.handle_input(ch(U'c'), sender);
  a.handle_input(ch(U'y'), sender);
  ASSERT_EQ(sender.sent.back().command, "run.cancel");
  EXPECT_EQ(*sender.sent.back().data, (json{{"id", "r1"}}));
  respond(sender.sent.back().id, true, json{{"run", run_json("r1", "cancelled")}});
  // The event that echoes the cancelled status already applied writes no second line.
  event("run.updated", run_json("r1", "cancelled"));
  EXPECT_EQ(log(), (std::vector<std::string>{"[RUN] Cancelling run: Run r1", "[RUN] Run r1: CANCELLED"}));

  // Down selects r2, and a refused cancel leaves its status as it was.
  a.handle_input(key(tui::KeyCode::Down), sender);
  a.handle_input(ch(U'c'), sender);
  a.handle_input(ch(U'y'), sender);
  respond(sender.sent.back().id, false, std::nullopt, "Run is not active");
  EXPECT_EQ(log().back(), "\u2717 [" + short_of(sender.sent.size() - 1) + "] Run cancel failed: Run is not active");
  EXPECT_EQ(a.state.runs.find("r2")->status, RunStatus::Running);
}

// d then y deletes the selected run, r1, but only once its own request's answer names it. The
// run.removed event takes out r2, and an unknown id changes nothing.
TEST_F(RunTraffic, DeletedRunsLeaveByResponseOrEvent) {
  open_with(json::array({run_json("r1", "completed"), run_json("r2", "failed"), run_json("r3", "running")}));
  a.state.navigation.push_overlay(Screen::RunManager);
  a.handle_input(ch(U'd'), sender);
  a.handle_input(ch(U'y'), sender);
  ASSERT_EQ(sender.sent.back().command, "run.delete");
  respond("req-other", true, json{{"runDeleted", "r1"}});
  EXPECT_NE(a.state.runs.find("r1"), nullptr) << "only its own request's answer deletes";
  respond(sender.sent.back().id, true, json{{"runDeleted", "r1"}});
  event("run.removed", json{{"id", "r2"}});
  event("run.removed", json{{"id", "nope"}});
  EXPECT_EQ(ids(), std::vector<std::string>{"r3"});
}

TEST_F(RunTraffic, LogLinesFollowTheirRunAndUnknownIdsAreDropped) {
  open_with(json::array({run_json("r1", "running")}));
  event("run.log", json{{"id", "r1"}, {"line", "step 1"}});
  event("run.log", json{{"id", "ghost"}, {"line", "lost"}});
  event("run.log", json{{"id", "r1"}});
  // After "step 1" and 1200 numbered lines, only the newest 1000 are kept, l200 through l1199.
  for (int i = 0; i < 1200; ++i)
    event("run.log", json{{"id", "r1"}, {"line", numbered("l", static_cast<std::size_t>(i))}});
  const auto& logs = a.state.runs.find("r1")->logs;
  ASSERT_EQ(logs.size(), 1000u);
  EXPECT_EQ(logs.front(), "l200");
  EXPECT_EQ(logs.back(), "l1199");
  EXPECT_TRUE(log().empty()) << "no line per event";
}

// The NaN cpu, the memory of 7 and the string run count are all refused, so each figure keeps its
// last good value.
TEST_F(RunTraffic, MetricsSetTheFiguresAndBadOnesKeepTheLast) {
  event("system.metrics", json{{"cpu", 0.42}, {"memory", 0.61}, {"activeRuns", 2}});
  event("system.metrics", json{{"cpu", std::nan("")}, {"memory", 7}, {"activeRuns", "x"}});
  EXPECT_EQ(a.state.cpu_usage, 0.42);
  EXPECT_EQ(a.state.memory_usage, 0.61);
  EXPECT_EQ(a.state.gateway_runs, 2u);
  // An event with no handler is logged with its data as compact JSON with sorted keys, the order
  // nlohmann::json objects keep.
  event("tick.other", json{{"b", 1}, {"a", 2}});
  EXPECT_EQ(log(), std::vector<std::string>{"Event tick.other: {\"a\":2,\"b\":1}"});
}

// One run.updated used to drop the demonstration set and its mark, though no list had come.
TEST_F(RunTraffic, RunsReportedBeforeAnyListWaitForItBesideTheDemoSet) {
  // Before any list, run events gather beside the demonstration set. early-2 is removed, and
  // early-1 gets a log line and then fails. That failure is still logged.
  for (const char* id : {"early-1", "early-2", "listed"}) event("run.updated", run_json(id, "running"));
  event("run.log", json{{"id", "early-1"}, {"line", "step 1"}});
  event("run.removed", json{{"id", "early-2"}});
  event("run.updated", run_json("early-1", "failed"));
  EXPECT_FALSE(a.state.runs.live);
  EXPECT_EQ(ids(), (std::vector<std::string>{"run-001", "run-002", "run-003"})) << "still the demonstration set";
  EXPECT_EQ(log(), std::vector<std::string>{"[RUN] Run early-1: FAILED"}) << "news is news before a list too";

  // When the list arrives, its copy of "listed" wins. early-1 joins after it with its log line,
  // and the waiting set is emptied.
  type("runs");
  respond(sender.sent.back().id, true, json{{"runs", {run_json("listed", "completed", 5000)}}});
  EXPECT_TRUE(a.state.runs.live);
  EXPECT_EQ(ids(), (std::vector<std::string>{"listed", "early-1"}));
  EXPECT_EQ(a.state.runs.find("listed")->status, RunStatus::Completed) << "the list is newer than what came before it";
  EXPECT_EQ(a.state.runs.find("early-1")->logs, model::LogLines{"step 1"});
  EXPECT_TRUE(a.state.unlisted_runs.all().empty());
  event("run.updated", run_json("later", "running"));
  EXPECT_NE(a.state.runs.find("later"), nullptr) << "after a list, runs join it at once";
}

TEST_F(RunTraffic, TypedCommandsCarryDataAndShowTheAnswer) {
  // The log width of 40 cuts the answer line. The 25 characters of {"agent":{"description":" plus
  // 14 x make 39, and the ellipsis is the 40th.
  tui::FrameRecord drawn;  // a dashboard whose log lines hold 40 columns
  drawn.note(screens::LOG_WIDTH, 40);
  a.keep_frame(drawn);
  type("agent.get name=my-agent");
  ASSERT_EQ(sender.sent.size(), 1u);
  EXPECT_EQ(sender.sent[0].command, "agent.get");
  EXPECT_EQ(*sender.sent[0].data, (json{{"name", "my-agent"}}));
  respond(sender.sent[0].id, true, json{{"agent", {{"name", "my-agent"}, {"description", std::string(60, 'x')}}}});
  const std::string s = short_of(0);
  EXPECT_EQ(log(), (std::vector<std::string>{"> agent.get name=my-agent [" + s + "]",
                                             "\u2713 [" + s + "] Agent response received",
                                             "{\"agent\":{\"description\":\"" + std::string(14, 'x') + "\u2026"}));
  a.state.operations_log.clear();
  // A second answer to the same id no longer matches the typed command, so only the generic
  // success line appears.
  respond(sender.sent[0].id, true, json{{"x", 1}});
  EXPECT_EQ(log(), std::vector<std::string>{"\u2713 [" + s + "] Success"}) << "one answer per typed command";

  a.state.operations_log.clear();
  type("tool.list");
  // A command typed without key=value text sends no data member. Its answer is printed as compact
  // JSON without a success line before it.
  EXPECT_FALSE(sender.sent[1].data) << "without text, no data";
  respond(sender.sent[1].id, true, json{{"tools", {"search"}}});
  EXPECT_EQ(log().back(), R"({"tools":["search"]})");
}

}  // namespace
