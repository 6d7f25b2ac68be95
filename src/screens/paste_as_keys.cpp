/*
 * Turns pasted UTF-8 text into Char key events for a screen's on_key, one code point at a time,
 * and merges the Outcome of each into one, in order.
 */
#include "screens/paste_as_keys.hpp"

#include <utf8proc.h>

namespace screens {

Outcome paste_as_keys(Screen& screen, std::string_view text, const View& view) {
  Outcome outcome;
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  for (std::size_t pos = 0; pos < text.size();) {
    utf8proc_int32_t cp = 0;
    const auto n = utf8proc_iterate(bytes + pos, static_cast<utf8proc_ssize_t>(text.size() - pos), &cp);
    // On a byte that is not valid UTF-8, utf8proc_iterate returns a non-positive value. The loop
    // then skips one byte and sends no key, so it always moves forward.
    pos += n > 0 ? static_cast<std::size_t>(n) : 1;
    if (n > 0)
      outcome.then(screen.on_key(tui::KeyEvent{.code = tui::KeyCode::Char, .ch = static_cast<char32_t>(cp)}, view));
  }
  return outcome;
}

}  // namespace screens
