// What responses and events decode to.
#include "gateway/replies.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace gateway {
namespace {

using nlohmann::json;

// Builds a successful payload whose data is parsed from text. json::parse throws on malformed
// text, so every literal used here must be valid JSON.
ResponsePayload ok(const char* data) { return {true, json::parse(data), std::nullopt}; }

// The Run that run_text decodes to, differing only in its id.
Run run(const char* id) {
  return Run{.id = id, .name = "N", .agent = "a", .status = RunStatus::Running, .started_at = 5};
}

struct AnswerCase {
  const char* label;
  ResponsePayload payload;
  Answer expected;
};

// decode_answer checks known members in a fixed order, and the first one present decides the
// answer even if its value is unusable. A bad value gives Ignored, an empty answer or a fallback,
// never a later member. For example, "mode" wins over "agents", and "agents" wins over "runs". A
// data value that is not an object, or no data at all, gives Success. A failure's text defaults to
// "Unknown error".
TEST(DecodeAnswer, TheFirstKnownMemberDecidesInItsOrder) {
  const char* run_text = R"({"id":"r1","name":"N","agent":"a","status":"running","startedAt":5})";
  const AnswerCase cases[] = {
      {"status first", ok(R"({"mode":"Connected","posture":7,"agents":[]})"), Status{"Connected", std::nullopt}},
      {"agents before runs", ok(R"({"runs":[],"agents":[{"name":"x"},{"model":"m"},"junk"]})"),
       AgentsListed{{Agent{.name = "x"}}}},
      {"agents not a list", ok(R"({"agents":{}})"), Ignored{}},
      {"agent", ok(R"({"agent":{"name":"bot"}})"), AgentCreated{"bot"}},
      {"nameless agent", ok(R"({"agent":5})"), AgentCreated{"unknown"}},
      {"deleted only when true", ok(R"({"deleted":"yes"})"), AgentDeleted{false}},
      {"connected", ok(R"({"connected":true,"url":"http://g","activityLog":[{"message":"m","level":"success"},3]})"),
       ConnectionState{true, "http://g", std::vector<ActivityEntry>{{"", "success", "m"}}}},
      {"connected without a log", ok(R"({"connected":1,"activityLog":{}})"), ConnectionState{}},
      {"detection", ok(R"({"localBundle":{"available":true,"running":"yes","path":"/b"},"cloudServer":7})"),
       Detection{.local_available = true, .local_path = "/b"}},
      {"detection with cloud", ok(R"({"localBundle":1,"cloudServer":{"available":true}})"),
       Detection{.cloud = CloudServer{true, "Unknown"}}},
      {"available", ok(R"({"available":true,"healthy":true})"), Ignored{}},
      {"healthy", ok(R"({"healthy":false,"latency":12,"error":"slow"})"), Health{false, 12, "slow"}},
      {"negative latency", ok(R"({"healthy":true,"latency":-3})"), Health{true, 0, std::nullopt}},
      {"runs, the last one to page on from even when it is skipped",
       ok((std::string(R"({"runs":[)") + run_text + R"(,{"id":"bad"}]})").c_str()),
       RunsListed{std::vector<gateway::Run>{run("r1")}, false, "bad"}},
      {"runs with more", ok((std::string(R"({"more":true,"runs":[)") + run_text + "]}").c_str()),
       RunsListed{std::vector<gateway::Run>{run("r1")}, true, "r1"}},
      {"more only when true", ok((std::string(R"({"more":"yes","runs":[)") + run_text + "]}").c_str()),
       RunsListed{std::vector<gateway::Run>{run("r1")}, false, "r1"}},
      {"an empty page", ok(R"({"runs":[],"more":true})"), RunsListed{std::vector<gateway::Run>{}, true, std::nullopt}},
      {"runs not a list", ok(R"({"runs":"x"})"), RunsListed{}},
      {"run", ok((std::string(R"({"run":)") + run_text + "}").c_str()), RunReported{run("r1")}},
      {"bad run", ok(R"({"run":{}})"), RunReported{}},
      {"run deleted", ok(R"({"runDeleted":"r1"})"), RunDeleted{"r1"}},
      {"run deleted not text", ok(R"({"runDeleted":1})"), RunDeleted{}},
      {"other object", ok(R"({"tools":[]})"), Success{}},
      {"not an object", ok(R"(["mode"])"), Success{}},
      {"no data", {true, std::nullopt, std::nullopt}, Success{}},
      {"failure", {false, std::nullopt, "boom"}, Failure{"boom", std::nullopt}},
      {"failure without text", {false, std::nullopt, std::nullopt}, Failure{"Unknown error", std::nullopt}},
      {"failure with a log",
       {false, json::parse(R"({"activityLog":[]})"), std::nullopt},
       Failure{"Unknown error", std::vector<ActivityEntry>{}}},
  };
  // Each case is checked in turn and labelled, so one failure does not hide the others.
  for (const AnswerCase& c : cases) EXPECT_EQ(decode_answer(c.payload), c.expected) << c.label;
}

// Members are kept or dropped one by one. In the expected values, 3 is dropped from tools, and -1
// for maxTokens and 5 for model leave those members unset, while name is still kept.
TEST(DecodeAnswer, AgentsKeepEveryReadableMember) {
  const auto answer = decode_answer(ok(R"({"agents":[{"name":"a","description":"d","model":"m","provider":"p",
      "systemPrompt":"s","temperature":0.5,"maxTokens":4096,"tools":["t1",3,"t2"]},
      {"name":"b","maxTokens":-1,"model":5}]})"));
  const auto* listed = std::get_if<AgentsListed>(&answer);
  ASSERT_NE(listed, nullptr);
  ASSERT_EQ(listed->agents.size(), 2u);
  // Member order follows the aggregate: name, description, model, provider, systemPrompt,
  // temperature, maxTokens, tools.
  EXPECT_EQ(listed->agents[0], (Agent{"a", "d", "m", "p", "s", 0.5F, 4096u, {"t1", "t2"}}));
  EXPECT_EQ(listed->agents[1], (Agent{.name = "b"}));
}

