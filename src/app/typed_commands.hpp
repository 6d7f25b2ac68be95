#pragma once
// The data a dotted command typed at the prompt carries.
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace app {

/// Reads `key=value` pairs (numbers and true/false as JSON, anything else a string) or one JSON
/// object. The object, or a one-line reason why the text is neither.
std::variant<nlohmann::json, std::string> parse_command_data(std::string_view text);

}  // namespace app
