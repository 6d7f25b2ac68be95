#pragma once
// Terminal bytes to typed input events.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tui {

enum class KeyCode : std::uint8_t {
  Char,
  Enter,
  Backspace,
  Tab,
  Esc,
  Up,
  Down,
  Left,
  Right,
  Home,
  End,
  PageUp,
  PageDown,
  Insert,
  Delete,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
};

enum KeyModifier : std::uint8_t { MOD_NONE = 0, MOD_SHIFT = 1, MOD_ALT = 2, MOD_CTRL = 4 };

enum class KeyKind : std::uint8_t { Press, Repeat, Release };

struct KeyEvent {
  KeyCode code = KeyCode::Char;
  char32_t ch = 0;  // the character for KeyCode::Char (lower-case letter for Ctrl+letter)
  std::uint8_t modifiers = MOD_NONE;
  KeyKind kind = KeyKind::Press;

  bool ctrl() const { return (modifiers & MOD_CTRL) != 0; }
  bool shift() const { return (modifiers & MOD_SHIFT) != 0; }
  bool alt() const { return (modifiers & MOD_ALT) != 0; }
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

struct MouseEvent {
  enum class Kind : std::uint8_t { ScrollUp, ScrollDown, Press, Release, Drag, Other };
  enum class Button : std::uint8_t { None, Left, Middle, Right };
  Kind kind = Kind::Other;
  std::uint16_t column = 0;  // 0-based
  std::uint16_t row = 0;
  std::uint8_t modifiers = MOD_NONE;
  Button button = Button::None;  // for Press, Release and Drag
  friend bool operator==(const MouseEvent&, const MouseEvent&) = default;
};

struct ResizeEvent {
  std::uint16_t width;
  std::uint16_t height;
  friend bool operator==(const ResizeEvent&, const ResizeEvent&) = default;
};

struct FocusEvent {
  bool gained;
  friend bool operator==(const FocusEvent&, const FocusEvent&) = default;
};

struct PasteEvent {
  std::string text;
  friend bool operator==(const PasteEvent&, const PasteEvent&) = default;
};

/// The terminal's answer to the background colour query (OSC 11), scaled to 8 bits.
struct BackgroundColorEvent {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend bool operator==(const BackgroundColorEvent&, const BackgroundColorEvent&) = default;
};

/// The terminal's answer to the device attributes query (CSI c): every terminal answers it,
/// so it marks the end of the answers to the queries sent before it.
struct DeviceAttributesEvent {
  friend bool operator==(const DeviceAttributesEvent&, const DeviceAttributesEvent&) = default;
};

using Event = std::variant<KeyEvent, MouseEvent, ResizeEvent, FocusEvent, PasteEvent, BackgroundColorEvent,
                           DeviceAttributesEvent>;

/// Readable text of an event for logs, e.g. "Key(Char 'a', ctrl, Press)".
std::string describe(const Event& event);

/// Incremental decoder: feed it whatever read() returned; a sequence split across reads
/// decodes the same as whole. Unknown sequences are dropped whole, and so is a control
/// sequence or an OSC longer than 64 bytes. Of the terminal's answers, the background colour
/// (OSC 11) and the device attributes (CSI ? ... c) come as events; no answer ever comes as
/// typed text. Letters come as typed: 'A' is Char 'A' without MOD_SHIFT.
/// A paste ends at its end mark, at 1 MiB, after a second without input, or at Ctrl+C (which
/// then comes as a key), so that a start mark without its end never holds the keyboard.
class InputDecoder {
 public:
  using Clock = std::chrono::steady_clock;

  /// Decodes as much as possible; incomplete trailing bytes wait for the next feed. `now` is
  /// when the bytes arrived.
  std::vector<Event> feed(std::string_view bytes, Clock::time_point now = Clock::now());
  /// True when bytes are waiting that could still become a longer sequence (e.g. a lone Esc),
  /// or an over-long sequence is being dropped; flush() then ends the wait.
  bool has_pending() const { return !pending_.empty() || discard_ != Discard::None; }
  /// Called when no more bytes came within the escape timeout: a waiting lone Esc (or
  /// Alt-less prefix) is reported as what it is. A paste goes on.
  std::vector<Event> flush();
  /// When silence ends the wait, if something waits: 25 ms after the last byte for an escape
  /// sequence, a second for a paste or a started OSC.
  std::optional<Clock::time_point> deadline() const;
  /// Ends the wait once `now` has reached the deadline: flush(), or the paste so far.
  std::vector<Event> expire(Clock::time_point now = Clock::now());

 private:
  std::size_t decode_one(std::size_t pos, std::vector<Event>& out);
  std::size_t take_paste(std::size_t pos, std::vector<Event>& out);
  void end_paste(std::vector<Event>& out);
  // Bytes of an over-long sequence dropped at `pos`: 0 when it ended just before, absent when
  // the next byte is needed to tell.
  std::optional<std::size_t> skip_discarded(std::size_t pos);
  bool in_osc() const;

  // Inside an over-long sequence, dropping up to its end.
  enum class Discard : std::uint8_t { None, Csi, Osc };

  std::string pending_;
  std::string paste_;
  bool in_paste_ = false;
  Discard discard_ = Discard::None;
  Clock::time_point last_input_;
};

}  // namespace tui
