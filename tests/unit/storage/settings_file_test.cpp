/*
 * Tests the settings store. encode_settings and decode_settings turn a SettingsData into indented
 * JSON and back. load_settings reads a file and returns either data or a problem text.
 * save_settings writes a whole new file through a temporary one. save_settings_changes takes the
 * values first loaded and the values now; a file it cannot decode is first kept aside under a
 * fresh settings.json.bad- name. Links are followed to a regular file. Fifos, folders, oversized
 * files and dangling or looping links are reported and left untouched.
 */
#include "storage/settings_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "unit/storage/file_test_util.hpp"

namespace storage {
namespace {

namespace fs = std::filesystem;

// These values are used throughout: a saved file, decoded text and a followed link must all give
// back exactly this.
const SettingsData kChosen{.connected_mode = true,
                           .provider = "anthropic",
                           .model = "claude-3-opus",
                           .auto_update = false,
                           .theme = "high-contrast",
                           .mouse = false};

TEST(SettingsFile, SavedFileReadsBackOwnerOnly) {
  const TempDir temp;
  const fs::path file = temp.path() / SETTINGS_FILE_NAME;
  // A missing file gives no data and an empty problem, unlike the failures tested below.
  EXPECT_EQ(load_settings(file).problem, "") << "no file is no problem";
  EXPECT_FALSE(load_settings(file).data);

  ASSERT_FALSE(save_settings(file, kChosen));
  // The exact text has a two-space indent, members in field order and no trailing newline.
  EXPECT_EQ(read_text(file), R"({
  "connected_mode": true,
  "provider": "anthropic",
  "model": "claude-3-opus",
  "auto_update": false,
  "theme": "high-contrast",
  "mouse": false
})");
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // Only owner read and write, checked on the raw mode bits.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(load_settings(file).data, kChosen);
  // The temporary file used by the save is gone, leaving only the settings file.
  EXPECT_EQ(entries(temp.path()), std::vector<std::string>{SETTINGS_FILE_NAME}) << "temp file left";
}

TEST(SettingsFile, DecodeNamesWhatIsWrong) {
  // Each text is paired with the exact problem decode_settings must give. A duplicate member
  // counts as invalid JSON. A member of the wrong type, null included, is reported the same way as
  // a missing one.
  const std::pair<const char*, const char*> cases[] = {
      {"", "not valid JSON"},
      {"{\"connected_mode\":true,", "not valid JSON"},
      {R"({"connected_mode":true,"connected_mode":false,"provider":"local","model":"m","auto_update":true})",
       "not valid JSON"},
      {"[]", "not a JSON object"},
      {R"({"provider":"local","model":"m","auto_update":true})", "\"connected_mode\" missing or of the wrong type"},
      {R"({"connected_mode":1,"provider":"local","model":"m","auto_update":true})",
       "\"connected_mode\" missing or of the wrong type"},
      {R"({"connected_mode":false,"provider":null,"model":"m","auto_update":true})",
       "\"provider\" missing or of the wrong type"},
      {R"({"connected_mode":false,"provider":"local","model":["m"],"auto_update":true})",
       "\"model\" missing or of the wrong type"},
      {R"({"connected_mode":false,"provider":"local","model":"m","auto_update":"yes"})",
       "\"auto_update\" missing or of the wrong type"},
  };
  for (const auto& [text, problem] : cases) {
    const SettingsRead read = decode_settings(text);
    EXPECT_FALSE(read.data) << text;
    EXPECT_EQ(read.problem, problem) << text;
  }
  EXPECT_EQ(decode_settings(
                R"({"auto_update":false,"model":"claude-3-opus","theme":"high-contrast","provider":"anthropic",
                                "font":"mono","mouse":false,"connected_mode":true})")
                .data,
            kChosen)
      << "any member order, unknown members ignored";
}

