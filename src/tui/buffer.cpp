#include "tui/buffer.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace tui {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

// Where a long cluster sits in the table: a slot, and the slot's generation, which changes
// each time the slot is reused, so that a symbol kept outside every buffer past a sweep reads
// as U+FFFD instead of another cluster's text.
struct LongRef {
  std::uint32_t slot = 0;
  std::uint16_t generation = 0;
};

// Clusters too long for a cell, each stored once while a cell refers to it: a screen redraws
// the same few every frame. Every buffer's cells are known to the table; once it has grown to
// twice what the last sweep kept, the clusters that no cell refers to are dropped, so the
// table stays as small as the text that buffers hold, at a cost spread over the new clusters.
class LongSymbols {
 public:
  LongRef intern(std::string_view text) {
    const std::lock_guard lock(mutex_);
    if (const auto it = index_.find(text); it != index_.end()) return it->second;
    if (index_.size() >= sweep_at_) sweep();
    const LongRef ref = take_slot();
    Entry& entry = entries_[ref.slot];
    entry.text = std::make_unique<const std::string>(text);
    index_.emplace(*entry.text, ref);
    return ref;
  }
  std::string_view text(LongRef ref) {
    const std::lock_guard lock(mutex_);
    if (ref.slot >= entries_.size()) return kReplacement;
    const Entry& entry = entries_[ref.slot];
    return entry.text && entry.generation == ref.generation ? std::string_view(*entry.text) : kReplacement;
  }
  void watch(const std::vector<Cell>* cells) {
    const std::lock_guard lock(mutex_);
    watched_.insert(cells);
  }
  void unwatch(const std::vector<Cell>* cells) {
    const std::lock_guard lock(mutex_);
    watched_.erase(cells);
  }
  std::size_t size() {
    const std::lock_guard lock(mutex_);
    return index_.size();
  }

 private:
  static constexpr std::size_t kFirstSweep = 4096;

  struct Entry {
    std::unique_ptr<const std::string> text;
    std::uint16_t generation = 0;
    bool marked = false;
  };

  LongRef take_slot() {
    if (free_.empty()) {
      entries_.emplace_back();
      return {static_cast<std::uint32_t>(entries_.size() - 1), 0};
    }
    const std::uint32_t slot = free_.back();
    free_.pop_back();
    return {slot, entries_[slot].generation};
  }

  void sweep() {
    for (const auto* cells : watched_) {
      for (const Cell& cell : *cells) {
        if (const auto ref = cell.symbol.long_ref(); ref && ref->slot < entries_.size())
          entries_[ref->slot].marked = true;
      }
    }
    for (std::uint32_t slot = 0; slot < entries_.size(); ++slot) {
      Entry& entry = entries_[slot];
      if (entry.text && !entry.marked) {
        index_.erase(*entry.text);
        entry.text.reset();
        ++entry.generation;
        free_.push_back(slot);
      }
      entry.marked = false;
    }
    sweep_at_ = std::max(kFirstSweep, 2 * index_.size());
  }

  std::mutex mutex_;
  std::vector<Entry> entries_;
  std::vector<std::uint32_t> free_;
  std::unordered_map<std::string_view, LongRef> index_;
  std::unordered_set<const std::vector<Cell>*> watched_;
  std::size_t sweep_at_ = kFirstSweep;
};

