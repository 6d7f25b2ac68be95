// The run store: operations keep stored order and the index true, and every cap counts bytes
// as well as lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "fake_sender.hpp"
#include "numbered.hpp"
#include "model/runs.hpp"

namespace {

using model::LogLines;
using model::RunInfo;
using model::Runs;
using model::RunStatus;

// Three bytes in UTF-8, which capped_line counts inside the limit: with a limit of 8, only 5 bytes
// of text stay, so "123456789" becomes "12345" followed by this mark.
const std::string ELLIPSIS = "\u2026";

// Every field except id and status is fixed, so cases differ only where they mean to; the name
// follows the id, so "b" gives "Run b".
RunInfo run(std::string id, RunStatus status = RunStatus::Running) {
  RunInfo r;
  r.id = std::move(id);
  r.name = "Run " + r.id;
  r.agent = "text-analysis";
  r.status = status;
  r.started_at = 1000;
  return r;
}

// The list goes in through replace, so its order is the stored order that each test starts from.
Runs live_runs(std::vector<RunInfo> list) {
  Runs runs;
  runs.live = true;
  runs.replace(std::move(list));
  return runs;
}

// Ids in the order that all() returns them, which the tests compare with the order they expect.
std::vector<std::string> ids(const Runs& runs) {
  std::vector<std::string> out;
  for (const RunInfo& r : runs.all()) out.push_back(r.id);
  return out;
}

TEST(CappedLineTest, CutsBetweenCharactersAndMarksTheCut) {
  struct Case {
    std::string line;
    std::size_t max;
    std::string kept;
  };
  // A cut that would split a character moves back to that character's start. "1234é" needs 6 bytes
  // where only 5 fit, so é goes. "123é" is exactly 5 bytes and stays. "12" plus the four-byte
  // character makes 6, so the whole character goes.
  const Case cases[] = {
      {"", 8, ""},
      {"12345678", 8, "12345678"},
      {"123456789", 8, "12345" + ELLIPSIS},
      // "é" is two bytes: cutting after its first would leave half a character.
      {"1234\u00e9xyz", 8, "1234" + ELLIPSIS},
      {"123\u00e9xyzw", 8, "123\u00e9" + ELLIPSIS},
      // A four-byte character straddling the cut goes whole.
      {"12\U0001F600abcdef", 8, "12" + ELLIPSIS},
  };
  for (const Case& c : cases) {
    const std::string kept = model::capped_line(c.line, c.max);
    EXPECT_EQ(kept, c.kept) << c.line;
    // The mark is counted too, so the result never exceeds max, whatever the input.
    EXPECT_LE(kept.size(), c.max) << c.line;
  }
  // With no limit given, the cut is made at MAX_LINE_BYTES; the input is 10 MiB.
  const std::string huge = model::capped_line(std::string(10 << 20, 'x'));
  EXPECT_EQ(huge.size(), model::MAX_LINE_BYTES);
  // A result that kept the 10 MiB buffer would pass the size check but fail this one; twice the
  // limit leaves room for the allocator's rounding.
  EXPECT_LE(huge.capacity(), 2 * model::MAX_LINE_BYTES) << "the cut line gives back what the whole one took";
}

// Each row: what to do to the runs a, b, c, d (stored in that order), and what then stands.
TEST(RunsTest, OperationsKeepStoredOrderAndTheIndex) {
  struct Case {
    const char* what;
    void (*act)(Runs&);
    std::vector<std::string> order;
    bool version_changes;
  };
  const Case cases[] = {
      {"remove the first", [](Runs& r) { r.remove("a"); }, {"b", "c", "d"}, true},
      {"remove the middle", [](Runs& r) { r.remove("c"); }, {"a", "b", "d"}, true},
      {"remove the last", [](Runs& r) { r.remove("d"); }, {"a", "b", "c"}, true},
      {"remove an unknown id", [](Runs& r) { EXPECT_FALSE(r.remove("x")); }, {"a", "b", "c", "d"}, false},
      {"remove then insert again",
       [](Runs& r) {
         // Removing drops the old slot, so upserting the same id again appends the run at the end
         // instead of putting it back in second place.
         r.remove("b");
         r.upsert(run("b"));
       },
       {"a", "c", "d", "b"},
       true},
      {"insert", [](Runs& r) { r.upsert(run("e")); }, {"a", "b", "c", "d", "e"}, true},
      {"update in place", [](Runs& r) { r.upsert(run("b", RunStatus::Failed)); }, {"a", "b", "c", "d"}, true},
      {"update what no view orders by",
       [](Runs& r) {
         // Only progress differs from the stored run, and the case expects version() to stay put;
         // a status change, as in the case above, moves it.
         RunInfo b = run("b");
         b.progress = 0.5F;
         r.upsert(b);
       },
       {"a", "b", "c", "d"},
       false},
      {"remove all but one",
       [](Runs& r) {
         for (const char* id : {"a", "b", "d"}) r.remove(id);
       },
       {"c"},
       true},
  };
  for (const Case& c : cases) {
    // A fresh store of four runs for each case, so no case sees another case's changes.
    Runs runs = live_runs({run("a"), run("b"), run("c"), run("d")});
    const auto version = runs.version();
    c.act(runs);
    EXPECT_EQ(ids(runs), c.order) << c.what;
    EXPECT_EQ(runs.all().size(), c.order.size()) << c.what;
    EXPECT_EQ(runs.version() != version, c.version_changes) << c.what;
    // Each expected id must still be found, and find must return the run with that id, not a
    // neighbour that the removals moved into its slot.
    for (const std::string& id : c.order) {
      ASSERT_NE(runs.find(id), nullptr) << c.what << ": " << id;
      EXPECT_EQ(runs.find(id)->id, id) << c.what;
    }
  }
}

// Even i gives an id of 24 'h' characters plus a numbered suffix, and odd i gives a short id, so
// neighbours in stored order alternate in length. The same i always rebuilds the same id, which
// the removal loop relies on.
std::string long_or_short_id(std::size_t i) {
  if (i % 2) return numbered("r", i);
  std::string id(24, 'h');
  return id += numbered("-", i);
}

// Removing many runs packs the survivors together: the index must follow them, whatever the
// length of their ids (short ones live inside the string, long ones outside it).
TEST(RunsTest, ManyRemovalsKeepEverySurvivorFindable) {
  Runs runs = live_runs({});
  std::vector<std::string> kept;
  // Every third index survives, 1000 of the 3000, and both even and odd i are among them, so long
  // and short ids both survive.
  for (std::size_t i = 0; i < 3000; ++i) {
    const std::string id = long_or_short_id(i);
    runs.upsert(run(id));
    if (i % 3 == 0) kept.push_back(id);
  }
  for (std::size_t i = 0; i < 3000; ++i) {
    if (i % 3 != 0) runs.remove(long_or_short_id(i));
  }
  EXPECT_EQ(ids(runs), kept);
  for (const std::string& id : kept) {
    // An upsert of a known id must land on the run that the index points at; reading back
    // Completed shows that it did.
    RunInfo updated = run(id, RunStatus::Completed);
    runs.upsert(updated);
    ASSERT_NE(runs.find(id), nullptr) << id;
    EXPECT_EQ(runs.find(id)->status, RunStatus::Completed);
  }
  EXPECT_EQ(runs.find("r1"), nullptr);
}

TEST(RunsTest, ListedRunsAreConvertedAndARepeatedIdKeepsItsFirst) {
  Runs runs;
  // Two listed runs share the id "r". The expectations below keep the first run's name, start time
  // and logs, and drop the second run.
  gateway::Run first{.id = "r", .name = "first", .agent = "x", .status = RunStatus::Running, .started_at = 5};
  // The 10,000-byte line checks that lines arriving with a listed run go through the same line cut
  // as appended lines.
  first.logs = {"one", std::string(10'000, 'y')};
  gateway::Run again{.id = "r", .name = "again", .agent = "x", .status = RunStatus::Failed, .started_at = 6};
  runs.replace_listed({first, again, {.id = "s", .name = "s", .agent = "x"}});
  EXPECT_EQ(ids(runs), (std::vector<std::string>{"r", "s"}));
  EXPECT_EQ(runs.find("r")->name, "first");
  EXPECT_EQ(runs.find("r")->started_at, 5);
  ASSERT_EQ(runs.find("r")->logs.size(), 2u);
  EXPECT_EQ(runs.find("r")->logs[1].size(), model::MAX_LINE_BYTES) << "lines that come with a run are capped too";
}

// The "n:" prefix records which append a line came from, and resize then pads the line with 'x' to
// the requested size.
std::string line_of(std::size_t bytes, std::size_t n) {
  std::string line = std::to_string(n) + ":";
  line.resize(bytes, 'x');
  return line;
}

TEST(RunsTest, ARunsLogIsCappedInLinesAndInBytes) {
  struct Case {
    const char* what;
    std::size_t lines;
    std::size_t bytes_each;
    std::size_t kept;
  };
  // Ten-byte lines stay far below the byte cap, so the line count is what stops them. Lines
  // exactly MAX_LINE_BYTES long reach the byte cap first, so the kept count is the cap divided by
  // the line size. Each 1 MiB line is first cut to MAX_LINE_BYTES, so the same count stays as in
  // the case before.
  const Case cases[] = {
      {"short lines: the line cap", 1500, 10, gateway::MAX_RUN_LOG_LINES},
      {"4 KiB lines: the byte cap", 300, model::MAX_LINE_BYTES, model::MAX_RUN_LOG_BYTES / model::MAX_LINE_BYTES},
      {"1 MiB lines: cut, then the byte cap", 270, 1 << 20, model::MAX_RUN_LOG_BYTES / model::MAX_LINE_BYTES},
  };
  for (const Case& c : cases) {
    Runs runs = live_runs({run("r")});
    for (std::size_t i = 0; i < c.lines; ++i) runs.append_log("r", line_of(c.bytes_each, i));
    const LogLines& logs = runs.find("r")->logs;
    EXPECT_EQ(logs.size(), c.kept) << c.what;
    EXPECT_LE(logs.bytes(), model::MAX_RUN_LOG_BYTES) << c.what;
    // The newest line is the last one appended, index lines-1, and the oldest kept line is index
    // lines-kept, so the kept lines are an unbroken tail.
    EXPECT_TRUE(logs.back().starts_with(std::to_string(c.lines - 1) + ":")) << c.what << ": the newest stays";
    EXPECT_TRUE(logs.front().starts_with(std::to_string(c.lines - c.kept) + ":")) << c.what << ": the oldest go";
    // logged counts every append, including the lines that were dropped.
    EXPECT_EQ(runs.find("r")->logged, c.lines) << c.what;
  }
}

// 1 MiB of log for each of 80 runs is more than the store keeps.
TEST(RunsTest, PastTheStoreCapTheOldestLogLinesGoFirst) {
  Runs runs = live_runs({});
  // Each run gets exactly enough lines to fill its own byte cap, so no run trims its own log.
  const std::size_t per_run = model::MAX_RUN_LOG_BYTES / model::MAX_LINE_BYTES;
  for (std::size_t r = 0; r < 80; ++r) {
    const std::string id = numbered("r", r);
    runs.upsert(run(id, RunStatus::Completed));
    for (std::size_t i = 0; i < per_run; ++i) runs.append_log(id, line_of(model::MAX_LINE_BYTES, i));
  }
  EXPECT_LE(runs.bytes(), model::MAX_RUNS_BYTES);
  EXPECT_EQ(runs.size(), 80u) << "lines go before runs";
  EXPECT_TRUE(runs.find("r0")->logs.empty()) << "the oldest lines were the first run's";
  EXPECT_EQ(runs.find("r79")->logs.size(), per_run) << "the newest run keeps its whole log";
  // take_notice hands over the pending notice only once; the next call, after another append, gets
  // nothing.
  ASSERT_TRUE(runs.take_notice().has_value());
  runs.append_log("r79", "one more");
  EXPECT_FALSE(runs.take_notice()) << "one line for each time the store is over its cap";
}

// Runs with no log but a large error text: only final ones may go, the oldest first.
TEST(RunsTest, PastTheStoreCapTheOldestFinalRunsGoNext) {
  Runs runs = live_runs({});
  for (std::size_t r = 0; r < 80; ++r) {
    // Every fourth run stays Running and the rest are Failed, each carrying 1 MiB of error text
    // and no log.
    RunInfo big = run(numbered("r", r), r % 4 == 0 ? RunStatus::Running : RunStatus::Failed);
    big.error = std::string(1 << 20, 'e');
    runs.upsert(std::move(big));
  }
  EXPECT_LE(runs.bytes(), model::MAX_RUNS_BYTES);
  EXPECT_LT(runs.size(), 80u);
  for (std::size_t r = 0; r < 80; r += 4) EXPECT_NE(runs.find(numbered("r", r)), nullptr) << "active " << r;
  EXPECT_EQ(runs.find("r1"), nullptr) << "the oldest final run went";
  EXPECT_NE(runs.find("r79"), nullptr) << "the newest stayed";
  // Each dropped run frees about 1 MiB, so a total more than 2 MiB under the cap would mean that
  // runs went beyond the one that brought the store under it.
  EXPECT_GT(runs.bytes(), model::MAX_RUNS_BYTES - (std::size_t{2} << 20)) << "no more went than needed";
}

class OperationsLogCapTest : public testing::Test {
 protected:
  OperationsLogCapTest() { a.skip_boot(); }

  // The name and data are wrapped as one gateway event message and handled with the fixture's
  // sender.
  void event(const std::string& name, nlohmann::json data) {
    a.handle_gateway(gateway::Event{gateway::EventMessage{"t", {name, std::move(data)}}}, sender);
  }

  // 80 active runs with 1 MiB of log each, as Gateway events.
  void flood_80_runs() {
    const std::string line(model::MAX_LINE_BYTES, 'l');
    for (std::size_t r = 0; r < 80; ++r) {
      const std::string id = numbered("r", r);
      // run.updated comes first, so each run exists before its log lines arrive.
      event("run.updated", {{"id", id}, {"name", "n"}, {"agent", "x"}, {"status", "running"}, {"startedAt", 1}});
      // Enough full-length lines to fill one run's log cap, for each of the 80 runs.
      for (std::size_t i = 0; i < model::MAX_RUN_LOG_BYTES / line.size(); ++i) event("run.log", {{"id", id}, {"line", line}});
    }
  }

  // Counts the operations-log lines that begin with "[RUNS]", the prefix that the store's notices
  // carry.
  long store_notices() const {
    return std::count_if(a.state.operations_log.begin(), a.state.operations_log.end(),
                         [](const std::string& l) { return l.starts_with("[RUNS]"); });
  }

  app::App a{std::nullopt};
  FakeSender sender;
};

TEST_F(OperationsLogCapTest, AnUnknownEventOfTenMegabytesLeavesOneCappedLine) {
  // Three events of 10 MiB each. The data is a JSON string, so the logged text opens with a quote
  // mark, as the prefix checked below shows.
  for (int i = 0; i < 3; ++i) event("custom.blob", std::string(10 << 20, 'b'));
  const std::string& last = a.state.operations_log.back();
  EXPECT_EQ(last.size(), model::MAX_LINE_BYTES);
  EXPECT_EQ(last.substr(0, 20), "Event custom.blob: \"");
  EXPECT_EQ(last.substr(last.size() - ELLIPSIS.size()), ELLIPSIS);
}

// The oldest lines go, with one line in the log.
TEST_F(OperationsLogCapTest, TheStoreSaysOnceThatItDropsOldLines) {
  // replace and live together send the flood into state.runs instead of the store of runs waiting
  // for the list.
  a.state.runs.replace({});  // as an empty run.list leaves it
  a.state.runs.live = true;
  flood_80_runs();
  EXPECT_LE(a.state.runs.bytes(), model::MAX_RUNS_BYTES);
  // Exactly one notice, although the store went over its cap many times.
  EXPECT_EQ(store_notices(), 1);
  EXPECT_EQ(a.state.runs.size(), 80u);
}

// Runs reported before any run.list wait in a store of their own, under the same cap and notice.
TEST_F(OperationsLogCapTest, RunsWaitingForTheListSayItToo) {
  // Without a run list, the same flood lands in unlisted_runs.
  flood_80_runs();
  EXPECT_LE(a.state.unlisted_runs.bytes(), model::MAX_RUNS_BYTES);
  EXPECT_EQ(store_notices(), 1);
  EXPECT_EQ(a.state.unlisted_runs.size(), 80u);
}

}  // namespace
