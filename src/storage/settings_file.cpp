#include "storage/settings_file.hpp"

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
  file_io::remove_stale_temps(file);
  std::string text;
  const std::error_code error = file_io::read_bounded(file, MAX_SETTINGS_BYTES, text);
  if (error == std::errc::no_such_file_or_directory) return {};
  if (error) return {std::nullopt, error.message()};
  return decode_settings(text);
}

std::error_code save_settings(const std::filesystem::path& file, const SettingsData& data) {
  return file_io::replace_atomically(file, encode_settings(data));
}

std::error_code save_settings_changes(const std::filesystem::path& file, const SettingsData& before,
                                      SettingsData& now) {
  const file_io::FolderLock lock(file.parent_path());
  if (lock.error()) return lock.error();
  SettingsData merged = load_settings(file).data.value_or(now);
  if (now.connected_mode != before.connected_mode) merged.connected_mode = now.connected_mode;
  if (now.provider != before.provider || now.model != before.model) {
    merged.provider = now.provider;
    merged.model = now.model;
  }
  if (now.auto_update != before.auto_update) merged.auto_update = now.auto_update;
  if (now.theme != before.theme) merged.theme = now.theme;
  if (now.mouse != before.mouse) merged.mouse = now.mouse;
  if (const auto error = save_settings(file, merged)) return error;
  now = std::move(merged);
  return {};
}

}  // namespace storage
