/*
 * Tests the gateway wire protocol: request ids, RFC 3339 timestamps, byte-exact command encoding,
 * message decoding, and reading a response id from the start of a frame. Encoding cases fix the id
 * and timestamp, so a whole frame can be compared as one string: top-level members come in a fixed
 * order and data keys are sorted. Decoding is split into accepted texts, each compared with an
 * expected Message variant, and rejected texts, each of which must give the same single error
 * string. make_command, encode_command and decode_message are also chained to show that a built
 * command survives a round trip unchanged.
 */
#include "gateway/protocol.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <regex>
#include <string>

namespace gateway {
namespace {

using nlohmann::json;

// Wall-clock seconds since the Unix epoch. Reading it before and after a call brackets the value
// the call used, so a second boundary crossed during the call still passes.
std::int64_t now_seconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// Names parameterized cases after their `name` field.
constexpr auto case_name = [](const auto& info) { return std::string(info.param.name); };

// Parses the digits as base 16 with std::stoull. That throws std::invalid_argument on text with no
// hex digits and std::out_of_range past 64 bits, so 16 digits is the most one call accepts.
std::uint64_t hex_value(const std::string& digits) { return std::stoull(digits, nullptr, 16); }

// ---- ids and timestamps ----

TEST(RequestId, IsReqThenSixteenDigitsOfSecondsThenSixteenOfACounter) {
  // The two readings bound the seconds field from both sides. A clock tick during new_request_id
  // leaves the field equal to one bound.
  const std::int64_t before = now_seconds();
  const std::string id = new_request_id();
  const std::int64_t after = now_seconds();

  // This is an ASSERT, not an EXPECT, so the substr calls below never run on a malformed id.
  // "req-" is 4 characters, so the seconds field is characters 4 to 19 and the counter is
  // characters 20 to 35.
  ASSERT_TRUE(std::regex_match(id, std::regex("req-[0-9a-f]{32}"))) << id;
  // Example: an id made at second 1700000000 carries 000000006553f100 here, which parses back to
  // 1700000000.
  const auto seconds = static_cast<std::int64_t>(hex_value(id.substr(4, 16)));
  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, after);
}

TEST(RequestId, CounterGrowsByOneInHexadecimal) {
  // Seventeen ids cross the 0xf -> 0x10 step that a decimal counter would get wrong.
  std::uint64_t previous = hex_value(new_uuid_v4().substr(16));
  // Each step must be exactly one more than the last. Seventeen steps from any start therefore
  // include one where the low hex digit rolls over.
  for (int i = 0; i < 17; ++i) {
    const std::string uuid = new_uuid_v4();
    // Only the last 16 of the 32 characters, from index 16 on, are read as the counter.
    ASSERT_EQ(uuid.size(), 32u);
    const std::uint64_t counter = hex_value(uuid.substr(16));
    // Example: a counter ending in ...000f must be followed by one ending in ...0010, which parses
    // to 16 = 15 + 1.
    EXPECT_EQ(counter, previous + 1) << uuid;
    previous = counter;
  }
}

struct TimestampCase {
  std::int64_t seconds;
  const char* expected;
  // gtest calls PrintTo to name a failing parameter. Only the input seconds are printed, not the
  // expected text.
  friend void PrintTo(const TimestampCase& c, std::ostream* os) { *os << c.seconds; }
};

class Timestamp : public testing::TestWithParam<TimestampCase> {};

// Each case feeds a whole number of seconds to to_rfc3339 and compares the exact text, with no
// fractional part and a trailing Z.
TEST_P(Timestamp, WritesTheUtcDateAndTime) { EXPECT_EQ(to_rfc3339(GetParam().seconds), GetParam().expected); }

// The cases cover the epoch, a small offset, leap days in a century year and an ordinary year, and
// the ends of the range. The expected strings show that -1 comes out as the epoch itself and
// INT64_MAX as the last second of year 9999, so out-of-range input is clamped rather than wrapped.
INSTANTIATE_TEST_SUITE_P(
    Cases, Timestamp,
    testing::Values(TimestampCase{0, "1970-01-01T00:00:00Z"}, TimestampCase{5, "1970-01-01T00:00:05Z"},
                    TimestampCase{1700000000, "2023-11-14T22:13:20Z"}, TimestampCase{951782400, "2000-02-29T00:00:00Z"},
                    TimestampCase{1709251199, "2024-02-29T23:59:59Z"},
                    TimestampCase{4102444799, "2099-12-31T23:59:59Z"}, TimestampCase{-1, "1970-01-01T00:00:00Z"},
                    TimestampCase{INT64_MAX, "9999-12-31T23:59:59Z"}));

TEST(Timestamp, NowIsTheCurrentSecond) {
  const std::int64_t before = now_seconds();
  const std::string now = to_rfc3339();
  const std::int64_t after = now_seconds();
  // to_rfc3339() with no argument reads the clock itself. The clock can tick between it and either
  // bracket, so matching either bound is accepted.
  EXPECT_TRUE(now == to_rfc3339(before) || now == to_rfc3339(after)) << now;
}

// ---- encoding ----

struct EncodeCase {
  const char* name;
  // std::nullopt and a JSON null differ on the wire: nullopt leaves out the "data" member
  // entirely, while json(nullptr) writes "data":null.
  std::optional<json> data;
  const char* payload;
  friend void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }
};

