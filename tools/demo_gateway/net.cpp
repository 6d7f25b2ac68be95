/*
 * Runs the gateway's plain network work on Boost.Asio and Beast: an accept loop, a 503 reply for
 * connections over the cap, single health GETs under a deadline, and a small HTTP server for / and
 * /health. Each asynchronous piece is a shared_ptr-owned object whose handlers capture a copy of
 * that pointer, so it lives while an operation it started is outstanding. HealthProbe hands its
 * result to done_ at most once, because finish moves the callback out before calling it.
 * BundleServer ties listen_on_loopback to accept_loop, and stop ends the loop by closing the
 * acceptor and cancelling the pause timer.
 */
#include "net.hpp"

#include <array>
#include <boost/asio/connect.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <utility>

namespace demo {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
using boost::system::error_code;
using Status = ProbeResult::Status;

// Wait after a failed accept before trying again; 200 ms limits retries to five a second.
constexpr auto kAcceptPause = std::chrono::milliseconds(200);
// One deadline for the whole 503 exchange, write and drain together, since it is set once on the
// Beast stream before either starts.
constexpr auto kRefusalTimeout = std::chrono::seconds(2);

// Uses the steady clock, so wall-clock changes cannot make a latency negative.
std::int64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               since)
      .count();
}

// State shared by every pending accept and pause wait of one loop; the acceptor and timer are
// borrowed, not owned. failing records whether the previous accept failed, so on_error hears only
// the first failure of a run.
struct AcceptLoop {
  tcp::acceptor& acceptor;
  net::steady_timer& pause;
  std::function<void(tcp::socket)> on_socket;
  std::function<void(const std::string&)> on_error;
  bool failing = false;
};

// Issues one async_accept; each completion schedules the next, so one accept is outstanding at a
// time, and the pointer each handler holds keeps the AcceptLoop alive until the chain stops.
void accept_next(const std::shared_ptr<AcceptLoop>& loop) {
  loop->acceptor.async_accept([loop](error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted) return;  // closed; the acceptor may be gone
    if (!ec) {
      // A success clears failing, so the next failure after it is reported again.
      loop->failing = false;
      loop->on_socket(std::move(socket));
      return accept_next(loop);
    }
    // The same error would come straight back: without the pause the loop spins a core.
    if (!std::exchange(loop->failing, true)) loop->on_error(ec.message());
    loop->pause.expires_after(kAcceptPause);
    // Cancelling pause completes this wait with an error, which does not re-arm the accept, so the
    // loop ends as it does when the acceptor closes.
    loop->pause.async_wait([loop](error_code wait) {
      if (!wait) accept_next(loop);
    });
  });
}

// Writes the 503, then reads until the peer closes, so that the close does not reset the
// connection under a reply the peer has not read yet.
class BusyReply : public std::enable_shared_from_this<BusyReply> {
 public:
  explicit BusyReply(tcp::socket socket) : stream_(std::move(socket)) {}

  // Writes the fixed reply, then half-closes the send side so the peer sees end of stream right
  // after the body; on a write error nothing more is started and the object is released.
  void start() {
    stream_.expires_after(kRefusalTimeout);
    net::async_write(stream_, net::buffer(response()),
                     [self = shared_from_this()](error_code ec, std::size_t) {
                       if (ec) return;
                       self->stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
                       self->drain();
                     });
  }

 private:
  // Built once on first call; the static storage keeps the buffer alive through async_write, and
  // Content-Length is computed from the body, e.g. the 32-byte body gives Content-Length: 32.
  static const std::string& response() {
    static const std::string body = R"({"error":"Too many connections"})";
    static const std::string text =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
        "Content-Length: " +
        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    return text;
  }

  // Reads and discards into the same 512 bytes until the peer closes, a read fails, or the 2 s
  // deadline set in start fires.
  void drain() {
    stream_.async_read_some(net::buffer(sink_),
                            [self = shared_from_this()](error_code ec, std::size_t) {
                              if (!ec) self->drain();
                            });
  }

  beast::tcp_stream stream_;
  std::array<char, 512> sink_{};
};

// One GET of a health path. The deadline covers the whole exchange, name lookup included; the
// first outcome wins, and completions that arrive after it find done_ empty and stop.
class HealthProbe : public std::enable_shared_from_this<HealthProbe> {
 public:
  // All three I/O objects share io, so every completion runs there. address starts as the host
  // name and is replaced by endpoint text once a connect is attempted.
  HealthProbe(net::io_context& io, HealthTarget target, std::function<void(ProbeResult)> done)
      : resolver_(io), socket_(io), timer_(io), target_(std::move(target)), done_(std::move(done)) {
    result_.address = target_.host;
  }

