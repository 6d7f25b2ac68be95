/*
 * Turns raw terminal bytes into typed Event values. feed() appends each read to pending_ and loops
 * over it in one of three modes. Inside a bracketed paste, take_paste() collects text. While an
 * over-long sequence is being dropped, skip_discarded() eats it. Otherwise decode_one() runs
 * decode_at(), which hands the bytes to the plain, UTF-8, CSI, SS3 or OSC decoder, and each
 * returns a Step. A Step with `used` 0 means wait: the tail stays in pending_, and deadline(),
 * expire() and flush() end that wait after silence.
 */
#include "tui/input.hpp"

#include <utf8proc.h>

#include <array>
#include <optional>

#include "tui/layout.hpp"
#include "tui/text.hpp"

namespace tui {
namespace {

constexpr char kEsc = '\x1b';
// A CSI or OSC that reaches this many bytes, counting the leading ESC, without ending switches the
// decoder to discard mode, so pending_ stops growing.
constexpr std::size_t kMaxSequence = 64;
// 1 << 20 = 1048576 bytes of paste text; take_paste() and expire() never let paste_ grow past it.
constexpr std::size_t kMaxPaste = std::size_t{1} << 20;
constexpr std::string_view kPasteEnd = "\x1b[201~";
constexpr char kCtrlC = '\x03';
constexpr auto kEscapeWait = std::chrono::milliseconds(25);
constexpr auto kPasteSilence = std::chrono::seconds(1);
// Once an OSC has text it is a terminal's answer, not Alt+]: a slow link may split it.
constexpr auto kOscSilence = std::chrono::seconds(1);
constexpr char kBel = '\a';
constexpr unsigned char k8BitSt = 0x9C;
// parse_params() rejects any number above this, which also keeps `v * 10` far below int overflow.
constexpr int kMaxNumber = 0x10FFFF;
// Kitty reports keys without a character (keypad, media, lone modifiers) in this range.
constexpr int kKittyFunctionalFirst = 57344;
constexpr int kKittyFunctionalLast = 63743;

// The mode a Step asks for; decode_one() applies it to in_paste_ and discard_ after every step.
enum class Action : std::uint8_t { None, StartPaste, StartDiscard, StartOscDiscard };

// What one decoding step did: `used` bytes (0 = wait for more), at most one event.
struct Step {
  std::size_t used = 0;
  std::optional<Event> event;
  Action action = Action::None;
};

Step drop(std::size_t used) { return {used, std::nullopt, Action::None}; }
Step emit(std::size_t used, Event e) { return {used, std::move(e), Action::None}; }

KeyEvent key(KeyCode code, std::uint8_t mods = MOD_NONE, KeyKind kind = KeyKind::Press) {
  return {code, 0, mods, kind};
}
KeyEvent chr(char32_t ch, std::uint8_t mods = MOD_NONE, KeyKind kind = KeyKind::Press) {
  return {KeyCode::Char, ch, mods, kind};
}

// A final byte is 0x40..0x7E; parameter and intermediate bytes together span 0x20..0x3F, so one
// test covers both.
bool is_final(unsigned char c) { return c >= 0x40 && c <= 0x7E; }
bool is_intermediate_or_param(unsigned char c) { return c >= 0x20 && c <= 0x3F; }
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Sequence length from the lead byte, e.g. 0xE2 gives 3. Continuation bytes, 0xC0, 0xC1 and 0xF5
// and above give 0, and decode_utf8() drops those.
std::size_t utf8_length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Continuation bytes already present are checked before waiting, so a broken sequence is dropped
// one byte at a time instead of stalling. "\xE2\x82" alone waits for its third byte; "\xE2A" drops
// 0xE2 and decodes 'A' next. utf8proc_iterate must then accept exactly `len` bytes.
Step decode_utf8(std::string_view s) {
  const std::size_t len = utf8_length(static_cast<unsigned char>(s[0]));
  if (len == 0) return drop(1);
  for (std::size_t k = 1; k < len && k < s.size(); ++k) {
    if (!is_continuation(static_cast<unsigned char>(s[k]))) return drop(1);
  }
  if (s.size() < len) return {};
  utf8proc_int32_t cp = 0;
  if (utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data()), static_cast<utf8proc_ssize_t>(len), &cp) !=
      static_cast<utf8proc_ssize_t>(len)) {
    return drop(1);
  }
  return emit(len, chr(static_cast<char32_t>(cp)));
}

