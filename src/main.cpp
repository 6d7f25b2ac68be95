// Entry point and main loop of tarnel-console.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "app/app.hpp"
#include "app/cli_options.hpp"
#include "app/environment.hpp"
#include "app/setup_input_log.hpp"
#include "common/build_info.hpp"
#include "common/diagnostics.hpp"
#include "config/config.hpp"
#include "config/contexts.hpp"
#include "config/token.hpp"
#include "gateway/requests.hpp"
#include "gateway/websocket_client.hpp"
#include "screens/theme.hpp"
#include "storage/debug_log.hpp"
#include "storage/paths.hpp"
#include "tui/input.hpp"
#include "tui/renderer.hpp"
#include "tui/terminal.hpp"
#include "tui/terminal_query.hpp"

namespace {

using app::Clock;
using namespace std::chrono_literals;

constexpr auto TICK_INTERVAL = 150ms;
// The longest the main loop applies Gateway records before it looks at the terminal again:
// however fast the Gateway sends, a key waits no longer than this and a frame.
constexpr auto GATEWAY_SLICE = 8ms;
// How long start-up waits for the terminal to say what its background is.
constexpr auto BACKGROUND_WAIT = 100ms;

// Adapts the gateway client to what the handlers need; without one (its link refused to open)
// nothing is sent.
class ClientSender final : public app::CommandSender {
 public:
  explicit ClientSender(const std::unique_ptr<gateway::WebSocketClient>& client) : client_(client) {}
  app::SendResult send(const gateway::Request& request) override {
    if (!client_) return {std::nullopt, "no link"};
    return gateway::send_request(*client_, request);
  }

 private:
  const std::unique_ptr<gateway::WebSocketClient>& client_;
};

// Owns the wake-up descriptor that background threads write to when something arrives.
class WakeFd {
 public:
  WakeFd() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  }
  ~WakeFd() { ::close(fd_); }
  WakeFd(const WakeFd&) = delete;
  WakeFd& operator=(const WakeFd&) = delete;
  int fd() const { return fd_; }
  void signal() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(fd_, &one, sizeof one);
  }
  void drain() const {
    std::uint64_t value = 0;
    [[maybe_unused]] auto n = ::read(fd_, &value, sizeof value);
  }

 private:
  int fd_;
};

