// Pasted text goes into the field being typed in, as if typed, but never as a command key.
#include <utf8proc.h>

#include "app/app.hpp"
#include "screens/screen.hpp"
#include "tui/text.hpp"

namespace app {
namespace {

// A paste is one line of text: line breaks and tabs become spaces, so that pasting never
// submits a command; other control characters are dropped.
std::optional<char32_t> pasted_char(utf8proc_int32_t cp) {
  if (cp == '\r' || cp == '\n' || cp == '\t') return U' ';
  if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return std::nullopt;
  return static_cast<char32_t>(cp);
}

// None when the text is not UTF-8: dropping the stray bytes would change what was pasted.
std::optional<std::u32string> pasted_chars(std::string_view text) {
  std::u32string chars;
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  for (std::size_t pos = 0; pos < text.size();) {
    utf8proc_int32_t cp = 0;
    const auto n = utf8proc_iterate(bytes + pos, static_cast<utf8proc_ssize_t>(text.size() - pos), &cp);
    if (n <= 0) return std::nullopt;
    pos += static_cast<std::size_t>(n);
    if (const auto ch = pasted_char(cp)) chars.push_back(*ch);
  }
  return chars;
}

std::string one_line(const std::u32string& chars) {
  std::string line;
  for (const char32_t ch : chars) tui::append_utf8(line, ch);
  return line;
}

}  // namespace

bool App::takes_paste() const {
  if (!state.boot_dismissed || top_too_small()) return false;
  return top_screen().takes_paste(view());
}

void App::handle_paste(std::string_view text, CommandSender& client) {
  if (!takes_paste()) return;
  const auto chars = pasted_chars(text);
  if (!chars) {
    add_log("[ERROR] Paste refused: it is not valid UTF-8 text");
    request_render("paste_refused");
    return;
  }
  if (top_screen().hosts_prompt()) {
    for (const char32_t ch : *chars) handle_command_line({.code = tui::KeyCode::Char, .ch = ch}, client);
    return;
  }
  carry_out(top_screen().on_paste(one_line(*chars), view()), client);
}

}  // namespace app