namespace {

LongSymbols& long_symbols() {
  static LongSymbols table;
  return table;
}

// A cell holds a wide grapheme when the next cell of its row is its hidden second half.
bool is_wide(const Cell* row, std::size_t i, std::size_t end) {
  return i + 1 < end && !row[i].symbol.empty() && row[i + 1].symbol.empty();
}

std::size_t cell_width(const Cell* row, std::size_t i, std::size_t end) { return is_wide(row, i, end) ? 2 : 1; }

// Bytes from `pos` that are whole one-column clusters without segmentation.
std::size_t ascii_run(std::string_view text, std::size_t pos) {
  std::size_t end = pos;
  while (end < text.size() && is_ascii_cluster(text, end)) ++end;
  return end - pos;
}

// Cells are patched as two little-endian words: bytes 0-6 the symbol, 7-10 the foreground
// (kind, r, g, b), 11-14 the background, 15 the modifier.
static_assert(std::endian::native == std::endian::little, "cell words are laid out little-endian");
static_assert(sizeof(Cell) == 16 && offsetof(Cell, fg) == 7 && offsetof(Cell, bg) == 11 &&
              offsetof(Cell, modifier) == 15);

std::uint64_t color_bits(const Color& c) {
  return std::uint64_t{static_cast<std::uint8_t>(c.kind)} | std::uint64_t{c.r} << 8 | std::uint64_t{c.g} << 16 |
         std::uint64_t{c.b} << 24;
}

// A style as masks over a cell's words: patching keeps the bits under `keep` and sets those
// of `value`. A modifier is (m | add) & ~sub, which is (m & ~(add | sub)) | (add & ~sub).
// The words are built in registers: assembling them in memory byte by byte would stall.
class StylePatch {
  // One cell as a single 16-byte register.
  using Words = std::uint64_t __attribute__((vector_size(16)));

 public:
  explicit StylePatch(const Style& s) {
    if (s.foreground) {
      const std::uint64_t fg = color_bits(*s.foreground);
      keep_[0] &= ~(0xFFull << 56);
      value_[0] |= fg << 56;
      keep_[1] &= ~0xFFFFFFull;
      value_[1] |= fg >> 8;
    }
    if (s.background) {
      keep_[1] &= ~(0xFFFFFFFFull << 24);
      value_[1] |= color_bits(*s.background) << 24;
    }
    keep_[1] &= ~(std::uint64_t{static_cast<std::uint8_t>(s.add_modifier | s.sub_modifier)} << 56);
    value_[1] |= std::uint64_t{static_cast<std::uint8_t>(s.add_modifier & ~s.sub_modifier)} << 56;
  }

  void apply(Cell& cell) const {
    Words words;
    std::memcpy(&words, &cell, sizeof words);
    words = (words & Words{keep_[0], keep_[1]}) | Words{value_[0], value_[1]};
    std::memcpy(static_cast<void*>(&cell), &words, sizeof words);
  }

  // Patches the style and writes a one-byte symbol in the same two stores (writing the
  // symbol's bytes first would stall the wide load that follows).
  void apply_ascii(Cell& cell, char c) const {
    std::uint64_t words[2];
    std::memcpy(words, &cell, sizeof words);
    words[0] = (((words[0] & keep_[0]) | value_[0]) & ~kSymbolBytes) | static_cast<unsigned char>(c);
    words[1] = (words[1] & keep_[1]) | value_[1];
    std::memcpy(static_cast<void*>(&cell), words, sizeof words);
  }

 private:
  static constexpr std::uint64_t kSymbolBytes = 0x00FFFFFFFFFFFFFFull;

  std::uint64_t keep_[2] = {~0ull, ~0ull};
  std::uint64_t value_[2] = {0, 0};
};

// Writes clusters along one row within a column limit. Overwriting either half of a wide
// grapheme leaves its other half blank.
class RowWriter {
 public:
  RowWriter(Cell* row, std::size_t width, std::size_t col, std::size_t limit, const Style& style)
      : row_(row), width_(width), col_(col), limit_(limit), style_(style) {}

  std::size_t used() const { return used_; }

  // One-column ASCII clusters; returns how many fitted.
  std::size_t ascii(std::string_view run) {
    const std::size_t n = std::min(run.size(), limit_ - used_);
    if (n == 0) return 0;
    open(n);
    for (std::size_t i = 0; i < n; ++i) style_.apply_ascii(row_[col_ + i], run[i]);
    advance(n, row_[col_ + n - 1]);
    return n;
  }

  // Any cluster; false when it does not fit, or when it ends what is drawn of the text.
  bool grapheme(const Grapheme& g) {
    if (g.width == 0) return join_last(g.symbol);
    if (used_ + g.width > limit_) return false;
    open(g.width);
    Cell& cell = row_[col_];
    style_.apply(cell);
    cell.symbol = is_unprintable(g.symbol) ? kReplacement : g.symbol;
    if (g.width == 2) {
      style_.apply(row_[col_ + 1]);
      row_[col_ + 1].symbol.clear();
    }
    advance(g.width, cell, g.width == 2);
    return true;
  }

