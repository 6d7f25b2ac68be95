#pragma once
// Which command lines carry a secret and so never reach the history file.
#include <string_view>

namespace app {

/// True for a line with a secret-bearing name and its value ("pwd=…", "--passwd …",
/// "Authorization: Bearer …"), a URL with a user and password, a token of a well-known
/// issuer, or a long random-looking word.
bool looks_secret(std::string_view line);

}  // namespace app
