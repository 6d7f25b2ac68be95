// Runs, run log lines and metrics as the Gateway sends them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "gateway/protocol.hpp"

namespace {

using gateway::RunStatus;
using nlohmann::json;

// A run that carries every member the decoder reads. It also holds a non-text log entry (7) and a
// member the decoder does not know ("extra"), and the first test expects the decode to succeed
// anyway.
const char* FULL = R"({"id":"r1","name":"Summarise","agent":"text-analysis","status":"running",
  "startedAt":1700000000000,"endedAt":1700000060000,"model":"gpt-4","progress":0.5,
  "inputTokens":120,"outputTokens":30,"cost":0.0123,"error":"boom","logs":["a",7,"b"],"extra":true})";

TEST(RunDecodeTest, ReadsEveryMemberAndSkipsNonTextLogLines) {
  const auto run = gateway::decode_run(json::parse(FULL));
  ASSERT_TRUE(run);
  EXPECT_EQ(run->id, "r1");
  EXPECT_EQ(run->name, "Summarise");
  EXPECT_EQ(run->agent, "text-analysis");
  EXPECT_EQ(run->status, RunStatus::Running);
  EXPECT_EQ(run->started_at, 1700000000000);
  EXPECT_EQ(run->ended_at, 1700000060000);
  EXPECT_EQ(run->model, "gpt-4");
  // 0.5 converts to float exactly, so an exact comparison works here. The cost below uses
  // EXPECT_DOUBLE_EQ because 0.0123 is not exact.
  EXPECT_EQ(run->progress, 0.5F);
  EXPECT_EQ(run->input_tokens, 120u);
  EXPECT_EQ(run->output_tokens, 30u);
  EXPECT_DOUBLE_EQ(*run->cost, 0.0123);
  EXPECT_EQ(run->error, "boom");
  // Only text entries of logs are kept, in order: ["a",7,"b"] decodes to {"a","b"}. A non-string
  // entry drops only itself, not the run.
  EXPECT_EQ(run->logs, (std::vector<std::string>{"a", "b"}));
}

TEST(RunDecodeTest, MissingOrIllTypedRequiredMembersAndUnknownStatusSkipTheRun) {
  // The smallest run that decodes: the five required members, the "pending" status and a startedAt
  // of 1 ms.
  const char* base = R"({"id":"r","name":"n","agent":"a","status":"pending","startedAt":1})";
  ASSERT_TRUE(gateway::decode_run(json::parse(base)));
  // Each pair breaks one required member. Status must match a known spelling exactly, so "Running"
  // with a capital fails, as do an unknown word and a number. startedAt must be an integer, not a
  // string, a fraction or null.
  const std::vector<std::pair<std::string, json>> breakers = {{"id", nullptr},         {"id", 5},
                                                              {"name", json::array()}, {"agent", false},
                                                              {"status", "Running"},   {"status", "done"},
                                                              {"status", 1},           {"startedAt", "1"},
                                                              {"startedAt", 1.5},      {"startedAt", nullptr}};
  // Each breaker is tried twice on a fresh copy of base: first with the bad value, then with the
  // key erased. Both a missing member and an ill-typed one must drop the whole run.
  for (const auto& [key, value] : breakers) {
    json run = json::parse(base);
    run[key] = value;
    EXPECT_FALSE(gateway::decode_run(run)) << key << " = " << value.dump();
    run.erase(key);
    EXPECT_FALSE(gateway::decode_run(run)) << "without " << key;
  }
  // Documents that are not objects at all give no run rather than an exception.
  EXPECT_FALSE(gateway::decode_run(json::array()));
  EXPECT_FALSE(gateway::decode_run(json("r")));
}

