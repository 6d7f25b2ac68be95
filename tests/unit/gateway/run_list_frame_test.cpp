// A response's run list is decoded while its frame is read, never built as JSON values; every
// other place a "runs" list can stand keeps its data whole.
#include <gtest/gtest.h>

#include <string>

#include "gateway/protocol.hpp"
#include "gateway/replies.hpp"

namespace {

using gateway::RunStatus;
using nlohmann::json;

// RUN_A carries an extra member, an array with an object in it, that run decoding must step over.
// RUN_B carries an error text.
const std::string RUN_A = R"({"id":"a","name":"A","agent":"x","status":"running","startedAt":2,"extra":[1,{"k":2}]})";
const std::string RUN_B = R"({"id":"b","name":"B","agent":"x","status":"failed","startedAt":1,"error":"boom"})";

// Wraps data in a successful response frame with a fixed id and timestamp.
std::string response(const std::string& data) {
  return R"({"type":"response","id":"req-1","timestamp":"t","payload":{"success":true,"data":)" + data + "}}";
}

// Each std::get throws std::bad_variant_access if the frame does not decode to a response, which
// fails the calling test.
gateway::ResponsePayload payload_of(const std::string& frame) {
  auto decoded = gateway::decode_message(frame);
  return std::get<gateway::ResponseMessage>(std::get<gateway::Message>(decoded)).payload;
}

// When a response's data has a top-level "runs" array, decode_message moves the readable runs into
// payload.runs and leaves an empty array in data. Invalid elements are skipped, other members stay
// as they are, and when "runs" appears twice the last list is the one kept.
TEST(RunListFrameTest, AResponsesListIsDecodedWithTheFrame) {
  struct Case {
    const char* what;
    std::string data;
    std::vector<std::string> ids;  // of the runs decoded with the frame
    json data_left;
  };
  const Case cases[] = {
      {"runs, a bad one and junk skipped", R"({"runs":[)" + RUN_A + R"(,{"id":"bad"},7,[1],)" + RUN_B + "]}",
       {"a", "b"}, json{{"runs", json::array()}}},
      {"an empty list", R"({"runs":[]})", {}, json{{"runs", json::array()}}},
      {"other members stay", R"({"total":2,"runs":[)" + RUN_B + R"(],"next":{"runs":[1]}})", {"b"},
       json{{"total", 2}, {"runs", json::array()}, {"next", {{"runs", {1}}}}}},
      {"a repeated list: the last counts", R"({"runs":[)" + RUN_A + R"(],"runs":[)" + RUN_B + "]}", {"b"},
       json{{"runs", json::array()}}},
  };
  for (const Case& c : cases) {
    const gateway::ResponsePayload payload = payload_of(response(c.data));
    // This ASSERT makes the dereference below safe.
    ASSERT_TRUE(payload.runs) << c.what;
    std::vector<std::string> ids;
    for (const gateway::Run& run : *payload.runs) ids.push_back(run.id);
    EXPECT_EQ(ids, c.ids) << c.what;
    EXPECT_EQ(payload.data, c.data_left) << c.what;
  }
}

// Only a top-level array in a response's data is lifted out. A "runs" that is not an array, one
// nested deeper, or one inside event data stays in data unchanged. That includes a frame whose
// type comes after its payload.
TEST(RunListFrameTest, ListsElsewhereStayWhole) {
  struct Case {
    const char* what;
    std::string frame;
  };
  const Case cases[] = {
      {"not a list", response(R"({"runs":"x"})")},
      {"deeper in data", response(R"({"page":{"runs":[)" + RUN_A + "]}}")},
      {"an event", R"({"type":"event","timestamp":"t","payload":{"event":"custom","data":{"runs":[)" + RUN_A + "]}}}"},
      {"the type after the payload", R"({"payload":{"event":"custom","data":{"runs":[)" + RUN_A +
                                         R"(]}},"timestamp":"t","type":"event"})"},
  };
  for (const Case& c : cases) {
    auto decoded = gateway::decode_message(c.frame);
    const auto& message = std::get<gateway::Message>(decoded);
    // The expected data comes from an independent json::parse of the same frame.
    const json expected = json::parse(c.frame)["payload"]["data"];
    // Only a response has a runs member to check. Every other case must be an event, and std::get
    // throws if it is not.
    if (const auto* r = std::get_if<gateway::ResponseMessage>(&message)) {
      EXPECT_FALSE(r->payload.runs) << c.what;
      EXPECT_EQ(r->payload.data, expected) << c.what;
    } else {
      EXPECT_EQ(std::get<gateway::EventMessage>(message).payload.data, expected) << c.what;
    }
  }
}

// data_text writes the decoded runs back under "runs". RUN_B comes back with just the members
// shown in the expected text, keys sorted. decode_answer uses those runs for RunsListed.
TEST(RunListFrameTest, TheAnswerAndItsTextHoldTheDecodedRuns) {
  const gateway::ResponsePayload payload = payload_of(response(R"({"runs":[)" + RUN_B + "]}"));
  EXPECT_EQ(gateway::data_text(payload),
            R"({"runs":[{"agent":"x","error":"boom","id":"b","name":"B","startedAt":1,"status":"failed"}]})");
  const auto answer = gateway::decode_answer(payload);
  const auto& listed = std::get<gateway::RunsListed>(answer);
  ASSERT_TRUE(listed.runs);
  ASSERT_EQ(listed.runs->size(), 1u);
  EXPECT_EQ(listed.runs->front().status, RunStatus::Failed);
  EXPECT_EQ(listed.runs->front().error, "boom");
  // An earlier member of the table still decides what the answer is.
  EXPECT_TRUE(std::holds_alternative<gateway::Status>(
      gateway::decode_answer(payload_of(response(R"({"mode":"m","runs":[)" + RUN_B + "]}")))));
}

}  // namespace
