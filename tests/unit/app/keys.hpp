#pragma once
// Key events as the decoder delivers them, for driving handlers in tests.
#include "tui/input.hpp"

inline tui::KeyEvent key(tui::KeyCode code) { return tui::KeyEvent{.code = code}; }
inline tui::KeyEvent ch(char32_t c, std::uint8_t mods = tui::MOD_NONE) {
  return tui::KeyEvent{.code = tui::KeyCode::Char, .ch = c, .modifiers = mods};
}
