#pragma once
// A context's bearer token, read when its link opens: from the variable token_env names or from
// token_file, which, as ssh does with keys, must not be readable by group or others.
#include <functional>
#include <optional>
#include <string>

#include "config/contexts.hpp"

namespace config {

/// The token (empty when the context names none), or the one line that says why the link
/// must not open.
struct TokenRead {
  std::string token;
  std::optional<std::string> problem;
};

/// Reads `context`'s token; `env` looks a variable up.
TokenRead read_token(const Context& context, const std::function<std::optional<std::string>(const char*)>& env);

}  // namespace config
