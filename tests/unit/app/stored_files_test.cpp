// Where the console finds its files at start-up, and files of earlier versions moved there.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "fake_sender.hpp"
#include "keys.hpp"
#include "unit/storage/file_test_util.hpp"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Copies the operations log into a plain vector so std::count and EXPECT_EQ can work on it; the
// log itself only needs to offer begin() and end().
Lines log_of(const app::App& a) { return {a.state.operations_log.begin(), a.state.operations_log.end()}; }

// Returns every log line that contains `part` anywhere, in log order, or an empty list when none
// does; comparing the result with a one-element Lines therefore checks both the wording and that
// the message appeared exactly once.
Lines lines_with(const app::App& a, std::string_view part) {
  Lines found;
  for (const auto& line : a.state.operations_log) {
    if (line.find(part) != std::string::npos) found.push_back(line);
  }
  return found;
}

// A console on the dashboard, as after the boot screen.
app::App& ready(app::App& a) {
  a.state.boot_complete = a.state.boot_dismissed = true;
  a.state.navigation.navigate_to_base(app::Screen::Main);
  return a;
}

// Types each byte of `command` as a character key and then presses Enter, as an operator submits a
// command line. The cast to unsigned char keeps bytes above 0x7F from turning into negative code
// points. A fresh FakeSender per call means nothing sent here is ever inspected.
void enter(app::App& a, std::string_view command) {
  FakeSender sender;
  for (const char c : command) a.handle_input(ch(static_cast<unsigned char>(c)), sender);
  a.handle_input(key(tui::KeyCode::Enter), sender);
}

// The tests compare files byte for byte with this text, so a moved settings file must keep exactly
// these bytes.
constexpr const char* SAVED_SETTINGS =
    R"({"connected_mode": true, "provider": "local", "model": "llama2", "auto_update": false})";

// A home folder of its own, with the XDG variables unset, as on a fresh account.
class FreshHome : public testing::Test {
 protected:
  // guard_ is given all five variable names before the body unsets four of them and points HOME at
  // the temporary folder. Members are built in declaration order, so `home` exists before guard_,
  // and both exist before the body changes the environment.
  FreshHome() : guard_({"APPDATA", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "HOME"}) {
    for (const char* name : {"APPDATA", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) ::unsetenv(name);
    ::setenv("HOME", home.path().c_str(), 1);
    // The cache folder is created up front so tests can plant old files in it, and so listing its
    // entries after a move has a folder to list.
    fs::create_directories(cache_dir());
  }
  // With the XDG variables unset, the tests expect the usual fallbacks under HOME: ~/.cache for
  // the cache, ~/.config for settings and ~/.local/state for history.
  fs::path cache_dir() const { return home.path() / ".cache" / "tarnel"; }
  fs::path settings() const { return home.path() / ".config" / "tarnel" / "settings.json"; }
  fs::path history() const { return home.path() / ".local" / "state" / "tarnel" / "history"; }

  // Declared before guard_, so it is constructed before it and destroyed after it.
  TempDir home;

 private:
  EnvGuard guard_;
};

// Two starts are checked. The first must find the old files beside the cache, read them, move each
// once and log each move once. The second, after the cache folder is deleted, must still read them
// from their new folders and log no move.
TEST_F(FreshHome, SettingsAndHistoryBesideTheCacheMoveOnceToTheirOwnFolders) {
  write_text(cache_dir() / "settings.json", SAVED_SETTINGS);
  write_text(cache_dir() / "history", "help\nagents\n");
  {
    const app::App a;
    EXPECT_EQ(a.settings().provider, "local");
    EXPECT_TRUE(a.settings().connected_mode);
    EXPECT_EQ(a.state.prompt_history.entries(), (std::vector<std::string>{"help", "agents"}));
    const auto log = log_of(a);
    // A count of exactly 1 means the move is reported once per start, not once per read.
    EXPECT_EQ(std::count(log.begin(), log.end(), "[SETTINGS] Moved settings to " + settings().string()), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "[HISTORY] Moved history to " + history().string()), 1);
  }
  EXPECT_EQ(read_text(settings()), SAVED_SETTINGS);
  EXPECT_EQ(read_text(history()), "help\nagents\n");
  EXPECT_EQ(entries(cache_dir()), std::vector<std::string>{}) << "nothing is left to move again";

  // If settings or history still lived in the cache folder, deleting it here would lose them and
  // the `next` console would fall back to defaults.
  fs::remove_all(cache_dir());  // what clearing ~/.cache does
  const app::App next;
  EXPECT_EQ(next.settings().provider, "local");
  EXPECT_EQ(next.state.prompt_history.entries(), (std::vector<std::string>{"help", "agents"}));
  // Each line is checked on its own, so any "Moved" line names itself in the failure.
  for (const auto& line : log_of(next)) EXPECT_EQ(line.find("Moved"), std::string::npos) << line;
}

