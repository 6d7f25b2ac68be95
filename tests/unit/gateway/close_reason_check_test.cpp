/*
 * Feeds server bytes through CloseReasonCheck, which passes the handshake reply untouched and then
 * walks the frames after it. A close frame whose reason is not UTF-8 is rewritten in place to code
 * 1007, with each reason byte replaced by '?', so lengths never change. check(data, size, start)
 * returns how many bytes may be passed on, holding back a cut frame head or a cut close frame, and
 * a later call resumes from that count. masked_a_reason reports whether any rewrite happened.
 */
#include "gateway/close_reason_check.hpp"

#include <gtest/gtest.h>

#include <string>

namespace gateway {
namespace {

const std::string kReply = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n";

// An unmasked frame from the server with the given opcode byte and payload.
std::string frame(unsigned char first, const std::string& payload) {
  // Builds the standard WebSocket header without a mask bit: a one-byte length below 126, else the
  // marker 126 and a two-byte big-endian length, so 300 bytes give 0x7e, 0x01, 0x2c.
  std::string head(1, static_cast<char>(first));
  if (payload.size() < 126) {
    head += static_cast<char>(payload.size());
  } else {
    head += '\x7e';
    head += static_cast<char>(payload.size() >> 8);
    head += static_cast<char>(payload.size() & 0xFF);
  }
  return head + payload;
}

std::string close_frame(const std::string& code_and_reason) { return frame(0x88, code_and_reason); }
std::string text_frame(const std::string& payload) { return frame(0x81, payload); }

const std::string kGoingAway = "\x03\xe9";    // 1001
const std::string kInvalidData = "\x03\xef";  // 1007

struct Outcome {
  std::string bytes;
  std::size_t passed;
  bool masked;
};

// Checks the whole stream in one call from offset zero and keeps the bytes as the check left them.
Outcome check_at_once(std::string bytes) {
  CloseReasonCheck check;
  const std::size_t passed = check.check(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), 0);
  return {bytes, passed, check.masked_a_reason()};
}

struct RewriteCase {
  const char* name;
  std::string in;
  std::string out;
  friend void PrintTo(const RewriteCase& c, std::ostream* os) { *os << c.name; }
};

class CloseRewrite : public testing::TestWithParam<RewriteCase> {};

TEST_P(CloseRewrite, OnlyACloseReasonThatIsNotUtf8BecomesCode1007) {
  const Outcome outcome = check_at_once(GetParam().in);
  EXPECT_EQ(outcome.bytes, GetParam().out);
  EXPECT_EQ(outcome.passed, GetParam().in.size()) << "whole frames pass at once";
  // A rewrite always changes the bytes, so the masked flag must match exactly whether the output
  // differs from the input.
  EXPECT_EQ(outcome.masked, GetParam().in != GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CloseRewrite,
    testing::Values(RewriteCase{"Utf8Reason", kReply + close_frame(kGoingAway + "b\xc3\xa9y"),
                                kReply + close_frame(kGoingAway + "b\xc3\xa9y")},
                    RewriteCase{"CodeOnly", kReply + close_frame(kGoingAway), kReply + close_frame(kGoingAway)},
                    RewriteCase{"ReasonNotUtf8", kReply + close_frame(kGoingAway + "b\xff\xfe"),
                                kReply + close_frame(kInvalidData + "???")},
                    RewriteCase{"AfterAFrameOverAHundredAndTwentyFiveBytes",
                                kReply + text_frame(std::string(300, 'x')) + close_frame(kGoingAway + "\xff"),
                                kReply + text_frame(std::string(300, 'x')) + close_frame(kInvalidData + "?")},
                    RewriteCase{"InsideATextFramesPayload", kReply + text_frame(close_frame(kGoingAway + "\xff")),
                                kReply + text_frame(close_frame(kGoingAway + "\xff"))},
                    RewriteCase{"InsideTheHandshakeReply",
                                "HTTP/1.1 101 OK\r\nX: " + close_frame(kGoingAway + "\xff") + "\r\n\r\n",
                                "HTTP/1.1 101 OK\r\nX: " + close_frame(kGoingAway + "\xff") + "\r\n\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The bytes the first read may pass on when it ends at `split`: a frame's cut head waits for
// the rest of it, and so does a cut close frame.
std::size_t passable(std::size_t split, std::size_t text_at, std::size_t close_at, std::size_t end) {
  // A split one byte past the reply leaves only the text frame's first header byte, which must
  // wait; at two bytes the head is whole and passes.
  if (split == text_at + 1) return text_at;
  if (split > close_at && split < end) return close_at;
  return split;
}

// Reads end anywhere: whatever the split, the bytes come out as when read at once.
TEST(CloseReasonCheck, ASplitReadGivesTheSameBytesAndHoldsACutFrameBack) {
  const std::string stream = kReply + text_frame("{}") + close_frame(kGoingAway + "b\xff");
  // The close frame is its two-byte head, the two-byte code and the two reason bytes, six in all.
  const std::size_t close_at = stream.size() - 6;
  const Outcome whole = check_at_once(stream);
  for (std::size_t split = 0; split <= stream.size(); ++split) {
    SCOPED_TRACE("split at " + std::to_string(split));
    CloseReasonCheck check;
    std::string bytes = stream;
    auto* data = reinterpret_cast<unsigned char*>(bytes.data());
    const std::size_t first = check.check(data, split, 0);
    EXPECT_EQ(first, passable(split, kReply.size(), close_at, stream.size()));
    // The second call resumes at the count the first passed and must pass everything, leaving
    // bytes equal to the one-call result.
    EXPECT_EQ(check.check(data, bytes.size(), first), bytes.size());
    EXPECT_EQ(bytes, whole.bytes);
    EXPECT_TRUE(check.masked_a_reason());
  }
}

}  // namespace
}  // namespace gateway
