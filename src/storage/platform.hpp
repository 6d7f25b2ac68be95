#pragma once
// Environment and file-descriptor helpers shared by the cache and the debug log.
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace storage::platform {

/// True when `text` is well-formed UTF-8.
bool is_utf8(std::string_view text);

/// The variable's value when it is set and valid UTF-8; a value that is not counts as missing.
std::optional<std::string> env_text(const char* name);

/// The error described by `errno` now.
std::error_code last_error();

/// Writes all of `text` to `fd`, retrying short and interrupted writes.
std::error_code write_all(int fd, std::string_view text);

}  // namespace storage::platform