// When files exist in both places, the ones in the new folders win and are left untouched. The
// copies beside the cache also stay as they were, so nothing is lost on either side.
TEST_F(FreshHome, ANewerFileIsNeverOverwrittenAndTheOlderOneIsKept) {
  write_text(cache_dir() / "settings.json", SAVED_SETTINGS);
  write_text(cache_dir() / "history", "old\n");
  fs::create_directories(settings().parent_path());
  fs::create_directories(history().parent_path());
  const std::string newer =
      R"({"connected_mode": false, "provider": "anthropic", "model": "claude-3-opus", "auto_update": true})";
  write_text(settings(), newer);
  write_text(history(), "new\n");

  const app::App a;
  EXPECT_EQ(a.settings().provider, "anthropic");
  EXPECT_EQ(a.state.prompt_history.entries(), std::vector<std::string>{"new"});
  EXPECT_EQ(read_text(settings()), newer);
  EXPECT_EQ(read_text(history()), "new\n");
  EXPECT_EQ(read_text(cache_dir() / "settings.json"), SAVED_SETTINGS);
  EXPECT_EQ(read_text(cache_dir() / "history"), "old\n");
}

TEST_F(FreshHome, WithAppdataEverythingStaysTogetherUnderIt) {
  const fs::path appdata = home.path() / "roaming";
  ::setenv("APPDATA", appdata.c_str(), 1);
  fs::create_directories(appdata / "tarnel");
  write_text(appdata / "tarnel" / "settings.json", SAVED_SETTINGS);
  write_text(appdata / "tarnel" / "history", "help\n");
  const app::App a;
  EXPECT_TRUE(a.state.cache);
  EXPECT_EQ(a.settings().provider, "local");
  EXPECT_EQ(a.state.prompt_history.entries(), std::vector<std::string>{"help"});
  EXPECT_TRUE(fs::exists(appdata / "tarnel" / "settings.json"));
  EXPECT_FALSE(fs::exists(home.path() / ".config"));
  EXPECT_FALSE(fs::exists(home.path() / ".local"));
}

TEST_F(FreshHome, ARefusedCacheSaysSoOnceAndLeavesSettingsAndHistoryOn) {
  // A directory with the cache file's name makes the cache unreadable ("not a regular file")
  // without touching the settings or history paths.
  fs::create_directories(cache_dir() / "tarnel_cache.json");
  fs::create_directories(settings().parent_path());
  write_text(settings(), SAVED_SETTINGS);
  app::App a;
  EXPECT_FALSE(a.state.cache);
  EXPECT_EQ(lines_with(a, "[CACHE]"), Lines{"[CACHE] Ignoring unreadable cache: " +
                                            (cache_dir() / "tarnel_cache.json").string() + ": not a regular file"});
  EXPECT_EQ(a.settings().provider, "local");
  // ready() puts the console on the dashboard so the typed command reaches the prompt history,
  // which must still be saved to its own file even though the cache failed.
  enter(ready(a), "agents");
  EXPECT_EQ(read_text(history()), "agents\n");
}

// 1100 agents with 8000-character descriptions come to 8,800,000 bytes of descriptions alone. The
// test expects this to be more than the cache may hold, so only a tail of the list is written.
TEST(StoredFiles, AnAgentListTooLargeForTheCacheKeepsTheNewestThatFit) {
  const TempDir temp;
  app::App a{storage::Cache::open_at(temp.path())};
  nlohmann::json agents = nlohmann::json::array();
  const std::string description(8000, 'd');
  for (int i = 0; i < 1100; ++i)
    agents.push_back({{"name", "agent-" + std::to_string(i)}, {"description", description}});
  gateway::ResponseMessage response;
  response.id = "req-1";
  response.payload.success = true;
  response.payload.data = nlohmann::json{{"agents", agents}};
  FakeSender sender;
  // An agent-list response from the gateway is what makes the console write its agents to the
  // cache.
  a.handle_gateway(gateway::Response{response}, sender);

  const fs::path file = temp.path() / "tarnel_cache.json";
  EXPECT_LE(fs::file_size(file), storage::MAX_CACHE_BYTES);
  const auto reopened = storage::Cache::open_at(temp.path());
  ASSERT_TRUE(reopened) << "the cache it wrote can be read again";
  const auto kept = reopened->get_agents();
  ASSERT_FALSE(kept.empty());
  // Together with the next check, this proves the kept entries are the newest, in one unbroken
  // run: if 300 are kept, they run from agent-800 to agent-1099.
  EXPECT_EQ(kept.back().name, "agent-1099");
  EXPECT_EQ(kept.front().name, "agent-" + std::to_string(1100 - kept.size()));
  EXPECT_EQ(lines_with(a, "[CACHE]"), Lines{"[CACHE] Kept the newest " + std::to_string(kept.size()) +
                                            " of 1100 agents: the whole list is larger than the cache may be"});
  // Trimming applies only to what is written to the cache; the state in memory keeps all 1100
  // agents.
  EXPECT_EQ(a.state.agents.size(), 1100u) << "the console itself shows them all";
}

