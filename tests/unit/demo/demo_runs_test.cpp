// The demo Gateway's runs on a made-up clock, its run commands, and its machine metrics.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "demo_gateway/handlers.hpp"
#include "demo_gateway/metrics.hpp"
#include "demo_gateway/runs.hpp"

namespace demo {
namespace {

// Drives the demo gateway's run book, price table, command dispatcher and machine metrics through
// tests that fix every input: a seed, a start time in milliseconds and the agent list. The RunBook
// tests build a book, feed it clock times through advance, and read back list_json, find and the
// Notices it emits. play steps one run on a 250 ms clock and checks each notice against that run's
// JSON. The RunCommands fixture sends JSON command messages through dispatch with one shared
// GatewayState, SessionState and ServerStats, so a test's earlier commands change what its later
// ones see. The metrics tests parse stat and meminfo text directly, then point a MetricsProbe at a
// temporary directory whose files are rewritten between samples.
constexpr std::int64_t kStart = 1'700'000'000'000;
// Three agents, each a name and a model. The third model has no entry in model_price (the
// ModelPrice test asserts this), so expect_consistent prices its runs with a default-built Price.
const std::vector<RunAgent> kAgents{{"text-analysis", "gpt-4"},
                                    {"code-review", "claude-3-sonnet"},
                                    {"data-extraction", "llama2"}};

// Keeps only the event names, in the order they were emitted, so a test can compare the whole
// sequence of notices in one assertion.
std::vector<std::string> events(const Notices& notices) {
  std::vector<std::string> names;
  for (const Notice& notice : notices) names.push_back(notice.event);
  return names;
}

// Reads each run's status in list order. at() throws if a run lacks the field, which fails the
// test.
std::vector<std::string> statuses(const json& runs) {
  std::vector<std::string> out;
  for (const json& run : runs) out.push_back(run.at("status").get<std::string>());
  return out;
}

// Whatever the moment, a run's figures agree with each other and with its model's price.
void expect_consistent(const Run& run) {
  // Tags every failure below with the run id, so a broken run among many can be identified.
  SCOPED_TRACE(run.id);
  EXPECT_GE(run.progress, 0.0);
  EXPECT_LE(run.progress, 1.0);
  // Prices are per million tokens. For example, 1000 input and 500 output tokens on gpt-4 (30 and
  // 60) give (30000 + 30000) / 1e6 = 0.06.
  const Price price = model_price(run.model).value_or(Price{});
  EXPECT_NEAR(run.cost, (run.input_tokens * price.input + run.output_tokens * price.output) / 1e6,
              1e-6);
  // A run counts as active exactly while it has no end time, and it carries an error exactly when
  // it failed.
  EXPECT_EQ(run.active(), !run.ended_ms.has_value());
  EXPECT_EQ(run.status == RunStatus::failed, run.error.has_value());
  if (run.ended_ms) {
    EXPECT_GE(*run.ended_ms, run.started_ms);
  }
}

TEST(RunBook, StartsWithAHistoryOfMixedOutcomesNewestFirst) {
  // The second argument is the automatic start rate, zero here, so every run in the list comes
  // from the history built at construction.
  const RunBook book(1, 0, kStart, kAgents);
  const json runs = book.list_json();
  ASSERT_EQ(runs.size(), 8u);
  const auto seen = statuses(runs);
  const std::pair<const char*, long> outcomes[] = {{"completed", 4},
                                                   {"failed", 2},
                                                   {"cancelled", 2}};
  for (const auto& [status, count] : outcomes)
    EXPECT_EQ(std::count(seen.begin(), seen.end(), status), count) << status;
  std::set<std::string> agents;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const demo::Run& run = *book.find(runs[i].at("id").get<std::string>());
    expect_consistent(run);
    // Every history run ended before the book's start time.
    EXPECT_LT(*run.ended_ms, kStart);
    if (i > 0) {
      // Newest first: each run started before the run listed just above it.
      EXPECT_LT(run.started_ms, runs[i - 1].at("startedAt").get<std::int64_t>());
    }
    agents.insert(run.agent);
  }
  EXPECT_EQ(agents.size(), 3u);
  EXPECT_EQ(book.active(), 0u);
  EXPECT_FALSE(book.next_due());
  // With no agents, no history can be built at all.
  EXPECT_TRUE(RunBook(1, 0, kStart, {}).list_json().empty());
}

TEST(RunBook, SameSeedSameRuns) {
  // The same seed gives identical JSON, and a different seed must change it, so the history is
  // drawn from the seed rather than fixed.
  EXPECT_EQ(RunBook(5, 0, kStart, kAgents).list_json(), RunBook(5, 0, kStart, kAgents).list_json());
  EXPECT_NE(RunBook(5, 0, kStart, kAgents).list_json(), RunBook(6, 0, kStart, kAgents).list_json());
}

// Plays one run through on a clock that moves 250 ms at a time, checking every notice.
struct Playback {
  std::vector<double> progress;
  std::vector<std::string> lines;
  RunStatus status = RunStatus::pending;
  // Clock time of the first step at which the run was seen running; 0 means it never was.
  std::int64_t running_at = 0;
  // Time of the step at which the run was first seen inactive, which is where the loop stops.
  std::int64_t ended_at = 0;
};

Playback play(RunBook& book, const std::string& id) {
  Playback seen;
  // Stops as soon as the run is no longer active, or after 100 s of simulated time, so a run that
  // never ends cannot hang the test.
  for (std::int64_t now = kStart; now <= kStart + 100'000 && book.find(id)->active(); now += 250) {
    Notices out;
    // An empty agent list means advance starts no new runs, so every notice should belong to the
    // watched run.
    book.advance(now, {}, out);
    for (const Notice& notice : out) {
      EXPECT_EQ(notice.data.at("id"), id);
      if (notice.event == "run.log") seen.lines.push_back(notice.data.at("line"));
      if (notice.event != "run.updated") continue;
      // Each run.updated carries the run's full current JSON, matching run_json read right after
      // the step.
      EXPECT_EQ(notice.data, run_json(*book.find(id)));
      seen.progress.push_back(notice.data.at("progress").get<double>());
    }
    const demo::Run& run = *book.find(id);
    expect_consistent(run);
    if (run.status == RunStatus::running && seen.running_at == 0) seen.running_at = now;
    seen.status = run.status;
    if (!run.active()) seen.ended_at = now;
  }
  return seen;
}

TEST(RunBook, ARunIsPendingThenRunsToItsEndLoggingAsItGoes) {
  RunBook book(3, 0, kStart, kAgents);
  Notices out;
  // start puts the run in pending, logs two lines and emits a single run.updated. The run is due
  // again at kStart + 500, which is when it turns running.
  const demo::Run& started = book.start(kAgents[0], "summarise the logs", kStart, out);
  const std::string id = started.id;
  EXPECT_EQ(started.status, RunStatus::pending);
  EXPECT_EQ(started.logs,
            (std::vector<std::string>{"Queued on text-analysis", "Input: summarise the logs"}));
  EXPECT_EQ(events(out), std::vector<std::string>{"run.updated"});
  EXPECT_EQ(book.next_due(), kStart + 500);
  // A new run goes to the front of the newest-first list.
  EXPECT_EQ(book.list_json().front().at("id"), id);

  const Playback seen = play(book, id);
  EXPECT_EQ(seen.running_at, kStart + 500);
  ASSERT_FALSE(seen.lines.empty());
  EXPECT_EQ(seen.lines.front(), "Running on gpt-4");
  // Progress never goes down between updates.
  EXPECT_TRUE(std::is_sorted(seen.progress.begin(), seen.progress.end()));
  EXPECT_TRUE(seen.status == RunStatus::completed || seen.status == RunStatus::failed);
  const demo::Run& ended = *book.find(id);
  EXPECT_EQ(ended.logs.back(), seen.lines.back());
  if (seen.status == RunStatus::completed) {
    EXPECT_EQ(ended.progress, 1.0);
    // A completed run ends between 20 s and 91.5 s after kStart.
    EXPECT_GE(*ended.ended_ms - kStart, 20'000);
    EXPECT_LE(*ended.ended_ms - kStart, 91'500);
  } else {
    EXPECT_EQ(ended.logs.back(), "Failed: " + *ended.error);
  }
  // A step line every 2 to 5 s while it runs, besides the first and last lines.
  const double seconds = static_cast<double>(*ended.ended_ms - seen.running_at) / 1000;
  // Worked example: a run that spends 30 s running must log at least 6 lines and at most 17 (15
  // step lines plus the first and last).
  EXPECT_GE(seen.lines.size(), static_cast<std::size_t>(seconds / 5));
  EXPECT_LE(seen.lines.size(), static_cast<std::size_t>(seconds / 2) + 2);
}

TEST(RunBook, AboutOneRunInFiveFails) {
  RunBook book(11, 0, kStart, kAgents);
  Notices out;
  std::vector<std::string> ids;
  // Starts 150 code-review runs at the same moment; a single advance 100 s later has to finish
  // every one of them.
  for (int i = 0; i < 150; ++i) ids.push_back(book.start(kAgents[1], "", kStart, out).id);
  book.advance(kStart + 100'000, {}, out);
  int failed = 0;
  for (const std::string& id : ids) {
    const demo::Run& run = *book.find(id);
    EXPECT_FALSE(run.active());
    expect_consistent(run);
    if (run.status == RunStatus::failed) ++failed;
  }
  // The bounds bracket the one-in-five rate (30 of 150), wide enough to allow for the seeded
  // draws.
  EXPECT_GE(failed, 15);
  EXPECT_LE(failed, 50);
}

TEST(RunBook, StartsRunsByItselfAtTheRateOnKnownAgents) {
  // Rate 4 over ten minutes stepped one second at a time. The bounds of 28 to 55 bracket 40 runs,
  // which is four a minute.
  RunBook book(2, 4, kStart, kAgents);
  const std::size_t history = book.list_json().size();
  std::set<std::string> agents;
  for (std::int64_t now = kStart; now <= kStart + 10 * 60'000; now += 1000) {
    Notices out;
    book.advance(now, kAgents, out);
    for (const Notice& notice : out)
      if (notice.event == "run.updated") agents.insert(notice.data.at("agent").get<std::string>());
  }
  const std::size_t started = book.list_json().size() - history;
  EXPECT_GE(started, 28u);
  EXPECT_LE(started, 55u);
  EXPECT_EQ(agents, (std::set<std::string>{"text-analysis", "code-review", "data-extraction"}));

  RunBook without_agents(2, 4, kStart, kAgents);
  Notices out;
  // Without agents, advance starts nothing and emits no notices, even ten minutes on.
  without_agents.advance(kStart + 10 * 60'000, {}, out);
  EXPECT_TRUE(out.empty());
  // A clock that jumps an hour starts one run, not the hour's worth.
  without_agents.advance(kStart + 70 * 60'000, kAgents, out);
  EXPECT_EQ(without_agents.list_json().size(), history + 1);
}

TEST(RunBook, KeepsAtMostItsCapDroppingTheOldestFinished) {
  RunBook book(4, 0, kStart, kAgents);
  const std::string oldest = book.list_json().back().at("id");
  Notices out;
  // Starting kMaxRuns new runs on top of the 8 history runs pushes the total past the cap.
  // Finished runs are then dropped, oldest first, and each drop is announced.
  for (std::size_t i = 0; i < RunBook::kMaxRuns; ++i) book.start(kAgents[0], "", kStart, out);
  EXPECT_EQ(book.list_json().size(), RunBook::kMaxRuns);
  EXPECT_EQ(book.find(oldest), nullptr);
  // Only the first removal notice is checked; it must name the oldest history run.
  const auto removed = std::find_if(out.begin(), out.end(), [](const Notice& notice) {
    return notice.event == "run.removed";
  });
  ASSERT_NE(removed, out.end());
  EXPECT_EQ(removed->data, json({{"id", oldest}}));
}

TEST(ModelPrice, IsTheAgentBuildersTable) {
  // Each entry is a model, then its input and output price per million tokens.
  const std::tuple<const char*, double, double> cases[] = {
      {"gpt-4", 30.0, 60.0},         {"gpt-4-turbo", 10.0, 30.0},    {"gpt-3.5-turbo", 0.5, 1.5},
      {"claude-3-opus", 15.0, 75.0}, {"claude-3-sonnet", 3.0, 15.0}, {"claude-3-haiku", 0.25, 1.25},
  };
  for (const auto& [model, input, output] : cases) {
    ASSERT_TRUE(model_price(model)) << model;
    EXPECT_EQ(model_price(model)->input, input);
    EXPECT_EQ(model_price(model)->output, output);
  }
  // An unpriced model gives no value at all, not a zero price.
  EXPECT_FALSE(model_price("llama2"));
}

// Builds a full command envelope with a fixed id and timestamp. data is attached only when given,
// so command(name) alone tests the missing-data path.
json command(std::string_view name, json data = nullptr) {
  json payload{{"command", name}};
  if (!data.is_null()) payload["data"] = std::move(data);
  return {{"type", "command"}, {"id", "req-1"}, {"timestamp", "x"}, {"payload", payload}};
}

class RunCommands : public ::testing::Test {
 protected:
  // Serialises the message to text first, so the dispatcher's JSON parsing is exercised as well.
  Dispatch send(std::string_view name, json data = nullptr) {
    return dispatch(command(name, std::move(data)).dump(), state, session, stats);
  }
  // Expects a successful reply and returns its data, or null JSON when the reply has none.
  json ok(std::string_view name, json data = nullptr) {
    const Dispatch step = send(name, std::move(data));
    const json& payload = step.replies.at(0).at("payload");
    EXPECT_TRUE(payload.at("success").get<bool>()) << payload.dump();
    return payload.value("data", json());
  }
  // Returns the first run that is neither running nor pending, which is the newest finished run in
  // a newest-first list, or an empty string if there is none.
  std::string newest_final() {
    const json runs = ok("run.list").at("runs");
    for (const json& run : runs)
      if (run.at("status") != "running" && run.at("status") != "pending") return run.at("id");
    return {};
  }

  // The run list starts with the 8 history runs that RunListServesPagesNewestFirst relies on, and
  // no run starts by itself.
  GatewayState state{9, 0, kStart};
  SessionState session;
  // The last value matches the startedAt of kStart + 1000 that the start and cancel tests expect.
  ServerStats stats{std::chrono::seconds(1), 1, 10, kStart + 1000};
};

TEST_F(RunCommands, StartCancelAndDeleteAnswerAndAnnounce) {
  const Dispatch started =
      send("run.start", {{"agent", "code-review"}, {"input", "  review the patch  "}});
  const json run = started.replies.at(0).at("payload").at("data").at("run");
  EXPECT_EQ(run.at("agent"), "code-review");
  EXPECT_EQ(run.at("model"), "claude-3-sonnet");
  EXPECT_EQ(run.at("status"), "pending");
  EXPECT_EQ(run.at("startedAt"), kStart + 1000);
  EXPECT_EQ(run.at("logs").back(), "Input: review the patch");
  ASSERT_EQ(started.broadcasts.size(), 1u);
  EXPECT_EQ(started.broadcasts[0].at("payload").at("event"), "run.updated");
  EXPECT_EQ(started.broadcasts[0].at("payload").at("data"), run);
  EXPECT_EQ(ok("run.list").at("runs").front(), run);
  const std::string id = run.at("id");

  const Dispatch cancelled = send("run.cancel", {{"id", id}});
  const json after = cancelled.replies.at(0).at("payload").at("data").at("run");
  EXPECT_EQ(after.at("status"), "cancelled");
  // The end time equals the start time because the fixture's clock never moves.
  EXPECT_EQ(after.at("endedAt"), kStart + 1000);
  ASSERT_EQ(cancelled.broadcasts.size(), 2u);
  // The log-line notice comes before the notice with the updated run.
  EXPECT_EQ(cancelled.broadcasts[0].at("payload").at("data"),
            json({{"id", id}, {"line", "Cancelled by the operator"}}));
  EXPECT_EQ(cancelled.broadcasts[1].at("payload").at("data"), after);

  const Dispatch deleted = send("run.delete", {{"id", id}});
  EXPECT_EQ(deleted.replies.at(0).at("payload").at("data"), json({{"runDeleted", id}}));
  ASSERT_EQ(deleted.broadcasts.size(), 1u);
  EXPECT_EQ(deleted.broadcasts[0].at("payload").at("event"), "run.removed");
  EXPECT_EQ(deleted.broadcasts[0].at("payload").at("data"), json({{"id", id}}));
  EXPECT_EQ(state.runs.find(id), nullptr);
}

TEST_F(RunCommands, RefusalsNameTheirReason) {
  // Sets up one active run and the newest finished run, so cancel and delete can each be refused
  // for a run in the wrong state.
  const std::string active =
      ok("run.start", {{"agent", "text-analysis"}}).at("run").at("id").get<std::string>();
  const std::string final_run = newest_final();
  const std::pair<json, std::string> cases[] = {
      {command("run.start", {{"agent", "nobody"}}), "Unknown agent: nobody"},
      {command("run.start", {{"input", "x"}}), "Invalid run.start data: agent is required"},
      {command("run.start", {{"agent", "text-analysis"}, {"input", 5}}),
       "Invalid field 'input': expected a string"},
      {command("run.start"), "Invalid run.start data: expected an object"},
      {command("run.cancel", {{"id", "run-nope"}}), "Unknown run"},
      {command("run.cancel", {{"id", final_run}}), "Run is not active"},
      {command("run.cancel", json::object()), "Invalid run.cancel data: id is required"},
      {command("run.delete", {{"id", active}}), "Run is still active: cancel it first"},
      {command("run.delete", {{"id", "run-nope"}}), "Unknown run"},
      {command("agent.get", {{"name", "nobody"}}), "Agent not found: nobody"},
      {command("agent.get"), "Invalid agent.get data: expected an object"},
      {command("run.list", {{"before", "run-nope"}}), "Unknown run"},
      {command("run.list", {{"before", 5}}), "Invalid field 'before': expected a string"},
      {command("run.list", {{"limit", 0}}), "Invalid field 'limit': expected an integer from 1 up"},
      {command("run.list", {{"limit", -2}}),
       "Invalid field 'limit': expected an integer from 1 up"},
      {command("run.list", {{"limit", "5"}}),
       "Invalid field 'limit': expected an integer from 1 up"},
  };
  const std::size_t runs = ok("run.list").at("runs").size();
  for (const auto& [message, error] : cases) {
    SCOPED_TRACE(message.dump());
    const Dispatch step = dispatch(message.dump(), state, session, stats);
    ASSERT_EQ(step.replies.size(), 1u);
    // A refusal answers only the sender and changes nothing; the run count and the active run's
    // status are checked again after the loop.
    EXPECT_TRUE(step.broadcasts.empty());
    EXPECT_EQ(step.replies[0].at("payload").at("success"), false);
    EXPECT_EQ(step.replies[0].at("payload").at("error"), error);
  }
  EXPECT_EQ(ok("run.list").at("runs").size(), runs);
  EXPECT_EQ(state.runs.find(active)->status, RunStatus::pending);
}

// Pages followed one after another give the whole list, in its order, and "more" ends them.
TEST_F(RunCommands, RunListServesPagesNewestFirst) {
  const json whole = ok("run.list");
  const json& all = whole.at("runs");
  ASSERT_EQ(all.size(), 8u);
  EXPECT_EQ(whole.at("more"), false);
  json paged = json::array();
  std::vector<std::size_t> sizes;
  json asked{{"limit", 3}};
  for (;;) {
    const json page = ok("run.list", asked);
    sizes.push_back(page.at("runs").size());
    for (const json& run : page.at("runs")) paged.push_back(run);
    // The page-count guard ends the loop if more never turns false.
    if (!page.at("more").get<bool>() || sizes.size() > 8) break;
    // The next page begins after the last run of this page.
    asked["before"] = page.at("runs").back().at("id");
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{3, 3, 2}));
  EXPECT_EQ(paged, all);
  EXPECT_EQ(ok("run.list", {{"before", all[5].at("id")}}),
            json({{"runs", {all[6], all[7]}}, {"more", false}}))
      << "without a limit, every run after";
  // A limit exactly equal to the number of remaining runs still reports more as false.
  EXPECT_EQ(ok("run.list", {{"limit", 8}}).at("more"), false) << "exactly the rest";
  EXPECT_EQ(ok("run.list", {{"before", all[7].at("id")}, {"limit", 3}}),
            json({{"runs", json::array()}, {"more", false}}));
}

TEST_F(RunCommands, ALongInputIsCutOnACharacterBoundary) {
  // 199 ASCII bytes, then the two-byte é, so a 200-byte cut would land inside é. The logged input
  // keeps only the 199 a's, followed by an ellipsis.
  const std::string input = std::string(199, 'a') + "é" + std::string(300, 'b');
  const json run = ok("run.start", {{"agent", "text-analysis"}, {"input", input}}).at("run");
  EXPECT_EQ(run.at("logs").back(), "Input: " + std::string(199, 'a') + "…");
}

TEST_F(RunCommands, AgentGetAndToolListAnswerWhatTheConsoleAsks) {
  const json listed = ok("agent.list").at("agents");
  for (const json& agent : listed)
    EXPECT_EQ(ok("agent.get", {{"name", agent.at("name")}}), json({{"agent", agent}}));
  // The tools are listed by name in sorted order.
  EXPECT_EQ(ok("tool.list"), json({{"tools", {"calculator", "time", "weather"}}}));
}

TEST(Metrics, ReadsCpuTimesAndMemoryFromProcText) {
  // Worked example for the first line: busy = user 100 + nice 5 + system 50 + irq 3 + softirq 2 +
  // steal 0 = 160, and total = busy + idle 800 + iowait 20 = 980, so the guest column's 7 is not
  // added. The per-core label, the non-numeric field and the empty line all give no value.
  const std::pair<const char*, std::optional<std::pair<std::uint64_t, std::uint64_t>>> cpu[] = {
      {"cpu  100 5 50 800 20 3 2 0 7 0", std::pair{160u, 980u}},
      {"cpu 10 0 10 80", std::pair{20u, 100u}},
      {"cpu0 10 0 10 80", std::nullopt},
      {"cpu 10 0 x 80", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [line, expected] : cpu) {
    SCOPED_TRACE(line);
    const auto times = parse_cpu_times(line);
    ASSERT_EQ(times.has_value(), expected.has_value());
    if (!times) continue;
    EXPECT_EQ(times->busy, expected->first);
    EXPECT_EQ(times->total, expected->second);
  }
  // (50 - 20) / (200 - 100) = 0.3. No time passing, or a total that goes backwards, gives no
  // value.
  EXPECT_DOUBLE_EQ(*cpu_fraction({20, 100}, {50, 200}), 0.3);
  EXPECT_FALSE(cpu_fraction({20, 100}, {20, 100}));
  EXPECT_FALSE(cpu_fraction({20, 100}, {10, 90}));

  // (8000 - 2000) / 8000 = 0.75; MemFree is ignored.
  EXPECT_DOUBLE_EQ(*memory_fraction("MemTotal:       8000 kB\nMemFree: 100 kB\n"
                                    "MemAvailable:   2000 kB\n"),
                   0.75);
  // A missing MemAvailable, a zero total, a key that only starts with MemTotal, or more available
  // memory than the total each give no value.
  EXPECT_FALSE(memory_fraction("MemTotal: 8000 kB\n"));
  EXPECT_FALSE(memory_fraction("MemTotal: 0 kB\nMemAvailable: 0 kB\n"));
  EXPECT_FALSE(memory_fraction("MemTotalish: 8000 kB\nMemAvailable: 2000 kB\n"));
  EXPECT_FALSE(memory_fraction("MemTotal: 1000 kB\nMemAvailable: 2000 kB\n"));
}

TEST(Metrics, CpuUseIsMeasuredBetweenSamples) {
  const auto proc = std::filesystem::path(::testing::TempDir()) / "demo-proc";
  std::filesystem::create_directories(proc);
  const auto write = [&](const char* name, const std::string& text) {
    std::ofstream(proc / name) << text;
  };
  write("stat", "cpu  100 0 100 800 0 0 0 0\ncpu0 1 2 3 4\n");
  write("meminfo", "MemTotal: 1000 kB\nMemAvailable: 600 kB\n");
  // The probe reads its baseline at construction, so rewriting stat afterwards sets up the next
  // sample: busy goes from 200 to 300 and total from 1000 to 1200, giving 0.5. Memory is (1000 -
  // 600) / 1000 = 0.4.
  MetricsProbe probe(proc.string());
  write("stat", "cpu  190 0 110 900 0 0 0 0\n");
  const json data = probe.sample(3);
  EXPECT_EQ(data.at("activeRuns"), 3);
  EXPECT_DOUBLE_EQ(data.at("cpu").get<double>(), 0.5);
  EXPECT_DOUBLE_EQ(data.at("memory").get<double>(), 0.4);
  // Nothing new measured: the share is left out rather than made up.
  EXPECT_FALSE(probe.sample(0).contains("cpu"));
  std::filesystem::remove_all(proc);
  // With the directory removed, neither share can be read, and only activeRuns remains.
  EXPECT_EQ(MetricsProbe(proc.string()).sample(1), json({{"activeRuns", 1}}));
}

}  // namespace
}  // namespace demo
