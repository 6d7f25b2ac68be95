/*
 * Turns a drawn frame into terminal escape bytes by comparing it with the previous frame.
 * Renderer::draw runs the callback into next_, collects changed cells one row at a time (or every
 * cell after clear or resize), and feeds them to a Writer that tracks the terminal's cursor and
 * SGR state to skip redundant moves and attribute changes. The buffers then swap, so the frame
 * just drawn is the reference for the next diff.
 */
#include "tui/renderer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <string_view>

namespace tui {
namespace {

constexpr std::string_view kSyncBegin = "\x1b[?2026h";
constexpr std::string_view kSyncEnd = "\x1b[?2026l";
constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kClearScreen = "\x1b[0m\x1b[2J";

void append_num(std::string& out, int n) {
  std::array<char, 12> digits{};
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), n).ptr;
  out.append(digits.data(), end);
}

// SGR parameters of one colour, e.g. "38;2;1;2;3", "38;5;67" or "94".
void append_color(std::string& out, const Color& c, bool foreground, ColorDepth depth) {
  const int base = foreground ? 30 : 40;
  if (c.kind == Color::Kind::Reset || depth == ColorDepth::None) return append_num(out, base + 9);
  std::uint8_t index = c.r;
  if (c.kind == Color::Kind::Rgb && depth == ColorDepth::TrueColor) {
    append_num(out, base + 8);
    for (int v : {2, int{c.r}, int{c.g}, int{c.b}}) {
      out += ';';
      append_num(out, v);
    }
    return;
  }
  if (c.kind == Color::Kind::Rgb) {
    index = depth == ColorDepth::Ansi16 ? nearest_ansi16({c.r, c.g, c.b}) : nearest_palette256({c.r, c.g, c.b});
  } else if (depth == ColorDepth::Ansi16 && index >= 16) {
    index = nearest_ansi16(palette256_rgb(index));
  }
  // Indexes 0..7 map to 30..37 or 40..47 and 8..15 to the bright 90..97 or 100..107, so foreground
  // index 12 becomes 94; higher indexes use the 256-colour form.
  if (index < 8) return append_num(out, base + index);
  if (index < 16) return append_num(out, base + 60 + index - 8);
  append_num(out, base + 8);
  out += ";5;";
  append_num(out, index);
}

constexpr std::array<std::pair<std::uint8_t, int>, 5> kModifierCodes = {
    {{BOLD, 1}, {DIM, 2}, {ITALIC, 3}, {UNDERLINE, 4}, {REVERSED, 7}}};

struct Pen {
  Color fg;
  Color bg;
  std::uint8_t modifier = NONE;
  friend bool operator==(const Pen&, const Pen&) = default;
};

// Terminals disagree on how wide some graphemes are (an emoji takes one column in some, two in
// others): such a grapheme is drawn over two cleared columns, and the next cell is placed
// explicitly, so nothing stale shows beside it and the rest of the row lands where it belongs.
bool place_next_explicitly(std::string_view symbol, std::size_t width) { return !has_agreed_width(symbol, width); }

// Turns cells into bytes, tracking the terminal's cursor and attributes.
class Writer {
 public:
  Writer(std::string& out, ColorDepth depth) : out_(out), depth_(depth) {}

  void cell(std::uint16_t x, std::uint16_t y, const Cell& c, std::uint16_t width) {
    // A fresh Writer knows no position, so its first cell always sends an explicit move.
    if (!at_known_ || x != cx_ || y != cy_) move_to(x, y);
    pen(c);
    const std::string_view symbol = c.symbol;
    const bool disputed = place_next_explicitly(symbol, width);
    // Only a disputed wide grapheme gets the two blanks; a disputed narrow one still clears
    // at_known_ below, forcing an explicit move before the next cell.
    if (disputed && width == 2) {
      out_ += "  ";
      move_to(x, y);
    }
    out_ += symbol.empty() ? std::string_view(" ") : symbol;
    cx_ = static_cast<std::uint16_t>(x + width);
    if (disputed) at_known_ = false;
  }

  void move_to(std::uint16_t x, std::uint16_t y) {
    out_ += "\x1b[";
    // Terminal positions are 1-based: cell (0, 0) becomes ESC [1;1H.
    append_num(out_, y + 1);
    out_ += ';';
    append_num(out_, x + 1);
    out_ += 'H';
    at_known_ = true;
    cx_ = x;
    cy_ = y;
  }

  void reset_pen() {
    // Nothing is sent when the pen is already default, so a frame without styled cells ends
    // without an extra reset.
    if (pen_ != Pen{}) out_ += kReset;
    pen_ = {};
  }

 private:
  void pen(const Cell& c) {
    Pen next{c.fg, c.bg, c.modifier};
    if (depth_ == ColorDepth::None) next.fg = next.bg = Color::reset();
    if (next == pen_) return;
    out_ += "\x1b[";
    const std::size_t start = out_.size();
    const auto param = [&]() -> std::string& {
      // start is the offset just after the opening ESC [, so the first parameter gets no leading
      // semicolon.
      if (out_.size() > start) out_ += ';';
      return out_;
    };
    // Dropping any attribute means sending 0, which resets colours too; clearing pen_ makes every
    // remaining attribute and colour be re-sent. From bold red to plain italic this writes ESC
    // [0;3m, since the default foreground already matches after 0.
    if ((pen_.modifier & ~next.modifier) != 0) {
      out_ += '0';  // no portable way to switch off one attribute alone
      pen_ = {};
    }
    for (const auto& [bit, code] : kModifierCodes) {
      if ((next.modifier & bit) != 0 && (pen_.modifier & bit) == 0) append_num(param(), code);
    }
    if (next.fg != pen_.fg) append_color(param(), next.fg, true, depth_);
    if (next.bg != pen_.bg) append_color(param(), next.bg, false, depth_);
    out_ += 'm';
    pen_ = next;
  }