// 0x01..0x1A become Ctrl+letter, e.g. 0x03 gives 'a' + 3 - 1 = 'c'. CR, LF, Tab and 0x08 are
// caught first, so Ctrl+M comes as Enter and Ctrl+H as Backspace. ESC never arrives here because
// both callers route it elsewhere.
KeyEvent control_key(unsigned char b) {
  switch (b) {
    case '\r':
    case '\n': return key(KeyCode::Enter);
    case '\t': return key(KeyCode::Tab);
    case 0x7F:
    case 0x08: return key(KeyCode::Backspace);
    case 0x00: return chr(' ', MOD_CTRL);
    case 0x1C: return chr('\\', MOD_CTRL);
    case 0x1D: return chr(']', MOD_CTRL);
    case 0x1E: return chr('^', MOD_CTRL);
    case 0x1F: return chr('_', MOD_CTRL);
    default: return chr(static_cast<char32_t>('a' + b - 1), MOD_CTRL);
  }
}

// One key that does not start with ESC.
Step decode_plain(std::string_view s) {
  const auto b = static_cast<unsigned char>(s[0]);
  if (b < 0x20 || b == 0x7F) return emit(1, control_key(b));
  if (b < 0x80) return emit(1, chr(b));
  return decode_utf8(s);
}

// Numeric parameters of a control sequence: groups split by ';', sub-fields by ':';
// an empty field is -1. Empty result on anything else.
using Params = std::vector<std::vector<int>>;

