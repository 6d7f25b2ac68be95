/*
 * Splits UTF-8 text into grapheme clusters with utf8proc and measures them in terminal columns.
 * GraphemeCursor is the one walker behind graphemes, display_width, fit_end and pop_last_char, so
 * its boundaries and widths are the ones the rest of the code sees. ASCII and some narrow symbol
 * blocks take fast paths that skip the segmentation tables. Case mapping, UTF-8 encoding and the
 * widths of Span, Line and Text sit around it.
 */
#include "tui/text.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <ostream>
#include <utility>

namespace tui {
namespace {

constexpr char32_t kEmojiPresentation = 0xFE0F;
constexpr char32_t kZeroWidthSpace = 0x200B;
constexpr char32_t kNoBreakSpace = 0x00A0;

// Decodes one code point at `pos`; returns its length, or -1 for an invalid byte.
int decode(std::string_view text, std::size_t pos, char32_t& cp) {
  // n <= 0 covers both an invalid sequence and an empty remainder; the caller decides what to do
  // with the byte at pos.
  utf8proc_int32_t c = 0;
  const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos),
                                  static_cast<utf8proc_ssize_t>(text.size() - pos), &c);
  if (n <= 0) return -1;
  cp = static_cast<char32_t>(c);
  return static_cast<int>(n);
}

bool is_bidi_control(char32_t cp) { return (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069); }

// C0, DEL and C1 controls plus the bidirectional controls; the first code point of a cluster is
// tested against these by is_unprintable.
bool is_control(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || is_bidi_control(cp); }

bool is_regional_indicator(char32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }

using CodePointRange = std::pair<char32_t, char32_t>;

template <std::size_t N>
bool in_ranges(const std::array<CodePointRange, N>& ranges, char32_t cp) {
  return std::any_of(ranges.begin(), ranges.end(),
                     [cp](const CodePointRange& range) { return cp >= range.first && cp <= range.second; });
}

// Wide characters that were already wide in the Unicode 6 tables browser-hosted terminals use
// by default (their classic wcwidth table); every other wide character is drawn narrow there.
constexpr std::array<CodePointRange, 14> kAgreedWide = {{
    {0x1100, 0x115F},
    {0x2329, 0x232A},
    {0x2E80, 0x302D},
    {0x3030, 0x303E},
    {0x3041, 0x31BA},
    {0x31C0, 0xA4CF},
    {0xAC00, 0xD7A3},
    {0xF900, 0xFAFF},
    {0xFE10, 0xFE19},
    {0xFE30, 0xFE6F},
    {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6},
    {0x20000, 0x2FFFD},
    {0x30000, 0x3FFFD},
}};

// Blocks of one-column code points that never join a neighbour: Latin, punctuation, arrows,
// box drawing, blocks, shapes, dingbats, braille. Beside ASCII or one another, each is a cluster
// of its own, so the commonest symbols of a console skip the segmentation tables.
constexpr std::array<CodePointRange, 8> kNarrowStandalone = {{
    {0x00A0, 0x00AC},
    {0x00AE, 0x02FF},
    {0x2010, 0x2027},
    {0x2190, 0x2319},
    {0x2460, 0x25FC},
    {0x270C, 0x2727},
    {0x2729, 0x274B},
    {0x2800, 0x28FF},
}};

bool is_narrow_standalone(char32_t cp) { return in_ranges(kNarrowStandalone, cp); }

// True when what follows `pos` cannot join the cluster of a narrow standalone code point.
bool ends_narrow_cluster(std::string_view text, std::size_t pos) {
  // An ASCII byte cannot join a preceding cluster, so reaching one (or the end) closes it. A
  // non-ASCII follower closes it only when it is itself narrow standalone. An undecodable follower
  // sends the caller to the full segmentation path.
  if (pos == text.size() || static_cast<unsigned char>(text[pos]) < 0x80) return true;
  char32_t next = 0;
  return decode(text, pos, next) > 0 && is_narrow_standalone(next);
}

std::size_t char_width(char32_t cp) {
  return static_cast<std::size_t>(std::max(utf8proc_charwidth(static_cast<utf8proc_int32_t>(cp)), 0));
}

bool is_space_cp(char32_t cp) {
  // U+00A0 is excluded so a no-break space never separates words; tab through CR and NEL count
  // even though is_control calls them controls.
  if (cp == kNoBreakSpace) return false;
  if ((cp >= 0x09 && cp <= 0x0D) || cp == 0x85) return true;
  if (cp < 0x80) return cp == ' ';
  const auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(cp));
  return cat == UTF8PROC_CATEGORY_ZS || cat == UTF8PROC_CATEGORY_ZL || cat == UTF8PROC_CATEGORY_ZP;
}

template <typename F>
std::string map_code_points(std::string_view text, F&& fn) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t cp = 0;
    const int n = decode(text, pos, cp);
    if (n < 0) {
      out.push_back(text[pos++]);  // invalid bytes pass through untouched
      continue;
    }
    append_utf8(out, fn(cp));
    pos += static_cast<std::size_t>(n);
  }
  return out;
}

}  // namespace

