/*
 * Word-wraps lines into grapheme runs and draws lines row by row into a rectangle. WordWrapper
 * passes each grapheme of a line through take, which holds a pending word and the whitespace
 * before it, commits them to the current line at word boundaries and ends lines when the width
 * runs out; finish then flushes what is left. wrap_lines runs a fresh wrapper for each source line
 * and rebuilds styled Lines with to_line. Paragraph::render, render_lines and LineStack all draw
 * through draw_row, which aligns and clips each row.
 */
#include "tui/widgets/paragraph.hpp"

#include <deque>

namespace tui {
namespace {

// The symbol views the span's content, so the wrapped line must outlive these graphemes; space
// marks whitespace for the word rules.
struct StyledGrapheme {
  std::string_view symbol;
  std::size_t width;
  Style style;
  bool space;
};

using Graphemes = std::vector<StyledGrapheme>;

// Neighbouring graphemes of equal style are merged into one span: bold "a", bold "b" and plain "c"
// give two spans, "ab" and "c".
Line to_line(const Graphemes& gs, std::optional<Alignment> alignment) {
  Line line;
  line.alignment = alignment;
  for (const auto& g : gs) {
    if (line.spans.empty() || !(line.spans.back().style == g.style)) line.spans.emplace_back(std::string(), g.style);
    line.spans.back().content.append(g.symbol);
  }
  return line;
}

// Breaks one line at word boundaries: words stay whole unless longer than the width, and
// with `trim` the whitespace at the start of a wrapped line is dropped.
class WordWrapper {
 public:
  WordWrapper(std::size_t width, bool trim) : max_(width), trim_(trim) {}

  // Wraps `line` into at most `max_lines` lines: what lies beyond them, or beyond a cell that
  // overflows MAX_CLUSTER_BYTES, is never looked at.
  std::vector<Graphemes> wrap(const Line& line, std::size_t max_lines) {
    for (const auto& span : line.spans) {
      const Style style = line.style.patch(span.style);
      GraphemeCursor cursor(span.content);
      Grapheme g{};
      // Reading stops as soon as max_lines lines have been ended, even in the middle of a span.
      while (lines_.size() < max_lines && cursor.next(g)) {
        take({g.symbol, g.width, style, is_whitespace(g.symbol)});
        // A zero-width grapheme adds its bytes to the cell it joins, and a visible one starts a
        // new count, so the limit is on one cell's bytes.
        cell_bytes_ = g.width == 0 ? cell_bytes_ + g.symbol.size() : g.symbol.size();
        if (cell_bytes_ > MAX_CLUSTER_BYTES) return finish();
      }
    }
    return finish();
  }

 private:
  void take(const StyledGrapheme& g) {
    // A grapheme wider than the whole width can never fit, so it is dropped.
    if (g.width > max_) return;
    // A space right after a non-space ends the pending word; the overflow tests commit a word that
    // cannot fit on an empty line, so that it can be broken up.
    const bool word_found = non_space_before_ && g.space;
    const bool line_empty = line_.empty();
    const bool trimmed_overflow = line_empty && trim_ && word_width_ + g.width > max_;
    const bool space_overflow = line_empty && trim_ && space_width_ + g.width > max_;
    const bool untrimmed_overflow = line_empty && !trim_ && word_width_ + space_width_ + g.width > max_;
    if (word_found || trimmed_overflow || space_overflow || untrimmed_overflow) commit_word();

    // Example: max 5, line "abcd" of width 4 and no pending space or word, then a space: 4+0+0 is
    // under 5, so the space is held; a letter after it makes 4+1+0 reach 5 and ends the line.
    const bool line_full = line_width_ >= max_;
    const bool word_overflow = g.width > 0 && line_width_ + space_width_ + word_width_ >= max_;
    if ((line_full || word_overflow) && break_line(g)) return;

    if (g.space) {
      space_width_ += g.width;
      space_.push_back(g);
    } else {
      word_width_ += g.width;
      word_.push_back(g);
    }
    non_space_before_ = !g.space;
  }

  void commit_word() {
    // With trim, whitespace before the first word of a line is thrown away instead of starting the
    // line.
    if (!line_.empty() || !trim_) {
      line_.insert(line_.end(), space_.begin(), space_.end());
      line_width_ += space_width_;
    }
    line_.insert(line_.end(), word_.begin(), word_.end());
    line_width_ += word_width_;
    space_.clear();
    word_.clear();
    space_width_ = 0;
    word_width_ = 0;
  }

