/*
 * Serves the demo Gateway over WebSocket on loopback. A Hub owns the listening socket, the
 * bundle's HTTP port, the shared GatewayState and the run and metrics timers. Each accepted socket
 * first takes a ConnectionSlot, then becomes a Session: it does an optional TLS handshake, reads
 * one HTTP request, and either serves it as plain HTTP or checks the token and upgrades it. Each
 * text message goes through dispatch(), which returns replies for the sender, broadcasts for every
 * open session, and async work that answers later. Outgoing text waits in a per-session queue with
 * one write in flight, and the Hub keeps the total of every queue under a cap.
 */
#include "server.hpp"

#include <algorithm>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <random>
#include <unordered_set>
#include <utility>
#include <vector>

#include "coalescing_stream.hpp"
#include "handlers.hpp"
#include "metrics.hpp"
#include "net.hpp"
#include "secure_gate.hpp"

namespace demo {
namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace http = beast::http;
using boost::system::error_code;

// 1 << 20 bytes caps each incoming message through read_message_max; a larger one fails the read,
// and the session ends as disconnected.
constexpr std::size_t kMaxFrameBytes = std::size_t{1} << 20;
// A client that stops reading would otherwise grow its queue without bound. The largest
// agent.list answer (kMaxAgents of kMaxAgentBytes) is half of it.
constexpr std::size_t kMaxClientBacklog = std::size_t{4} << 20;
// Keeps a client-sent string from filling the log; printable() cuts at this length.
constexpr std::size_t kMaxLogLine = 300;

std::string serialize(const json& message) {
  // Compact output; the replace handler turns invalid UTF-8 from clients into replacement
  // characters instead of throwing mid-broadcast.
  return message.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Keeps every log line one short line whatever the client sent.
std::string printable(std::string_view text) {
  // A 350-byte text keeps its first 300 bytes and gains "...", giving 303; the lambda takes
  // unsigned char so bytes from 0x80 up stay as they are while newlines and other controls become
  // spaces.
  std::string line(text.substr(0, kMaxLogLine));
  std::replace_if(
      line.begin(), line.end(), [](unsigned char c) { return c < 0x20; }, ' ');
  return text.size() > kMaxLogLine ? line + "..." : line;
}

// An "event" reply is the error event with data.error; any other reply is a response with
// payload.success, plus payload.error when it failed.
std::string outcome(const json& reply) {
  const json& payload = reply.at("payload");
  if (reply.at("type") == "event")
    return "error: " + payload.at("data").at("error").get<std::string>();
  if (payload.at("success").get<bool>()) return "ok";
  return "failed: " + payload.at("error").get<std::string>();
}

// Declared early so Hub's session set can hold pointers to it before the class is defined.
class Session;

}  // namespace

// Shared by every session, each of which holds a shared_ptr to it; timers and accept callbacks
// keep only weak references, so those alone do not keep it alive.
struct Hub : std::enable_shared_from_this<Hub> {
  // Members initialise in declaration order, so started and start_unix_ms are set before state
  // calls now_ms(); moving those fields below state would seed the runs from unset clocks.
  Hub(net::io_context& context, ServerConfig settings)
      : io(context),
        config(std::move(settings)),
        acceptor(context),
        accept_pause(context),
        bundle(context),
        state(config.seed.value_or(std::random_device{}()), config.runs_per_minute, now_ms()),
        run_timer(context),
        metrics_timer(context) {}

