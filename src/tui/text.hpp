#pragma once
// Styled text (Span, Line, Text) and display width of UTF-8 text.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tui/style.hpp"

namespace tui {

enum class Alignment : std::uint8_t { Left, Center, Right };

/// A run of text in one style.
struct Span {
  std::string content;
  Style style;

  Span() = default;
  Span(std::string text, Style s = {}) : content(std::move(text)), style(s) {}  // NOLINT implicit on purpose
  Span(const char* text, Style s = {}) : content(text), style(s) {}             // NOLINT
  std::size_t width() const;
};

/// One row of spans; `style` is patched under every span.
struct Line {
  std::vector<Span> spans;
  Style style;
  std::optional<Alignment> alignment;

  Line() = default;
  Line(std::vector<Span> s) : spans(std::move(s)) {}                  // NOLINT
  Line(std::string text, Style s = {}) : spans{Span(std::move(text), s)} {}  // NOLINT
  Line(const char* text, Style s = {}) : spans{Span(text, s)} {}              // NOLINT
  std::size_t width() const;
  Line& centered() { alignment = Alignment::Center; return *this; }
};

/// Several lines; built from a string it splits at '\n'.
struct Text {
  std::vector<Line> lines;

  Text() = default;
  Text(std::vector<Line> l) : lines(std::move(l)) {}  // NOLINT
  Text(Line l) : lines{std::move(l)} {}                // NOLINT
  static Text raw(std::string_view s, Style style = {});
  std::size_t width() const;   // widest line
  std::size_t height() const { return lines.size(); }
};

/// One grapheme cluster and the columns it takes (0, 1 or 2).
struct Grapheme {
  std::string_view symbol;
  std::size_t width;
};

/// Splits UTF-8 text into grapheme clusters (invalid bytes become U+FFFD-width-1 graphemes).
std::vector<Grapheme> graphemes(std::string_view text);

/// Columns the text takes on a terminal: wide = 2, combining and zero-width = 0.
std::size_t display_width(std::string_view text);

/// Unicode lower-casing of UTF-8 text.
std::string to_lower(std::string_view text);

/// Unicode upper-casing of UTF-8 text.
std::string to_upper(std::string_view text);

/// Removes the last character (code point cluster) of UTF-8 text; no-op when empty.
void pop_last_char(std::string& text);

/// Appends one code point as UTF-8.
void append_utf8(std::string& out, char32_t cp);

}  // namespace tui
