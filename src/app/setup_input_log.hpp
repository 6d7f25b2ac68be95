#pragma once
// What the operator does while the setup portal is up, for the debug log.
#include <cstddef>

#include "tui/input.hpp"

namespace app {

/// Writes keys, clicks and resizes to the debug log. Navigation keys and chords are named;
/// printable text only says how long it was, "(text, N characters)", a run of it on one line,
/// so that a typed or pasted secret cannot be read back from the file.
class SetupInputLog {
 public:
  /// Counts a text key; anything else writes the text counted so far, then itself.
  void note(const tui::Event& event);
  /// Writes the text counted so far, if any.
  void flush();

 private:
  std::size_t text_chars_ = 0;
};

}  // namespace app
