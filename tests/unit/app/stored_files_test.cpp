// Where the console finds its files at start-up, and files of earlier versions moved there.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "unit/storage/file_test_util.hpp"

namespace {

namespace fs = std::filesystem;

constexpr const char* SAVED_SETTINGS =
    R"({"connected_mode": true, "provider": "local", "model": "llama2", "auto_update": false})";

// A home folder of its own, with the XDG variables unset, as on a fresh account.
class FreshHome : public testing::Test {
 protected:
  FreshHome() : guard_({"APPDATA", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "HOME"}) {
    for (const char* name : {"APPDATA", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) ::unsetenv(name);
    ::setenv("HOME", home.path().c_str(), 1);
    fs::create_directories(cache_dir());
  }
  fs::path cache_dir() const { return home.path() / ".cache" / "tarnel"; }
  fs::path settings() const { return home.path() / ".config" / "tarnel" / "settings.json"; }
  fs::path history() const { return home.path() / ".local" / "state" / "tarnel" / "history"; }
  static std::vector<std::string> log_of(const app::App& a) {
    return {a.state.operations_log.begin(), a.state.operations_log.end()};
  }

  TempDir home;

 private:
  EnvGuard guard_;
};

TEST_F(FreshHome, SettingsAndHistoryBesideTheCacheMoveOnceToTheirOwnFolders) {
  write_text(cache_dir() / "settings.json", SAVED_SETTINGS);
  write_text(cache_dir() / "history", "help\nagents\n");
  {
    const app::App a;
    EXPECT_EQ(a.state.settings.provider, "local");
    EXPECT_TRUE(a.state.settings.connected_mode);
    EXPECT_EQ(a.state.prompt_history.entries(), (std::vector<std::string>{"help", "agents"}));
    const auto log = log_of(a);
    EXPECT_EQ(std::count(log.begin(), log.end(), "[SETTINGS] Moved settings to " + settings().string()), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "[HISTORY] Moved history to " + history().string()), 1);
  }
  EXPECT_EQ(read_text(settings()), SAVED_SETTINGS);
  EXPECT_EQ(read_text(history()), "help\nagents\n");
  EXPECT_EQ(entries(cache_dir()), std::vector<std::string>{}) << "nothing is left to move again";

  fs::remove_all(cache_dir());  // what clearing ~/.cache does
  const app::App next;
  EXPECT_EQ(next.state.settings.provider, "local");
  EXPECT_EQ(next.state.prompt_history.entries(), (std::vector<std::string>{"help", "agents"}));
  for (const auto& line : log_of(next)) EXPECT_EQ(line.find("Moved"), std::string::npos) << line;
}

TEST_F(FreshHome, ANewerFileIsNeverOverwrittenAndTheOlderOneIsKept) {
  write_text(cache_dir() / "settings.json", SAVED_SETTINGS);
  write_text(cache_dir() / "history", "old\n");
  fs::create_directories(settings().parent_path());
  fs::create_directories(history().parent_path());
  const std::string newer = R"({"connected_mode": false, "provider": "anthropic", "model": "claude-3-opus", "auto_update": true})";
  write_text(settings(), newer);
  write_text(history(), "new\n");

  const app::App a;
  EXPECT_EQ(a.state.settings.provider, "anthropic");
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
  EXPECT_EQ(a.state.settings.provider, "local");
  EXPECT_EQ(a.state.prompt_history.entries(), std::vector<std::string>{"help"});
  EXPECT_TRUE(fs::exists(appdata / "tarnel" / "settings.json"));
  EXPECT_FALSE(fs::exists(home.path() / ".config"));
  EXPECT_FALSE(fs::exists(home.path() / ".local"));
}

}  // namespace
