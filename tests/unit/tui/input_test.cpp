/*
 * Tests an InputDecoder that turns raw terminal bytes into key, mouse, focus, paste,
 * background-colour and device-attribute events. Each parameterised case is decoded whole, split
 * in two at every offset, and byte by byte, and must give the same events each time. Separate
 * tests drive feed with explicit times, then deadline and expire, to pin the escape, answer and
 * paste waits. They also cover what flush does with half-read input, the paste size cap, and the
 * text that describe produces.
 */
#include <gtest/gtest.h>

#include <random>

#include "tui/input.hpp"

namespace tui {
namespace {

// Helpers for expected events: k builds named keys with no character, c builds character keys, m
// builds mouse events and bg builds background answers. Modifiers default to none and key kinds to
// Press.
KeyEvent k(KeyCode code, std::uint8_t mods = MOD_NONE, KeyKind kind = KeyKind::Press) { return {code, 0, mods, kind}; }
KeyEvent c(char32_t ch, std::uint8_t mods = MOD_NONE, KeyKind kind = KeyKind::Press) {
  return {KeyCode::Char, ch, mods, kind};
}
MouseEvent m(MouseEvent::Kind kind, std::uint16_t col, std::uint16_t row, std::uint8_t mods = MOD_NONE,
             MouseEvent::Button button = MouseEvent::Button::None) {
  return {kind, col, row, mods, button};
}
BackgroundColorEvent bg(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {r, g, b}; }

// One named byte string and the exact events, in order, that it must decode to.
struct DecodeCase {
  const char* name;
  std::string bytes;
  std::vector<Event> events;
};
// Named by its case alone, so that test listings stay short and stable.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

// Uses one decoder for all parts so its state carries across feeds, then flushes, which turns a
// trailing lone escape into an Esc key; without the flush, the final Esc of mixed_stream would be
// missing.
std::vector<Event> decode_in_parts(const std::vector<std::string_view>& parts) {
  InputDecoder d;
  std::vector<Event> out;
  for (auto part : parts) {
    for (auto& e : d.feed(part)) out.push_back(std::move(e));
  }
  for (auto& e : d.flush()) out.push_back(std::move(e));
  return out;
}

// Joins each event's describe text, space separated, for failure messages.
std::string show(const std::vector<Event>& events) {
  std::string s;
  for (const auto& e : events) s += describe(e) + " ";
  return s;
}

class Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, WholeAndSplitAtEveryOffset) {
  const auto& tc = GetParam();
  const std::string_view bytes = tc.bytes;
  // Decodes a second time only to put the actual events into the failure message.
  EXPECT_EQ(decode_in_parts({bytes}), tc.events) << show(decode_in_parts({bytes}));
  // Covers every two-part split with both parts non-empty, cutting from 1 to size minus 1; a
  // one-byte case has no such split.
  for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
    const auto got = decode_in_parts({bytes.substr(0, cut), bytes.substr(cut)});
    EXPECT_EQ(got, tc.events) << "split at " << cut << ": " << show(got);
  }
  std::vector<std::string_view> single_bytes;
  // Finally, each byte goes in its own feed, so every sequence must survive waiting for its next
  // byte.
  for (std::size_t i = 0; i < bytes.size(); ++i) single_bytes.push_back(bytes.substr(i, 1));
  EXPECT_EQ(decode_in_parts(single_bytes), tc.events) << "byte by byte";
}

using MK = MouseEvent::Kind;
using MB = MouseEvent::Button;

