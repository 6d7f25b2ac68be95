#pragma once
// A row of the help: keys and what they do.
#include <string_view>

namespace screens {

/// One row of help: keys and what they do; a row without keys is a heading.
struct HelpRow {
  std::string_view keys;
  std::string_view what;
};

}  // namespace screens
