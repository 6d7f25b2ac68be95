#pragma once
// What a screen wants done after a key, a click, a paste or an answer: the application applies
// the effects in order, so a screen never reaches into it.
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "gateway/requests.hpp"
#include "screens/registry.hpp"

namespace screens {

/// A line for the operations log.
struct Log {
  std::string line;
};
/// Opens an overlay over the screen on top.
struct Push {
  ScreenId screen;
};
/// Closes the overlay on top.
struct Pop {};
/// Makes a base screen the one shown, closing every overlay.
struct GoTo {
  ScreenId screen;
};
/// Something visible changed; `force` draws at the next pass, past the render pacing.
struct Redraw {
  const char* reason;
  bool force = false;
};
/// Ends the console.
struct Quit {};
/// Draws with the theme the settings choose, from the next frame on.
struct UseChosenTheme {};
/// Sends a request to the Gateway; its answer is awaited in the application's pending table.
struct Send {
  gateway::Request request;
  /// Logged once it is queued, followed by " (id: …)"; nothing when empty.
  std::string sent_line;
  /// Logged when it cannot be queued, followed by ": " and why; nothing when empty.
  std::string failed_line;
  bool sent_line_shows_id = true;
};

/// Sends gateway.connect; its progress and outcome are the connection portal's to show.
struct ConnectGateway {
  std::string url;
  std::string username;
};
/// Offers `url` to the connection portal's form, which takes it when it opens next.
struct ChooseGatewayUrl {
  std::string url;
};

/// Closes the overlay on top once the request sent just before was queued: the agent builder
/// stays open with its draft when it was not.
struct PopOnceSent {};

using Effect = std::variant<Log, Push, Pop, GoTo, Redraw, Quit, UseChosenTheme, Send, ConnectGateway, ChooseGatewayUrl,
                            PopOnceSent>;

class Outcome {
 public:
  Outcome& log(std::string line) { return add(Log{std::move(line)}); }
  Outcome& push(ScreenId screen) { return add(Push{screen}); }
  Outcome& pop() { return add(Pop{}); }
  Outcome& go_to(ScreenId screen) { return add(GoTo{screen}); }
  Outcome& redraw(const char* reason) { return add(Redraw{reason}); }
  Outcome& force_redraw(const char* reason) { return add(Redraw{reason, true}); }
  Outcome& quit() { return add(Quit{}); }
  Outcome& use_chosen_theme() { return add(UseChosenTheme{}); }
  Outcome& send(gateway::Request request, std::string sent_line = {}, std::string failed_line = {}) {
    return add(Send{std::move(request), std::move(sent_line), std::move(failed_line)});
  }
  Outcome& connect_gateway(std::string url, std::string username) {
    return add(ConnectGateway{std::move(url), std::move(username)});
  }
  Outcome& choose_gateway_url(std::string url) { return add(ChooseGatewayUrl{std::move(url)}); }
  /// As `send`, with `sent_line` logged as it is: it names what the request acts on.
  Outcome& send_named(gateway::Request request, std::string sent_line, std::string failed_line) {
    return add(Send{std::move(request), std::move(sent_line), std::move(failed_line), false});
  }
  Outcome& pop_once_sent() { return add(PopOnceSent{}); }
  /// Appends what `later` wants done after this.
  Outcome& then(Outcome later) {
    for (auto& effect : later.effects_) effects_.push_back(std::move(effect));
    swallow_esc_release = swallow_esc_release || later.swallow_esc_release;
    return *this;
  }

  const std::vector<Effect>& effects() const { return effects_; }
  bool empty() const { return effects_.empty(); }

  /// The key was an Esc press that closed this screen: its release must not reach the one beneath.
  bool swallow_esc_release = false;

 private:
  // Built in place: moving a whole variant in makes GCC 12 at -O3 warn falsely of uninitialised reads.
  template <typename Kind>
  Outcome& add(Kind effect) {
    effects_.emplace_back(std::in_place_type<Kind>, std::move(effect));
    return *this;
  }

  std::vector<Effect> effects_;
};

}  // namespace screens
