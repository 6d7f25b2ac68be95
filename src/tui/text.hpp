#pragma once
// Styled text (Span, Line, Text) and display width of UTF-8 text.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "tui/style.hpp"

namespace tui {

enum class Alignment : std::uint8_t { Left, Center, Right };

/// A span's text: a string literal or a view made with `borrow` is only pointed at; any other
/// text is owned. A frame's spans are mostly literals and text the app state keeps, so they
/// cost no allocation. Any const char array counts as a literal: keep local ones static.
class SpanText {
 public:
  SpanText() = default;
  SpanText(std::string text) : owned_(std::move(text)) {}  // NOLINT implicit on purpose
  template <std::size_t N>
  SpanText(const char (&literal)[N]) : borrowed_(literal) {}  // NOLINT
  // A writable array is a buffer that may die first: copied.
  template <std::size_t N>
  SpanText(char (&buffer)[N]) : owned_(buffer) {}  // NOLINT
  template <typename P>
  requires std::same_as<P, const char*> || std::same_as<P, char*> SpanText(P text) : owned_(text) {}  // NOLINT

  /// Points at `text`, which must outlive every copy of the span (the drawing of its frame).
  static SpanText borrow(std::string_view text) {
    SpanText t;
    t.borrowed_ = text;
    return t;
  }

  std::string_view view() const { return is_borrowed() ? borrowed_ : std::string_view(owned_); }
  operator std::string_view() const { return view(); }  // NOLINT
  bool empty() const { return view().empty(); }
  /// Appends, copying borrowed text first.
  void append(std::string_view more);
  friend bool operator==(const SpanText& a, std::string_view b) { return a.view() == b; }

 private:
  // A view with no data (the empty text) counts as owned.
  bool is_borrowed() const { return borrowed_.data() != nullptr; }

  std::string owned_;
  std::string_view borrowed_;
};

std::ostream& operator<<(std::ostream& os, const SpanText& text);

/// A view of text that a frame's spans may point at instead of copying; a temporary string
/// would die before the frame is drawn, so it is refused.
inline SpanText borrow(std::string_view text) { return SpanText::borrow(text); }
inline SpanText borrow(const std::string& text) { return SpanText::borrow(text); }
SpanText borrow(std::string&& text) = delete;

/// A run of text in one style.
struct Span {
  SpanText content;
  Style style;

  Span() = default;
  template <typename T>
  requires std::constructible_from<SpanText, T&&> Span(T&& text, Style s = {})
      : content(std::forward<T>(text)), style(s) {}  // NOLINT implicit on purpose
  std::size_t width() const;
  /// The width, measured no further than just past `limit` columns.
  std::size_t width(std::size_t limit) const;
};

/// Spans held in the line itself up to this many; more go to the heap.
inline constexpr std::size_t INLINE_SPANS = 12;
using Spans = boost::container::small_vector<Span, INLINE_SPANS>;

/// One row of spans; `style` is patched under every span.
struct Line {
  Spans spans;
  Style style;
  std::optional<Alignment> alignment;

  Line() = default;
  Line(std::initializer_list<Span> s) : spans(s) {}  // NOLINT
  Line(std::vector<Span> s)                          // NOLINT
      : spans(std::make_move_iterator(s.begin()), std::make_move_iterator(s.end())) {}
  template <typename T>
  requires std::constructible_from<SpanText, T&&> Line(T&& text, Style s = {}) {  // NOLINT
    spans.emplace_back(std::forward<T>(text), s);
  }
  std::size_t width() const;
  /// The width, measured no further than just past `limit` columns.
  std::size_t width(std::size_t limit) const;
  Line& centered() {
    alignment = Alignment::Center;
    return *this;
  }
};

/// Several lines; built from a string it splits at '\n'.
struct Text {
  std::vector<Line> lines;

  Text() = default;
  Text(std::vector<Line> l) : lines(std::move(l)) {}  // NOLINT
  Text(Line l) : lines{std::move(l)} {}               // NOLINT
  /// Splits at '\n' (a CR before it is dropped; a trailing '\n' adds no empty line).
  static Text raw(std::string_view s, Style style = {});
  std::size_t width() const;  // widest line
  std::size_t height() const { return lines.size(); }
};

/// The most bytes one cell holds. A cluster is cut there; what a cell cannot hold is drawn as
/// U+FFFD and ends the text drawn, so that pathological text costs no more than the screen.
inline constexpr std::size_t MAX_CLUSTER_BYTES = 64;

/// True when the byte at `pos` is a whole one-column cluster without segmentation: printable
/// ASCII followed by ASCII (a non-ASCII byte after it may be a mark that joins it).
inline bool is_ascii_cluster(std::string_view text, std::size_t pos) {
  const auto c = static_cast<unsigned char>(text[pos]);
  return c >= 0x20 && c < 0x7F && (pos + 1 == text.size() || static_cast<unsigned char>(text[pos + 1]) < 0x80);
}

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

/// `text` when it takes at most `columns`; else as much of it as fits before a closing "…",
/// so that a cut text never passes for a whole one.
std::string fit_width(std::string_view text, std::size_t columns);
/// The bytes of `text` that fit_width keeps, without copying them: all of it, or the part
/// before the "…".
std::size_t fit_end(std::string_view text, std::size_t columns);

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

/// Appends one code point as UTF-8 unless `out` would then hold more than `max_bytes`;
/// false when it was refused.
bool append_utf8_within(std::string& out, char32_t cp, std::size_t max_bytes);

}  // namespace tui