 private:
  // Blanks what is left of wide graphemes cut at either end of the columns about to be written.
  void open(std::size_t columns) {
    if (row_[col_].symbol.empty() && col_ > 0) row_[col_ - 1].symbol = ' ';
    const std::size_t after = col_ + columns;
    if (after < width_ && row_[after].symbol.empty()) row_[after].symbol = ' ';
  }
  void advance(std::size_t columns, Cell& last, bool last_wide = false) {
    last_ = &last;
    last_wide_ = last_wide;
    last_bytes_ = last.symbol.size();
    col_ += columns;
    used_ += columns;
  }

  // Zero-width text joins the cell before it. A cell that would hold more than a cluster may
  // hold becomes U+FFFD and ends the text here, so a flood of marks costs no more than one cell.
  bool join_last(std::string_view symbol) {
    last_bytes_ += symbol.size();
    if (last_bytes_ > MAX_CLUSTER_BYTES) {
      if (last_ != nullptr) last_->symbol = kReplacement;
      if (last_wide_) last_[1].symbol = ' ';
      return false;
    }
    if (last_ != nullptr) last_->symbol = std::string(last_->symbol.view()).append(symbol);
    return true;
  }

  Cell* row_;
  std::size_t width_;
  std::size_t col_;
  std::size_t limit_;
  std::size_t used_ = 0;
  Cell* last_ = nullptr;
  bool last_wide_ = false;
  std::size_t last_bytes_ = 0;  // what the last cell holds, or the zero-width bytes before any
  const StylePatch style_;
};

// Blanks cells by copying ever larger blocks of blanks already written.
void fill_blank(Cell* first, std::size_t count) {
  if (count == 0) return;
  first->reset();
  for (std::size_t done = 1; done < count;) {
    const std::size_t n = std::min(done, count - done);
    std::memcpy(static_cast<void*>(first + done), first, n * sizeof(Cell));
    done += n;
  }
}

}  // namespace

Symbol& Symbol::operator=(std::string_view text) {
  *this = Symbol{};
  const bool fits = text.size() <= kInline && text.find('\0') == std::string_view::npos &&
                    (text.empty() || static_cast<unsigned char>(text[0]) != kEscape);
  if (fits) {
    std::memcpy(bytes_, text.data(), text.size());
    return *this;
  }
  const LongRef ref = long_symbols().intern(text);
  bytes_[0] = static_cast<char>(kEscape);
  std::memcpy(bytes_ + 1, &ref.slot, sizeof ref.slot);
  std::memcpy(bytes_ + 1 + sizeof ref.slot, &ref.generation, sizeof ref.generation);
  return *this;
}

std::string_view Symbol::long_view() const { return long_symbols().text(*long_ref()); }

std::optional<LongRef> Symbol::long_ref() const {
  if (static_cast<unsigned char>(bytes_[0]) != kEscape) return std::nullopt;
  LongRef ref;
  std::memcpy(&ref.slot, bytes_ + 1, sizeof ref.slot);
  std::memcpy(&ref.generation, bytes_ + 1 + sizeof ref.slot, sizeof ref.generation);
  return ref;
}

std::size_t long_symbol_count() { return long_symbols().size(); }

std::ostream& operator<<(std::ostream& os, const Symbol& s) { return os << '"' << s.view() << '"'; }

Style Cell::style() const { return Style{fg, bg, modifier, NONE}; }

Buffer::Buffer() { long_symbols().watch(&content_); }
Buffer::Buffer(Rect area) : area_(area), content_(area.area()) { long_symbols().watch(&content_); }
Buffer::Buffer(const Buffer& other) : area_(other.area_), content_(other.content_) { long_symbols().watch(&content_); }
Buffer::Buffer(Buffer&& other) noexcept : area_(other.area_), content_(std::move(other.content_)) {
  long_symbols().watch(&content_);
}
Buffer::~Buffer() { long_symbols().unwatch(&content_); }