TEST(RunDecodeTest, IllTypedOptionalMembersCountAsAbsentAndProgressIsClamped) {
  struct Case {
    const char* extra;
    void (*check)(const gateway::Run&);
  };
  // Each case adds members to an otherwise valid "failed" run. The run must still decode, and only
  // the bad optional member is affected: out-of-range progress is clamped into 0..1, while a wrong
  // type leaves the member empty.
  const Case cases[] = {
      {R"("progress":1.7)", [](const gateway::Run& r) { EXPECT_EQ(r.progress, 1.0F); }},
      {R"("progress":-0.2)", [](const gateway::Run& r) { EXPECT_EQ(r.progress, 0.0F); }},
      {R"("progress":"half")", [](const gateway::Run& r) { EXPECT_FALSE(r.progress); }},
      {R"("inputTokens":-1,"outputTokens":5000000000)",
       [](const gateway::Run& r) {
         // Both token counts are dropped, not wrapped or truncated: the negative one and the one
         // of five billion, which is above 2^32.
         EXPECT_FALSE(r.input_tokens);
         EXPECT_FALSE(r.output_tokens);
       }},
      {R"("cost":-1)", [](const gateway::Run& r) { EXPECT_FALSE(r.cost); }},
      {R"("model":3,"error":null,"endedAt":"x","logs":"one")",
       [](const gateway::Run& r) {
         // A null error counts as absent, just like a wrong type. A logs member that is a string
         // rather than an array leaves logs empty instead of failing the run.
         EXPECT_FALSE(r.model);
         EXPECT_FALSE(r.error);
         EXPECT_FALSE(r.ended_at);
         EXPECT_TRUE(r.logs.empty());
       }},
  };
  for (const Case& c : cases) {
    // The extra text is spliced between the trailing comma of the base and the closing brace. Each
    // case must therefore be one or more complete members with no trailing comma.
    const auto run = gateway::decode_run(json::parse(
        std::string(R"({"id":"r","name":"n","agent":"a","status":"failed","startedAt":1,)") + c.extra + "}"));
    ASSERT_TRUE(run) << c.extra;
    c.check(*run);
  }
}

// Times the whole int64 range apart once made the run manager's durations overflow.
TEST(RunDecodeTest, TimesMoreThanAHundredYearsFromNowSkipTheRun) {
  // Milliseconds since the epoch, the same unit as startedAt and endedAt.
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  // 36525 × 86,400,000 / 100 = 31,557,600,000 ms, a year of 365.25 days. Dividing last keeps the
  // arithmetic in integers without losing the quarter day.
  constexpr std::int64_t year = 36525LL * 24 * 60 * 60 * 1000 / 100;
  constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t highest = std::numeric_limits<std::int64_t>::max();
  struct Case {
    const char* label;
    std::int64_t started;
    std::optional<std::int64_t> ended;
    bool kept;
  };
  // Times within 99 years of now, either way, are kept. Times 101 years away in either direction
  // are dropped, as are the int64 extremes. The epoch falls inside the window around the test's
  // clock.
  const Case cases[] = {
      {"now", now, now + 1000, true},
      {"99 years back, ended 99 years ahead", now - 99 * year, now + 99 * year, true},
      {"the epoch", 0, std::nullopt, true},
      {"started at the lowest int64", lowest, std::nullopt, false},
      {"ended at the highest int64", now, highest, false},
      {"both extremes", lowest, highest, false},
      {"started 101 years back", now - 101 * year, std::nullopt, false},
      {"started 101 years ahead", now + 101 * year, std::nullopt, false},
      {"ended 101 years back", now, now - 101 * year, false},
  };
  // endedAt is set only when the case has one, so the missing-endedAt cases check startedAt alone.
  // "ended 101 years back" shows that endedAt is checked on its own.
  for (const Case& c : cases) {
    json run = json::parse(R"({"id":"r","name":"n","agent":"a","status":"completed"})");
    run["startedAt"] = c.started;
    if (c.ended) run["endedAt"] = *c.ended;
    EXPECT_EQ(gateway::decode_run(run).has_value(), c.kept) << c.label;
    // decode_runs applies the same window: a run out of range is left out of the list rather than
    // failing the list.
    EXPECT_EQ(gateway::decode_runs(json::array({run})).size(), c.kept ? 1u : 0u) << c.label;
  }
}