  void start();
  void stop();
  std::optional<ConnectionSlot> take_slot();
  void admit(tcp::socket socket);
  void admit_http(tcp::socket socket);
  void drop_furthest_behind();
  void broadcast(const json& message);
  void broadcast(Notices notices) {
    for (const json& event : notice_events(std::move(notices))) broadcast(event);
  }
  void schedule_runs();
  void advance_runs();
  void schedule_metrics();
  // Unix milliseconds that never jump: the wall clock at start plus the steady time since, so
  // the runs' timers keep their pace whatever happens to the system clock.
  std::int64_t now_ms() const {
    return start_unix_ms + std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - started)
                               .count();
  }
  void log(std::string_view line) const {
    config.log(utc_timestamp(std::chrono::system_clock::now()) + " " + printable(line));
  }
  ServerStats stats() const {
    const auto up = std::chrono::steady_clock::now() - started;
    // Counts only sessions past the WebSocket handshake, not every connection.
    return {std::chrono::duration_cast<std::chrono::seconds>(up), sessions.size(),
            config.flood_events, now_ms(), config.name};
  }
  // Where setup.detect looks for the bundle: ours, or whatever holds the port we could not bind.
  std::optional<HealthTarget> bundle_target() const {
    // A port of 0 both unbound and unconfigured means there is nothing to probe.
    const std::uint16_t port = bundle_port.value_or(config.bundle_port);
    if (port == 0) return std::nullopt;
    return HealthTarget{"127.0.0.1", port, "/health"};
  }

  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::int64_t start_unix_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count();
  net::io_context& io;
  // Handed to every session's CoalescingStream, so all clients share one queue.
  std::shared_ptr<common::BurstQueue> burst = std::make_shared<common::BurstQueue>(io);
  ServerConfig config;
  tcp::acceptor acceptor;
  net::steady_timer accept_pause;
  // Read from the acceptor after binding, in start().
  std::uint16_t port = 0;
  std::optional<net::ssl::context> tls;  // made when the port serves wss
  BundleServer bundle;
  // Set only when the bundle server bound its port.
  std::optional<std::uint16_t> bundle_port;
  GatewayState state;
  net::steady_timer run_timer;
  std::optional<std::int64_t> run_due;  // when run_timer is set to go off
  MetricsProbe metrics;
  net::steady_timer metrics_timer;
  // Once set, schedule_runs and schedule_metrics arm no more timers, even when a command still
  // calls them.
  bool stopped = false;
  std::unordered_set<Session*> sessions;  // clients past the handshake
  std::size_t connections = 0;            // on both ports, handshaking or not
  bool refusing = false;                  // the session cap was reached and logged
  // Kept in step by Session's enqueue, dequeue_back, on_write and destructor; drop_furthest_behind
  // checks it against the configured cap.
  std::size_t queued_total = 0;           // bytes waiting in every session's queue
  // Numbers sessions in their log lines, starting at #1.
  std::size_t clients_seen = 0;
};

namespace {

// One client. Replies go through a queue with one write in flight; a flood adds its next tick
// only when the queue runs dry, so it never crowds out replies to later commands.
class Session : public std::enable_shared_from_this<Session> {
 public:
  // The Transport wraps the socket in TLS only when the hub has a context.
  Session(std::shared_ptr<Hub> hub, tcp::socket socket, ConnectionSlot slot, std::size_t number)
      : hub_(std::move(hub)),
        ws_(Transport(std::move(socket), hub_->tls ? &*hub_->tls : nullptr), hub_->burst),
        slot_(std::move(slot)),
        name_("#" + std::to_string(number)) {}
  ~Session() {
    // The erase covers a session that never reached end(); subtracting what is still queued keeps
    // the hub's total equal to the sum over live sessions.
    hub_->sessions.erase(this);
    hub_->queued_total -= queued_bytes_;
  }

  std::size_t backlog() const { return queued_bytes_; }

  void start() {
    error_code ec;
    const auto peer = beast::get_lowest_layer(ws_).socket().remote_endpoint(ec);
    hub_->log(name_ + " connection from " + (ec ? std::string("?") : address_text(peer)));
    // This deadline spans the TLS handshake and the HTTP request, until on_accept lifts it.
    beast::get_lowest_layer(ws_).expires_after(hub_->config.handshake_timeout);
    // Null when the hub serves plain ws, in which case the request is read at once.
    Transport::Tls* tls = ws_.next_layer().next_layer().tls();
    if (!tls) return read_request();
    tls->async_handshake(net::ssl::stream_base::server, [self =
                                                             shared_from_this()](error_code error) {
      if (error) return self->hub_->log(self->name_ + " TLS handshake failed: " + error.message());
      self->read_request();
    });
  }