class Encode : public testing::TestWithParam<EncodeCase> {};

TEST_P(Encode, WritesTopLevelInFixedOrderAndDataKeysSorted) {
  // A fixed id and timestamp make the whole frame predictable, so the prefix below can be compared
  // byte for byte.
  const CommandMessage message{"req-1", "1970-01-01T22:13:20Z", {"agent.x", GetParam().data}};
  // The case's payload text is spliced in after "payload": and the final brace closes the
  // top-level object. This shows that type, id, timestamp and payload come in that order, not
  // sorted.
  EXPECT_EQ(encode_command(message),
            std::string(R"({"type":"command","id":"req-1","timestamp":"1970-01-01T22:13:20Z","payload":)") +
                GetParam().payload + "}");
}

// Keys go in out of alphabetical order, and there is both a nested object and an object inside an
// array, so the expected text checks sorting at every depth.
json built_name_first() {
  json data;
  data["name"] = "n";
  data["description"] = "d";
  data["nested"] = {{"z", 1}, {"a", json::array({json{{"y", 1}, {"b", 2}}})}};
  return data;
}

INSTANTIATE_TEST_SUITE_P(Cases, Encode,
                         testing::Values(EncodeCase{"DataAbsent", std::nullopt, R"({"command":"agent.x"})"},
                                         EncodeCase{"DataNull", json(nullptr), R"({"command":"agent.x","data":null})"},
                                         EncodeCase{"KeysSortedAtEveryLevel", built_name_first(),
                                                    R"({"command":"agent.x","data":{"description":"d","name":"n",)"
                                                    R"("nested":{"a":[{"b":2,"y":1}],"z":1}}})"},
                                         EncodeCase{"StringsEscaped", json{{"name", "a\"b\\c\n"}},
                                                    R"({"command":"agent.x","data":{"name":"a\"b\\c\n"}})"}),
                         case_name);

// The value is a lone byte that is not valid UTF-8. nlohmann::json's dump throws json::type_error
// on such a string, and encode_command must let that exception out rather than write the byte.
TEST(Encode, InvalidUtf8IsReportedNotWritten) {
  const CommandMessage message{"req-1", "t", {"agent.create", json{{"name", "\xff"}}}};
  EXPECT_THROW(encode_command(message), json::type_error);
}

TEST(Encode, MakeCommandStampsAFreshIdAndTimeThatDecodeBack) {
  const CommandMessage first = make_command("agent.delete", json{{"name", "scout"}});
  const CommandMessage second = make_command("agent.list", std::nullopt);
  // Two commands built one after another must get different ids, even when both are made in the
  // same second.
  EXPECT_NE(first.id, second.id);
  // The timestamp must have no fractional seconds and no offset other than Z.
  EXPECT_TRUE(std::regex_match(first.timestamp, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));

  // Encoding and then decoding must give back the same CommandMessage, wrapped in the Message
  // variant for the comparison.
  const DecodeResult decoded = decode_message(encode_command(first));
  ASSERT_TRUE(std::holds_alternative<Message>(decoded));
  EXPECT_EQ(std::get<Message>(decoded), Message(first));
}

