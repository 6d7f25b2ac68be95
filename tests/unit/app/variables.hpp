#pragma once
// A Config read from a table of variables instead of the process's environment.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/config.hpp"

using Variables = std::vector<std::pair<const char*, const char*>>;

/// What the console would read were `vars` its whole environment.
inline config::Config config_from(const Variables& vars) {
  return config::Config::from([&vars](const char* name) -> std::optional<std::string> {
    for (const auto& [key, value] : vars) {
      if (std::string_view(key) == name) return std::string(value);
    }
    return std::nullopt;
  });
}