int millis_until(Clock::time_point deadline, Clock::time_point now) {
  if (deadline <= now) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
  return static_cast<int>(std::min<long long>(ms, 60'000));
}

class MainLoop {
 public:
  MainLoop(tui::TerminalSession& session, app::App& app, const WakeFd& wake)
      : session_(session),
        app_(app),
        sender_(client_),
        wake_(wake),
        renderer_(session.size(), options_),
        start_(Clock::now()),
        last_tick_(start_) {}

  void run() {
    choose_theme();
    sync_mouse();
    app_.request_render("startup");
    open_link_if_asked();
    while (!pass()) {
    }
  }

 private:
  // One pass; true when the user quit.
  bool pass() {
    run_timers();
    drain_gateway();
    draw_if_due();
    app_.check_timeouts();
    if (handle_input()) return true;
    sync_mouse();
    open_link_if_asked();
    return false;
  }

  // The old link ends first: nothing it still brings may land in the new context's state.
  void open_link_if_asked() {
    const auto context = app_.take_link_request();
    if (!context) return;
    client_.reset();
    const config::TokenRead token = config::read_token(*context, app::env_text);
    if (token.problem) return app_.link_refused(*token.problem);
    app_.state.prompt_history.keep_secret(token.token);
    gateway::ClientOptions options{
        .bearer_token = token.token, .ca_file = context->ca_file.value_or(""), .context = context->name};
    client_ = gateway::WebSocketClient::connect(context->url, [this] { wake_.signal(); }, std::move(options));
  }

  // TUI_THEME, else the saved theme, else what the terminal's background asks for.
  void choose_theme() {
    app_.state.color_depth = options_.color_depth;
    const auto decided = app::start_up_theme(app_.config().theme, app_.settings().theme);
    if (!decided) {
      auto answer = tui::query_background(session_.input_fd(), session_.output_fd(), decoder_, BACKGROUND_WAIT);
      for (auto& event : answer.events) events_.push_back(std::move(event));
      if (answer.background) app_.state.auto_theme = screens::theme_for_background(*answer.background);
    }
    app_.use_theme(decided.value_or(app_.state.auto_theme));
  }

  // Reporting follows the settings row, unless TUI_MOUSE=0 keeps the mouse for the terminal.
  void sync_mouse() {
    const bool wanted = app_.config().mouse_allowed && app_.settings().mouse;
    if (wanted == mouse_on_) return;
    session_.enable_mouse(wanted);
    mouse_on_ = wanted;
  }

  void run_timers() {
    if (!app_.top_ticks()) return;
    const auto now = Clock::now();
    app_.state.uptime_secs =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now - start_).count());
    if (now - last_tick_ < TICK_INTERVAL) return;
    app_.tick(now);
    last_tick_ = now;
    app_.request_render("tick");
  }

  // Records left when the slice ends wait for the next pass; no wake-up comes for them.
  void drain_gateway() {
    const auto until = Clock::now() + GATEWAY_SLICE;
    gateway_backlog_ = false;
    while (auto record = client_ ? client_->try_recv() : std::nullopt) {
      app_.handle_gateway(std::move(*record), sender_);
      if (Clock::now() >= until) {
        gateway_backlog_ = true;
        return;
      }
    }
  }

  void draw_if_due() {
    if (!app_.should_render()) return;
    const app::Screen current = app_.state.navigation.top();
    const bool changed = !last_drawn_ || *last_drawn_ != current;
    const bool on_setup = current == app::Screen::SetupPortal;
    if (on_setup) adapt_to_terminal_size();
    if (changed) {
      if (on_setup) storage::debug_log::log_flicker_debug("CLEAR_BEFORE", "enter");
      storage::debug_log::log_screen(screens::debug_name(last_drawn_.value_or(current)), screens::debug_name(current));
      renderer_.clear();
    }
    const auto started = Clock::now();
    app_.prepare_frame();
    const std::string& bytes = renderer_.draw([&](tui::Frame& frame) { app_.render(frame); });
    app_.keep_frame(renderer_.record());
    if (!tui::write_all(session_.output_fd(), bytes)) throw std::system_error(errno, std::generic_category(), "write");
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    app_.record_render(static_cast<std::uint64_t>(took));
    if (on_setup) storage::debug_log::log_flicker_debug("DRAW_DONE", "ms=" + std::to_string(took));
    last_drawn_ = current;
  }

  // The setup portal checks the size itself before drawing, in case a resize was missed.
  void adapt_to_terminal_size() {
    const tui::Rect size = session_.size();
    if (size != renderer_.size()) renderer_.resize(size);
  }

  // Waits for input, a wake-up or the next timer; routes at most one event.
  bool handle_input() {
    if (events_.empty()) wait_and_read();
    if (events_.empty()) return false;
    const tui::Event event = std::move(events_.front());
    events_.pop_front();
    const bool quit = route(event);
    if (events_.empty()) setup_input_log_.flush();  // text read at once is one line
    return quit;
  }

  int wait_timeout() const {
    if (!events_.empty() || gateway_backlog_) return 0;
    const auto now = Clock::now();
    Clock::time_point deadline = app_.render_scheduler.next_deadline();
    if (app_.top_ticks()) deadline = std::min(deadline, last_tick_ + TICK_INTERVAL);
    if (const auto timeout = app_.next_timeout()) deadline = std::min(deadline, *timeout);
    if (const auto due = decoder_.deadline()) deadline = std::min(deadline, *due);
    return millis_until(deadline, now);
  }

  void wait_and_read() {
    pollfd fds[3] = {{session_.input_fd(), POLLIN, 0}, {session_.signal_fd(), POLLIN, 0}, {wake_.fd(), POLLIN, 0}};
    const int ready = ::poll(fds, 3, wait_timeout());
    if (ready < 0) {
      if (errno == EINTR) return;
      throw std::system_error(errno, std::generic_category(), "poll");
    }
    if (fds[2].revents & POLLIN) wake_.drain();
    if (fds[1].revents & POLLIN) on_signals();
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      read_terminal();
    } else {
      for (auto& e : decoder_.expire()) events_.push_back(std::move(e));
    }
  }

  void on_signals() {
    const tui::TerminalSignals signals = session_.take_signals();
    if (signals.stop) {
      session_.suspend();
    } else if (signals.continued) {
      session_.resume();
    }
    if (signals.stop || signals.continued) repaint_all();
    if (signals.resized) {
      const tui::Rect size = session_.size();
      events_.push_back(tui::ResizeEvent{size.width, size.height});
    }
  }

  // The terminal was set up afresh (blank, cursor hidden) and may have been resized while
  // stopped: a new renderer assumes exactly that.
  void repaint_all() {
    renderer_ = tui::Renderer(session_.size(), options_);
    app_.force_render("resume");
  }

  void read_terminal() {
    char bytes[4096];
    const ssize_t n = ::read(session_.input_fd(), bytes, sizeof bytes);
    if (n == 0) throw std::runtime_error("terminal closed");
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) return;
      throw std::system_error(errno, std::generic_category(), "read");
    }
    for (auto& e : decoder_.feed(std::string_view(bytes, static_cast<std::size_t>(n)))) events_.push_back(std::move(e));
  }

  bool route(const tui::Event& event) {
    if (app_.state.navigation.top() == app::Screen::SetupPortal) setup_input_log_.note(event);
    if (const auto* key = std::get_if<tui::KeyEvent>(&event)) {
      const bool handled =
          key->kind == tui::KeyKind::Press || (key->kind == tui::KeyKind::Release && key->code == tui::KeyCode::Esc);
      return handled && app_.handle_input(*key, sender_);
    }
    if (const auto* mouse = std::get_if<tui::MouseEvent>(&event)) {
      app_.handle_mouse(*mouse, sender_);
      return false;
    }
    if (const auto* resize = std::get_if<tui::ResizeEvent>(&event)) {
      renderer_.resize(tui::Rect{0, 0, resize->width, resize->height});
      app_.force_render("resize");
    }
    if (const auto* paste = std::get_if<tui::PasteEvent>(&event)) app_.handle_paste(paste->text, sender_);
    // Focus and the terminal's answers to the start-up queries (a late background or
    // attributes answer) end here: none of them is typed into the prompt.
    return false;
  }

  tui::TerminalSession& session_;
  app::App& app_;
  std::unique_ptr<gateway::WebSocketClient> client_;
  ClientSender sender_;
  const WakeFd& wake_;
  // Read once: the colour depth asks the terminal database.
  const tui::RendererOptions options_ = tui::renderer_options_from_env();
  tui::Renderer renderer_;
  app::SetupInputLog setup_input_log_;
  tui::InputDecoder decoder_;
  std::deque<tui::Event> events_;
  Clock::time_point start_;
  Clock::time_point last_tick_;
  std::optional<app::Screen> last_drawn_;
  bool mouse_on_ = false;
  bool gateway_backlog_ = false;  // records wait that the last pass left
};

