#include "storage/settings_file.hpp"

#include <ctime>
#include <nlohmann/json.hpp>
#include <type_traits>

#include "storage/file_io.hpp"
#include "storage/strict_json.hpp"

namespace storage {
namespace {

using json = nlohmann::json;

template <typename T>
bool member(const json& object, const char* name, T& out) {
  const auto it = object.find(name);
  if (it == object.end()) return false;
  if constexpr (std::is_same_v<T, bool>) {
    if (!it->is_boolean()) return false;
  } else {
    if (!it->is_string()) return false;
  }
  out = it->get<T>();
  return true;
}

// Names the first member that is missing or of the wrong type, so the operator can fix it.
std::string first_bad_member(const json& object, SettingsData& out) {
  if (!member(object, "connected_mode", out.connected_mode)) return "connected_mode";
  if (!member(object, "provider", out.provider)) return "provider";
  if (!member(object, "model", out.model)) return "model";
  if (!member(object, "auto_update", out.auto_update)) return "auto_update";
  return {};
}

// Members later versions added: a file without them is an older console's, and one that
// holds them of another type keeps the defaults rather than losing the other settings.
void optional_members(const json& object, SettingsData& out) {
  (void)member(object, "theme", out.theme);
  (void)member(object, "mouse", out.mouse);
}

// What this console changed since `before`, put over the values on disk.
SettingsData merged_changes(SettingsData merged, const SettingsData& before, const SettingsData& now) {
  if (now.connected_mode != before.connected_mode) merged.connected_mode = now.connected_mode;
  if (now.provider != before.provider || now.model != before.model) {
    merged.provider = now.provider;
    merged.model = now.model;
  }
  if (now.auto_update != before.auto_update) merged.auto_update = now.auto_update;
  if (now.theme != before.theme) merged.theme = now.theme;
  if (now.mouse != before.mouse) merged.mouse = now.mouse;
  return merged;
}

// The file `file` stands for: itself, or what a symlink leads to, so that a settings file kept
// elsewhere (a dotfiles folder) is read and written where it is, as editors do.
std::error_code resolve(const std::filesystem::path& file, std::filesystem::path& target) {
  std::error_code error;
  if (!std::filesystem::is_symlink(std::filesystem::symlink_status(file, error))) {
    target = file;
    return {};
  }
  target = std::filesystem::canonical(file, error);
  return error ? file_io::FileError::broken_link : std::error_code{};
}

// "<file>.bad-<UTC time>", with a count after it when a file of that name is there already.
std::filesystem::path kept_aside_name(const std::filesystem::path& file) {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char stamp[sizeof "20240101T000000Z"];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  const std::string base = file.string() + ".bad-" + stamp;
  std::filesystem::path name = base;
  std::error_code error;
  for (int count = 2; std::filesystem::exists(std::filesystem::symlink_status(name, error)); ++count) {
    name = base + "-" + std::to_string(count);
  }
  return name;
}

std::error_code keep_aside(const std::filesystem::path& file, std::filesystem::path* kept_aside) {
  std::filesystem::path aside = kept_aside_name(file);
  std::error_code error;
  std::filesystem::rename(file, aside, error);
  if (!error && kept_aside != nullptr) *kept_aside = std::move(aside);
  return error;
}

// What a save merges into: the sound settings in `file`, or none. A file there without them is
// renamed aside first, so that the save costs nothing that was in it.
std::error_code settings_on_disk(const std::filesystem::path& file, std::optional<SettingsData>& on_disk,
                                 std::filesystem::path* kept_aside) {
  std::string text;
  const std::error_code error = file_io::read_bounded(file, MAX_SETTINGS_BYTES, text);
  if (error == std::errc::no_such_file_or_directory) return {};
  if (error == file_io::FileError::not_regular) return error;
  if (!error) on_disk = decode_settings(text).data;
  return on_disk ? std::error_code{} : keep_aside(file, kept_aside);
}

}  // namespace

SettingsRead decode_settings(std::string_view text) {
  const auto document = parse_strict(text);
  if (!document) return {std::nullopt, "not valid JSON"};
  if (!document->is_object()) return {std::nullopt, "not a JSON object"};
  SettingsData data;
  const std::string bad = first_bad_member(*document, data);
  if (!bad.empty()) return {std::nullopt, "\"" + bad + "\" missing or of the wrong type"};
  optional_members(*document, data);
  return {data, {}};
}

std::string encode_settings(const SettingsData& data) {
  const nlohmann::ordered_json root = {
      {"connected_mode", data.connected_mode}, {"provider", data.provider}, {"model", data.model},
      {"auto_update", data.auto_update},       {"theme", data.theme},       {"mouse", data.mouse}};
  return root.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

SettingsRead load_settings(const std::filesystem::path& file) {
  std::filesystem::path target;
  if (const auto error = resolve(file, target)) return {std::nullopt, error.message()};
  file_io::remove_stale_temps(target);
  std::string text;
  const std::error_code error = file_io::read_bounded(target, MAX_SETTINGS_BYTES, text);
  if (error == std::errc::no_such_file_or_directory) return {};
  if (error) return {std::nullopt, error.message()};
  return decode_settings(text);
}

std::error_code save_settings(const std::filesystem::path& file, const SettingsData& data) {
  return file_io::replace_atomically(file, encode_settings(data));
}

std::error_code save_settings_changes(const std::filesystem::path& file, const SettingsData& before, SettingsData& now,
                                      std::filesystem::path* kept_aside) {
  const file_io::FolderLock lock(file.parent_path());
  if (lock.error()) return lock.error();
  std::filesystem::path target;
  if (const auto error = resolve(file, target)) return error;
  std::optional<SettingsData> on_disk;
  if (const auto error = settings_on_disk(target, on_disk, kept_aside)) return error;
  SettingsData merged = on_disk ? merged_changes(*on_disk, before, now) : now;
  if (const auto error = save_settings(target, merged)) return error;
  now = std::move(merged);
  return {};
}

}  // namespace storage