// ---- decoding ----

struct AcceptCase {
  const char* name;
  std::string text;
  Message expected;
  friend void PrintTo(const AcceptCase& c, std::ostream* os) { *os << c.name; }
};

class DecodeAccepts : public testing::TestWithParam<AcceptCase> {};

TEST_P(DecodeAccepts, ReadsTheRecord) {
  const DecodeResult decoded = decode_message(GetParam().text);
  // gtest evaluates the streamed message only when the assertion fails, so std::get<std::string>
  // runs only when decoding gave an error string.
  ASSERT_TRUE(std::holds_alternative<Message>(decoded)) << std::get<std::string>(decoded);
  EXPECT_EQ(std::get<Message>(decoded), GetParam().expected);
}

// Example: nested_arrays(3) is "[[[]]]", which is three levels of empty arrays.
std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Together the cases show what decoding accepts. Type may come last, and members outside the
// schema are ignored even when repeated. A null data or error in a response counts as absent, but
// an event keeps its null data. An event's id is not read at all. 400 levels of nesting pass, and
// payload keys reused deeper inside data are not counted as duplicates.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeAccepts,
    testing::Values(
        AcceptCase{"ResponseWithOnlySuccess",
                   R"({"type":"response","id":"r1","timestamp":"t","payload":{"success":true}})",
                   ResponseMessage{"r1", "t", {true, std::nullopt, std::nullopt}}},
        AcceptCase{"ResponseFull_TypeLast_UnknownMembersIgnored",
                   R"({"id":"r2","meta":1,"timestamp":"t","payload":{"extra":[1],"success":false,)"
                   R"("data":{"b":1,"a":2},"error":"boom"},"type":"response"})",
                   ResponseMessage{"r2", "t", {false, json{{"a", 2}, {"b", 1}}, "boom"}}},
        AcceptCase{
            "NullOptionalsAreAbsent",
            R"({"type":"response","id":"r3","timestamp":"t","payload":{"success":true,"data":null,"error":null}})",
            ResponseMessage{"r3", "t", {true, std::nullopt, std::nullopt}}},
        AcceptCase{"EventWithNullData", R"({"type":"event","timestamp":"t","payload":{"event":"tick","data":null}})",
                   EventMessage{"t", {"tick", nullptr}}},
        AcceptCase{"EventDeepButWithinLimit",
                   R"({"type":"event","timestamp":"t","payload":{"event":"e","data":)" + nested_arrays(400) + "}}",
                   EventMessage{"t", {"e", json::parse(nested_arrays(400))}}},
        AcceptCase{"CommandFromServer",
                   R"({"type":"command","id":"c1","timestamp":"t","payload":{"command":"x.y","data":[1]}})",
                   CommandMessage{"c1", "t", {"x.y", json::array({1})}}},
        AcceptCase{"WhitespaceAround",
                   " \r\n\t{\"type\":\"event\",\"timestamp\":\"t\",\"payload\":{\"event\":\"e\",\"data\":1}}\n ",
                   EventMessage{"t", {"e", 1}}},
        AcceptCase{"UnlistedMembersMayRepeat",
                   R"({"type":"response","meta":1,"meta":2,"id":"r4","timestamp":"t",)"
                   R"("payload":{"success":true,"extra":1,"extra":2}})",
                   ResponseMessage{"r4", "t", {true, std::nullopt, std::nullopt}}},
        AcceptCase{"IdIsUnlistedForEvents",
                   R"({"type":"event","id":1,"id":2,"timestamp":"t","payload":{"event":"e","data":0}})",
                   EventMessage{"t", {"e", 0}}},
        AcceptCase{"PayloadKeysNestedDeeperAreNotCounted",
                   R"({"type":"event","timestamp":"t","payload":{"event":"e","data":{"event":1,"x":{"data":2}}}})",
                   EventMessage{"t", {"e", json{{"event", 1}, {"x", {{"data", 2}}}}}}}),
    case_name);

struct RejectCase {
  const char* name;
  std::string text;
  friend void PrintTo(const RejectCase& c, std::ostream* os) { *os << c.name; }
};

class DecodeRejects : public testing::TestWithParam<RejectCase> {};

