// Drives a whole App with a program read from the input: keys, raw terminal bytes, Gateway
// records from a small grammar, clock jumps and renders at any size. After every step the
// cheap invariants must hold: selections inside their lists, the log within its cap, and a
// render that neither throws nor changes when drawn twice.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "gateway/protocol.hpp"
#include "screens/agent_list/agent_list.hpp"
#include "tui/input.hpp"
#include "tui/renderer.hpp"

namespace {

// Reads the fuzz input front to back as a stream of choices. Past the end every read yields 0 and
// bytes() comes back short, so the generators below give a result for any input, and the main loop
// stops once done() holds.
class Program {
 public:
  Program(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return pos_ >= size_; }
  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::uint16_t word() { return static_cast<std::uint16_t>(byte() | (byte() << 8)); }
  // Stops after n bytes or at the end of the input, whichever comes first.
  std::string bytes(std::size_t n) {
    std::string out;
    while (n-- > 0 && !done()) out += static_cast<char>(byte());
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// Answers like a Gateway client: an id per command, or "channel closed" when told to.
class Sender final : public app::CommandSender {
 public:
  // Set or cleared by the program's last opcode; while it is set, send reports failure with no id
  // and records nothing.
  bool closed = false;
  // Ids handed out so far, in order, so that gateway_record can answer a command that is really
  // pending.
  std::vector<std::string> ids;

  app::SendResult send(const gateway::Request&) override {
    if (closed) return {std::nullopt, "channel closed"};
    ids.push_back("req-" + std::to_string(ids.size()));
    return {ids.back(), {}};
  }
};

// Edge cases for every text field: empty, non-ASCII, a multi-codepoint emoji, a letter with four
// combining marks, a terminal escape sequence and partial URLs.
constexpr const char* kWords[] = {"",
                                  "a",
                                  "agent-1",
                                  "Ünïcode",
                                  "👨‍👩‍👧",
                                  "x\xCC\x81\xCC\x82\xCC\x83\xCC\x84",
                                  "\x1b[31m",
                                  "http://h:1",
                                  "https://",
                                  "gpt-4o",
                                  "openai",
                                  "error 404"};

std::string word(Program& p) { return kWords[p.byte() % std::size(kWords)]; }

nlohmann::json agent(Program& p) {
  // The name ends in a digit from 0 to 3, so several agents in one list can share a name; each
  // optional field is present when its byte is odd.
  nlohmann::json a{{"name", word(p) + std::to_string(p.byte() % 4)}};
  if (p.byte() & 1) a["description"] = word(p);
  if (p.byte() & 1) a["model"] = word(p);
  if (p.byte() & 1) a["system_prompt"] = word(p) + " " + word(p);
  if (p.byte() & 1) a["tools"] = nlohmann::json::array({word(p)});
  if (p.byte() & 1) a["temperature"] = p.byte() / 100.0;
  return a;
}

// Mixes object payloads with a bare string and null, so each handler also meets data of the wrong
// shape. Case 0 builds up to 39 agents.
nlohmann::json data(Program& p) {
  switch (p.byte() % 6) {
    case 0: {
      nlohmann::json agents = nlohmann::json::array();
      for (int n = p.byte() % 40; n > 0; --n) agents.push_back(agent(p));
      return {{"agents", agents}};
    }
    case 1: return {{"url", word(p)}, {"healthy", (p.byte() & 1) != 0}, {"status", word(p)}};
    case 2: return {{"posture", word(p)}, {"connected", (p.byte() & 1) != 0}, {"runs", p.byte()}};
    case 3: return {{"options", nlohmann::json::array({{{"name", word(p)}, {"url", word(p)}}})}};
    case 4: return nlohmann::json(word(p));
    default: return nullptr;
  }
}

// A response to one of the commands sent so far (or to none), or an event.
std::optional<gateway::WsClientMessage> gateway_record(Program& p, const Sender& sender) {
  // Codes 0-3 are connection changes, 4 is an event, and 5 and 6 give a response, so responses
  // come up most often.
  switch (p.byte() % 7) {
    case 0: return gateway::Connected{.reconnected = (p.byte() & 1) != 0};
    case 1: return gateway::Disconnected{};
    case 2: return gateway::Error{word(p)};
    case 3: return gateway::ConnectionLost{};
    case 4: {
      const nlohmann::json payload{{"event", word(p)}, {"data", data(p)}};
      // Built as JSON text and passed through decode_message, so only records the decoder accepts
      // reach the app; a rejected one becomes nullopt and the step does nothing.
      const auto decoded = gateway::decode_message(
          nlohmann::json{{"type", "event"}, {"timestamp", "2024-01-01T00:00:00Z"}, {"payload", payload}}.dump());
      if (const auto* m = std::get_if<gateway::Message>(&decoded)) {
        if (const auto* e = std::get_if<gateway::EventMessage>(m)) return gateway::Event{*e};
      }
      return std::nullopt;
    }
    default: {
      // Counts back from the newest id: with 3 ids and pick 4, 4 % 3 = 1 selects ids[1]. Before
      // any command has been sent, "req-x" matches no id the Sender hands out.
      const std::size_t pick = p.byte();
      const std::string id =
          sender.ids.empty() ? "req-x" : sender.ids[sender.ids.size() - 1 - pick % sender.ids.size()];
      // The low two bits are both zero one time in four, giving a failed response, and only a
      // failed one carries an error text.
      nlohmann::json payload{{"success", (p.byte() & 3) != 0}, {"data", data(p)}};
      if (!payload["success"].get<bool>()) payload["error"] = word(p);
      const auto decoded = gateway::decode_message(
          nlohmann::json{{"type", "response"}, {"id", id}, {"timestamp", "2024-01-01T00:00:00Z"}, {"payload", payload}}
              .dump());
      if (const auto* m = std::get_if<gateway::Message>(&decoded)) {
        if (const auto* r = std::get_if<gateway::ResponseMessage>(m)) return gateway::Response{*r};
      }
      return std::nullopt;
    }
  }
}

tui::KeyEvent key(Program& p) {
  tui::KeyEvent k;
  k.code = static_cast<tui::KeyCode>(p.byte() % (static_cast<int>(tui::KeyCode::F12) + 1));
  static constexpr char32_t kChars[] = {U'a', U'd', U'j', U'k', U'/', U' ', U'.', U'p', U'é', U'中', U'1', U'h'};
  k.ch = kChars[p.byte() % std::size(kChars)];
  // Ctrl is held one time in eight and a key is a release one time in sixteen; ch is set even for
  // codes that are not characters.
  k.modifiers = static_cast<std::uint8_t>(p.byte() % 8 == 0 ? tui::MOD_CTRL : tui::MOD_NONE);
  k.kind = p.byte() % 16 == 0 ? tui::KeyKind::Release : tui::KeyKind::Press;
  return k;
}

// The whole screen must draw without throwing, and the same state must draw the same cells.
void render(app::App& a, std::uint16_t w, std::uint16_t h) {
  tui::Buffer first(tui::Rect{0, 0, w, h});
  tui::Buffer second(tui::Rect{0, 0, w, h});
  tui::FrameRecord r1;
  tui::FrameRecord r2;
  tui::Frame f1(first, r1);
  tui::Frame f2(second, r2);
  // prepare_frame runs once before both renders, so any state that a render changes shows up as a
  // cell difference; only the first frame's record is kept.
  a.prepare_frame();
  a.render(f1);
  a.render(f2);
  a.keep_frame(r1);
  for (std::uint16_t y = 0; y < h; ++y) {
    for (std::uint16_t x = 0; x < w; ++x) {
      if (!(first.at(x, y) == second.at(x, y))) __builtin_trap();
    }
  }
}

// Checked as the next frame would see it.
void check(app::App& a) {
  a.prepare_frame();
  const auto& s = a.state;
  if (s.operations_log.size() > app::MAX_LOG_LINES) __builtin_trap();
  // The agent list's state is checked even when that screen is not shown: the selection must lie
  // inside its rows, be zero when there are none, and any open detail must point at a row.
  const auto& list = screens::agent_list::state_of(a.screens.at(app::Screen::AgentList));
  if (list.row_count() > 0 && list.selected >= list.row_count()) __builtin_trap();
  if (list.row_count() == 0 && list.selected != 0) __builtin_trap();
  if (list.detail_index && *list.detail_index >= list.row_count()) __builtin_trap();
  if (s.gateway_link.activity_log.size() > 20) __builtin_trap();
  if (s.render_times.size() > app::MAX_RENDER_SAMPLES) __builtin_trap();
}

}  // namespace

// Each input runs on a fresh App for at most 2000 steps, and a quit from any key ends the run
// early.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  Program p(bytes, size);
  app::App a{std::nullopt};
  Sender sender;
  tui::InputDecoder decoder;
  // Both clocks start at the real time and then move only by the program's jumps, so timeouts and
  // key expiry depend on the input, not on wall time.
  auto now = app::Clock::now();
  auto input_now = tui::InputDecoder::Clock::now();
  const auto route = [&](const tui::KeyEvent& k) {
    // Only presses reach the app, except Esc, which passes whatever its kind; a true result from
    // handle_input ends the run.
    const bool passed = k.kind == tui::KeyKind::Press || k.code == tui::KeyCode::Esc;
    return passed && a.handle_input(k, sender);
  };
  bool quit = false;
  for (int steps = 0; !p.done() && !quit && steps < 2000; ++steps) {
    switch (p.byte() % 7) {
      case 0:
      case 1: quit = route(key(p)); break;
      case 2:
        // Up to 31 raw bytes at a time, so a sequence can be split across feeds; keys decoded
        // after a quit are dropped.
        for (const auto& e : decoder.feed(p.bytes(p.byte() % 32), input_now)) {
          if (const auto* k = std::get_if<tui::KeyEvent>(&e); k && !quit) quit = route(*k);
        }
        break;
      case 3:
        if (auto record = gateway_record(p, sender)) a.handle_gateway(std::move(*record), sender);
        break;
      case 4: {
        // Each clock jumps by its own 0-65535 ms, so the app's clock and the decoder's clock drift
        // apart.
        now += std::chrono::milliseconds(p.word());
        input_now += std::chrono::milliseconds(p.word());
        a.tick(now);
        a.check_timeouts(now);
        for (const auto& e : decoder.expire(input_now)) {
          if (const auto* k = std::get_if<tui::KeyEvent>(&e); k && !quit) quit = route(*k);
        }
        break;
      }
      case 5:
        // Sizes from 1 by 1 up to 300 by 100 cells, which includes screens too small for any
        // layout.
        render(a, static_cast<std::uint16_t>(1 + p.word() % 300), static_cast<std::uint16_t>(1 + p.byte() % 100));
        break;
      // The remaining opcode opens or closes the command channel for the commands that follow.
      default: sender.closed = (p.byte() & 1) != 0; break;
    }
    // Runs after every step, whichever opcode ran.
    check(a);
  }
  return 0;
}
