/*
 * Wraps the environment and POSIX descriptors: a UTF-8 check done by the JSON serializer,
 * environment reads filtered by it, errno as an error_code, and a write loop.
 */
#include "storage/platform.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace storage::platform {

bool is_utf8(std::string_view text) {
  // The JSON writer rejects overlong forms, surrogates and cut-off sequences; let it judge.
  try {
    (void)nlohmann::json(std::string(text)).dump();
    return true;
  } catch (const nlohmann::json::type_error&) {
    return false;
  }
}

std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable and one that is not UTF-8 both give nullopt.
  if (value == nullptr || !is_utf8(value)) return std::nullopt;
  return std::string(value);
}

std::error_code last_error() { return {errno, std::generic_category()}; }

std::error_code write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return last_error();
    // A short write drops what was written and loops for the rest.
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace storage::platform