TEST(DataText, CompactWithSortedKeysAndNoneWithoutData) {
  EXPECT_EQ(data_text(ok(R"({"b":1,"a":"\u00e9"})")), R"({"a":"é","b":1})");
  EXPECT_EQ(data_text({true, std::nullopt, std::nullopt}), std::nullopt);
  EXPECT_EQ(data_text({true, json(std::string("\xff")), std::nullopt}), "\"\xEF\xBF\xBD\"") << "bad UTF-8 replaced";
}

// Known event names decode to their own types, and a known name with unusable data becomes
// Ignored. Any other name becomes OtherEvent, which carries the compact, key-sorted data text. In
// this test, a run.log without "line" and a run.removed with null data are both Ignored.
TEST(DecodeEvent, KnownEventsDecodeAndOthersAreShown) {
  const json good_run = json::parse(R"({"id":"r1","name":"N","agent":"a","status":"running","startedAt":5})");
  EXPECT_EQ(std::get<gateway::Run>(decode_event({"run.updated", good_run})), run("r1"));
  EXPECT_TRUE(std::holds_alternative<Ignored>(decode_event({"run.updated", json::object()})));
  const auto line = decode_event({"run.log", json{{"id", "r1"}, {"line", "l"}}});
  ASSERT_TRUE(std::holds_alternative<RunLogLine>(line));
  EXPECT_EQ(std::get<RunLogLine>(line).line, "l");
  EXPECT_TRUE(std::holds_alternative<Ignored>(decode_event({"run.log", json{{"id", "r1"}}})));
  EXPECT_EQ(std::get<RunRemoved>(decode_event({"run.removed", json{{"id", "r2"}}})), RunRemoved{"r2"});
  EXPECT_TRUE(std::holds_alternative<Ignored>(decode_event({"run.removed", nullptr})));
  EXPECT_EQ(std::get<SystemMetrics>(decode_event({"system.metrics", json{{"cpu", 0.5}}})).cpu, 0.5);
  EXPECT_EQ(std::get<OtherEvent>(decode_event({"agent.created", json{{"b", 1}, {"a", 2}}})),
            (OtherEvent{"agent.created", R"({"a":2,"b":1})"}));
}

}  // namespace
}  // namespace gateway
