#pragma once
// Reading configuration from the environment at the moment of use.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace app {

/// The variable's value when present and valid UTF-8; absent otherwise.
std::optional<std::string> env_text(const char* name);

/// Unicode lower-casing.
std::string lower(std::string_view text);

/// An optional leading '+', then 1+ ASCII digits, value 0..65535; nothing else.
std::optional<std::uint16_t> parse_u16(std::string_view text);

}  // namespace app