// Expected mouse coordinates are one less than the 1-based numbers in the bytes: <64;10;5M gives
// column 9, row 4. Modifier parameters are one plus a bit set (shift 1, alt 2, ctrl 4), so 5 means
// ctrl and 8 all three. Mouse codes add 4 for shift, 16 for ctrl and 32 for drag, so 20 is a
// shift+ctrl left press. Unknown or malformed sequences vanish whole, never leaking bytes as typed
// text.
INSTANTIATE_TEST_SUITE_P(
    Keys, Decode,
    ::testing::Values(
        DecodeCase{"ascii", "aZ ~", {c('a'), c('Z'), c(' '), c('~')}},
        DecodeCase{"utf8", "é中😀", {c(U'é'), c(U'中'), c(U'😀')}},
        DecodeCase{"invalid_utf8_dropped", "a\xFF\xC3(b\x80", {c('a'), c('('), c('b')}},
        DecodeCase{"enter_cr_lf", "\r\n", {k(KeyCode::Enter), k(KeyCode::Enter)}},
        DecodeCase{"backspace_both", "\x7f\x08", {k(KeyCode::Backspace), k(KeyCode::Backspace)}},
        DecodeCase{"tab_and_backtab", "\t\x1b[Z", {k(KeyCode::Tab), k(KeyCode::Tab, MOD_SHIFT)}},
        DecodeCase{"lone_esc", "\x1b", {k(KeyCode::Esc)}},
        DecodeCase{"esc_esc", "\x1b\x1b", {k(KeyCode::Esc), k(KeyCode::Esc)}},
        DecodeCase{"esc_esc_arrow", "\x1b\x1b[A", {k(KeyCode::Esc), k(KeyCode::Up)}},
        DecodeCase{"arrows_csi",
                   "\x1b[A\x1b[B\x1b[C\x1b[D",
                   {k(KeyCode::Up), k(KeyCode::Down), k(KeyCode::Right), k(KeyCode::Left)}},
        DecodeCase{"arrows_ss3", "\x1bOA\x1bOD", {k(KeyCode::Up), k(KeyCode::Left)}},
        DecodeCase{"home_end_forms",
                   "\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
                   {k(KeyCode::Home), k(KeyCode::End), k(KeyCode::Home), k(KeyCode::End), k(KeyCode::Home),
                    k(KeyCode::End), k(KeyCode::Home), k(KeyCode::End)}},
        DecodeCase{"page_insert_delete",
                   "\x1b[5~\x1b[6~\x1b[2~\x1b[3~",
                   {k(KeyCode::PageUp), k(KeyCode::PageDown), k(KeyCode::Insert), k(KeyCode::Delete)}},
        DecodeCase{"f1_f4_ss3",
                   "\x1bOP\x1bOQ\x1bOR\x1bOS",
                   {k(KeyCode::F1), k(KeyCode::F2), k(KeyCode::F3), k(KeyCode::F4)}},
        DecodeCase{"f_keys_tilde",
                   "\x1b[11~\x1b[15~\x1b[17~\x1b[21~\x1b[23~\x1b[24~",
                   {k(KeyCode::F1), k(KeyCode::F5), k(KeyCode::F6), k(KeyCode::F10), k(KeyCode::F11), k(KeyCode::F12)}},
        DecodeCase{"linux_console_f_keys", "\x1b[[A\x1b[[E\x1b[[Zq", {k(KeyCode::F1), k(KeyCode::F5), c('q')}},
        DecodeCase{"f_keys_modified",
                   "\x1b[1;5P\x1b[15;2~\x1b[1;3S",
                   {k(KeyCode::F1, MOD_CTRL), k(KeyCode::F5, MOD_SHIFT), k(KeyCode::F4, MOD_ALT)}},
        DecodeCase{"ctrl_letters",
                   std::string("\x01\x1a\x03\x00\x1c\x1f", 6),
                   {c('a', MOD_CTRL), c('z', MOD_CTRL), c('c', MOD_CTRL), c(' ', MOD_CTRL), c('\\', MOD_CTRL),
                    c('_', MOD_CTRL)}},
        DecodeCase{"alt_chars",
                   "\x1b"
                   "a\x1b\xC3\xA9\x1b\x7f\x1b\x01\x1b\r",
                   {c('a', MOD_ALT), c(U'é', MOD_ALT), k(KeyCode::Backspace, MOD_ALT), c('a', MOD_ALT | MOD_CTRL),
                    k(KeyCode::Enter, MOD_ALT)}},
        DecodeCase{"xterm_modifiers",
                   "\x1b[1;5A\x1b[1;3B\x1b[1;2C\x1b[1;8D\x1b[5;5~",
                   {k(KeyCode::Up, MOD_CTRL), k(KeyCode::Down, MOD_ALT), k(KeyCode::Right, MOD_SHIFT),
                    k(KeyCode::Left, MOD_SHIFT | MOD_ALT | MOD_CTRL), k(KeyCode::PageUp, MOD_CTRL)}},
        DecodeCase{"kitty_keys",
                   "\x1b[97;5u\x1b[13u\x1b[9;2u\x1b[127u\x1b[27u",
                   {c('a', MOD_CTRL), k(KeyCode::Enter), k(KeyCode::Tab, MOD_SHIFT), k(KeyCode::Backspace),
                    k(KeyCode::Esc)}},
        DecodeCase{"kitty_event_kinds",
                   "\x1b[27;1:1u\x1b[27;1:3u\x1b[97;1:2u\x1b[1;1:3A\x1b[3;5:3~",
                   {k(KeyCode::Esc), k(KeyCode::Esc, MOD_NONE, KeyKind::Release), c('a', MOD_NONE, KeyKind::Repeat),
                    k(KeyCode::Up, MOD_NONE, KeyKind::Release), k(KeyCode::Delete, MOD_CTRL, KeyKind::Release)}},
        DecodeCase{"kitty_shifted_alternate", "\x1b[97:65;2u\x1b[20013u", {c('A', MOD_SHIFT), c(U'中')}},
        DecodeCase{"mouse_sgr",
                   "\x1b[<64;10;5M\x1b[<65;1;1M\x1b[<0;3;4M\x1b[<0;3;4m\x1b[<80;2;2M",
                   {m(MK::ScrollUp, 9, 4), m(MK::ScrollDown, 0, 0), m(MK::Press, 2, 3, MOD_NONE, MB::Left),
                    m(MK::Release, 2, 3, MOD_NONE, MB::Left), m(MK::ScrollUp, 1, 1, MOD_CTRL)}},
        DecodeCase{"mouse_buttons_drag_and_others",
                   "\x1b[<1;1;1M\x1b[<2;1;1m\x1b[<32;5;6M\x1b[<34;5;6M\x1b[<35;5;6M\x1b[<66;1;1M"
                   "\x1b[<128;1;1M\x1b[<64;1;1m\x1b[<20;7;8M",
                   {m(MK::Press, 0, 0, MOD_NONE, MB::Middle), m(MK::Release, 0, 0, MOD_NONE, MB::Right),
                    m(MK::Drag, 4, 5, MOD_NONE, MB::Left), m(MK::Drag, 4, 5, MOD_NONE, MB::Right), m(MK::Other, 4, 5),
                    m(MK::Other, 0, 0), m(MK::Other, 0, 0), m(MK::Other, 0, 0),
                    m(MK::Press, 6, 7, MOD_SHIFT | MOD_CTRL, MB::Left)}},
        DecodeCase{"focus", "\x1b[I\x1b[O", {FocusEvent{true}, FocusEvent{false}}},
        DecodeCase{"paste", "\x1b[200~hi \x1b[A\r\nthere\x1b[201~x", {PasteEvent{"hi \x1b[A\r\nthere"}, c('x')}},
        DecodeCase{"empty_paste", "\x1b[200~\x1b[201~", {PasteEvent{""}}},
        DecodeCase{"mixed_stream", "a\x1b[Ab\x1b", {c('a'), k(KeyCode::Up), c('b'), k(KeyCode::Esc)}},
        DecodeCase{"unknown_csi_dropped_whole",
                   "x\x1b[99X\x1b[?1;2yy\x1b[5;10R\x1b[999~\x1b[201~z",
                   {c('x'), c('y'), c('z')}},
        DecodeCase{"unknown_ss3_dropped", "\x1bOxq", {c('q')}},
        DecodeCase{"unknown_kitty_functional_dropped", "\x1b[57441u\x1b[1uk", {c('k')}},
        DecodeCase{"bad_mouse_dropped", "\x1b[<64;1Mq\x1b[<1;2;3Xw", {c('q'), c('w')}},
        DecodeCase{"bad_event_kind_dropped", "\x1b[97;1:7ue", {c('e')}},
        DecodeCase{"broken_csi_resumes_at_esc", "\x1b[12\x1b[B", {k(KeyCode::Down)}},
        DecodeCase{"overlong_csi_dropped", "\x1b[" + std::string(100, '1') + "mz", {c('z')}},
        DecodeCase{"overlong_csi_broken_by_esc", "\x1b[" + std::string(70, ';') + "\x1b[C", {k(KeyCode::Right)}}),
    [](const auto& info) { return std::string(info.param.name); });