  // The timer and the lookup race, and whichever reaches finish first wins; started_ is taken
  // before both, so latency_ms includes name lookup.
  void start(std::chrono::milliseconds timeout) {
    started_ = std::chrono::steady_clock::now();
    result_.timeout_ms = timeout.count();
    timer_.expires_after(timeout);
    timer_.async_wait([self = shared_from_this()](error_code ec) {
      if (!ec) self->finish(Status::timed_out);
    });
    // Without address_configured: a machine with only a loopback interface still finds localhost.
    resolver_.async_resolve(target_.host, std::to_string(target_.port),
                            tcp::resolver::numeric_service,
                            [self = shared_from_this()](error_code ec,
                                                        tcp::resolver::results_type found) {
                              self->on_resolve(ec, std::move(found));
                            });
  }

 private:
  void on_resolve(error_code ec, const tcp::resolver::results_type& found) {
    // An empty done_ means the timer already fired and finish ran, so nothing more is started.
    if (!done_) return;
    if (ec) return finish(Status::not_found, ec);
    net::async_connect(
        socket_, found,
        [self = shared_from_this()](const error_code&, const tcp::endpoint& next) {
          self->result_.address = address_text(next);
          return true;
        },
        [self = shared_from_this()](error_code error, const tcp::endpoint&) {
          if (!error) return self->send_request();
          // Refusal is told apart from other connect errors such as an unreachable network.
          self->finish(error == net::error::connection_refused ? Status::refused : Status::failed,
                       error);
        });
  }

  void send_request() {
    if (!done_) return;
    // HTTP/1.1 GET (11 is the version) with Connection: close; request_ is a member because
    // async_write needs it alive until it completes.
    request_ = {http::verb::get, target_.path, 11};
    request_.set(http::field::host, host_and_port(target_));
    request_.set(http::field::user_agent, "tarnel-demo-gateway");
    request_.keep_alive(false);
    http::async_write(socket_, request_, [self = shared_from_this()](error_code ec, std::size_t) {
      if (!self->done_) return;
      if (ec) return self->finish(after_connect(ec), ec);
      // Only the status line and headers are read; with an empty_body parser the response body is
      // never consumed.
      http::async_read_header(self->socket_, self->buffer_, self->parser_,
                              [self](error_code error, std::size_t) { self->on_header(error); });
    });
  }

  void on_header(error_code ec) {
    if (ec) return finish(after_connect(ec), ec);
    result_.http_status = parser_.get().result_int();
    // e.g. 204 / 100 is 2, so healthy; 301 or 503 give http_error.
    finish(result_.http_status / 100 == 2 ? Status::healthy : Status::http_error);
  }

  // A peer that closes or resets without a status line has hung up; anything else it sent was
  // not HTTP.
  static Status after_connect(error_code ec) {
    // bad_version only serves to fetch Beast's HTTP error category for the comparison below.
    const auto& http_errors = http::make_error_code(http::error::bad_version).category();
    const bool closed = ec == http::error::end_of_stream || ec == http::error::partial_message;
    // e.g. a connection reset (system category) or end_of_stream gives hung_up, while bad_status
    // (HTTP category) gives bad_response.
    return ec.category() == http_errors && !closed ? Status::bad_response : Status::hung_up;
  }

  // Cancelling the timer and resolver and closing the socket make every other pending handler
  // finish with an error or find done_ empty.
  void finish(Status status, error_code ec = {}) {
    if (!done_) return;
    error_code ignored;
    timer_.cancel();
    resolver_.cancel();
    socket_.close(ignored);
    result_.status = status;
    result_.detail = ec ? ec.message() : std::string();
    result_.latency_ms = elapsed_ms(started_);
    // done_ is emptied before the call, so a finish reached during or after the callback returns
    // at once.
    std::exchange(done_, nullptr)(result_);
  }

  tcp::resolver resolver_;
  tcp::socket socket_;
  net::steady_timer timer_;
  HealthTarget target_;
  std::function<void(ProbeResult)> done_;
  ProbeResult result_;
  std::chrono::steady_clock::time_point started_;
  beast::flat_buffer buffer_;
  http::request<http::empty_body> request_;
  http::response_parser<http::empty_body> parser_;
};

// The query is dropped, so /health?x=1 matches /health. Unknown paths get 404 whatever the method,
// known paths with a method other than GET get 405, and keep-alive mirrors the request.
http::response<http::string_body> bundle_response(const http::request<http::string_body>& request) {
  const auto target = request.target().substr(0, request.target().find('?'));
  const bool known = target == "/" || target == "/health";
  const auto status = !known                                ? http::status::not_found
                      : request.method() != http::verb::get ? http::status::method_not_allowed
                                                            : http::status::ok;
  http::response<http::string_body> response{status, request.version()};
  response.set(http::field::content_type, "application/json");
  response.keep_alive(request.keep_alive());
  response.body() = status == http::status::ok ? R"({"status":"ok"})"
                    : known                    ? R"({"error":"Method not allowed"})"
                                               : R"({"error":"Not found"})";
  // Sets Content-Length from the body chosen above.
  response.prepare_payload();
  return response;
}

