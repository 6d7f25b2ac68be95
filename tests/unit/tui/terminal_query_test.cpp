/*
 * Tests query_background against a scripted terminal on a pseudo-terminal. The code under test
 * writes its queries to the slave side, and a responder thread on the master reads them and
 * answers after set pauses. The tests check that the wait ends as soon as the colour reply or the
 * attributes reply arrives, and that keys typed before the reply come back as events. They also
 * check that a reply split across reads is put together, and that a silent terminal costs only the
 * time limit while a late reply is left for the InputDecoder to parse.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tui/terminal.hpp"
#include "tui/terminal_query.hpp"

namespace tui {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The exact bytes the query must write: a background-colour query, then a device-attributes query
// whose answer also ends the wait.
const std::string kQuery = "\x1b]11;?\x1b\\\x1b[c";

// A terminal on the master side of a pseudo-terminal that, once asked, sends `replies` with
// the pauses given before each.
class FakeTerminal {
 public:
  struct Reply {
    std::chrono::milliseconds pause;
    std::string bytes;
  };

  // The slave is put in raw mode so that replies pass through unchanged, without echo or line
  // buffering.
  FakeTerminal() {
    EXPECT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    termios raw{};
    ::tcgetattr(slave_, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave_, TCSANOW, &raw);
  }
  // Joins before closing, so the responder never reads or writes a closed descriptor.
  ~FakeTerminal() {
    if (responder_.joinable()) responder_.join();
    ::close(master_);
    ::close(slave_);
  }
  FakeTerminal(const FakeTerminal&) = delete;
  FakeTerminal& operator=(const FakeTerminal&) = delete;

  void answer_with(std::vector<Reply> replies) {
    // The responder reads until as many bytes as kQuery have arrived, so no reply is sent before
    // the question. A read of 0 or an error ends the thread with nothing sent.
    responder_ = std::thread([this, replies = std::move(replies)] {
      while (asked_.size() < kQuery.size()) {
        char buf[64];
        const auto n = ::read(master_, buf, sizeof buf);
        if (n <= 0) return;
        asked_.append(buf, static_cast<std::size_t>(n));
      }
      for (const auto& r : replies) {
        std::this_thread::sleep_for(r.pause);
        write_all(master_, r.bytes);
      }
    });
  }
  // What the console asked; valid once the replies are sent.
  const std::string& asked() {
    // Joining first makes asked_ safe to read, because the responder thread writes it.
    if (responder_.joinable()) responder_.join();
    return asked_;
  }
  int slave() const { return slave_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string asked_;
  std::thread responder_;
};

struct Timed {
  BackgroundAnswer answer;
  Clock::duration took;
};

// Times the whole call, wait included. The slave serves as both the input and the output
// descriptor.
Timed query(FakeTerminal& t, InputDecoder& d, std::chrono::milliseconds limit) {
  const auto start = Clock::now();
  auto answer = query_background(t.slave(), t.slave(), d, limit);
  return {std::move(answer), Clock::now() - start};
}

const KeyEvent kX{KeyCode::Char, 'x', MOD_NONE, KeyKind::Press};
const KeyEvent kY{KeyCode::Char, 'y', MOD_NONE, KeyKind::Press};

TEST(BackgroundQuery, ColourAnswerEndsTheWaitAndKeysTypedEarlyAreKept) {
  FakeTerminal t;
  // "x" comes before the replies and "y" with them. Both must return as key events. Each 16-bit
  // channel keeps its high byte, so ffff/fafa/f0f0 becomes 255, 250, 240.
  t.answer_with({{0ms, "x"}, {10ms, "y\x1b]11;rgb:ffff/fafa/f0f0\x1b\\"}});
  InputDecoder d;
  const auto got = query(t, d, 2000ms);
  EXPECT_EQ(t.asked(), kQuery);
  ASSERT_TRUE(got.answer.background);
  EXPECT_EQ(*got.answer.background, (Rgb{255, 250, 240}));
  EXPECT_EQ(got.answer.events, (std::vector<Event>{kX, kY}));
  EXPECT_LT(got.took, 1000ms);
}

// Terminals without the colour query answer the second one only: no reason to wait more.
TEST(BackgroundQuery, AttributesAloneEndTheWait) {
  FakeTerminal t;
  t.answer_with({{5ms, "\x1b[?62;22c"}});
  InputDecoder d;
  const auto got = query(t, d, 2000ms);
  EXPECT_FALSE(got.answer.background);
  EXPECT_TRUE(got.answer.events.empty());
  EXPECT_LT(got.took, 1000ms);
}

TEST(BackgroundQuery, AnswerSplitAcrossReads) {
  FakeTerminal t;
  // The reply arrives in three writes 20 ms apart and ends with BEL rather than ESC \. The
  // channels 0000/1212/1919 become 0, 18, 25.
  t.answer_with({{0ms, "\x1b]11;rgb:00"}, {20ms, "00/1212/"}, {20ms, "1919\x07\x1b[?6c"}});
  InputDecoder d;
  const auto got = query(t, d, 2000ms);
  ASSERT_TRUE(got.answer.background);
  EXPECT_EQ(*got.answer.background, (Rgb{0, 18, 25}));
}

// A silent terminal costs the limit and no more; its answer, if it comes later, is the
// decoder's to recognise, not text.
TEST(BackgroundQuery, SilentTerminalCostsTheLimitAndALateAnswerIsStillRecognised) {
  FakeTerminal t;
  // A 300 ms pause against a 100 ms limit, so the call must return between the two.
  t.answer_with({{300ms,
                  "\x1b]11;rgb:0/0/0\x1b\\\x1b[?6c"
                  "x"}});
  InputDecoder d;
  const auto got = query(t, d, 100ms);
  EXPECT_FALSE(got.answer.background);
  EXPECT_TRUE(got.answer.events.empty());
  EXPECT_GE(got.took, 100ms);
  EXPECT_LT(got.took, 300ms);

  // Reads the slave until three events are decoded or 2 s pass without input. The same decoder
  // turns the late replies into their event types instead of keystrokes, while "x" stays a key.
  std::vector<Event> later;
  pollfd p{t.slave(), POLLIN, 0};
  while (later.size() < 3 && ::poll(&p, 1, 2000) == 1) {
    char buf[256];
    const auto n = ::read(t.slave(), buf, sizeof buf);
    if (n <= 0) break;
    for (auto& e : d.feed(std::string_view(buf, static_cast<std::size_t>(n)))) later.push_back(std::move(e));
  }
  EXPECT_EQ(later, (std::vector<Event>{BackgroundColorEvent{0, 0, 0}, DeviceAttributesEvent{}, kX}));
}

}  // namespace
}  // namespace tui