// The contexts of config.toml and the one to start on, or the line of a usage error. A refused
// file has said why on standard error; the console then starts on "local" whatever was asked,
// unless --gateway names its own.
std::variant<config::Contexts, std::string> start_contexts(const app::cli::Options& options,
                                                           const config::Config& environment,
                                                           std::optional<std::string>& problem) {
  const config::ContextDefaults defaults{environment.gateway_port, app::env_text("HOME").value_or("")};
  config::ContextsRead read = config::read_contexts(storage::paths::config_file(), defaults);
  problem = read.problem;
  if (problem) {
    std::fprintf(stderr, "%s: %s\n", app::cli::PROGRAM, problem->c_str());
    return config::choose_context(std::move(read.contexts), {.gateway = options.gateway});
  }
  return config::choose_context(std::move(read.contexts), {.context = options.context,
                                                          .gateway = options.gateway,
                                                          .env = app::env_text("TARNEL_CONTEXT")});
}

void run_console(const app::cli::Options& options, config::Config environment, config::Contexts contexts,
                 const std::optional<std::string>& problem) {
  tui::TerminalSession session(STDIN_FILENO, STDOUT_FILENO);
  common::set_diagnostic_sink([](std::string_view line) { tui::write_diagnostic(line); });
  app::App app;
  app.configure(std::move(environment));
  app.use_contexts(std::move(contexts), problem);
  if (options.no_boot || app.config().skip_boot) app.skip_boot();
  const WakeFd wake;
  MainLoop(session, app, wake).run();
  common::set_diagnostic_sink(nullptr);
}

// Returns an exit status when the program should stop without starting the console.
std::optional<int> handle_arguments(const std::variant<app::cli::Options, std::string>& parsed) {
  if (const auto* error = std::get_if<std::string>(&parsed)) {
    std::fprintf(stderr, "%s: %s\n%s", app::cli::PROGRAM, error->c_str(), app::cli::usage().c_str());
    return 2;
  }
  const auto& options = std::get<app::cli::Options>(parsed);
  if (options.help) {
    std::fputs(app::cli::help().c_str(), stdout);
  } else if (options.version) {
    std::fputs(common::build_info::version_line(app::cli::PROGRAM).c_str(), stdout);
  } else {
    return std::nullopt;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe on standard error must fail the write, not end the program.
  std::signal(SIGPIPE, SIG_IGN);
  const auto parsed = app::cli::parse(std::span<const char* const>(argv + std::min(argc, 1), argv + argc));
  if (const auto status = handle_arguments(parsed)) return *status;
  const auto& options = std::get<app::cli::Options>(parsed);
  config::Config environment = config::Config::from_environment();
  std::optional<std::string> problem;
  auto contexts = start_contexts(options, environment, problem);
  if (const auto* error = std::get_if<std::string>(&contexts)) {
    std::fprintf(stderr, "%s: %s\n", app::cli::PROGRAM, error->c_str());
    return 2;
  }
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    std::fputs("tarnel-console: standard input and output must be a terminal\n", stderr);
    return 1;
  }
  try {
    run_console(options, std::move(environment), std::get<config::Contexts>(std::move(contexts)), problem);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tarnel-console: %s\n", e.what());
    return 1;
  }
  return 0;
}