// One keep-alive HTTP connection: read, respond, read again, until an error, the idle deadline or
// a reply without keep-alive. slot_ lives as long as the session, so its place under the cap comes
// back only when the last handler lets the session go.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(HttpConnection connection, beast::flat_buffer buffer = {},
              http::request<http::string_body> request = {})
      : stream_(std::move(connection.transport)),
        slot_(std::move(connection.slot)),
        idle_timeout_(connection.idle_timeout),
        buffer_(std::move(buffer)),
        request_(std::move(request)) {}

  void read() {
    // Cleared so each read fills an empty message.
    request_ = {};
    // The idle deadline restarts at each read, so a peer silent for idle_timeout between requests
    // is cut off.
    stream_.tcp().expires_after(idle_timeout_);
    http::async_read(stream_, buffer_, request_,
                     [self = shared_from_this()](error_code ec, std::size_t) {
                       if (ec) return self->shut();
                       self->respond();
                     });
  }

  void respond() {
    response_ = bundle_response(request_);
    http::async_write(stream_, response_, [self = shared_from_this()](error_code ec, std::size_t) {
      // After an error or a reply without keep-alive no further operation is started, so the
      // session and its slot are released.
      if (ec || !self->response_.keep_alive()) return self->shut();
      self->read();
    });
  }

 private:
  void shut() {
    error_code ignored;
    stream_.tcp().socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  Transport stream_;
  ConnectionSlot slot_;
  std::chrono::milliseconds idle_timeout_;
  beast::flat_buffer buffer_;
  http::request<http::string_body> request_;
  http::response<http::string_body> response_;
};

}  // namespace

std::string address_text(const tcp::endpoint& endpoint) {
  return endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

void accept_loop(tcp::acceptor& acceptor, net::steady_timer& pause,
                 std::function<void(tcp::socket)> on_socket,
                 std::function<void(const std::string&)> on_error) {
  accept_next(std::make_shared<AcceptLoop>(
      AcceptLoop{acceptor, pause, std::move(on_socket), std::move(on_error)}));
}

void refuse_busy(tcp::socket socket) { std::make_shared<BusyReply>(std::move(socket))->start(); }

void listen_on_loopback(tcp::acceptor& acceptor, std::uint16_t port) {
  const tcp::endpoint endpoint(net::ip::address_v4::loopback(), port);
  acceptor.open(endpoint.protocol());
  // Set before bind, letting a restart bind a port still held in TIME_WAIT.
  acceptor.set_option(tcp::acceptor::reuse_address(true));
  acceptor.bind(endpoint);
  acceptor.listen(net::socket_base::max_listen_connections);
}

void probe_health(net::io_context& io, const HealthTarget& target,
                  std::chrono::milliseconds timeout, std::function<void(ProbeResult)> done) {
  std::make_shared<HealthProbe>(io, target, std::move(done))->start(timeout);
}

void serve_bundle_http(HttpConnection connection) {
  std::make_shared<HttpSession>(std::move(connection))->read();
}

void serve_bundle_http(HttpConnection connection, beast::flat_buffer buffer,
                       http::request<http::string_body> request) {
  // The request already parsed is answered first; respond then goes on to read as usual.
  std::make_shared<HttpSession>(std::move(connection), std::move(buffer), std::move(request))
      ->respond();
}

BundleServer::BundleServer(net::io_context& io) : acceptor_(io), pause_(io) {}

// A failed bind or listen closes the acceptor, so a later start can open it again, and returns the
// failure's message text.
std::variant<std::uint16_t, std::string> BundleServer::start(
    std::uint16_t port, std::function<void(tcp::socket)> on_socket) {
  try {
    listen_on_loopback(acceptor_, port);
  } catch (const boost::system::system_error& failure) {
    error_code ignored;
    acceptor_.close(ignored);
    return failure.code().message();
  }
  // Accept errors are dropped here; the loop still pauses and retries.
  accept_loop(acceptor_, pause_, std::move(on_socket), [](const std::string&) {});
  // The bound port, so a request for port 0 returns the one the system chose.
  return acceptor_.local_endpoint().port();
}

// Closing aborts a pending accept and cancelling pause stops a retry wait; either ends the accept
// chain.
void BundleServer::stop() {
  error_code ignored;
  acceptor_.close(ignored);
  pause_.cancel();
}

}  // namespace demo
