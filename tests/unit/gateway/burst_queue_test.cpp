#include "common/burst_queue.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace {

namespace net = boost::asio;
using common::BurstQueue;

TEST(BurstQueue, RunsInOrderAndLetsTheSchedulerInBetweenBursts) {
  net::io_context io;
  auto queue = std::make_shared<BurstQueue>(io);
  std::vector<int> ran;
  for (int i = 0; i < 100; ++i) {
    queue->push([&ran, &queue, i] {
      ran.push_back(i);
      if (i == 0) queue->push([&ran] { ran.push_back(1000); });  // behind everything already queued
    });
  }
  bool other_ran = false;
  net::post(io, [&] { other_ran = true; });

  ASSERT_EQ(io.run_one(), 1u);  // the first burst, in one trip
  EXPECT_EQ(ran.size(), 64u);
  io.run();
  ASSERT_EQ(ran.size(), 101u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(ran[static_cast<std::size_t>(i)], i);
  EXPECT_EQ(ran.back(), 1000);
  EXPECT_TRUE(other_ran);
}

// A chain that always queues more must not starve timers and other handlers.
TEST(BurstQueue, EndlessWorkStillLetsOthersRun) {
  net::io_context io;
  auto queue = std::make_shared<BurstQueue>(io);
  bool stop = false;
  int steps = 0;
  std::function<void()> step = [&] {
    ++steps;
    if (!stop) queue->push(step);
  };
  queue->push(step);
  net::steady_timer timer(io, std::chrono::milliseconds(5));
  timer.async_wait([&](const boost::system::error_code&) { stop = true; });
  io.run();
  EXPECT_TRUE(stop);
  EXPECT_GT(steps, 64);
}

TEST(BurstQueue, CloseDropsWhatIsQueuedAndWhatComesAfter) {
  net::io_context io;
  auto queue = std::make_shared<BurstQueue>(io);
  auto token = std::make_shared<int>(0);
  bool ran = false;
  queue->push([token, &ran] { ran = true; });
  // Dropping this task pushes again, as a handler torn down mid-chain may.
  struct PushesWhenDropped {
    std::shared_ptr<BurstQueue> queue;
    std::shared_ptr<int> token;
    ~PushesWhenDropped() {
      if (queue) queue->push([t = token] {});
    }
  };
  auto guard = std::make_shared<PushesWhenDropped>();
  guard->queue = queue;
  guard->token = token;
  queue->push([guard = std::move(guard)] {});
  queue->close();
  EXPECT_EQ(token.use_count(), 1);
  queue->push([token, &ran] { ran = true; });
  io.run();
  EXPECT_FALSE(ran);
  EXPECT_EQ(token.use_count(), 1);
}

// The io_context going away with a trip pending drops the tasks with it, as it drops its own
// handlers, even when a task owns the queue.
TEST(BurstQueue, IoContextGoingAwayDropsTheTasks) {
  auto token = std::make_shared<int>(0);
  {
    net::io_context io;
    auto queue = std::make_shared<BurstQueue>(io);
    queue->push([token, queue] {});
  }
  EXPECT_EQ(token.use_count(), 1);
}

TEST(BurstExecutor, RunsACoroutineThatWaitsOnATimer) {
  net::io_context io;
  auto queue = std::make_shared<BurstQueue>(io);
  bool resumed = false;
  net::co_spawn(
      common::BurstExecutor{*queue},
      [&]() -> net::awaitable<void> {
        net::steady_timer timer(co_await net::this_coro::executor, std::chrono::milliseconds(1));
        co_await timer.async_wait(net::use_awaitable);
        resumed = true;
      },
      net::detached);
  io.run();
  EXPECT_TRUE(resumed);
}

}  // namespace