bool GraphemeCursor::next(Grapheme& out) {
  if (pos_ >= text_.size()) return false;
  const std::size_t start = pos_;
  // Fast path: ASCII followed by ASCII or a narrow standalone symbol always ends a cluster
  // (except CR LF).
  if (static_cast<unsigned char>(text_[pos_]) < 0x80 && text_[pos_] != '\r' && ends_narrow_cluster(text_, pos_ + 1)) {
    out = {text_.substr(pos_++, 1), 1};
    return true;
  }
  char32_t first = 0;
  const int n = decode(text_, pos_, first);
  // Invalid bytes and controls form clusters of width 1, matching the single U+FFFD the buffer
  // draws for them.
  if (n < 0 || is_control(first)) {
    // An invalid byte stands alone; a control may still pair as CR LF.
    pos_ += n < 0 ? 1 : static_cast<std::size_t>(n);
    if (n > 0 && first == '\r' && pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
    out = {text_.substr(start, pos_ - start), 1};
    return true;
  }
  pos_ += static_cast<std::size_t>(n);
  if (is_narrow_standalone(first) && ends_narrow_cluster(text_, pos_)) {
    out = {text_.substr(start, pos_ - start), 1};
    return true;
  }
  std::size_t width = char_width(first);
  // Carried between calls of utf8proc_grapheme_break_stateful so that rules spanning more than two
  // code points, such as pairing regional indicators, see what came before.
  utf8proc_int32_t state = 0;
  char32_t prev = first;
  while (pos_ < text_.size()) {
    char32_t cp = 0;
    const int m = decode(text_, pos_, cp);
    // The byte cap cuts long clusters. At 60 bytes a 4-byte code point still fits (64), but any
    // further code point would pass MAX_CLUSTER_BYTES and starts a new cluster.
    if (m < 0 || pos_ - start + static_cast<std::size_t>(m) > MAX_CLUSTER_BYTES ||
        utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(prev), static_cast<utf8proc_int32_t>(cp),
                                         &state)) {
      break;
    }
    const bool flag = is_regional_indicator(cp) && is_regional_indicator(prev);
    // A second regional indicator makes a flag, and U+FE0F forces emoji width; both give 2.
    // Otherwise the widest code point wins, so zero-width marks leave the width unchanged.
    width = cp == kEmojiPresentation || flag ? 2 : std::max(width, char_width(cp));
    prev = cp;
    pos_ += static_cast<std::size_t>(m);
  }
  out = {text_.substr(start, pos_ - start), std::min<std::size_t>(width, 2)};
  return true;
}

bool is_unprintable(std::string_view grapheme) {
  if (grapheme.empty()) return false;
  const auto first = static_cast<unsigned char>(grapheme[0]);
  if (first < 0x80) return is_control(first);
  char32_t cp = 0;
  return decode(grapheme, 0, cp) < 0 || is_control(cp);
}

bool is_whitespace(std::string_view grapheme) {
  if (grapheme.empty()) return false;
  for (std::size_t pos = 0; pos < grapheme.size();) {
    char32_t cp = 0;
    const int n = decode(grapheme, pos, cp);
    if (n < 0) return false;
    // U+200B counts only when it is the whole cluster; joined to other code points it makes the
    // cluster non-whitespace.
    if (cp == kZeroWidthSpace && pos == 0 && static_cast<std::size_t>(n) == grapheme.size()) return true;
    if (!is_space_cp(cp)) return false;
    pos += static_cast<std::size_t>(n);
  }
  return true;
}

std::vector<Grapheme> graphemes(std::string_view text) {
  std::vector<Grapheme> out;
  GraphemeCursor cursor(text);
  Grapheme g{};
  while (cursor.next(g)) out.push_back(g);
  return out;
}

std::size_t display_width(std::string_view text, std::size_t limit) {
  std::size_t total = 0;
  std::size_t cell_bytes = 0;  // what the last cell holds, zero-width clusters included
  // The loop runs while total <= limit, so the result passes limit by at most one cluster's width;
  // for example, limit 3 on "漢字字" returns 4.
  for (std::size_t pos = 0; pos < text.size() && total <= limit;) {
    if (is_ascii_cluster(text, pos)) {
      ++total;
      ++pos;
      cell_bytes = 1;
      continue;
    }
    GraphemeCursor cursor(text.substr(pos));
    Grapheme g{};
    cursor.next(g);
    pos += g.symbol.size();
    // A zero-width cluster adds its bytes to the cell before it, while a visible cluster starts a
    // new cell.
    cell_bytes = g.width == 0 ? cell_bytes + g.symbol.size() : g.symbol.size();
    if (cell_bytes > MAX_CLUSTER_BYTES) break;  // drawing ends here too
    total += g.width;
  }
  return total;
}

