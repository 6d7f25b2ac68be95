#pragma once
// JSON parsing for the files we keep, stricter than the parser alone.
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace storage {

/// The parsed document, or nullopt for invalid JSON, trailing text, a member given twice in
/// one object (the plain parser keeps the last) or nesting deeper than 512 levels.
std::optional<nlohmann::json> parse_strict(std::string_view text);

}  // namespace storage