TEST(RunDecodeTest, KeepsTheLastThousandLogLines) {
  json run = json::parse(R"({"id":"r","name":"n","agent":"a","status":"running","startedAt":1})");
  for (int i = 0; i < 1500; ++i) run["logs"].push_back("line " + std::to_string(i));
  const auto decoded = gateway::decode_run(run);
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->logs.size(), 1000u);
  EXPECT_EQ(decoded->logs.front(), "line 500");
  EXPECT_EQ(decoded->logs.back(), "line 1499");
}

TEST(RunDecodeTest, ListSkipsBadRunsAndKeepsOrder) {
  // A run with an unknown status, a bare string and a null sit among two good runs. Each bad entry
  // is skipped on its own, and the two good runs come out in input order.
  const auto runs = gateway::decode_runs(json::parse(R"([
    {"id":"new","name":"n","agent":"a","status":"completed","startedAt":3},
    {"id":"bad","name":"n","agent":"a","status":"paused","startedAt":2},
    "text", null,
    {"id":"old","name":"n","agent":"a","status":"cancelled","startedAt":1}])"));
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].id, "new");
  EXPECT_EQ(runs[1].id, "old");
  // An object where an array is expected gives an empty list, not an error.
  EXPECT_TRUE(gateway::decode_runs(json::object()).empty());
}

TEST(RunEventDecodeTest, LogLinesAndRemovedIdsNeedTheirTexts) {
  const auto line = gateway::decode_run_log(json::parse(R"({"id":"r","line":"hello"})"));
  ASSERT_TRUE(line);
  EXPECT_EQ(line->id, "r");
  EXPECT_EQ(line->line, "hello");
  // A log line needs both a string id and a string line. A numeric line or a missing id rejects
  // it.
  EXPECT_FALSE(gateway::decode_run_log(json::parse(R"({"id":"r","line":5})")));
  EXPECT_FALSE(gateway::decode_run_log(json::parse(R"({"line":"x"})")));
  // decode_run_id yields the id text itself. A numeric id or a null document yields nothing.
  EXPECT_EQ(gateway::decode_run_id(json::parse(R"({"id":"r"})")), "r");
  EXPECT_FALSE(gateway::decode_run_id(json::parse(R"({"id":1})")));
  EXPECT_FALSE(gateway::decode_run_id(nullptr));
}

TEST(RunEventDecodeTest, MetricsOutOfRangeOrIllTypedAreIgnoredOneByOne) {
  struct Case {
    const char* data;
    std::optional<double> cpu, memory;
    std::optional<std::uint64_t> runs;
  };
  // cpu and memory are accepted from 0 to 1, with both ends included (second case), and activeRuns
  // as a non-negative integer. Each member out of range or ill-typed is dropped alone: the fifth
  // case keeps cpu while the others are absent, and an array yields all three absent.
  const Case cases[] = {
      {R"({"cpu":0.42,"memory":0.6,"activeRuns":3})", 0.42, 0.6, 3},
      {R"({"cpu":0,"memory":1,"activeRuns":0})", 0.0, 1.0, 0},
      {R"({"cpu":1.2,"memory":-0.1,"activeRuns":-1})", {}, {}, {}},
      {R"({"cpu":"0.5","memory":null,"activeRuns":2.5})", {}, {}, {}},
      {R"({"cpu":0.1})", 0.1, {}, {}},
      {R"([0.1])", {}, {}, {}},
  };
  for (const Case& c : cases) {
    // The result is a plain value, not an optional: bad input only empties its members.
    const auto m = gateway::decode_system_metrics(json::parse(c.data));
    EXPECT_EQ(m.cpu, c.cpu) << c.data;
    EXPECT_EQ(m.memory, c.memory) << c.data;
    EXPECT_EQ(m.active_runs, c.runs) << c.data;
  }
}

}  // namespace