  // Text sent before the upgrade or after end() is dropped. It is queued before the check, so the
  // message that crosses the 4 MiB cap also counts against it. The hub-wide check comes last and
  // may drop this very session.
  void send_text(std::string text) {
    if (!open_) return;
    enqueue(std::move(text));
    if (queued_bytes_ > kMaxClientBacklog)
      return end("fell " + std::to_string(kMaxClientBacklog) + " bytes behind; dropped", true);
    write_next();
    hub_->drop_furthest_behind();
  }

  // abort: drop the TCP connection at once instead of waiting for the peer, and with it all
  // that was queued for it but the write in flight.
  void end(std::string_view why, bool abort) {
    // Repeat calls do nothing. Without abort, only new sends stop: open_ is false, so write_next
    // starts nothing more, and what stays queued is counted until the destructor.
    if (!open_) return;
    open_ = false;
    hub_->sessions.erase(this);
    hub_->log(name_ + " " + std::string(why));
    if (!abort) return;
    beast::get_lowest_layer(ws_).close();
    while (queue_.size() > (writing_ ? 1 : 0)) dequeue_back();
  }

 private:
  void read_request() {
    // The request is read through the coalescing stream beneath the WebSocket layer, into buffer_
    // and upgrade_, which the upgrade then reuses.
    http::async_read(ws_.next_layer(), buffer_, upgrade_,
                     [self = shared_from_this()](error_code error, std::size_t) {
                       self->on_request(error);
                     });
  }

  // The port speaks plain HTTP too, so a Gateway URL naming it passes the health check; the
  // token guards the upgrade only.
  void on_request(error_code ec) {
    if (ec) return hub_->log(name_ + " handshake failed: " + ec.message());
    if (!websocket::is_upgrade(upgrade_)) {
      hub_->log(name_ + " HTTP " + std::string(upgrade_.method_string()) + " " +
                std::string(upgrade_.target()));
      // The transport, the slot and any bytes read past the request move to the HTTP server; the
      // Session then ends once its last handler has returned.
      return serve_bundle_http({std::move(ws_.next_layer().next_layer()), std::move(slot_),
                                hub_->config.http_idle_timeout},
                               std::move(buffer_), std::move(upgrade_));
    }
    const std::string& token = hub_->config.token;
    // An empty token turns the check off; a missing header reads as empty, has no space, and so
    // fails.
    if (!token.empty() && !bearer_matches(upgrade_[http::field::authorization], token))
      return refuse_upgrade();
    buffer_.consume(buffer_.size());  // the WebSocket stream's reads start clean
    ws_.read_message_max(kMaxFrameBytes);
    // Each message goes out as a single frame, and every frame is text.
    ws_.auto_fragment(false);
    ws_.text(true);
    ws_.async_accept(upgrade_,
                     [self = shared_from_this()](error_code error) { self->on_accept(error); });
  }

  // refusal_ is a member because async_write needs the message alive until it completes; after the
  // write only the sending half is shut, and the socket closes when the Session is freed.
  void refuse_upgrade() {
    hub_->log(name_ + " upgrade refused: no valid bearer token");
    refusal_ = unauthorized(upgrade_.version());
    http::async_write(
        ws_.next_layer(), refusal_, [self = shared_from_this()](error_code, std::size_t) {
          error_code ignored;
          beast::get_lowest_layer(self->ws_).socket().shutdown(tcp::socket::shutdown_send, ignored);
        });
  }

  // The handshake's deadline covered the upgrade; the WebSocket stream keeps its own from here.
  void on_accept(error_code ec) {
    if (ec) return hub_->log(name_ + " handshake failed: " + ec.message());
    beast::get_lowest_layer(ws_).expires_never();
    // Uses Beast's suggested server timeouts in place of the lifted deadline.
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    open_ = true;
    // From here on, broadcasts reach this client.
    hub_->sessions.insert(this);
    read();
  }

  void read() {
    ws_.async_read(buffer_,
                   [self = shared_from_this()](error_code ec, std::size_t) { self->on_read(ec); });
  }

  void on_read(error_code ec) {
    if (ec) return end("disconnected: " + ec.message(), false);
    // The view passed to handle points into buffer_, so the buffer is cleared only after handle
    // returns.
    if (ws_.got_text()) handle({static_cast<const char*>(buffer_.data().data()), buffer_.size()});
    else reply_binary();
    buffer_.consume(buffer_.size());
    read();
  }

