#include "gateway/inbox.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gateway {
namespace {

// Records told apart by their close code.
Disconnected record(std::uint16_t n) { return {.code = n}; }

std::vector<int> pop_all(Inbox& inbox) {
  std::vector<int> codes;
  while (auto popped = inbox.pop()) codes.push_back(std::get<Disconnected>(*popped).code);
  return codes;
}

struct Counts {
  int notified = 0;
  int room = 0;
};

Inbox make_inbox(Counts& counts, ClientOptions options = {}) {
  return Inbox([&] { ++counts.notified; }, [&] { ++counts.room; }, options);
}

TEST(Inbox, StagedRecordsWaitForTheFlushAndKeepTheirOrder) {
  Counts counts;
  Inbox inbox = make_inbox(counts);
  inbox.push(record(1));
  inbox.stage(record(2), 0);
  inbox.stage(record(3), 0);
  EXPECT_EQ(inbox.staged(), 2u);
  EXPECT_EQ(pop_all(inbox), std::vector<int>{1});
  inbox.flush();
  inbox.push(record(4));
  EXPECT_EQ(pop_all(inbox), (std::vector<int>{2, 3, 4}));
}

TEST(Inbox, OnlyRecordsLandingInAnEmptyInboxWakeTheOwner) {
  Counts counts;
  Inbox inbox = make_inbox(counts);
  inbox.push(record(1));
  inbox.push(record(2));
  EXPECT_EQ(counts.notified, 1);
  // Taken but not yet given back: the owner still holds them, so no wake-up is due.
  EXPECT_TRUE(inbox.pop());
  inbox.push(record(3));
  EXPECT_EQ(counts.notified, 1);
  EXPECT_EQ(pop_all(inbox), (std::vector<int>{2, 3}));
  inbox.push(record(4));
  EXPECT_EQ(counts.notified, 2);
  inbox.silence();
  pop_all(inbox);
  inbox.push(record(5));
  EXPECT_EQ(counts.notified, 2) << "silenced";
}

struct BoundCase {
  const char* name;
  ClientOptions options;
  std::size_t bytes_each;
  std::size_t records_before_full;  // read before the reader must wait
  std::size_t pops_before_room;     // popped before the reader may read again
  friend void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.name; }
};

class InboxBound : public testing::TestWithParam<BoundCase> {};

// The reader stops at the bound and resumes only once the queue is half empty, so that it reads
// a run of frames rather than one per pop.
TEST_P(InboxBound, HoldsTheReaderBackUntilHalfIsTaken) {
  const BoundCase& c = GetParam();
  Counts counts;
  Inbox inbox = make_inbox(counts, c.options);
  std::size_t read = 0;
  while (inbox.room_or_wait()) {
    ASSERT_LT(read, 1000u) << "never full";
    inbox.stage(record(static_cast<std::uint16_t>(read++)), c.bytes_each);
  }
  EXPECT_EQ(read, c.records_before_full);
  EXPECT_EQ(inbox.staged(), 0u) << "a full inbox hands over what was staged";
  for (std::size_t popped = 0; popped < c.pops_before_room; ++popped) {
    EXPECT_EQ(counts.room, 0) << "after " << popped << " pops";
    ASSERT_TRUE(inbox.pop());
  }
  EXPECT_EQ(counts.room, 1);
  EXPECT_TRUE(inbox.room_or_wait());
  EXPECT_EQ(pop_all(inbox).size(), read - c.pops_before_room) << "nothing dropped";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InboxBound,
    testing::Values(BoundCase{"ByRecords", {.max_queued_records = 4}, 1, 4, 2},
                    BoundCase{"ByBytes", {.max_queued_records = 100, .max_queued_bytes = 100}, 30, 4, 3},
                    BoundCase{"OneFrameOverTheByteBound", {.max_queued_bytes = 100}, 500, 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gateway