// Traced examples: "1;5" gives {{1},{5}}, "1:2;" gives {{1,2},{-1}}, and "" gives {{-1}}. Any byte
// other than digits, ';' and ':' rejects the whole text.
std::optional<Params> parse_params(std::string_view text) {
  Params params(1, std::vector<int>(1, -1));
  for (char c : text) {
    if (c == ';') {
      params.emplace_back(1, -1);
    } else if (c == ':') {
      params.back().push_back(-1);
    } else if (c >= '0' && c <= '9') {
      int& v = params.back().back();
      v = (v < 0 ? 0 : v * 10) + (c - '0');
      if (v > kMaxNumber) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  return params;
}

// A missing group, a missing sub-field and an empty field (-1) all give `fallback`.
int field(const Params& p, std::size_t group, std::size_t sub, int fallback) {
  if (group >= p.size() || sub >= p[group].size() || p[group][sub] < 0) return fallback;
  return p[group][sub];
}

// Modifiers and event kind of the second parameter group ("mods:event").
std::optional<std::pair<std::uint8_t, KeyKind>> modifiers(const Params& p) {
  // Modifiers arrive as 1 plus a bitmask, with 1 meaning none. "5" gives 4, which is MOD_CTRL. The
  // mask keeps only shift, alt and ctrl. Event 1..3 maps to Press, Repeat and Release.
  const int m = field(p, 1, 0, 1);
  const int ev = field(p, 1, 1, 1);
  if (m < 1 || ev < 1 || ev > 3) return std::nullopt;
  return std::pair{static_cast<std::uint8_t>((m - 1) & (MOD_SHIFT | MOD_ALT | MOD_CTRL)), static_cast<KeyKind>(ev - 1)};
}

std::optional<KeyCode> letter_key(char final) {
  switch (final) {
    case 'A': return KeyCode::Up;
    case 'B': return KeyCode::Down;
    case 'C': return KeyCode::Right;
    case 'D': return KeyCode::Left;
    case 'H': return KeyCode::Home;
    case 'F': return KeyCode::End;
    case 'P': return KeyCode::F1;
    case 'Q': return KeyCode::F2;
    case 'R': return KeyCode::F3;
    case 'S': return KeyCode::F4;
    default: return std::nullopt;
  }
}

// Numbers of the "CSI n ~" form. Unlisted numbers, such as the 200 that starts a paste (handled
// before this), give no key.
std::optional<KeyCode> tilde_key(int n) {
  switch (n) {
    case 1:
    case 7: return KeyCode::Home;
    case 4:
    case 8: return KeyCode::End;
    case 2: return KeyCode::Insert;
    case 3: return KeyCode::Delete;
    case 5: return KeyCode::PageUp;
    case 6: return KeyCode::PageDown;
    case 11: return KeyCode::F1;
    case 12: return KeyCode::F2;
    case 13: return KeyCode::F3;
    case 14: return KeyCode::F4;
    case 15: return KeyCode::F5;
    case 17: return KeyCode::F6;
    case 18: return KeyCode::F7;
    case 19: return KeyCode::F8;
    case 20: return KeyCode::F9;
    case 21: return KeyCode::F10;
    case 23: return KeyCode::F11;
    case 24: return KeyCode::F12;
    default: return std::nullopt;
  }
}

// "97:65;2u" traces as code 97, shifted 65 and mods MOD_SHIFT, so it becomes Char 'A' with
// MOD_SHIFT. Control codes, codes in the functional range and invalid code points return nothing,
// so the sequence is dropped.
std::optional<KeyEvent> kitty_key(const Params& p, std::uint8_t mods, KeyKind kind) {
  const int code = field(p, 0, 0, -1);
  switch (code) {
    case 13: return key(KeyCode::Enter, mods, kind);
    case 9: return key(KeyCode::Tab, mods, kind);
    case 27: return key(KeyCode::Esc, mods, kind);
    case 8:
    case 127: return key(KeyCode::Backspace, mods, kind);
    default: break;
  }
  const int shifted = field(p, 0, 1, -1);
  const int ch = (mods & MOD_SHIFT) != 0 && shifted >= 0 ? shifted : code;
  const bool control = ch < 0x20 || (ch >= 0x7F && ch <= 0x9F);
  const bool functional = ch >= kKittyFunctionalFirst && ch <= kKittyFunctionalLast;
  if (control || functional || !utf8proc_codepoint_valid(ch)) return std::nullopt;
  return chr(static_cast<char32_t>(ch), mods, kind);
}

// SGR mouse button code: the low two bits pick the button (3: none), 32 marks motion, 64 the
// wheel, 128 the extra buttons; the final byte tells press (M) from release (m).
void set_mouse_kind(MouseEvent& m, int b, char final) {
  using Kind = MouseEvent::Kind;
  // Bit 128 (extra buttons) is ignored. Wheel input sets ScrollUp or ScrollDown only on 'M' with
  // low 0 or 1. Motion with no button (b = 35) keeps Kind::Other. b = 32 gives a left-button Drag.
  const int low = b & 3;
  if ((b & 128) != 0) return;
  if ((b & 64) != 0) {
    if (final == 'M' && low < 2) m.kind = low == 0 ? Kind::ScrollUp : Kind::ScrollDown;
    return;
  }
  if (low == 3) return;
  m.button = static_cast<MouseEvent::Button>(low + 1);
  if ((b & 32) != 0) {
    m.kind = Kind::Drag;
  } else {
    m.kind = final == 'M' ? Kind::Press : Kind::Release;
  }
}

// Exactly three groups are required. "0;10;5" with 'M' gives a left Press at column 9, row 4,
// since sat_sub turns the 1-based terminal positions to 0-based.
std::optional<Event> mouse_event(std::string_view params, char final) {
  const auto p = parse_params(params);
  if (!p || p->size() != 3) return std::nullopt;
  const int b = field(*p, 0, 0, -1);
  const int x = field(*p, 1, 0, -1);
  const int y = field(*p, 2, 0, -1);
  if (b < 0 || x < 0 || y < 0) return std::nullopt;
  MouseEvent m;
  set_mouse_kind(m, b, final);
  m.column = sat_sub(x, 1);
  m.row = sat_sub(y, 1);
  m.modifiers = static_cast<std::uint8_t>(((b & 4) != 0 ? MOD_SHIFT : 0) | ((b & 8) != 0 ? MOD_ALT : 0) |
                                          ((b & 16) != 0 ? MOD_CTRL : 0));
  return m;
}

// The order of checks matters. A '<' prefix means SGR mouse and '?' means a private answer, and
// both are checked before parse_params(), which would reject those prefix bytes.
std::optional<Event> csi_event(std::string_view params, char final) {
  if (!params.empty() && params[0] == '<') {
    return final == 'M' || final == 'm' ? mouse_event(params.substr(1), final) : std::nullopt;
  }
  if (!params.empty() && params[0] == '?') {
    // Only "? … c" with numeric parameters is the device attributes answer; other private
    // sequences are dropped.
    const bool attributes = final == 'c' && parse_params(params.substr(1));
    return attributes ? std::optional<Event>(DeviceAttributesEvent{}) : std::nullopt;
  }
  // Focus in and out carry no parameters. "CSI 1 I" reaches parse_params() and is dropped as an
  // unknown letter.
  if (params.empty() && (final == 'I' || final == 'O')) return FocusEvent{final == 'I'};
  const auto p = parse_params(params);
  if (!p) return std::nullopt;
  const auto mk = modifiers(*p);
  if (!mk) return std::nullopt;
  const auto [mods, kind] = *mk;
  if (final == 'u') {
    auto k = kitty_key(*p, mods, kind);
    return k ? std::optional<Event>(*k) : std::nullopt;
  }
  if (final == '~') {
    const auto code = tilde_key(field(*p, 0, 0, -1));
    return code ? std::optional<Event>(key(*code, mods, kind)) : std::nullopt;
  }
  // A bare "A" takes fallback 1, and "1;5A" gives Ctrl+Up.
  if (field(*p, 0, 0, 1) != 1) return std::nullopt;  // e.g. a cursor position report
  // CSI Z is Shift+Tab: MOD_SHIFT is added to whatever modifiers came with it.
  if (final == 'Z') return key(KeyCode::Tab, static_cast<std::uint8_t>(mods | MOD_SHIFT), kind);
  const auto code = letter_key(final);
  return code ? std::optional<Event>(key(*code, mods, kind)) : std::nullopt;
}

// The Linux console sends F1..F5 as ESC [ [ A..E.
Step decode_linux_function_key(std::string_view s) {
  // 'A'..'E' map to F1..F5 by KeyCode order. Any other final byte drops all four bytes; a
  // non-final byte drops three and is decoded next.
  if (s.size() < 4) return {};
  const char c = s[3];
  if (c < 'A' || c > 'E') return drop(is_final(static_cast<unsigned char>(c)) ? 4 : 3);
  return emit(4, key(static_cast<KeyCode>(static_cast<int>(KeyCode::F1) + (c - 'A'))));
}

// `s` starts with ESC '['.
Step decode_csi(std::string_view s) {
  // This is checked before the loop because '[' at index 2 is itself a final byte.
  if (s.size() > 2 && s[2] == '[') return decode_linux_function_key(s);
  for (std::size_t j = 2;; ++j) {
    // Bytes so far are consumed, and skip_discarded() drops the rest up to the final byte.
    if (j >= kMaxSequence) return {j, std::nullopt, Action::StartDiscard};
    if (j >= s.size()) return {};
    const auto c = static_cast<unsigned char>(s[j]);
    if (is_final(c)) {
      const auto params = s.substr(2, j - 2);
      // The bracketed paste start mark; the bytes after it go to take_paste().
      if (params == "200" && c == '~') return {j + 1, std::nullopt, Action::StartPaste};
      auto event = csi_event(params, static_cast<char>(c));
      return event ? emit(j + 1, std::move(*event)) : drop(j + 1);
    }
    if (!is_intermediate_or_param(c)) return drop(j);  // broken off: resume at this byte
  }
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One channel of an X11 colour: 1 to 4 hex digits, scaled to 8 bits.
std::optional<std::uint8_t> colour_channel(std::string_view hex) {
  if (hex.empty() || hex.size() > 4) return std::nullopt;
  int value = 0;
  for (char c : hex) {
    const int d = hex_digit(c);
    if (d < 0) return std::nullopt;
    value = value * 16 + d;
  }
  const int max = (1 << (4 * hex.size())) - 1;
  return static_cast<std::uint8_t>((value * 255 + max / 2) / max);
}

// "11;rgb:R/G/B" (some terminals add an alpha channel as "rgba:R/G/B/A").
std::optional<Event> osc_event(std::string_view text) {
  constexpr std::string_view kBackground = "11;";
  if (!text.starts_with(kBackground)) return std::nullopt;
  text.remove_prefix(kBackground.size());
  std::size_t channels = 3;
  if (text.starts_with("rgba:")) {
    channels = 4;
    text.remove_prefix(5);
  } else if (text.starts_with("rgb:")) {
    text.remove_prefix(4);
  } else {
    return std::nullopt;
  }
  std::array<std::uint8_t, 4> v{};
  for (std::size_t i = 0; i < channels; ++i) {
    // Every channel but the last ends at the next '/'; the last takes all the remaining text, so
    // trailing junk fails the channel parse.
    const auto slash = i + 1 < channels ? text.find('/') : text.size();
    const auto channel = slash == std::string_view::npos ? std::nullopt : colour_channel(text.substr(0, slash));
    if (!channel) return std::nullopt;
    v[i] = *channel;
    // The min() keeps the last channel's prefix removal inside the view.
    text.remove_prefix(std::min(text.size(), slash + 1));
  }
  return BackgroundColorEvent{v[0], v[1], v[2]};
}

enum class OscByte : std::uint8_t { Text, End, Broken, Wait };

// What the first byte of `s` is to an OSC: text, its end mark (BEL or ESC \, `n` bytes), a
// control that breaks it off, or an ESC whose next byte has not come yet.
std::pair<OscByte, std::size_t> osc_byte(std::string_view s) {
  const auto c = static_cast<unsigned char>(s[0]);
  if (c == kBel) return {OscByte::End, 1};
  if (c == kEsc) {
    if (s.size() < 2) return {OscByte::Wait, 0};
    return s[1] == '\\' ? std::pair{OscByte::End, std::size_t{2}} : std::pair{OscByte::Broken, std::size_t{0}};
  }
  if (c < 0x20 || c == 0x7F) return {OscByte::Broken, 0};
  return {OscByte::Text, 1};
}

// `s` starts with ESC ']': an operating system command (a terminal's answer), or Alt+] when a
// control follows.
Step decode_osc(std::string_view s) {
  // A third byte outside printable ASCII means the ESC ']' was Alt+']'. That key uses two bytes,
  // and the third is decoded on its own.
  if (s.size() < 3) return {};
  const auto first = static_cast<unsigned char>(s[2]);
  if (first < 0x20 || first > 0x7E) return emit(2, chr(']', MOD_ALT));
  for (std::size_t j = 3;; ++j) {
    // The bytes so far are consumed, and skip_discarded() drops the rest of the OSC through its
    // end mark.
    if (j >= kMaxSequence) return {j, std::nullopt, Action::StartOscDiscard};
    if (j >= s.size()) return {};
    auto [kind, n] = osc_byte(s.substr(j));
    // The 8-bit string terminator, unless it continues a UTF-8 character.
    if (static_cast<unsigned char>(s[j]) == k8BitSt && static_cast<unsigned char>(s[j - 1]) < 0x80) {
      kind = OscByte::End;
    }
    if (kind == OscByte::Wait) return {};
    if (kind == OscByte::Broken) return drop(j);  // resume at the breaking byte
    if (kind == OscByte::End) {
      auto event = osc_event(s.substr(2, j - 2));
      // An OSC other than the background colour answer is consumed whole with no event.
      return event ? emit(j + n, std::move(*event)) : drop(j + n);
    }
  }
}

// `s` starts with ESC 'O'.
Step decode_ss3(std::string_view s) {
  // "ESC O P" is F1. A control or non-ASCII third byte makes it Alt+'O', and an unknown letter
  // drops all three bytes.
  if (s.size() < 3) return {};
  const auto c = static_cast<unsigned char>(s[2]);
  if (c < 0x20 || c > 0x7E) return emit(2, chr('O', MOD_ALT));
  const auto code = letter_key(static_cast<char>(c));
  return code ? emit(3, key(*code)) : drop(3);
}

// "ESC ESC" gives Esc from one byte and lets the second ESC start the next step. "ESC a" gives
// Char 'a' with MOD_ALT from two bytes. std::get holds because decode_plain() emits only key
// events.
Step decode_escape(std::string_view s) {
  if (s.size() < 2) return {};
  if (s[1] == '[') return decode_csi(s);
  if (s[1] == 'O') return decode_ss3(s);
  if (s[1] == ']') return decode_osc(s);
  if (s[1] == kEsc) return emit(1, key(KeyCode::Esc));
  Step inner = decode_plain(s.substr(1));
  if (inner.used == 0) return {};
  if (!inner.event) return emit(1, key(KeyCode::Esc));  // the invalid byte goes next step
  std::get<KeyEvent>(*inner.event).modifiers |= MOD_ALT;
  return emit(inner.used + 1, std::move(*inner.event));
}

Step decode_at(std::string_view s) { return s[0] == kEsc ? decode_escape(s) : decode_plain(s); }

// Length of the longest end of `s` that could begin the paste end mark.
std::size_t partial_mark(std::string_view s) {
  for (std::size_t n = std::min(s.size(), kPasteEnd.size() - 1); n > 0; --n) {
    if (s.substr(s.size() - n) == kPasteEnd.substr(0, n)) return n;
  }
  return 0;
}

// The array order must match KeyCode; at() throws on an index outside it.
const char* code_name(KeyCode code) {
  static constexpr std::array<const char*, 27> names = {"Char",     "Enter",  "Backspace", "Tab",  "Esc", "Up",
                                                        "Down",     "Left",   "Right",     "Home", "End", "PageUp",
                                                        "PageDown", "Insert", "Delete",    "F1",   "F2",  "F3",
                                                        "F4",       "F5",     "F6",        "F7",   "F8",  "F9",
                                                        "F10",      "F11",    "F12"};
  return names.at(static_cast<std::size_t>(code));
}

std::string describe_mods(std::uint8_t mods) {
  std::string out;
  if ((mods & MOD_SHIFT) != 0) out += ", shift";
  if ((mods & MOD_ALT) != 0) out += ", alt";
  if ((mods & MOD_CTRL) != 0) out += ", ctrl";
  return out;
}

// Builds text such as "Key(Up, ctrl, Repeat)"; a Char key also shows its character as UTF-8.
std::string describe_key(const KeyEvent& k) {
  static constexpr std::array<const char*, 3> kinds = {"Press", "Repeat", "Release"};
  std::string out = std::string("Key(") + code_name(k.code);
  if (k.code == KeyCode::Char) {
    out += " '";
    append_utf8(out, k.ch);
    out += "'";
  }
  return out + describe_mods(k.modifiers) + ", " + kinds.at(static_cast<std::size_t>(k.kind)) + ")";
}

std::string describe_mouse(const MouseEvent& m) {
  static constexpr std::array<const char*, 6> kinds = {"ScrollUp", "ScrollDown", "Press", "Release", "Drag", "Other"};
  static constexpr std::array<const char*, 4> buttons = {"", " Left", " Middle", " Right"};
  return std::string("Mouse(") + kinds.at(static_cast<std::size_t>(m.kind)) +
         buttons.at(static_cast<std::size_t>(m.button)) + ", " + std::to_string(m.column) + ", " +
         std::to_string(m.row) + describe_mods(m.modifiers) + ")";
}

}  // namespace

// last_input_ moves only when bytes came, so an empty feed does not push the deadline back.
std::vector<Event> InputDecoder::feed(std::string_view bytes, Clock::time_point now) {
  if (!bytes.empty()) last_input_ = now;
  pending_.append(bytes);
  std::vector<Event> out;
  std::size_t pos = 0;
  while (pos < pending_.size()) {
    std::size_t used = 0;
    if (in_paste_) {
      used = take_paste(pos, out);
      if (used == 0 && !in_paste_) continue;  // a Ctrl+C right at the start of a read ended it
    } else if (discard_ != Discard::None) {
      const auto skipped = skip_discarded(pos);
      // The OSC end cannot be told from a lone ESC yet; wait for the next read.
      if (!skipped) break;
      if (*skipped == 0) continue;  // a stray byte ends it and is decoded as usual
      used = *skipped;
    } else {
      used = decode_one(pos, out);
    }
    if (used == 0) break;
    pos += used;
  }
  // Unconsumed bytes, such as a partial sequence or half a paste end mark, stay for the next feed.
  pending_.erase(0, pos);
  return out;
}

// Only called outside paste and discard modes, so setting both flags from the step's action cannot
// cancel a running mode.
std::size_t InputDecoder::decode_one(std::size_t pos, std::vector<Event>& out) {
  Step step = decode_at(std::string_view(pending_).substr(pos));
  if (step.event) out.push_back(std::move(*step.event));
  in_paste_ = step.action == Action::StartPaste;
  discard_ = step.action == Action::StartDiscard      ? Discard::Csi
             : step.action == Action::StartOscDiscard ? Discard::Osc
                                                      : Discard::None;
  return step.used;
}

// In CSI mode, parameter bytes are skipped and a final byte ends the mode and is consumed; any
// other byte ends it with 0 so feed() decodes it. In OSC mode, text is skipped, an end mark is
// consumed (1 or 2 bytes), and a breaking control ends it with 0.
std::optional<std::size_t> InputDecoder::skip_discarded(std::size_t pos) {
  const std::string_view rest = std::string_view(pending_).substr(pos);
  if (discard_ == Discard::Csi) {
    const auto c = static_cast<unsigned char>(rest[0]);
    if (is_intermediate_or_param(c)) return 1;
    discard_ = Discard::None;
    return is_final(c) ? 1 : 0;
  }
  const auto [kind, n] = osc_byte(rest);
  if (kind == OscByte::Wait) return std::nullopt;
  if (kind != OscByte::Text) discard_ = Discard::None;
  return n;
}

bool InputDecoder::in_osc() const {
  // ESC ']' alone could still be Alt+']', so the longer OSC wait applies only once a third byte
  // has come.
  return discard_ == Discard::Osc || (pending_.size() > 2 && pending_[0] == kEsc && pending_[1] == ']');
}

// Ctrl+C ends a paste and is decoded as the key it is: no paste text carries it, and quitting
// must work whatever the terminal sent before.
std::size_t InputDecoder::take_paste(std::size_t pos, std::vector<Event>& out) {
  const std::string_view rest = std::string_view(pending_).substr(pos);
  const auto mark = rest.find(kPasteEnd);
  std::size_t content = mark != std::string_view::npos ? mark : rest.size() - partial_mark(rest);
  const bool interrupted = rest.substr(0, content).find(kCtrlC) != std::string_view::npos;
  if (interrupted) content = rest.find(kCtrlC);
  // Written as a subtraction so paste_.size() + content cannot overflow. Reaching exactly the cap
  // also ends the paste, and the bytes past it are decoded as keys.
  const bool full = content >= kMaxPaste - paste_.size();
  if (full) content = kMaxPaste - paste_.size();
  paste_.append(rest.substr(0, content));
  if (full || interrupted) {
    end_paste(out);
    return content;
  }
  if (mark == std::string_view::npos) return content;
  end_paste(out);
  return mark + kPasteEnd.size();
}

void InputDecoder::end_paste(std::vector<Event>& out) {
  // paste_ is cleared because a moved-from string is valid but unspecified.
  out.push_back(PasteEvent{std::move(paste_)});
  paste_.clear();
  in_paste_ = false;
}

// Clearing discard_ first makes a cut-off over-long sequence end with the wait. During a paste,
// pending_ holds half an end mark, which expire() handles.
std::vector<Event> InputDecoder::flush() {
  std::vector<Event> out;
  discard_ = Discard::None;
  if (in_paste_ || pending_.empty()) return out;
  // What waits is a lone Esc, Alt+'[', Alt+'O' or Alt+']', Esc before half a character
  // (dropped), or the start of a sequence that never finished (dropped).
  const bool sequence = pending_.size() >= 2 && (pending_[1] == '[' || pending_[1] == 'O' || pending_[1] == ']');
  if (pending_[0] == kEsc && !sequence) out.push_back(key(KeyCode::Esc));
  // For example, a pending "\x1b[" becomes Alt+'['. Longer unfinished sequences give nothing.
  if (pending_[0] == kEsc && sequence && pending_.size() == 2) {
    out.push_back(chr(static_cast<char32_t>(pending_[1]), MOD_ALT));
  }
  pending_.clear();
  return out;
}

// The paste wait wins over the OSC wait, which wins over the short escape wait; with nothing
// pending there is no deadline.
std::optional<InputDecoder::Clock::time_point> InputDecoder::deadline() const {
  if (in_paste_) return last_input_ + kPasteSilence;
  if (in_osc()) return last_input_ + kOscSilence;
  if (has_pending()) return last_input_ + kEscapeWait;
  return std::nullopt;
}

std::vector<Event> InputDecoder::expire(Clock::time_point now) {
  const auto due = deadline();
  if (!due || now < *due) return {};
  if (!in_paste_) return flush();
  // Half an end mark that never finished is text of the paste.
  paste_.append(pending_, 0, kMaxPaste - paste_.size());
  pending_.clear();
  std::vector<Event> out;
  end_paste(out);
  return out;
}

// Each Event alternative has its own overload, so adding one to the variant without a case here
// fails to compile.
std::string describe(const Event& event) {
  struct Describer {
    std::string operator()(const KeyEvent& k) const { return describe_key(k); }
    std::string operator()(const MouseEvent& m) const { return describe_mouse(m); }
    std::string operator()(const ResizeEvent& r) const {
      return "Resize(" + std::to_string(r.width) + "x" + std::to_string(r.height) + ")";
    }
    std::string operator()(const FocusEvent& f) const { return f.gained ? "Focus(gained)" : "Focus(lost)"; }
    // Pasted text may hold secrets: logs get its size only.
    std::string operator()(const PasteEvent& p) const { return "Paste(" + std::to_string(p.text.size()) + " bytes)"; }
    std::string operator()(const BackgroundColorEvent& c) const {
      return "Background(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
    }
    std::string operator()(const DeviceAttributesEvent&) const { return "DeviceAttributes"; }
  };
  return std::visit(Describer{}, event);
}

}  // namespace tui