  void reply_binary() {
    // Logged with "-" for both command and id, since a binary frame carries neither.
    const json event = make_event("error", {{"error", "Binary frames are not supported"}});
    log_reply("-", "-", event);
    send(event);
  }

  void handle(std::string_view text) {
    Dispatch step = dispatch(text, hub_->state, state_, hub_->stats());
    // Only the first reply is logged, with "-" standing in for a missing command or id.
    if (!step.replies.empty())
      log_reply(step.command.empty() ? "-" : step.command, step.id.value_or("-"),
                step.replies.front());
    for (const json& reply : step.replies) send(reply);
    for (const json& event : step.broadcasts) hub_->broadcast(event);
    // A command may start or cancel runs and move the next due time earlier, so the timer is
    // checked after each one.
    hub_->schedule_runs();
    // Work runs only for commands that carried an id, which its later answer needs.
    if (step.id) perform(*step.id, step.work);
  }

  void perform(const std::string& id, const Work& work) {
    if (const auto* connect = std::get_if<ConnectWork>(&work)) return probe_gateway(id, *connect);
    if (const auto* health = std::get_if<HealthWork>(&work)) return check_health(id, *health);
    if (std::holds_alternative<DetectWork>(work)) return detect(id);
    if (const auto* flood = std::get_if<FloodWork>(&work)) {
      // Floods add to one running total, and ticks are made one at a time in queue_flood_tick;
      // after 2 of a 5-event flood, a second flood of 5 leaves ticks 3 to 10 to send, each
      // numbered against 10.
      flood_total_ += flood->events;
      write_next();
    }
  }

  void probe_gateway(const std::string& id, const ConnectWork& work) {
    // The lambda holds the session, so it lives until the probe answers, even when the client has
    // gone; send_text then drops the reply, though the log still records it.
    probe_health(hub_->io, work.target, hub_->config.probe_timeout,
                 [self = shared_from_this(), id, work](const ProbeResult& result) {
                   self->answer("gateway.connect", id,
                                connect_response(id, work, result, self->state_));
                 });
  }

  // Measured against the gateway this client connected to, else the bundle.
  void check_health(const std::string& id, const HealthWork& work) {
    const auto target = work.target ? work.target : hub_->bundle_target();
    // With neither target, it answers at once with no probe result.
    if (!target) return answer("gateway.health", id, health_response(id, std::nullopt));
    probe_health(hub_->io, *target, hub_->config.probe_timeout,
                 [self = shared_from_this(), id](const ProbeResult& result) {
                   self->answer("gateway.health", id, health_response(id, result));
                 });
  }

  void detect(const std::string& id) {
    auto reply = [self = shared_from_this(), id](bool running) {
      self->answer("setup.detect", id,
                   detect_response(id, self->hub_->config.bundle_path, running));
    };
    const auto target = hub_->bundle_target();
    // With no bundle port known, setup.detect reports the bundle as not running, without probing.
    if (!target) return reply(false);
    probe_health(hub_->io, *target, hub_->config.probe_timeout, [reply](const ProbeResult& result) {
      reply(result.status == ProbeResult::Status::healthy);
    });
  }

  void answer(std::string_view command, const std::string& id, const json& response) {
    log_reply(command, id, response);
    send(response);
  }

  void log_reply(std::string_view command, std::string_view id, const json& reply) const {
    hub_->log(name_ + " " + std::string(command) + " " + std::string(id) + " -> " + outcome(reply));
  }

  void send(const json& message) { send_text(serialize(message)); }

  void write_next() {
    // A flood tick is made only when the queue is empty, so replies queued meanwhile go out before
    // the next tick.
    if (writing_ || !open_ || (queue_.empty() && !queue_flood_tick())) return;
    writing_ = true;
    // Frames with more behind them go out together with the last.
    ws_.next_layer().hold(queue_.size() > 1 || flood_sent_ < flood_total_);
    ws_.async_write(net::buffer(queue_.front()),
                    [self = shared_from_this()](error_code ec, std::size_t) {
                      self->on_write(ec);
                    });
  }