// Every failure collapses to one fixed message, so callers learn nothing about which rule a frame
// broke.
TEST_P(DecodeRejects, WithTheOneParseError) {
  const DecodeResult decoded = decode_message(GetParam().text);
  // This is an ASSERT so that std::get below only runs on the error alternative.
  ASSERT_TRUE(std::holds_alternative<std::string>(decoded));
  EXPECT_EQ(std::get<std::string>(decoded), "Failed to parse message");
}

// A valid event frame. Appending text to it makes the trailing-content cases below, so those fail
// only because of what follows it.
const std::string kEvent = R"({"type":"event","timestamp":"t","payload":{"event":"e","data":1}})";

// The rejections cover a repeated listed member, a wrong type or null in a required field, a
// missing required field, content after the object, comments, a trailing comma and invalid UTF-8.
// They also cover depth: 600 levels of arrays, 100000 unclosed brackets and 100000 nested objects
// must each return the error rather than crash.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeRejects,
    testing::Values(
        RejectCase{"Empty", ""}, RejectCase{"NotAnObject", "[1]"}, RejectCase{"Null", "null"},
        RejectCase{"EmptyObject", "{}"},
        RejectCase{"MissingType", R"({"id":"r","timestamp":"t","payload":{"success":true}})"},
        RejectCase{"TypeCapitalised", R"({"type":"Response","id":"r","timestamp":"t","payload":{"success":true}})"},
        RejectCase{"TypeUnknown", R"({"type":"ping","timestamp":"t","payload":{}})"},
        RejectCase{"TypeNotString", R"({"type":1,"id":"r","timestamp":"t","payload":{"success":true}})"},
        RejectCase{"TypeTwice", R"({"type":"event","type":"event","timestamp":"t","payload":{"event":"e","data":1}})"},
        RejectCase{"IdMissing", R"({"type":"response","timestamp":"t","payload":{"success":true}})"},
        RejectCase{"IdNull", R"({"type":"response","id":null,"timestamp":"t","payload":{"success":true}})"},
        RejectCase{"IdNumber", R"({"type":"response","id":7,"timestamp":"t","payload":{"success":true}})"},
        RejectCase{"IdTwice", R"({"type":"response","id":"a","id":"b","timestamp":"t","payload":{"success":true}})"},
        RejectCase{"TimestampMissing", R"({"type":"event","payload":{"event":"e","data":1}})"},
        RejectCase{"PayloadMissing", R"({"type":"response","id":"r","timestamp":"t"})"},
        RejectCase{"PayloadArray", R"({"type":"response","id":"r","timestamp":"t","payload":[true]})"},
        RejectCase{
            "PayloadTwice",
            R"({"type":"response","id":"r","timestamp":"t","payload":{"success":true},"payload":{"success":true}})"},
        RejectCase{"SuccessMissing", R"({"type":"response","id":"r","timestamp":"t","payload":{"data":1}})"},
        RejectCase{"SuccessAsString", R"({"type":"response","id":"r","timestamp":"t","payload":{"success":"true"}})"},
        RejectCase{"SuccessNull", R"({"type":"response","id":"r","timestamp":"t","payload":{"success":null}})"},
        RejectCase{"SuccessTwice",
                   R"({"type":"response","id":"r","timestamp":"t","payload":{"success":true,"success":true}})"},
        RejectCase{"ErrorNotString",
                   R"({"type":"response","id":"r","timestamp":"t","payload":{"success":false,"error":5}})"},
        RejectCase{"EventDataMissing", R"({"type":"event","timestamp":"t","payload":{"event":"e"}})"},
        RejectCase{"EventDataTwice", R"({"type":"event","timestamp":"t","payload":{"event":"e","data":1,"data":2}})"},
        RejectCase{"EventNameNull", R"({"type":"event","timestamp":"t","payload":{"event":null,"data":1}})"},
        RejectCase{"CommandWithoutId", R"({"type":"command","timestamp":"t","payload":{"command":"x"}})"},
        RejectCase{"TwoObjects", kEvent + kEvent}, RejectCase{"TrailingGarbage", kEvent + " x"},
        RejectCase{"TrailingComma", R"({"type":"event","timestamp":"t","payload":{"event":"e","data":1},})"},
        RejectCase{"Comment", "/**/" + kEvent}, RejectCase{"InvalidUtf8", "{\"type\":\"event\xff\"}"},
        RejectCase{"DataTooDeep",
                   R"({"type":"event","timestamp":"t","payload":{"event":"e","data":)" + nested_arrays(600) + "}}"},
        RejectCase{"HundredThousandOpenBrackets", std::string(100000, '[')},
        RejectCase{"HundredThousandNestedObjects", R"({"type":"event","timestamp":"t","payload":{"event":"e","data":)" +
                                                       [] {
                                                         // The lambda builds 100000 copies of {"a": followed
                                                         // by 1 and 100000 closing braces. It is called once,
                                                         // while the case list is built.
                                                         std::string text;
                                                         for (int i = 0; i < 100000; ++i) text += R"({"a":)";
                                                         return text + "1" + std::string(100000, '}');
                                                       }() +
                                                       "}}"}),
    case_name);