// Two consoles share one settings file and one history file. Alternating entries must land in the
// file in the order they were typed, so each save adds to what is on disk instead of writing back
// only its own list.
TEST(StoredFiles, TwoConsolesKeepEachOthersHistoryAndSettings) {
  const TempDir temp;
  const app::StoredFiles files{.settings = temp.path() / "config" / "settings.json",
                               .history = temp.path() / "state" / "history"};
  // Each call builds its own StoredFiles from the same two paths, so every console opened with it,
  // including the later `third`, reads and writes the same files.
  auto start = [&] { return app::App{app::StoredFiles{.settings = files.settings, .history = files.history}}; };
  app::App first = start();
  app::App second = start();
  FakeSender sender;
  enter(ready(first), "a1");
  enter(ready(second), "b1");
  enter(first, "a2");
  enter(second, "b2");
  EXPECT_EQ(read_text(*files.history), "a1\nb1\na2\nb2\n");

  // The first switches to Connected mode, the second to another provider; both saves stand.
  for (app::App* a : {&first, &second}) a->state.navigation.push_overlay(app::Screen::Settings);
  first.handle_input(ch(U' '), sender);
  first.handle_input(key(tui::KeyCode::Enter), sender);
  // Moving the second console's selection to item 1 makes the same Space and Enter change a
  // different setting from the first console's. The third console then sees both changes only if
  // the second save merged the first one from disk.
  second.settings().selected = 1;
  second.handle_input(ch(U' '), sender);
  second.handle_input(key(tui::KeyCode::Enter), sender);
  const app::App third = start();
  EXPECT_TRUE(third.settings().connected_mode);
  EXPECT_EQ(third.settings().provider, "anthropic");
  EXPECT_TRUE(second.settings().connected_mode) << "the second takes over what the first saved";
  EXPECT_EQ(third.state.prompt_history.entries(), (Lines{"a1", "b1", "a2", "b2"}));
}

// Each case plants an obstacle at the history path, enters two commands and expects exactly one
// history line in the log, so a failing history is reported once per run rather than once per
// entry.
TEST(StoredFiles, AHistoryThatCannotBeWrittenSaysSoOncePerRun) {
  struct Case {
    const char* label;
    std::function<void(const fs::path&)> plant;
    std::string line;
  };
  const Case cases[] = {
      {"a directory at history", [](const fs::path& file) { fs::create_directories(file); },
       "[HISTORY] Ignoring unreadable history file: not a regular file"},
      {"a read-only folder",
       [](const fs::path& file) {
         fs::create_directories(file.parent_path());
         fs::permissions(file.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
       },
       "[ERROR] Failed to save history: Permission denied"},
  };
  for (const Case& c : cases) {
    // Permission bits do not stop root from writing, so the read-only case would save normally
    // under root.
    if (std::string_view(c.label) == "a read-only folder" && ::geteuid() == 0) continue;  // root writes anyway
    const TempDir temp;
    const fs::path file = temp.path() / "state" / "history";
    c.plant(file);
    app::App a{app::StoredFiles{.history = file}};
    enter(ready(a), "first");
    enter(a, "second");
    EXPECT_EQ(lines_with(a, "history"), Lines{c.line}) << c.label;
    // Write permission is restored so TempDir can remove the folder; in the directory case the
    // folder is already writable and this changes nothing.
    fs::permissions(file.parent_path(), fs::perms::owner_all);
  }
}

// Entries typed while the file cannot grow must stay in memory and be written once saving works
// again, with the failure logged only once.
TEST(StoredFiles, AFullDiskSaysSoOnceAndTheHistoryIsWrittenWhenThereIsRoomAgain) {
  const TempDir temp;
  const fs::path file = temp.path() / "history";
  app::App a{app::StoredFiles{.history = file}};
  {
    const FileSizeCap full(2);
    enter(ready(a), "first");
    enter(a, "second");
  }
  // Two entries fail inside the block, yet the log holds a single error line.
  EXPECT_EQ(lines_with(a, "history"), Lines{"[ERROR] Failed to save history: File too large"});
  // The failed saves leave no partial file behind.
  EXPECT_FALSE(fs::exists(file));
  enter(a, "third");
  EXPECT_EQ(read_text(file), "first\nsecond\nthird\n") << "nothing entered meanwhile is lost";
}

}  // namespace