void Buffer::swap(Buffer& other) noexcept {
  std::swap(area_, other.area_);
  content_.swap(other.content_);
}

void Buffer::throw_outside() { throw std::out_of_range("cell outside the buffer"); }

std::uint16_t Buffer::set_stringn(std::uint16_t x, std::uint16_t y, std::string_view text, std::size_t max_width,
                                  const Style& style) {
  if (!contains(x, y)) return x;
  Cell* const row = content_.data() + std::size_t{static_cast<std::uint16_t>(y - area_.y)} * area_.width;
  RowWriter writer(row, area_.width, x - area_.x, std::min<std::size_t>(max_width, area_.right() - x), style);
  for (std::size_t pos = 0; pos < text.size();) {
    if (const std::size_t run = ascii_run(text, pos); run > 0) {
      if (writer.ascii(text.substr(pos, run)) < run) break;
      pos += run;
      continue;
    }
    GraphemeCursor cursor(text.substr(pos));
    Grapheme g{};
    cursor.next(g);
    pos += g.symbol.size();
    if (!writer.grapheme(g)) break;
  }
  return static_cast<std::uint16_t>(x + writer.used());
}

std::uint16_t Buffer::set_string(std::uint16_t x, std::uint16_t y, std::string_view text, const Style& style) {
  return set_stringn(x, y, text, std::numeric_limits<std::size_t>::max(), style);
}

std::uint16_t Buffer::set_line(std::uint16_t x, std::uint16_t y, const Line& line, std::size_t max_width) {
  for (const auto& span : line.spans) {
    if (max_width == 0) break;
    const auto end = set_stringn(x, y, span.content, max_width, line.style.patch(span.style));
    max_width -= end - x;
    x = end;
  }
  return x;
}

void Buffer::set_style(Rect area, const Style& style) {
  const Rect r = area.intersection(area_);
  if (r.is_empty()) return;
  const StylePatch patch(style);
  for (std::uint16_t y = r.y; y < r.bottom(); ++y) {
    Cell* const first = &at(r.x, y);
    for (Cell* cell = first; cell != first + r.width; ++cell) patch.apply(*cell);
  }
}

void Buffer::reset() { fill_blank(content_.data(), content_.size()); }

void Buffer::resize(Rect area) {
  area_ = area;
  content_.resize(area.area());
  reset();
}

std::vector<CellUpdate> Buffer::diff(const Buffer& next) const {
  std::vector<CellUpdate> updates;
  for (std::uint16_t row = 0; row < area_.height; ++row) diff_row(next, row, updates);
  return updates;
}

void Buffer::diff_row(const Buffer& next, std::uint16_t row, std::vector<CellUpdate>& out) const {
  if (next.area_ != area_) throw std::invalid_argument("diff of buffers with different areas");
  const std::size_t width = area_.width;
  const Cell* const before = content_.data() + row * width;
  const Cell* const now = next.content_.data() + row * width;
  // Equal rows send nothing, whatever wide graphemes they hold.
  if (std::memcmp(before, now, width * sizeof(Cell)) == 0) return;
  std::size_t invalidated = 0;  // cells whose old content a wide grapheme overlapped
  std::size_t to_skip = 0;      // hidden halves of new wide graphemes
  for (std::size_t i = 0; i < width; ++i) {
    if (to_skip == 0 && (now[i] != before[i] || invalidated > 0)) {
      out.push_back({static_cast<std::uint16_t>(area_.x + i), static_cast<std::uint16_t>(area_.y + row), &now[i]});
    }
    const std::size_t now_width = cell_width(now, i, width);
    to_skip = now_width - 1;
    invalidated = std::max({now_width, cell_width(before, i, width), invalidated}) - 1;
  }
}

std::string Buffer::row_text(std::uint16_t y) const {
  std::string out;
  if (y < area_.y || y >= area_.bottom()) return out;
  for (std::uint16_t x = area_.x; x < area_.right(); ++x) out += at(x, y).symbol;
  return out;
}

}  // namespace tui