  void on_write(error_code ec) {
    writing_ = false;
    // The front was the frame in flight, so it is popped even on error; end() then trims the rest,
    // since writing_ is already false.
    queued_bytes_ -= queue_.front().size();
    hub_->queued_total -= queue_.front().size();
    queue_.pop_front();
    if (ec) return end("write failed: " + ec.message(), true);
    write_next();
  }

  // Returns false when every tick owed has been queued, so write_next stops there.
  bool queue_flood_tick() {
    if (flood_sent_ == flood_total_) return false;
    enqueue(flood_tick(++flood_sent_, flood_total_));
    return true;
  }

  void enqueue(std::string text) {
    queued_bytes_ += text.size();
    hub_->queued_total += text.size();
    queue_.push_back(std::move(text));
  }

  void dequeue_back() {
    queued_bytes_ -= queue_.back().size();
    hub_->queued_total -= queue_.back().size();
    queue_.pop_back();
  }

  std::shared_ptr<Hub> hub_;
  websocket::stream<CoalescingStream> ws_;
  ConnectionSlot slot_;
  std::string name_;
  beast::flat_buffer buffer_;
  http::request<http::string_body> upgrade_;  // the request that opened the connection
  http::response<http::string_body> refusal_;
  std::deque<std::string> queue_;  // the front is in flight while writing_
  std::size_t queued_bytes_ = 0;
  bool writing_ = false;
  // True only from on_accept until end().
  bool open_ = false;
  std::size_t flood_sent_ = 0;
  std::size_t flood_total_ = 0;
  // Per-client state that dispatch() reads and updates.
  SessionState state_;
};

}  // namespace

void Hub::start() {
  // The certificate loads before the port opens, so a bad file throws out of Server's constructor
  // before anything listens.
  if (!config.tls_cert.empty()) {
    tls.emplace(net::ssl::context::tls_server);
    load_certificate(*tls, config.tls_cert, config.tls_key);
  }
  listen_on_loopback(acceptor, config.port);
  port = acceptor.local_endpoint().port();
  // Logged through config.log directly, so this line has no timestamp.
  config.log("listening on 127.0.0.1:" + std::to_string(port));
  if (tls) log("serving wss:// only (TLS with " + config.tls_cert + ")");
  if (!config.token.empty()) log("upgrades need the bearer token");
  accept_loop(
      acceptor, accept_pause,
      [weak = weak_from_this()](tcp::socket socket) {
        if (const auto hub = weak.lock()) hub->admit(std::move(socket));
      },
      [weak = weak_from_this()](const std::string& error) {
        if (const auto hub = weak.lock()) hub->log("accept failed: " + error + "; pausing");
      });
  schedule_runs();
  schedule_metrics();
  const auto bound =
      bundle.start(config.bundle_port, [weak = weak_from_this()](tcp::socket socket) {
        if (const auto hub = weak.lock()) hub->admit_http(std::move(socket));
      });
  // Failing to bind the bundle port does not stop the server; bundle_target then points at
  // whatever holds that port.
  if (const auto* port = std::get_if<std::uint16_t>(&bound)) {
    bundle_port = *port;
    log("bundle health endpoint on http://127.0.0.1:" + std::to_string(*port) + "/health");
  } else {
    log("bundle port " + std::to_string(config.bundle_port) + " unavailable (" +
        std::get<std::string>(bound) + "); running without the bundle");
  }
}

void Hub::stop() {
  error_code ignored;
  // Set first so that no timer handler or command rearms a timer after the cancels below.
  stopped = true;
  acceptor.close(ignored);
  accept_pause.cancel();
  run_timer.cancel();
  metrics_timer.cancel();
  bundle.stop();
  // Copied because end() erases each session from the set while it is walked.
  const std::vector<Session*> open(sessions.begin(), sessions.end());
  for (Session* session : open) session->end("closed: server stopping", true);
}