// The terminal's answers to queries: never typed text, however they arrive.
INSTANTIATE_TEST_SUITE_P(
    Answers, Decode,
    ::testing::Values(
        DecodeCase{"background_bel", "\x1b]11;rgb:ffff/ffff/ffff\x07x", {bg(255, 255, 255), c('x')}},
        DecodeCase{"background_st_one_digit", "\x1b]11;rgb:0/8/f\x1b\\", {bg(0, 136, 255)}},
        DecodeCase{"background_mixed_digits", "\x1b]11;rgb:1a/800/fFfF\x07", {bg(26, 128, 255)}},
        DecodeCase{"background_sixteen_bit_exact", "\x1b]11;rgb:1212/1212/1919\x07", {bg(18, 18, 25)}},
        DecodeCase{"background_8bit_st",
                   "\x1b]11;rgb:ffff/0/0\x9cq\x1b]2;\xC5\x9C\x07z",
                   {bg(255, 0, 0), c('q'), c('z')}},
        DecodeCase{"background_with_alpha", "\x1b]11;rgba:0000/0000/0000/ffff\x1b\\", {bg(0, 0, 0)}},
        DecodeCase{"answer_amid_typing",
                   "ab\x1b]11;rgb:0/0/0\a"
                   "cd",
                   {c('a'), c('b'), bg(0, 0, 0), c('c'), c('d')}},
        DecodeCase{"other_osc_dropped", "\x1b]10;rgb:ffff/0/0\x07\x1b]52;c;aGVsbG8=\x1b\\q", {c('q')}},
        DecodeCase{"malformed_background_dropped",
                   "\x1b]11;rgb:12345/0/0\x07\x1b]11;rgb:1/2\x07\x1b]11;rgb:g/0/0\x07\x1b]11;rgb:1/2/3/4\x07"
                   "\x1b]11;?\x07\x1b]11;rgb:\xC3\xA9/0/0\x07z",
                   {c('z')}},
        DecodeCase{"osc_broken_off_by_esc", "\x1b]11;rgb:ff\x1b[A", {k(KeyCode::Up)}},
        DecodeCase{"osc_broken_off_by_control", "\x1b]11;rgb\rk", {k(KeyCode::Enter), c('k')}},
        DecodeCase{"overlong_osc_dropped_whole", "\x1b]11;" + std::string(100, 'a') + "\x07z", {c('z')}},
        DecodeCase{"overlong_osc_ends_at_st", "\x1b]52;" + std::string(100, 'a') + "\x1b\\z", {c('z')}},
        DecodeCase{"overlong_osc_broken_by_esc", "\x1b]52;" + std::string(100, 'a') + "\x1b[B", {k(KeyCode::Down)}},
        DecodeCase{"alt_bracket_alone", "\x1b]", {c(']', MOD_ALT)}},
        DecodeCase{"alt_bracket_then_key",
                   "\x1b]\x1b[B\x1b]\r",
                   {c(']', MOD_ALT), k(KeyCode::Down), c(']', MOD_ALT), k(KeyCode::Enter)}},
        DecodeCase{"device_attributes",
                   "\x1b[?64;1;2;6;22cq\x1b[?6c",
                   {DeviceAttributesEvent{}, c('q'), DeviceAttributesEvent{}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A lone ESC could still begin a sequence, so feed holds it as pending and only flush reports it;
// a second flush finds nothing left.
TEST(InputDecoder, LoneEscWaitsForFlush) {
  InputDecoder d;
  EXPECT_TRUE(d.feed("\x1b").empty());
  EXPECT_TRUE(d.has_pending());
  EXPECT_EQ(d.flush(), std::vector<Event>{k(KeyCode::Esc)});
  EXPECT_FALSE(d.has_pending());
  EXPECT_TRUE(d.flush().empty());
}

// Flushing input that could only begin a sequence: ESC followed by [, O or ] becomes Alt with that
// character. A CSI cut after its parameters, a half OSC answer and an incomplete UTF-8 character
// are dropped; an incomplete character after ESC leaves just Esc.
TEST(InputDecoder, FlushReportsAltPrefixesAndDropsHalfSequences) {
  struct Case {
    std::string bytes;
    std::vector<Event> events;
  };
  for (const auto& tc :
       {Case{"\x1b[", {c('[', MOD_ALT)}}, Case{"\x1bO", {c('O', MOD_ALT)}}, Case{"\x1b]", {c(']', MOD_ALT)}},
        Case{"\x1b]11;rgb:ff", {}}, Case{"\x1b[1;5", {}}, Case{"\xE4\xB8", {}}, Case{"\x1b\xE4", {k(KeyCode::Esc)}}}) {
    InputDecoder d;
    EXPECT_TRUE(d.feed(tc.bytes).empty());
    EXPECT_EQ(d.flush(), tc.events) << show(tc.events);
    // After each flush the decoder is back at its start, so the next byte is typed normally.
    EXPECT_EQ(d.feed("a"), std::vector<Event>{c('a')});
  }
}

// Seventy digits are still held as pending here; the flush must discard them and reset, so the
// next key is not read as part of the cut sequence.
TEST(InputDecoder, FlushEndsAnOverlongSequenceCutShort) {
  InputDecoder d;
  EXPECT_TRUE(d.feed("\x1b[" + std::string(70, '1')).empty());
  EXPECT_TRUE(d.has_pending());
  EXPECT_TRUE(d.flush().empty());
  EXPECT_FALSE(d.has_pending());
  EXPECT_EQ(d.feed("q"), std::vector<Event>{c('q')}) << "first key after the cut was swallowed";
}

// Flush neither ends the paste nor emits anything. The end mark, split across feeds as ESC [20 and
// 1~, is still recognised, and the paste text excludes both marks.
TEST(InputDecoder, PasteSpansManyFeedsAndIgnoresFlush) {
  InputDecoder d;
  EXPECT_TRUE(d.feed("\x1b[200~one ").empty());
  EXPECT_TRUE(d.flush().empty());
  EXPECT_TRUE(d.feed("two\x1b[20").empty());
  EXPECT_TRUE(d.flush().empty());
  EXPECT_EQ(d.feed("1~!"), (std::vector<Event>{PasteEvent{"one two"}, c('!')}));
}

// A paste start without its end used to swallow every later key, Ctrl+C and F10 included.
TEST(InputDecoder, StrayPasteStartLetsGoAfterASecondOfSilence) {
  using namespace std::chrono_literals;
  // feed and expire take explicit times, so the waits are tested without sleeping. The wait runs
  // one second from the last byte: 600 ms plus 1000 gives 1600. At expiry the held text, partial
  // end mark included, comes out as a paste, the deadline clears, and the F10 sequence that
  // follows decodes normally.
  InputDecoder d;
  const auto t0 = InputDecoder::Clock::now();
  EXPECT_TRUE(d.feed("\x1b[200~ab", t0).empty());
  EXPECT_TRUE(d.feed("c\x1b[2", t0 + 600ms).empty());
  EXPECT_EQ(d.deadline(), t0 + 1600ms) << "each byte restarts the wait";
  EXPECT_TRUE(d.expire(t0 + 1599ms).empty());
  EXPECT_EQ(d.expire(t0 + 1600ms), std::vector<Event>{PasteEvent{"abc\x1b[2"}});
  EXPECT_FALSE(d.deadline());
  EXPECT_EQ(d.feed("\x1b[21~q", t0 + 2s), (std::vector<Event>{k(KeyCode::F10), c('q')}));
}

TEST(InputDecoder, CtrlCEndsAPasteAndArrivesAsAKey) {
  InputDecoder d;
  EXPECT_TRUE(d.feed("\x1b[200~one").empty());
  // The 0x03 byte ends the paste with the text so far, then arrives as Ctrl+C. The x after it is
  // typed, and the end mark that follows, with no paste open, is dropped.
  EXPECT_EQ(d.feed("two\x03x\x1b[201~"), (std::vector<Event>{PasteEvent{"onetwo"}, c('c', MOD_CTRL), c('x')}));
  EXPECT_FALSE(d.deadline());
}

// A terminal that sends Ctrl+C in a read of its own used to leave it waiting for the next key.
TEST(InputDecoder, CtrlCInAReadOfItsOwnEndsAPasteAtOnce) {
  InputDecoder d;
  EXPECT_TRUE(d.feed("\x1b[200~held").empty());
  EXPECT_EQ(d.feed("\x03"), (std::vector<Event>{PasteEvent{"held"}, c('c', MOD_CTRL)}));
  EXPECT_FALSE(d.deadline());
}

TEST(InputDecoder, PasteEndsAtItsCapAndTheRestIsTyped) {
  InputDecoder d;
  d.feed("\x1b[200~");
  const std::string chunk(64 * 1024, 'p');
  // Fifteen chunks of 64 KiB are held; the sixteenth brings the paste to 1 MiB, 1 << 20 bytes, so
  // it is sent and the trailing z is typed.
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(d.feed(chunk).empty());
  const auto events = d.feed(chunk + "z");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(std::get<PasteEvent>(events[0]).text.size(), std::size_t{1} << 20);
  EXPECT_EQ(events[1], Event{c('z')});
  EXPECT_EQ(d.feed("\x1b[201~y"), std::vector<Event>{c('y')}) << "the end mark of a cut paste is dropped";
}

// An answer split by a slow link must not time out as Alt+] and leave its rest to be typed.
TEST(InputDecoder, StartedOscWaitsASecondForItsRest) {
  using namespace std::chrono_literals;
  // ESC ] alone waits 25 ms like any escape, but once more answer bytes arrive the wait becomes
  // one second from the latest: 1 ms plus 1000 gives 1001 ms. The second answer, started at 2 s
  // and never finished, is dropped when its wait ends at 3 s, producing no events.
  InputDecoder d;
  const auto t0 = InputDecoder::Clock::now();
  EXPECT_TRUE(d.feed("\x1b]", t0).empty());
  EXPECT_EQ(d.deadline(), t0 + 25ms) << "Alt+] alone is a key after the escape wait";
  EXPECT_TRUE(d.feed("11;rgb:ffff/", t0 + 1ms).empty());
  EXPECT_EQ(d.deadline(), t0 + 1001ms);
  EXPECT_TRUE(d.expire(t0 + 500ms).empty());
  EXPECT_EQ(d.feed("ffff/ffff\x1b\\q", t0 + 600ms), (std::vector<Event>{bg(255, 255, 255), c('q')}));

  EXPECT_TRUE(d.feed("\x1b]11;rgb:00", t0 + 2s).empty());
  EXPECT_TRUE(d.expire(t0 + 3s).empty()) << "an answer that never ends is dropped";
  EXPECT_EQ(d.feed("w", t0 + 4s), std::vector<Event>{c('w')});
}

TEST(InputDecoder, LoneEscWaitsTwentyFiveMillisecondsFromItsArrival) {
  using namespace std::chrono_literals;
  // The escape wait counts from the time passed to feed: expire one millisecond early yields
  // nothing, and exactly 25 ms later it yields Esc.
  InputDecoder d;
  const auto t0 = InputDecoder::Clock::now();
  EXPECT_FALSE(d.deadline());
  EXPECT_TRUE(d.feed("\x1b", t0).empty());
  EXPECT_EQ(d.deadline(), t0 + 25ms);
  EXPECT_TRUE(d.expire(t0 + 24ms).empty());
  EXPECT_EQ(d.expire(t0 + 25ms), std::vector<Event>{k(KeyCode::Esc)});
}

// Random bytes biased towards sequence syntax: any split gives the same events, and no
// character event ever carries a control character.
TEST(InputDecoder, RandomStreamsDecodeTheSameInAnySplit) {
  // A fixed seed makes every round reproducible; NUL is appended separately because constructing a
  // string from a C string would stop at it.
  std::mt19937 rng(20240611);
  const std::string alphabet =
      std::string("\x1b[O;:<~0123456789uAZHPM~m\r\x7f\xC3\xA9\xE4\xB8\xAD\xFF]\a\\?c") + '\0' + "ab";
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    const auto len = std::uniform_int_distribution<std::size_t>(1, 80)(rng);
    for (std::size_t i = 0; i < len; ++i) bytes += alphabet[rng() % alphabet.size()];
    const auto whole = decode_in_parts({bytes});
    for (const auto& e : whole) {
      // Control bytes must come out as named keys or Ctrl combinations, so no Char event may hold
      // a C0 control, DEL or a C1 control (0x7F to 0x9F).
      if (const auto* key = std::get_if<KeyEvent>(&e); key && key->code == KeyCode::Char) {
        EXPECT_FALSE(key->ch < 0x20 || (key->ch >= 0x7F && key->ch <= 0x9F)) << "control char from " << bytes;
      }
    }
    std::vector<std::string_view> parts;
    std::string_view rest = bytes;
    // Cuts the same bytes into random parts of 1 to 7 bytes, and the events must equal those of
    // the whole-input decode.
    while (!rest.empty()) {
      const auto n = std::min<std::size_t>(rest.size(), 1 + rng() % 7);
      parts.push_back(rest.substr(0, n));
      rest.remove_prefix(n);
    }
    EXPECT_EQ(decode_in_parts(parts), whole) << "bytes: " << ::testing::PrintToString(bytes);
  }
}

// Besides keys, mouse, background, resize and focus events, a paste is described by its byte count
// alone, never its text.
TEST(InputDecoder, DescribeIsReadable) {
  EXPECT_EQ(describe(c('a', MOD_CTRL)), "Key(Char 'a', ctrl, Press)");
  EXPECT_EQ(describe(k(KeyCode::F5, MOD_SHIFT | MOD_ALT, KeyKind::Release)), "Key(F5, shift, alt, Release)");
  EXPECT_EQ(describe(m(MK::ScrollDown, 3, 4)), "Mouse(ScrollDown, 3, 4)");
  EXPECT_EQ(describe(m(MK::Drag, 2, 3, MOD_CTRL, MB::Right)), "Mouse(Drag Right, 2, 3, ctrl)");
  EXPECT_EQ(describe(bg(255, 0, 16)), "Background(255, 0, 16)");
  EXPECT_EQ(describe(ResizeEvent{80, 24}), "Resize(80x24)");
  EXPECT_EQ(describe(FocusEvent{false}), "Focus(lost)");
  EXPECT_EQ(describe(PasteEvent{"secret"}), "Paste(6 bytes)");
}

}  // namespace
}  // namespace tui
