#pragma once
// Where the console keeps its files: settings under the configuration folder, the command
// history under the state folder, the cache under the cache folder (XDG Base Directory). With
// APPDATA set, all three sit together in $APPDATA/tarnel.
#include <filesystem>
#include <optional>
#include <system_error>

namespace storage::paths {

/// $APPDATA/tarnel, else $XDG_CACHE_HOME/tarnel, else $HOME/.cache/tarnel.
std::optional<std::filesystem::path> cache_dir();

/// Each is nullopt when no usable folder is named by the environment (an XDG variable that is
/// empty or relative counts as unset; HOME must be absolute).
std::optional<std::filesystem::path> settings_file();
/// config.toml, beside the settings.
std::optional<std::filesystem::path> config_file();
std::optional<std::filesystem::path> history_file();
std::optional<std::filesystem::path> cache_file();

/// Moves the regular file `from` to `to`, creating the folders on the way, unless something is
/// already at `to`: that file is newer and stays, and `from` stays too. Atomic, even across
/// file systems (a copy is completed beside `to` first); `from` is removed only once `to` holds
/// it whole. True when the file was moved.
bool move_once(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error);

}  // namespace storage::paths
