#pragma once
// Double-buffered drawing: a frame is drawn into a buffer and only changed cells are written.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tui/buffer.hpp"
#include "tui/color_depth.hpp"

namespace tui {

/// What drawing leaves for the keys and clicks that follow it: named figures (the rows a page
/// shows), each over the area it was drawn in when it has one (a list's row). Names belong to
/// the drawing code and must outlive the record, as string literals do.
class FrameRecord {
 public:
  /// Notes `value` under `name`, drawn over `area` (empty for a plain figure).
  void note(std::string_view name, std::size_t value, Rect area = {});
  /// The value of the first note called `name`.
  std::optional<std::size_t> value(std::string_view name) const;
  /// The value of the first note called `name` whose area holds the cell at `x`, `y`.
  std::optional<std::size_t> value_at(std::string_view name, std::uint16_t x, std::uint16_t y) const;
  void clear() { notes_.clear(); }
  /// Takes the notes of `newer`, keeping the plain figures here whose names it does not use: a
  /// figure tells what it was when last drawn, an area only where the last frame drew it.
  void update(const FrameRecord& newer);

 private:
  struct Note {
    std::string_view name;
    std::size_t value;
    Rect area;
  };
  std::vector<Note> notes_;
};

/// What a draw callback gets: the area, the buffer to draw into, the cursor to place and the
/// record to note its layout in.
class Frame {
 public:
  Frame(Buffer& buffer, FrameRecord& record) : buffer_(buffer), record_(record) {}
  Rect area() const { return buffer_.area(); }
  Buffer& buffer() { return buffer_; }
  FrameRecord& record() { return record_; }
  void set_cursor(std::uint16_t x, std::uint16_t y) { cursor_ = {x, y}; }
  const std::optional<std::pair<std::uint16_t, std::uint16_t>>& cursor() const { return cursor_; }

 private:
  Buffer& buffer_;
  FrameRecord& record_;
  std::optional<std::pair<std::uint16_t, std::uint16_t>> cursor_;
};

struct RendererOptions {
  ColorDepth color_depth = ColorDepth::TrueColor;
  bool synchronized_output = true;  // wrap each flush in CSI ?2026h ... ?2026l
};

/// Reads RendererOptions from the environment (colour depth, TUI_SYNC_OUTPUT).
RendererOptions renderer_options_from_env();

/// Keeps the previous and the current buffer and turns their difference into bytes.
/// It does not write anything itself: `draw` returns the bytes to send.
class Renderer {
 public:
  explicit Renderer(Rect size, RendererOptions options = {});

  /// Forgets what is on screen: the next draw repaints every cell (after clear or resize).
  void clear();
  /// Adapts to a new terminal size; implies clear() when it changed.
  void resize(Rect size);
  const Rect& size() const { return size_; }

  /// Runs `draw_fn` on a fresh frame and returns the escape bytes that bring the terminal
  /// from the last frame to this one (including cursor show/hide and position). The bytes
  /// live in the renderer until the next draw, so that a warm frame allocates nothing.
  const std::string& draw(const std::function<void(Frame&)>& draw_fn);

  /// The buffer of the last drawn frame (for tests).
  const Buffer& current() const { return previous_; }
  /// What the last frame's drawing noted.
  const FrameRecord& record() const { return record_; }

 private:
  Rect size_;
  RendererOptions options_;
  Buffer previous_;
  Buffer next_;
  bool full_repaint_ = true;
  bool cursor_visible_ = false;
  std::optional<std::pair<std::uint16_t, std::uint16_t>> cursor_;
  std::vector<CellUpdate> updates_;  // one row's, kept between frames for its memory
  FrameRecord record_;               // cleared for each frame, kept for its memory
  std::string out_;
};

}  // namespace tui