// Regression: a parse callback rescanned the parent array after each element, so this
// four-mebibyte frame took minutes and held up every later frame.
TEST(DecodeLargeFrame, EventOfMillionsOfEmptyObjectsDecodesInFull) {
  // Each element after the first adds three bytes, ",{}". That makes 1,400,000 × 3 − 1 = 4,199,999
  // bytes of array plus the frame around it.
  constexpr std::size_t kObjects = 1'400'000;
  std::string text = R"({"type":"event","timestamp":"t","payload":{"event":"flood","data":[)";
  // The first element has no comma, so the array stays valid JSON.
  for (std::size_t i = 0; i < kObjects; ++i) text += i == 0 ? "{}" : ",{}";
  text += "]}}";
  // This guard keeps the test meaningful: if the frame were shortened below four million bytes,
  // the large-frame case it checks would no longer be exercised.
  ASSERT_GT(text.size(), 4'000'000u);

  DecodeResult decoded = decode_message(text);
  ASSERT_TRUE(std::holds_alternative<Message>(decoded));
  // std::get throws std::bad_variant_access if the frame decoded to any variant other than an
  // event, which also fails the test.
  const json& data = std::get<EventMessage>(std::get<Message>(decoded)).payload.data;
  ASSERT_TRUE(data.is_array());
  EXPECT_EQ(data.size(), kObjects);
  // The size check and an empty last element together show that the array was kept in full, not
  // cut short.
  EXPECT_EQ(data.back(), json::object());
}

// Only the first part of a message too large to decode is kept: its id names the command it fails.
TEST(LeadingResponseId, IsTheTopLevelIdStringWhenThePartHoldsIt) {
  // This text is deliberately unterminated: a runs array opened and then 1000 more open brackets.
  // Any head built from it cannot parse as a whole message.
  const std::string huge_data = R"({"runs":[)" + std::string(1000, '[');
  const struct {
    const char* label;
    std::string head;
    std::optional<std::string> id;
  } cases[] = {
      {"id first, cut inside the payload", R"({"id":"req-1","type":"response","payload":{"data":)" + huge_data,
       "req-1"},
      {"id after other members", R"({"type":"response","timestamp":"t","id":"req-2","payload":)" + huge_data, "req-2"},
      {"whole message", R"({"type":"response","id":"req-3","payload":{"success":true}})", "req-3"},
      {"id beyond the part", R"({"type":"response","payload":{"data":)" + huge_data, std::nullopt},
      {"nested ids are not the message's", R"({"payload":{"id":"inner","data":[{"id":"x"}]},"id":)", std::nullopt},
      {"id not a string", R"({"id":7,"payload":)" + huge_data, std::nullopt},
      {"a key named id inside a string", R"({"note":""id":"fake"","payload":)", std::nullopt},
      {"not an object", R"(["id","req-4"])", std::nullopt},
      {"cut inside the id", R"({"id":"req-)", std::nullopt},
  };
  // leading_response_id returns the top-level "id" only when it is a string completed within the
  // text given. It returns nullopt when the id is nested, not a string, cut off, lies beyond the
  // text, or the text is not an object.
  for (const auto& c : cases) EXPECT_EQ(leading_response_id(c.head), c.id) << c.label;
}

}  // namespace
}  // namespace gateway
