#pragma once
// A paste typed into a screen's fields one character at a time, as if each had been a key.
#include <string_view>

#include "screens/screen.hpp"

namespace screens {

/// Hands each character of the one-line UTF-8 `text` to `screen` as a key; what they asked for,
/// in order.
Outcome paste_as_keys(Screen& screen, std::string_view text, const View& view);

}  // namespace screens