std::size_t fit_end(std::string_view text, std::size_t columns) {
  std::size_t used = 0;
  std::size_t kept = 0;  // the end of what leaves a column for the "…"
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t width = 1;
    std::size_t bytes = 1;
    if (!is_ascii_cluster(text, pos)) {
      GraphemeCursor cursor(text.substr(pos));
      Grapheme g{};
      cursor.next(g);
      width = g.width;
      bytes = g.symbol.size();
    }
    // For "abcdef" in 4 columns, kept stops at 3 once 'd' fills the last column. Then 'e' makes 5
    // > 4, so 3 bytes are kept and fit_width returns "abc…".
    if (used + width > columns) return kept;
    used += width;
    pos += bytes;
    if (used < columns) kept = pos;
  }
  return text.size();
}

std::string fit_width(std::string_view text, std::size_t columns) {
  const std::size_t end = fit_end(text, columns);
  if (end == text.size()) return std::string(text);
  if (columns == 0) return {};
  return std::string(text.substr(0, end)) + "\u2026";
}

bool has_agreed_width(std::string_view grapheme, std::size_t width) {
  if (grapheme.find("\xEF\xB8\x8F") != std::string_view::npos) return false;
  // Narrow and zero-width clusters always agree; a wide one agrees only when its first code point
  // lies in kAgreedWide.
  if (width < 2) return true;
  char32_t first = 0;
  return decode(grapheme, 0, first) > 0 && in_ranges(kAgreedWide, first);
}

std::size_t align_offset(Alignment alignment, std::size_t width, std::size_t room) {
  // Saturates at 0 so an over-wide text starts at the left edge; Center rounds down, so width 3 in
  // room 10 gives 3.
  const std::size_t free = room > width ? room - width : 0;
  switch (alignment) {
    case Alignment::Center: return free / 2;
    case Alignment::Right: return free;
    case Alignment::Left: break;
  }
  return 0;
}

// ASCII maps within a-z and A-Z alone, without the case tables.
std::string to_lower(std::string_view text) {
  return map_code_points(text, [](char32_t cp) -> char32_t {
    // ASCII letters shift by 0x20; everything else goes through utf8proc's one-code-point-to-one
    // mapping.
    if (cp < 0x80) return cp >= 'A' && cp <= 'Z' ? cp + 0x20 : cp;
    return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp)));
  });
}

std::string to_upper(std::string_view text) {
  return map_code_points(text, [](char32_t cp) -> char32_t {
    if (cp < 0x80) return cp >= 'a' && cp <= 'z' ? cp - 0x20 : cp;
    return static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(cp)));
  });
}

void pop_last_char(std::string& text) {
  GraphemeCursor cursor(text);
  Grapheme g{};
  std::size_t last = 0;
  while (cursor.next(g)) last = static_cast<std::size_t>(g.symbol.data() - text.data());
  text.resize(last);
}

void append_utf8(std::string& out, char32_t cp) {
  auto c = static_cast<utf8proc_int32_t>(cp);
  // Surrogates and out-of-range values become U+FFFD so the output stays valid UTF-8.
  if (!utf8proc_codepoint_valid(c)) c = 0xFFFD;
  utf8proc_uint8_t bytes[4];
  const auto n = utf8proc_encode_char(c, bytes);
  out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
}

bool append_utf8_within(std::string& out, char32_t cp, std::size_t max_bytes) {
  const std::size_t before = out.size();
  append_utf8(out, cp);
  if (out.size() <= max_bytes) return true;
  out.resize(before);
  return false;
}

void SpanText::append(std::string_view more) {
  if (is_borrowed()) {
    // Borrowed text is copied before appending, so the borrowed source is never written; clearing
    // the view makes the span owned from then on.
    owned_.assign(borrowed_);
    borrowed_ = {};
  }
  owned_.append(more);
}

std::ostream& operator<<(std::ostream& os, const SpanText& text) { return os << text.view(); }

std::size_t Span::width() const { return display_width(content); }

std::size_t Span::width(std::size_t limit) const { return display_width(content, limit); }

std::size_t Line::width() const { return width(SIZE_MAX); }

std::size_t Line::width(std::size_t limit) const {
  std::size_t total = 0;
  for (auto span = spans.begin(); span != spans.end() && total <= limit; ++span) {
    // limit - total cannot underflow because the loop only runs while total <= limit.
    total += span->width(limit - total);
  }
  return total;
}

std::size_t Text::width() const {
  std::size_t widest = 0;
  for (const auto& line : lines) widest = std::max(widest, line.width());
  return widest;
}

Text Text::raw(std::string_view s, Style style) {
  Text text;
  while (!s.empty()) {
    const auto nl = s.find('\n');
    std::string_view piece = s.substr(0, nl);
    // Only a CR right before '\n' is dropped. For "a\r\nb\n" the lines are "a" and "b", and the
    // trailing '\n' leaves s empty, so no empty line follows.
    if (nl != std::string_view::npos && !piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    text.lines.emplace_back(std::string(piece), style);
    s = nl == std::string_view::npos ? std::string_view{} : s.substr(nl + 1);
  }
  return text;
}

std::string repeat(std::string_view text, std::size_t count) {
  std::string out;
  out.reserve(text.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += text;
  return out;
}

}  // namespace tui
