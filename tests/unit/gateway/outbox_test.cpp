/*
 * Exercises Outbox, the queue between senders and one writer across successive links. push queues
 * a text up to a limit and reports the link it belongs to, while next hands the writer a text or
 * tells it to end. sent confirms a write, open starts a link, shut drops what is held and returns
 * the link that ended, and quit lets queued texts finish. wait_drained blocks until everything is
 * written or the deadline passes.
 */
#include "gateway/outbox.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace gateway {
namespace {

using namespace std::chrono_literals;
using Pushed = Outbox::Pushed;

// What the writer would send now, in order, until the outbox has nothing or ends.
std::vector<std::string> drain(Outbox& outbox) {
  std::vector<std::string> texts;
  // Stops at the first next without a text, whether the outbox is idle or ended, and confirms each
  // text as sent before asking again.
  for (Outbox::Next next = outbox.next(); next.text; next = outbox.next()) {
    texts.push_back(*next.text);
    outbox.sent();
  }
  return texts;
}

TEST(Outbox, TextsHeldForTheFirstLinkGoOutInTheOrderPushed) {
  Outbox outbox(8);
  EXPECT_EQ(outbox.push("a").pushed, Pushed::queued);
  EXPECT_EQ(outbox.push("b").pushed, Pushed::queued);
  EXPECT_TRUE(outbox.next().end) << "nothing is written before a link is up";
  outbox.open();
  EXPECT_EQ(outbox.push("c").pushed, Pushed::queued);
  EXPECT_EQ(drain(outbox), (std::vector<std::string>{"a", "b", "c"}));
  const Outbox::Next idle = outbox.next();
  EXPECT_FALSE(idle.text);
  EXPECT_FALSE(idle.end) << "an open outbox with nothing in it waits";
}

TEST(Outbox, RefusesBeyondItsLimitUntilTheWriterTakesOne) {
  Outbox outbox(2);
  outbox.open();
  EXPECT_EQ(outbox.push("a").pushed, Pushed::queued);
  EXPECT_EQ(outbox.push("b").pushed, Pushed::queued);
  EXPECT_EQ(outbox.push("c").pushed, Pushed::full);
  // Taking a text frees its slot even before sent, so the limit counts only texts still waiting,
  // and d fits.
  EXPECT_EQ(outbox.next().text, "a");
  EXPECT_EQ(outbox.push("d").pushed, Pushed::queued);
  EXPECT_EQ(outbox.push("e").pushed, Pushed::full);
  outbox.sent();
  EXPECT_EQ(drain(outbox), (std::vector<std::string>{"b", "d"}));
}

TEST(Outbox, ShutDropsWhatItHeldAndRefusesUntilTheNextLink) {
  Outbox outbox(8);
  outbox.open();
  outbox.push("lost");
  outbox.shut();
  EXPECT_EQ(outbox.push("refused").pushed, Pushed::closed);
  EXPECT_TRUE(outbox.next().end);
  outbox.open();
  EXPECT_EQ(outbox.push("next link").pushed, Pushed::queued);
  EXPECT_EQ(drain(outbox), std::vector<std::string>{"next link"});
}

// The owner learns from shut's number which commands a lost link took with it, even when it
// queued more for the next link before hearing of the loss.
TEST(Outbox, EachTextIsToldItsLinkAndShutTellsWhichLinkEnded) {
  Outbox outbox(8);
  // Link numbers start at 1, so texts held before any open are told link 1; each open after a shut
  // moves to the next number.
  EXPECT_EQ(outbox.push("held for the first link").link, 1u);
  EXPECT_EQ(outbox.shut(), 1u) << "the first attempt failed";
  EXPECT_EQ(outbox.push("refused").pushed, Pushed::closed);
  EXPECT_EQ(outbox.shut(), 1u) << "a failed retry ends no link of its own";
  outbox.open();
  EXPECT_EQ(outbox.push("second").link, 2u);
  EXPECT_EQ(outbox.shut(), 2u);
  EXPECT_EQ(outbox.shut(), 2u) << "the reader's shut after the writer's";
  outbox.open();
  EXPECT_EQ(outbox.push("third").link, 3u);
}

TEST(Outbox, QuittingRefusesNewTextsButLetsTheQueuedOnesGoOut) {
  Outbox outbox(8);
  outbox.open();
  outbox.push("a");
  outbox.push("b");
  outbox.quit();
  EXPECT_EQ(outbox.push("c").pushed, Pushed::closed);
  EXPECT_EQ(drain(outbox), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(outbox.next().end);
}

TEST(Outbox, WaitDrainedLastsUntilTheLastTextIsWrittenNotJustTaken) {
  Outbox outbox(8);
  outbox.open();
  outbox.push("a");
  ASSERT_EQ(outbox.next().text, "a");
  std::atomic<bool> written{false};
  std::thread writer([&] {
    std::this_thread::sleep_for(100ms);
    written = true;
    outbox.sent();
  });
  // Returns only after the writer thread calls sent about 100 ms later, even though next already
  // took the text.
  outbox.wait_drained(std::chrono::steady_clock::now() + 30s);
  EXPECT_TRUE(written);
  writer.join();
}

TEST(Outbox, WaitDrainedGivesUpAtTheDeadlineAndReturnsAtOnceWithoutALink) {
  Outbox outbox(8);
  outbox.open();
  outbox.push("never taken");
  const auto start = std::chrono::steady_clock::now();
  outbox.wait_drained(start + 100ms);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);

  outbox.shut();
  const auto shut_at = std::chrono::steady_clock::now();
  // After shut no link remains, so the wait must not run to its 30 s deadline; 10 s leaves room
  // for a slow machine.
  outbox.wait_drained(shut_at + 30s);
  EXPECT_LT(std::chrono::steady_clock::now() - shut_at, 10s);
}

}  // namespace
}  // namespace gateway
