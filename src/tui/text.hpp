#pragma once
// Styled text (Span, Line, Text) and display width of UTF-8 text.
#include <cstddef>
#include <cstdint>
#include <optional>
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
  /// The width, measured no further than just past `limit` columns.
  std::size_t width(std::size_t limit) const;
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
  /// The width, measured no further than just past `limit` columns.
  std::size_t width(std::size_t limit) const;
  Line& centered() { alignment = Alignment::Center; return *this; }
};

/// Several lines; built from a string it splits at '\n'.
struct Text {
  std::vector<Line> lines;

  Text() = default;
  Text(std::vector<Line> l) : lines(std::move(l)) {}  // NOLINT
  Text(Line l) : lines{std::move(l)} {}                // NOLINT
  /// Splits at '\n' (a CR before it is dropped; a trailing '\n' adds no empty line).
  static Text raw(std::string_view s, Style style = {});
  std::size_t width() const;   // widest line
  std::size_t height() const { return lines.size(); }
};

/// The most bytes one cell holds. A cluster is cut there; what a cell cannot hold is drawn as
/// U+FFFD and ends the text drawn, so that pathological text costs no more than the screen.
inline constexpr std::size_t MAX_CLUSTER_BYTES = 64;

/// One grapheme cluster and the columns it takes (0, 1 or 2).
struct Grapheme {
  std::string_view symbol;
  std::size_t width;
};

/// Splits UTF-8 text into grapheme clusters (invalid bytes become U+FFFD-width-1 graphemes).
/// Width of a cluster: that of its widest code point (utf8proc), 2 when it holds the emoji
/// presentation selector U+FE0F or is a flag (two regional indicators); a cluster led by a
/// control character or an invalid byte is 1 (the buffer draws it as one U+FFFD). Clusters
/// are cut at MAX_CLUSTER_BYTES; the rest follows as clusters of its own.
std::vector<Grapheme> graphemes(std::string_view text);

/// Walks the grapheme clusters of `graphemes()` one at a time, without allocating.
class GraphemeCursor {
 public:
  explicit GraphemeCursor(std::string_view text) : text_(text) {}
  /// The next cluster; false at the end of the text.
  bool next(Grapheme& out);

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

/// True when a grapheme must not reach the terminal as it is: it starts with a C0/C1
/// control character, DEL, a bidirectional embedding, override or isolate control (they could
/// reorder what the operator reads), or an invalid UTF-8 byte.
bool is_unprintable(std::string_view grapheme);

/// True for whitespace clusters used as word separators (not U+00A0); U+200B counts.
bool is_whitespace(std::string_view grapheme);

/// Columns the text takes on a terminal: wide = 2, combining and zero-width = 0. Measuring
/// stops once the width passes `limit`, and where the text drawn would end (a cell overflowing
/// MAX_CLUSTER_BYTES).
std::size_t display_width(std::string_view text, std::size_t limit = SIZE_MAX);

/// False for a wide grapheme whose width terminals disagree on: an emoji presentation sequence
/// (U+FE0F), a flag, or a character that was not yet wide in the Unicode 6 tables that
/// browser-hosted terminals still use by default. `width` is the cluster's width.
bool has_agreed_width(std::string_view grapheme, std::size_t width);

/// Columns to skip so that `width` columns sit in `room` columns as `alignment` says
/// (0 when they do not fit).
std::size_t align_offset(Alignment alignment, std::size_t width, std::size_t room);

/// Unicode lower-casing of UTF-8 text.
std::string to_lower(std::string_view text);

/// Unicode upper-casing of UTF-8 text.
std::string to_upper(std::string_view text);

/// Removes the last character (grapheme cluster) of UTF-8 text; no-op when empty.
void pop_last_char(std::string& text);

/// `text` repeated `count` times.
std::string repeat(std::string_view text, std::size_t count);

/// Appends one code point as UTF-8.
void append_utf8(std::string& out, char32_t cp);

}  // namespace tui