std::optional<ConnectionSlot> Hub::take_slot() {
  // Counts every connection on both ports, handshaking or not. The refusal is logged once per
  // stretch at the cap, and releasing any slot clears refusing: with a cap of 2, the third
  // connection logs, the fourth is silent, and after a close the next refusal logs again.
  if (connections >= config.max_sessions) {
    if (!std::exchange(refusing, true))
      log("session limit of " + std::to_string(config.max_sessions) +
          " reached; refusing connections with 503");
    return std::nullopt;
  }
  ++connections;
  return ConnectionSlot([weak = weak_from_this()] {
    if (const auto hub = weak.lock()) {
      --hub->connections;
      hub->refusing = false;
    }
  });
}

void Hub::admit(tcp::socket socket) {
  auto slot = take_slot();
  if (!slot) return refuse_busy(std::move(socket));
  // The session keeps itself alive through the handlers start() sets up.
  std::make_shared<Session>(shared_from_this(), std::move(socket), std::move(*slot), ++clients_seen)
      ->start();
}

void Hub::admit_http(tcp::socket socket) {
  auto slot = take_slot();
  if (!slot) return refuse_busy(std::move(socket));
  // The bundle port never speaks TLS, whatever the WebSocket port does.
  serve_bundle_http(
      {Transport(std::move(socket), nullptr), std::move(*slot), config.http_idle_timeout});
}

void Hub::drop_furthest_behind() {
  // Each pass aborts the largest backlog. That removes the session from the set and trims its
  // queue, so the total falls and the loop ends; since the frame in flight stays counted, more
  // than one session may go.
  while (queued_total > config.max_queued_total && !sessions.empty()) {
    Session* furthest =
        *std::max_element(sessions.begin(), sessions.end(), [](const Session* a, const Session* b) {
          return a->backlog() < b->backlog();
        });
    furthest->end("furthest behind with " + std::to_string(config.max_queued_total) +
                      " bytes queued in all; dropped",
                  true);
  }
}

// One timer serves every run: it is set for whichever run, or automatic start, is due first.
void Hub::schedule_runs() {
  const auto due = state.runs.next_due();
  // A timer already set for the same time or earlier stays. Setting an earlier time cancels the
  // pending wait, and that handler sees an error and returns without touching run_due.
  if (stopped || !due || (run_due && *run_due <= *due)) return;
  run_due = due;
  // Overdue times clamp to 0: due at 1500 with now at 1000 waits 500 ms, while due at 900 fires at
  // once.
  run_timer.expires_after(std::chrono::milliseconds(std::max<std::int64_t>(0, *due - now_ms())));
  run_timer.async_wait([weak = weak_from_this()](error_code ec) {
    const auto hub = weak.lock();
    if (ec || !hub) return;
    hub->run_due.reset();
    hub->advance_runs();
  });
}

void Hub::advance_runs() {
  Notices notices;
  // Auto-started runs pick from the agents registered now, not from those present at startup.
  state.runs.advance(now_ms(), state.registry.run_agents(), notices);
  broadcast(std::move(notices));
  schedule_runs();
}

void Hub::schedule_metrics() {
  // An interval of zero or less turns metrics off; each firing rearms the timer for one more
  // interval.
  if (stopped || config.metrics_interval.count() <= 0) return;
  metrics_timer.expires_after(config.metrics_interval);
  metrics_timer.async_wait([weak = weak_from_this()](error_code ec) {
    const auto hub = weak.lock();
    if (ec || !hub) return;
    hub->broadcast(make_event("system.metrics", hub->metrics.sample(hub->state.runs.active())));
    hub->schedule_metrics();
  });
}

void Hub::broadcast(const json& message) {
  // Serialised once for all sessions.
  const std::string text = serialize(message);
  // Sending may drop a session, which edits the set.
  const std::vector<Session*> open(sessions.begin(), sessions.end());
  for (Session* session : open) session->send_text(text);
}

Server::Server(net::io_context& io, ServerConfig config)
    : hub_(std::make_shared<Hub>(io, std::move(config))) {
  // Errors from start, such as a bad certificate or a port that cannot be bound, leave the
  // constructor as exceptions.
  hub_->start();
}

// Sessions and pending handlers hold the hub, so it may outlive the Server after this stop.
Server::~Server() { hub_->stop(); }

std::uint16_t Server::port() const { return hub_->port; }

std::optional<std::uint16_t> Server::bundle_port() const { return hub_->bundle_port; }

void Server::stop() { hub_->stop(); }

}  // namespace demo
