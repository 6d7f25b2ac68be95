#pragma once
// Tab completion of the command line.
#include <string>
#include <string_view>
#include <vector>

namespace app {

struct Completion {
  std::string text;                  // what the prompt holds afterwards
  std::vector<std::string> matches;  // every command that starts with the typed text
};

/// Completes `typed` (any letter case) to the help table's commands and the Gateway's dotted
/// commands, the word after "run " to one of `agents` and the word after "ctx " to one of
/// `contexts`: a unique match whole, several to their longest common prefix.
Completion complete_command(std::string_view typed, const std::vector<std::string>& agents = {},
                            const std::vector<std::string>& contexts = {});

}  // namespace app
