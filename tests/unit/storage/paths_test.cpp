/*
 * Tests how the settings, history and cache paths come from the environment, and how move_once
 * moves a file into its new place. settings_file, history_file and cache_file return optionals. A
 * usable APPDATA holds all three files. Otherwise each file comes from its own XDG variable or a
 * default under HOME. Empty, relative or invalid values are passed over, and without a usable base
 * there is no path. move_once returns true only when it moved something. The tests show it makes
 * owner-only folders, refuses to overwrite or to move a link, and leaves no temporary copy behind
 * across file systems.
 */
#include "storage/paths.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "unit/storage/file_test_util.hpp"

namespace storage::paths {
namespace {

namespace fs = std::filesystem;

TEST(Paths, EachFileInItsOwnFolderOrAllUnderAppdata) {
  // The guard saves these five variables and restores them when the test ends, so the cases can
  // set and unset them freely.
  const EnvGuard guard({"APPDATA", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "HOME"});
  using Env = std::optional<std::string>;
  using Path = std::optional<fs::path>;
  struct Case {
    Env appdata, config, state, cache, home;
    Path settings, history, cache_file;
  };
  // Each row gives the five variables, with nullopt meaning unset, followed by the three expected
  // paths. The fourth row shows empty, relative and invalid values falling back to HOME. In the
  // fifth, HOME is relative, so only the path with a usable XDG variable exists.
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, "/home/u", "/home/u/.config/tarnel/settings.json",
       "/home/u/.local/state/tarnel/history", "/home/u/.cache/tarnel/tarnel_cache.json"},
      {std::nullopt, "/c", "/s", "/k", "/home/u", "/c/tarnel/settings.json", "/s/tarnel/history",
       "/k/tarnel/tarnel_cache.json"},
      {"/roam", "/c", "/s", "/k", "/home/u", "/roam/tarnel/settings.json", "/roam/tarnel/history",
       "/roam/tarnel/tarnel_cache.json"},
      {"", "relative", "", "/bad\xff", "/home/u", "/home/u/.config/tarnel/settings.json",
       "/home/u/.local/state/tarnel/history", "/home/u/.cache/tarnel/tarnel_cache.json"},
      {"/bad\xff", "/c", std::nullopt, std::nullopt, "relative", "/c/tarnel/settings.json", std::nullopt, std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EnvGuard::set("APPDATA", c.appdata);
    EnvGuard::set("XDG_CONFIG_HOME", c.config);
    EnvGuard::set("XDG_STATE_HOME", c.state);
    EnvGuard::set("XDG_CACHE_HOME", c.cache);
    EnvGuard::set("HOME", c.home);
    // An unset variable shows as - in the label.
    const std::string label = c.appdata.value_or("-") + " " + c.config.value_or("-") + " " + c.home.value_or("-");
    EXPECT_EQ(settings_file(), c.settings) << label;
    EXPECT_EQ(history_file(), c.history) << label;
    EXPECT_EQ(cache_file(), c.cache_file) << label;
  }
}

TEST(MoveOnce, MovesIntoNewOwnerOnlyFoldersAndLeavesNothingBehind) {
  const TempDir temp;
  const fs::path from = temp.path() / "old" / "history";
  const fs::path to = temp.path() / "state" / "tarnel" / "history";
  fs::create_directories(from.parent_path());
  write_text(from, "help\nagents\n");
  std::error_code error;
  // true reports that a move happened, and the error stays clear.
  EXPECT_TRUE(move_once(from, to, error));
  EXPECT_FALSE(error);
  EXPECT_EQ(read_text(to), "help\nagents\n");
  EXPECT_FALSE(fs::exists(from));
  // The old folder still exists but is empty, so no temporary or backup file was left beside the
  // old path.
  EXPECT_TRUE(entries(from.parent_path()).empty());
  // The new parent folders are created with owner-only read, write and execute bits.
  EXPECT_EQ(fs::status(to.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);

  // With the source gone, a second call returns false without an error, so it is harmless to call
  // on every start.
  EXPECT_FALSE(move_once(from, to, error)) << "once moved, nothing is left to move";
  EXPECT_FALSE(error);
}

TEST(MoveOnce, NeverReplacesWhatIsAlreadyThereNorMovesALink) {
  const TempDir temp;
  const fs::path from = temp.path() / "settings.json";
  const fs::path to = temp.path() / "config" / "settings.json";
  fs::create_directories(to.parent_path());
  write_text(from, "older");
  write_text(to, "newer");
  std::error_code error;
  // Both paths exist, so move_once declines without an error and leaves both files as they were.
  EXPECT_FALSE(move_once(from, to, error));
  EXPECT_FALSE(error);
  EXPECT_EQ(read_text(to), "newer");
  EXPECT_EQ(read_text(from), "older") << "the older file is left, not lost";

  fs::remove(to);
  fs::remove(from);
  write_text(temp.path() / "elsewhere", "not ours to move");
  // The source is now a link to another file. It must not be moved, and nothing may appear at the
  // target, not even a dangling link, which is why symlink_status is used.
  fs::create_symlink(temp.path() / "elsewhere", from);
  EXPECT_FALSE(move_once(from, to, error));
  EXPECT_FALSE(fs::exists(fs::symlink_status(to)));
}

// /dev/shm is a file system of its own on most machines: the move then copies.
TEST(MoveOnce, AcrossFileSystemsTheCopyIsWholeBeforeTheOldFileGoes) {
  const TempDir temp;
  struct stat tmp_info {
  }, shm_info{};
  // Equal st_dev means one file system, where the move would not need a copy, so the test is
  // skipped.
  if (::stat(temp.path().c_str(), &tmp_info) != 0 || ::stat("/dev/shm", &shm_info) != 0 ||
      tmp_info.st_dev == shm_info.st_dev) {
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  // The process id keeps test runs on the same machine from sharing a source name in /dev/shm.
  const fs::path from = fs::path("/dev/shm") / ("tarnel-move-" + std::to_string(::getpid()));
  const std::string text(200000, 'x');
  write_text(from, text);
  const fs::path to = temp.path() / "tarnel" / "history";
  std::error_code error;
  EXPECT_TRUE(move_once(from, to, error)) << error.message();
  // The whole 200000-byte text is compared, so a partial copy would fail here.
  EXPECT_EQ(read_text(to), text);
  EXPECT_FALSE(fs::exists(from));
  // Only the final name remains in the new folder.
  EXPECT_EQ(entries(to.parent_path()), std::vector<std::string>{"history"}) << "temporary copy left";
  // Removes the source in case the move left it behind in /dev/shm.
  fs::remove(from);
}

}  // namespace
}  // namespace storage::paths
