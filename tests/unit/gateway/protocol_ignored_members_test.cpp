// Decoding keeps only the members records read and parses the rest without keeping it: keys
// inside ignored values must never pass for fields, and ignored values still count toward the
// nesting limit.
#include "gateway/protocol.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace gateway {
namespace {

using nlohmann::json;

// Gives depth opening brackets, then as many closing ones; depth 3 gives [[[]]], a value nested
// that many levels deep.
std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// One decoding case: the JSON text and the whole DecodeResult expected, compared with ==.
struct Case {
  const char* name;
  std::string text;
  DecodeResult expected;
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

class DecodeIgnoredMembers : public testing::TestWithParam<Case> {};

TEST_P(DecodeIgnoredMembers, ReadOnlyTheFieldsOfTheirOwnLevel) {
  EXPECT_EQ(decode_message(GetParam().text), GetParam().expected);
}

// Every rejecting case expects this same value, the kParseError text held as a DecodeResult, so a
// case passes only when decoding fails with that message rather than yielding a record.
const DecodeResult kRejected = std::string(kParseError);

// The first three cases decode records while keys such as type, event and data sit inside meta,
// extra, id or event values, and a data array is kept whole. The next four reject texts whose
// required field is hidden in an ignored value or has the wrong kind. The last three nest 600
// arrays in an ignored or unread member, which must still be rejected for depth.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeIgnoredMembers,
    testing::Values(Case{"FieldNamesInsideIgnoredObjects",
                         R"({"meta":{"type":"command","payload":{"event":"x"}},"type":"event","timestamp":"t",)"
                         R"("payload":{"extra":{"event":"y","data":3},"event":"e","data":1}})",
                         Message(EventMessage{"t", {"e", 1}})},
                    Case{"FieldNamesInsideIgnoredArrays",
                         R"({"list":[{"type":"x"},{"payload":1}],"type":"event","timestamp":"t",)"
                         R"("payload":{"event":"e","extra":[{"data":2}],"data":[{"data":1}]}})",
                         Message(EventMessage{"t", {"e", json::parse(R"([{"data":1}])")}})},
                    Case{"ContainersInFieldsTheRecordDoesNotRead",
                         R"({"type":"response","id":"r","event":{"a":[1]},"timestamp":"t",)"
                         R"("payload":{"success":true,"event":{"deep":[1]},"command":[2]}})",
                         Message(ResponseMessage{"r", "t", {true, std::nullopt, std::nullopt}})},
                    Case{"TypeOnlyInsideAnIgnoredObject",
                         R"({"meta":{"type":"event"},"timestamp":"t","payload":{"event":"e","data":1}})", kRejected},
                    Case{"EventOnlyInsideAnIgnoredPayloadMember",
                         R"({"type":"event","timestamp":"t","payload":{"extra":{"event":"e"},"data":1}})", kRejected},
                    Case{"TimestampAnObject",
                         R"({"type":"event","timestamp":{"t":1},"payload":{"event":"e","data":1}})", kRejected},
                    Case{"PayloadAString", R"({"type":"event","timestamp":"t","payload":"{}"})", kRejected},
                    Case{"IgnoredMemberTooDeep",
                         R"({"type":"event","timestamp":"t","meta":)" + nested_arrays(600) +
                             R"(,"payload":{"event":"e","data":1}})",
                         kRejected},
                    Case{"IgnoredPayloadMemberTooDeep",
                         R"({"type":"event","timestamp":"t","payload":{"event":"e","extra":)" + nested_arrays(600) +
                             R"(,"data":1}})",
                         kRejected},
                    Case{"UnreadFieldTooDeep",
                         R"({"type":"event","id":)" + nested_arrays(600) +
                             R"(,"timestamp":"t","payload":{"event":"e","data":1}})",
                         kRejected}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gateway