  // Ends the current line; true when `g` (a space) is swallowed by the break.
  bool break_line(const StyledGrapheme& g) {
    // The room left on the ended line decides how much pending whitespace is dropped with it.
    std::size_t remaining = max_ > line_width_ ? max_ - line_width_ : 0;
    lines_.push_back(std::move(line_));
    line_.clear();
    line_width_ = 0;
    // Whitespace that would have fitted at the end of the ended line is dropped.
    while (!space_.empty() && space_.front().width <= remaining) {
      space_width_ -= space_.front().width;
      remaining -= space_.front().width;
      space_.pop_front();
    }
    // Example: max 5, pending space of width 1 after "abcd": remaining is 1, the space fits and is
    // dropped, and a space that caused the break is swallowed too.
    return g.space && space_.empty();
  }

  std::vector<Graphemes> finish() {
    // Whitespace that is all that remains yields an empty line; with trim, that empty line is the
    // only one it adds.
    if (line_.empty() && word_.empty() && !space_.empty()) lines_.emplace_back();
    if (!line_.empty() || !trim_) line_.insert(line_.end(), space_.begin(), space_.end());
    line_.insert(line_.end(), word_.begin(), word_.end());
    if (!line_.empty()) lines_.push_back(std::move(line_));
    // An empty source line still gives one empty line, so blank lines survive wrapping.
    if (lines_.empty()) lines_.emplace_back();
    return std::move(lines_);
  }

  std::size_t max_;
  bool trim_;
  std::vector<Graphemes> lines_;
  Graphemes line_;
  std::size_t line_width_ = 0;
  Graphemes word_;
  std::size_t word_width_ = 0;
  std::deque<StyledGrapheme> space_;
  std::size_t space_width_ = 0;
  bool non_space_before_ = false;
  std::size_t cell_bytes_ = 0;
};

}  // namespace

std::vector<Line> wrap_lines(const Text& text, std::size_t width, bool trim, std::size_t max_lines) {
  std::vector<Line> out;
  // A zero width yields no lines at all, not even for empty text.
  if (width == 0) return out;
  for (auto line = text.lines.begin(); line != text.lines.end() && out.size() < max_lines; ++line) {
    // Each source line gets its own wrapper, so no pending word carries over, and its budget
    // shrinks by the lines already made.
    for (const auto& wrapped : WordWrapper(width, trim).wrap(*line, max_lines - out.size())) {
      out.push_back(to_line(wrapped, line->alignment));
    }
  }
  return out;
}

namespace {

// Row `row` of `inner`, which must lie inside it.
void draw_row(const Line& line, Rect inner, std::size_t row, Alignment alignment, Buffer& buf) {
  // A left-aligned line needs no measuring.
  const Alignment align = line.alignment.value_or(alignment);
  const auto offset = align == Alignment::Left ? 0 : align_offset(align, line.width(inner.width), inner.width);
  // The width given is what remains right of the offset, so the line is cut at the inner right
  // edge.
  buf.set_line(static_cast<std::uint16_t>(inner.x + offset), static_cast<std::uint16_t>(inner.y + row), line,
               inner.width - offset);
}

void draw_rows(std::span<const Line> lines, Rect inner, Alignment alignment, Buffer& buf) {
  // Lines beyond the inner height are never drawn.
  for (std::size_t i = 0; i < lines.size() && i < inner.height; ++i) draw_row(lines[i], inner, i, alignment, buf);
}

}  // namespace

void Paragraph::render(Rect area, Buffer& buf) const {
  const Rect inner = render_surround(area, buf, style, block);
  if (inner.is_empty()) return;
  if (wrap) {
    // Only as many lines as there are rows are asked for, so text below the area is never wrapped.
    draw_rows(wrap_lines(text, inner.width, wrap->trim, inner.height), inner, alignment, buf);
  } else {
    draw_rows(text.lines, inner, alignment, buf);
  }
}

void render_lines(std::span<const Line> lines, Rect area, Buffer& buf) {
  // A default style and no block are passed, so only the text itself is drawn.
  const Rect inner = render_surround(area, buf, {}, std::nullopt);
  if (!inner.is_empty()) draw_rows(lines, inner, Alignment::Left, buf);
}

LineStack::LineStack(Buffer& buf, Rect area) : buf_(buf), inner_(render_surround(area, buf, {}, std::nullopt)) {}

void LineStack::push(const Line& line) {
  // row_ counts rows already drawn; pushes after the last row are ignored, and every pushed line
  // is left-aligned unless it carries its own alignment.
  if (row_ < inner_.height) draw_row(line, inner_, row_++, Alignment::Left, buf_);
}

}  // namespace tui
