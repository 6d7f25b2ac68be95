/*
 * Reads environment variables only when they hold valid UTF-8 and supplies small text helpers:
 * lower-casing, trimming spaces and strict 16-bit parsing. The start-up theme prefers a recognized
 * theme text over the saved setting.
 */
#include "app/environment.hpp"

#include <utf8proc.h>

#include <cstdlib>

#include "tui/text.hpp"

namespace app {
namespace {

// Walks the text code point by code point; a non-positive step from utf8proc_iterate marks a
// malformed sequence and rejects the whole text. Empty text is valid.
bool valid_utf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  auto remaining = static_cast<utf8proc_ssize_t>(text.size());
  while (remaining > 0) {
    utf8proc_int32_t cp = 0;
    const utf8proc_ssize_t n = utf8proc_iterate(bytes, remaining, &cp);
    if (n <= 0) return false;
    bytes += n;
    remaining -= n;
  }
  return true;
}

}  // namespace

std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

std::string lower(std::string_view text) { return tui::to_lower(text); }

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  // For "  ab " the first kept index is 2 and the last is 3, so the length is 2 and the result is
  // "ab".
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::optional<std::uint16_t> parse_u16(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  // Any number of digits, leading zeros included; stop counting once past the range.
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Capping keeps the value at most 655359, so it cannot overflow; "65536" ends at 65536 and is
    // refused below.
    if (value <= 65535) value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::optional<screens::ThemeName> start_up_theme(const std::optional<std::string>& tui_theme,
                                                 std::optional<screens::ThemeName> setting) {
  if (tui_theme) {
    // Lower-casing first makes the match case-insensitive; an unrecognized name falls back to the
    // setting.
    if (const auto named = screens::parse_theme_name(lower(*tui_theme))) return named;
  }
  return setting;
}

}  // namespace app
