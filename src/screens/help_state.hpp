#pragma once
// The help overlay's scroll position.
#include <cstddef>

namespace screens {

struct HelpState {
  /// The first help row shown.
  std::size_t scroll = 0;
};

}  // namespace screens