  std::string& out_;
  ColorDepth depth_;
  Pen pen_;
  bool at_known_ = false;
  std::uint16_t cx_ = 0;
  std::uint16_t cy_ = 0;
};

// Columns the cell of an update takes: two when the next cell of its row is its hidden half.
std::uint16_t width_of(const Buffer& buf, const CellUpdate& u) {
  // The bound check keeps u.cell[1] from being read for the area's last column.
  const bool wide = u.x + 1 < buf.area().right() && !u.cell->symbol.empty() && u.cell[1].symbol.empty();
  return wide ? 2 : 1;
}

// Every cell of one row (`row` counts from the area's top), hidden halves of wide ones left out.
void every_cell(const Buffer& buf, std::uint16_t row, std::vector<CellUpdate>& all) {
  const Rect a = buf.area();
  const auto y = static_cast<std::uint16_t>(a.y + row);
  for (std::uint16_t x = a.x; x < a.right();) {
    all.push_back({x, y, &buf.at(x, y)});
    x = static_cast<std::uint16_t>(x + width_of(buf, all.back()));
  }
}

}  // namespace

void FrameRecord::note(std::string_view name, std::size_t value, Rect area) { notes_.push_back({name, value, area}); }

std::optional<std::size_t> FrameRecord::value(std::string_view name) const {
  const auto it = std::find_if(notes_.begin(), notes_.end(), [&](const Note& n) { return n.name == name; });
  return it == notes_.end() ? std::nullopt : std::optional(it->value);
}

std::optional<std::size_t> FrameRecord::value_at(std::string_view name, std::uint16_t x, std::uint16_t y) const {
  const auto it = std::find_if(notes_.begin(), notes_.end(), [&](const Note& n) {
    // Areas are half-open: a note at x 0 with width 5 holds columns 0 to 4.
    return n.name == name && x >= n.area.x && x < n.area.right() && y >= n.area.y && y < n.area.bottom();
  });
  return it == notes_.end() ? std::nullopt : std::optional(it->value);
}

void FrameRecord::update(const FrameRecord& newer) {
  std::erase_if(notes_, [&](const Note& kept) { return !kept.area.is_empty() || newer.value(kept.name).has_value(); });
  notes_.insert(notes_.end(), newer.notes_.begin(), newer.notes_.end());
}

RendererOptions renderer_options_from_env() {
  const char* sync = std::getenv("TUI_SYNC_OUTPUT");
  // Synchronized output stays on unless the variable is set to exactly 0.
  return {detect_color_depth(), sync == nullptr || std::string_view(sync) != "0"};
}

Renderer::Renderer(Rect size, RendererOptions options) : size_(size), options_(options), previous_(size), next_(size) {}

void Renderer::clear() {
  full_repaint_ = true;
  previous_.reset();
}

void Renderer::resize(Rect size) {
  // An unchanged size keeps the previous buffer, so the next draw still diffs instead of
  // repainting.
  if (size == size_) return;
  size_ = size;
  previous_.resize(size);
  next_.resize(size);
  full_repaint_ = true;
}

const std::string& Renderer::draw(const std::function<void(Frame&)>& draw_fn) {
  next_.reset();
  record_.clear();
  Frame frame(next_, record_);
  draw_fn(frame);

  out_.clear();
  if (options_.synchronized_output) out_ += kSyncBegin;
  // open marks the end of the sync prefix, so the test at the end can tell whether anything else
  // was written.
  const std::size_t open = out_.size();
  // The clear starts with an SGR reset so the erased screen takes the default background, matching
  // the default pen the Writer starts from.
  if (full_repaint_) out_ += kClearScreen;
  Writer writer(out_, options_.color_depth);
  // Row by row, so that a whole repaint needs memory for one row of updates, not all of them.
  bool changed = false;
  for (std::uint16_t row = 0; row < next_.area().height; ++row) {
    updates_.clear();
    if (full_repaint_) {
      every_cell(next_, row, updates_);
    } else {
      previous_.diff_row(next_, row, updates_);
    }
    for (const auto& u : updates_) writer.cell(u.x, u.y, *u.cell, width_of(next_, u));
    changed = changed || !updates_.empty();
  }
  writer.reset_pen();

  const auto& cursor = frame.cursor();
  // Writing cells moves the terminal cursor, so any changed cell forces the cursor back into place
  // even when its position is unchanged.
  const bool cursor_moved = cursor && (cursor != cursor_ || changed);
  if (cursor_moved) writer.move_to(cursor->first, cursor->second);
  if (cursor.has_value() != cursor_visible_) {
    cursor_visible_ = cursor.has_value();
    out_ += cursor_visible_ ? kShowCursor : kHideCursor;
  }
  cursor_ = cursor;
  full_repaint_ = false;
  // After the swap previous_ holds this frame; next_ keeps the old one until it is reset at the
  // next draw.
  previous_.swap(next_);

  // A frame with no change returns an empty string instead of a bare sync-begin sequence.
  if (out_.size() == open) {
    out_.clear();
  } else if (options_.synchronized_output) {
    out_ += kSyncEnd;
  }
  return out_;
}

}  // namespace tui