// An older console's file has neither member; a newer one's may hold values this one does not know.
TEST(SettingsFile, ThemeAndMouseMayBeMissingOrUnknown) {
  // All four required members are present and the object is left open, so each case adds its theme
  // and mouse members before the closing brace.
  const std::string base = R"({"connected_mode":false,"provider":"local","model":"m","auto_update":true)";
  const struct {
    const char* members;
    const char* theme;
    bool mouse;
  } cases[] = {
      {"", "auto", true},
      {R"(,"theme":"light","mouse":false)", "light", false},
      {R"(,"theme":"sepia")", "sepia", true},  // kept as text: the settings screen reads it as auto
      {R"(,"theme":7,"mouse":"off")", "auto", true},
      {R"(,"theme":null,"mouse":null)", "auto", true},
  };
  // A wrong-typed or null theme or mouse falls back to auto and true instead of failing the
  // decode, and provider confirms the rest still decoded.
  for (const auto& c : cases) {
    const SettingsRead read = decode_settings(base + c.members + "}");
    ASSERT_TRUE(read.data) << c.members << ": " << read.problem;
    EXPECT_EQ(read.data->theme, c.theme) << c.members;
    EXPECT_EQ(read.data->mouse, c.mouse) << c.members;
    EXPECT_EQ(read.data->provider, "local") << c.members;
  }
}

TEST(SettingsFile, PlantedOrHugeFilesAreIgnoredUntouched) {
  const TempDir temp;
  const fs::path file = temp.path() / SETTINGS_FILE_NAME;
  // With a fifo at the path, load must report it rather than read it, since opening a fifo for
  // reading waits for a writer.
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  EXPECT_EQ(load_settings(file).problem, "not a regular file");
  fs::remove(file);
  write_text(file, "");
  // Grows the empty file to one byte over the size limit.
  fs::resize_file(file, MAX_SETTINGS_BYTES + 1);
  EXPECT_EQ(load_settings(file).problem, "larger than the size limit");
  // The size is unchanged, so load only reports an oversized file and never truncates it.
  EXPECT_EQ(fs::file_size(file), MAX_SETTINGS_BYTES + 1);
}

// The names in `dir` other than `keep`.
std::vector<std::string> others(const fs::path& dir, const std::string& keep) {
  auto names = entries(dir);
  // std::erase removes every entry equal to keep.
  std::erase(names, keep);
  return names;
}

// A save puts what this console changed over the defaults; a file it cannot read is not lost.
TEST(SettingsFile, AFileWithoutSoundSettingsIsKeptAsideBeforeTheSave) {
  // The text is cut off inside the model string and also lacks auto_update.
  const std::string truncated = R"({"connected_mode": true, "provider": "anthropic", "model": "claude-3-op)";
  const std::pair<const char*, std::string> cases[] = {
      {"truncated", truncated},
      {"wrong type", R"({"connected_mode": true, "provider": "anthropic", "model": 3, "auto_update": true})"},
  };
  for (const auto& [label, text] : cases) {
    // A fresh folder for each case, so exactly one aside file is expected.
    const TempDir temp;
    const fs::path file = temp.path() / SETTINGS_FILE_NAME;
    write_text(file, text);
    SettingsData now{.mouse = false};
    // Only mouse differs from the default values first loaded. The unreadable file gives nothing
    // to merge with, so what loads afterwards equals now.
    ASSERT_FALSE(save_settings_changes(file, SettingsData{}, now)) << label;
    EXPECT_EQ(load_settings(file).data, now) << label;
    const auto aside = others(temp.path(), SETTINGS_FILE_NAME);
    ASSERT_EQ(aside.size(), 1u) << label;
    // The aside name is the settings name plus .bad- and a suffix, and the file holds the original
    // text byte for byte.
    EXPECT_TRUE(aside[0].starts_with("settings.json.bad-")) << aside[0];
    EXPECT_EQ(read_text(temp.path() / aside[0]), text) << label;
  }
}

TEST(SettingsFile, KeptAsideUnderANameNotTakenYet) {
  const TempDir temp;
  const fs::path file = temp.path() / SETTINGS_FILE_NAME;
  // Three different invalid texts are saved back to back. Each must go aside under a new name
  // instead of replacing the one before; the set compares them regardless of order.
  const std::set<std::string> texts = {"{", "[", "nul"};
  for (const std::string& text : texts) {
    write_text(file, text);
    SettingsData now;
    ASSERT_FALSE(save_settings_changes(file, SettingsData{}, now)) << text;
  }
  std::set<std::string> kept;
  // Reads every aside file's text into a set.
  for (const auto& name : others(temp.path(), SETTINGS_FILE_NAME)) kept.insert(read_text(temp.path() / name));
  EXPECT_EQ(kept, texts) << "a second bad file in the same second took the first one's name";
}

