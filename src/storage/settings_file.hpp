#pragma once
// The operator's saved settings: settings.json beside the cache file.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace storage {

inline constexpr const char* SETTINGS_FILE_NAME = "settings.json";
/// A settings file is about a hundred bytes; anything far larger is not one of ours.
inline constexpr std::uintmax_t MAX_SETTINGS_BYTES = 64u << 10;

/// The values the settings screen saves.
struct SettingsData {
  bool connected_mode = false;
  std::string provider;
  std::string model;
  bool auto_update = true;
  /// "auto" (follow the terminal's background), or a theme's name.
  std::string theme = "auto";
  bool mouse = true;
  bool operator==(const SettingsData&) const = default;
};

/// What reading the file gave: the values, or none with the reason the file was ignored. No
/// values and no reason: there is no file.
struct SettingsRead {
  std::optional<SettingsData> data;
  std::string problem;
};

/// An object with the first four members and their JSON types (two booleans, two strings);
/// `theme` (a string) and `mouse` (a boolean) may be missing, and keep their defaults then or
/// when of another type, so that files of older and newer consoles both load. Other members are
/// ignored, a member given twice is not.
SettingsRead decode_settings(std::string_view text);

/// Pretty JSON (indent 2) in the order connected_mode, provider, model, auto_update, theme, mouse.
std::string encode_settings(const SettingsData& data);

/// Reads `file` as the cache is read: nothing but a regular file, at most MAX_SETTINGS_BYTES;
/// a symlink is followed to the file it leads to, and one that leads to no file is refused.
/// Temporary files left by a save that was cut off are cleared first.
SettingsRead load_settings(const std::filesystem::path& file);

/// Replaces `file` atomically (owner-only); on error the old file is whole.
std::error_code save_settings(const std::filesystem::path& file, const SettingsData& data);

/// Saves only what this console changed, so that another console's save in between stands:
/// under the folder's lock, rereads `file` and puts over its values those of `now` that differ
/// from `before` (provider and model count as one). A file there without sound settings is
/// first renamed to "<file>.bad-<UTC time>" (that name in `kept_aside`), then `now` is written.
/// Through a symlink the file it leads to is replaced, never the link; a link that leads to no
/// file, or a name that is not a regular file, is refused. On success `now` holds what was written.
std::error_code save_settings_changes(const std::filesystem::path& file, const SettingsData& before, SettingsData& now,
                                      std::filesystem::path* kept_aside = nullptr);

}  // namespace storage
