/*
 * Tests the command-history store. load_history reads a file into commands, a count of skipped
 * lines and a problem text. append_history merges new commands into whatever is on disk, capped
 * here at 500 entries. Each test gets a fresh temporary folder from the fixture, so the history
 * file always starts absent. Together the tests pin down five behaviours: bad lines are dropped
 * one at a time, repeats move to the end, the byte and entry caps keep the newest commands,
 * unreadable files are left as they are, and a writer waits on the folder lock before it merges.
 */
#include "storage/history_file.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "storage/file_io.hpp"
#include "unit/storage/file_test_util.hpp"

namespace storage {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Every append within one test lands in the same file, because file() always names the same path
// inside this test's own TempDir.
class HistoryFile : public ::testing::Test {
 protected:
  fs::path file() const { return temp_.path() / "history"; }
  // Every append passes 500 as the entry limit, and the 600-command case below depends on that
  // number.
  std::error_code append(const Lines& added) { return append_history(file(), added, 500); }

 private:
  TempDir temp_;
};

TEST_F(HistoryFile, UnreadableLinesAreSkippedNotTheWholeFile) {
  // This line is one byte over the per-entry limit, so it must be skipped, not truncated.
  const std::string too_long(MAX_HISTORY_ENTRY_BYTES + 1, 'x');
  // There are six candidate lines: an invalid byte, an empty line, the over-long line, and a last
  // line with no newline. Three commands and two skips are expected, so the empty line is dropped
  // without counting as skipped.
  write_text(file(), "help\nbad \xff byte\n\nagents\n" + too_long + "\nclear");
  const HistoryRead read = load_history(file());
  EXPECT_EQ(read.commands, (Lines{"help", "agents", "clear"}));
  EXPECT_EQ(read.skipped, 2u);
  EXPECT_EQ(read.problem, "");

  // append returns an error_code, so ASSERT_FALSE means success. The rewrite keeps only the parsed
  // lines and ends each one with a newline.
  ASSERT_FALSE(append({"runs"}));
  EXPECT_EQ(read_text(file()), "help\nagents\nclear\nruns\n") << "the good lines survive the next write";
}

TEST_F(HistoryFile, AppendsToWhatIsOnDiskMovingRepeatsToTheEnd) {
  // Two consoles saving in turn, each with only its own new commands.
  ASSERT_FALSE(append({"a1"}));
  ASSERT_FALSE(append({"b1"}));
  // a1 is already on disk, so it is taken from its old place and written after a2, giving b1, a2,
  // a1.
  ASSERT_FALSE(append({"a2", "a1"}));
  ASSERT_FALSE(append({"b2"}));
  EXPECT_EQ(read_text(file()), "b1\na2\na1\nb2\n");
  // Only the owner's read and write bits may be set.
  EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(HistoryFile, CapsEntriesAndTheFileKeepingTheNewest) {
  const std::string big(MAX_HISTORY_ENTRY_BYTES - 10, 'b');
  Lines near_full;
  // Each entry is 6 digits plus big plus a newline, so the +8 bound keeps the running total below
  // MAX_HISTORY_BYTES with a byte of slack per entry.
  for (std::size_t i = 0; (i + 1) * (big.size() + 8) < MAX_HISTORY_BYTES; ++i)
    near_full.push_back(std::to_string(100000 + i) + big);
  ASSERT_FALSE(append(near_full));
  // The middle entry is over the entry limit and must be left out. new1 and new2 must push the
  // oldest entries out to stay under the byte cap.
  ASSERT_FALSE(append({"new1" + big, std::string(MAX_HISTORY_ENTRY_BYTES + 1, 'p'), "new2" + big}));

  EXPECT_LE(fs::file_size(file()), MAX_HISTORY_BYTES);
  const HistoryRead read = load_history(file());
  EXPECT_EQ(read.problem, "") << "what was written can be read back";
  ASSERT_GE(read.commands.size(), 2u);
  EXPECT_EQ(read.commands.back(), "new2" + big);
  EXPECT_EQ(read.commands[read.commands.size() - 2], "new1" + big) << "the over-long paste is left out";
  EXPECT_NE(read.commands.front(), near_full.front()) << "the oldest made room";

  Lines many;
  // With a limit of 500, the 600 new commands alone overflow it. The oldest, cmd0 to cmd99 and
  // everything written earlier, are dropped, so the first kept is cmd100.
  for (int i = 0; i < 600; ++i) many.push_back("cmd" + std::to_string(i));
  ASSERT_FALSE(append(many));
  const Lines kept = load_history(file()).commands;
  ASSERT_EQ(kept.size(), 500u);
  EXPECT_EQ(kept.front(), "cmd100");
}

TEST_F(HistoryFile, AFileThatCannotBeReadIsNeverReplaced) {
  struct Case {
    const char* label;
    std::function<void()> plant;
  };
  // Three things are planted at the history path, and load_history must report each as a problem.
  // Append must then fail and leave the path's type, and a regular file's size, unchanged.
  const Case cases[] = {
      {"too large", [&] { write_text(file(), std::string(MAX_HISTORY_BYTES + 1, 'x')); }},
      {"a directory", [&] { fs::create_directory(file()); }},
      {"a symlink", [&] { fs::create_symlink("/etc/hostname", file()); }},
  };
  for (const Case& c : cases) {
    // remove_all also clears the directory planted by the previous case.
    fs::remove_all(file());
    c.plant();
    // symlink_status sees a planted link as a link rather than as its target.
    const auto before = fs::symlink_status(file()).type();
    // A size is recorded only for the regular file. For the directory and the link it stays 0, and
    // the size check is skipped.
    const std::uintmax_t size = fs::is_regular_file(fs::symlink_status(file())) ? fs::file_size(file()) : 0;
    EXPECT_NE(load_history(file()).problem, "") << c.label;
    // EXPECT_TRUE on the error_code means append must report an error.
    EXPECT_TRUE(append({"help"})) << c.label;
    EXPECT_EQ(fs::symlink_status(file()).type(), before) << c.label;
    if (size > 0) {
      EXPECT_EQ(fs::file_size(file()), size) << c.label;
    }
  }
}

TEST_F(HistoryFile, AWriterWaitsForTheLockAndMergesWhatTheHolderWrote) {
  std::promise<void> locked;
  // The holder takes the folder lock, signals, sleeps 200 ms and then writes. The append below has
  // to block on that same lock.
  std::thread holder([&] {
    const file_io::FolderLock lock(file().parent_path());
    locked.set_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    write_text(file(), "theirs\n");
  });
  // This waits until the holder owns the lock, so the append cannot take it first.
  locked.get_future().wait();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(append({"mine"}));
  // 150 ms rather than 200 leaves room for timer slack while still showing that the append waited.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
  holder.join();
  // theirs was written before the lock was released, so the merge reads it and puts mine after it.
  EXPECT_EQ(read_text(file()), "theirs\nmine\n");
}

}  // namespace
}  // namespace storage