// As editors do: the file the link leads to is read and replaced, and the link stays.
TEST(SettingsFile, ASymlinkIsFollowedToItsFile) {
  const TempDir temp;
  const fs::path file = temp.path() / SETTINGS_FILE_NAME;
  const fs::path target = temp.path() / "dotfiles" / "tarnel.json";
  fs::create_directory(target.parent_path());
  write_text(target, encode_settings(kChosen));
  // The link target is relative, so it resolves against the link's own folder.
  fs::create_symlink("dotfiles/tarnel.json", file);
  EXPECT_EQ(load_settings(file).data, kChosen);

  SettingsData now = kChosen;
  now.mouse = true;
  // Only mouse changed from what was loaded.
  ASSERT_FALSE(save_settings_changes(file, kChosen, now));
  // The link itself survives, because the save replaced the file it leads to.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file)));
  EXPECT_EQ(load_settings(target).data, now);
  // No temporary file is left in the target's folder either.
  EXPECT_EQ(entries(target.parent_path()), std::vector<std::string>{"tarnel.json"}) << "temp file left";
}

// A link that leads to no file, or to something else than a file, is never replaced.
TEST(SettingsFile, ALinkToNoFileIsRefusedAndStays) {
  const TempDir temp;
  const fs::path file = temp.path() / SETTINGS_FILE_NAME;
  fs::create_directory(temp.path() / "folder");
  // The three link targets are a missing file, the link itself (a loop) and a folder. Load and
  // save must give the same problem text for each.
  const std::pair<const char*, const char*> cases[] = {
      {"missing.json", "a symlink that leads to no file"},
      {SETTINGS_FILE_NAME, "a symlink that leads to no file"},  // a loop
      {"folder", "not a regular file"},
  };
  for (const auto& [to, problem] : cases) {
    fs::create_symlink(to, file);
    EXPECT_EQ(load_settings(file).problem, problem) << to;
    SettingsData now;
    // The save's error_code message carries the same text as the load problem.
    EXPECT_EQ(save_settings_changes(file, SettingsData{.mouse = false}, now).message(), problem) << to;
    EXPECT_EQ(fs::read_symlink(file), to);
    fs::remove(file);
  }
  // The link is removed in each case, so only the folder should remain; no aside or temporary file
  // was written.
  EXPECT_EQ(others(temp.path(), "folder"), std::vector<std::string>{}) << "nothing written";
}

TEST(SettingsFile, FailedSaveKeepsTheOldFileWhole) {
  const TempDir temp;
  const fs::path file = temp.path() / SETTINGS_FILE_NAME;
  ASSERT_FALSE(save_settings(file, kChosen));
  const std::string old_text = read_text(file);
  {
    // While cap is alive the save must fail, since the encoded settings are longer than 16 bytes.
    // The block ends the cap before the checks.
    const FileSizeCap cap(16);
    EXPECT_TRUE(save_settings(file, SettingsData{.provider = "local", .model = "llama2"}));
  }
  // The old file stays byte for byte as it was, and no temporary file remains.
  EXPECT_EQ(read_text(file), old_text);
  EXPECT_EQ(entries(temp.path()), std::vector<std::string>{SETTINGS_FILE_NAME}) << "temp file left";
}

TEST(SettingsFile, LoadingClearsTempFilesOfSavesCutOff) {
  const TempDir temp;
  const fs::path file = temp.path() / SETTINGS_FILE_NAME;
  // The name follows the temporary-file pattern and is dated two hours back, so load treats it as
  // left over from a save that never finished.
  const fs::path leftover = temp.path() / "settings.json.tmp.Ab12Cd";
  write_text(leftover, "{");
  fs::last_write_time(leftover, fs::file_time_type::clock::now() - std::chrono::hours(2));
  // No settings file exists, yet loading still removes the stale leftover.
  EXPECT_FALSE(load_settings(file).data);
  EXPECT_TRUE(entries(temp.path()).empty());
}

}  // namespace
}  // namespace storage
