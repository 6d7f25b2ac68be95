#include "net.hpp"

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

constexpr auto kHttpIdleTimeout = std::chrono::seconds(30);

std::int64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               since)
      .count();
}

void accept_next(tcp::acceptor& acceptor,
                 const std::shared_ptr<std::function<void(tcp::socket)>>& on_socket) {
  acceptor.async_accept([&acceptor, on_socket](error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted) return;  // closed; the acceptor may be gone
    if (!ec) (*on_socket)(std::move(socket));
    accept_next(acceptor, on_socket);
  });
}

class TcpProbe : public std::enable_shared_from_this<TcpProbe> {
 public:
  TcpProbe(net::io_context& io, Endpoint target, std::function<void(ProbeResult)> done)
      : resolver_(io), socket_(io), timer_(io), target_(std::move(target)), done_(std::move(done)) {
    result_.address = target_.host + ":" + std::to_string(target_.port);
  }

  void start(std::chrono::milliseconds timeout) {
    started_ = std::chrono::steady_clock::now();
    timer_.expires_after(timeout);
    timer_.async_wait([self = shared_from_this()](error_code ec) {
      if (!ec) self->finish(Status::timed_out);
    });
    resolver_.async_resolve(
        target_.host, std::to_string(target_.port),
        [self = shared_from_this()](error_code ec, tcp::resolver::results_type found) {
          self->on_resolve(ec, std::move(found));
        });
  }

 private:
  void on_resolve(error_code ec, const tcp::resolver::results_type& found) {
    if (ec) return finish(Status::not_found, ec);
    net::async_connect(
        socket_, found,
        [self = shared_from_this()](const error_code&, const tcp::endpoint& next) {
          self->result_.address = address_text(next);
          return true;
        },
        [self = shared_from_this()](error_code error, const tcp::endpoint&) {
          if (!error) return self->finish(Status::connected);
          self->finish(error == net::error::connection_refused ? Status::refused : Status::failed,
                       error);
        });
  }

  // The first outcome wins: a late resolver or connect completion after the deadline is dropped.
  void finish(Status status, error_code ec = {}) {
    if (!done_) return;
    error_code ignored;
    timer_.cancel();
    resolver_.cancel();
    socket_.close(ignored);
    result_.status = status;
    result_.detail = ec ? ec.message() : std::string();
    result_.latency_ms = elapsed_ms(started_);
    std::exchange(done_, nullptr)(result_);
  }

  tcp::resolver resolver_;
  tcp::socket socket_;
  net::steady_timer timer_;
  Endpoint target_;
  std::function<void(ProbeResult)> done_;
  ProbeResult result_;
  std::chrono::steady_clock::time_point started_;
};

class HealthCheck : public std::enable_shared_from_this<HealthCheck> {
 public:
  HealthCheck(net::io_context& io, std::function<void(bool)> done)
      : stream_(io), done_(std::move(done)) {}

  void start(std::uint16_t port, std::chrono::milliseconds timeout) {
    request_ = {http::verb::get, "/health", 11};
    request_.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    stream_.expires_after(timeout);
    stream_.async_connect(tcp::endpoint(net::ip::address_v4::loopback(), port),
                          [self = shared_from_this()](error_code ec) {
                            if (ec) return self->done_(false);
                            self->send();
                          });
  }

 private:
  void send() {
    http::async_write(stream_, request_, [self = shared_from_this()](error_code ec, std::size_t) {
      if (ec) return self->done_(false);
      http::async_read(self->stream_, self->buffer_, self->response_,
                       [self](error_code error, std::size_t) {
                         self->done_(!error && self->response_.result() == http::status::ok);
                       });
    });
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  http::request<http::empty_body> request_;
  http::response<http::string_body> response_;
  std::function<void(bool)> done_;
};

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
  response.prepare_payload();
  return response;
}

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  explicit HttpSession(tcp::socket socket) : stream_(std::move(socket)) {}

  void read() {
    request_ = {};
    stream_.expires_after(kHttpIdleTimeout);
    http::async_read(stream_, buffer_, request_,
                     [self = shared_from_this()](error_code ec, std::size_t) {
                       if (ec) return self->shut();
                       self->respond();
                     });
  }

 private:
  void respond() {
    response_ = bundle_response(request_);
    http::async_write(stream_, response_, [self = shared_from_this()](error_code ec, std::size_t) {
      if (ec || !self->response_.keep_alive()) return self->shut();
      self->read();
    });
  }

  void shut() {
    error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  http::request<http::string_body> request_;
  http::response<http::string_body> response_;
};

}  // namespace

std::string address_text(const tcp::endpoint& endpoint) {
  return endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

void accept_loop(tcp::acceptor& acceptor, std::function<void(tcp::socket)> on_socket) {
  accept_next(acceptor, std::make_shared<std::function<void(tcp::socket)>>(std::move(on_socket)));
}

void listen_on_loopback(tcp::acceptor& acceptor, std::uint16_t port) {
  const tcp::endpoint endpoint(net::ip::address_v4::loopback(), port);
  acceptor.open(endpoint.protocol());
  acceptor.set_option(tcp::acceptor::reuse_address(true));
  acceptor.bind(endpoint);
  acceptor.listen(net::socket_base::max_listen_connections);
}

void probe_tcp(net::io_context& io, const Endpoint& target, std::chrono::milliseconds timeout,
               std::function<void(ProbeResult)> done) {
  std::make_shared<TcpProbe>(io, target, std::move(done))->start(timeout);
}

void probe_http_health(net::io_context& io, std::uint16_t port, std::chrono::milliseconds timeout,
                       std::function<void(bool)> done) {
  std::make_shared<HealthCheck>(io, std::move(done))->start(port, timeout);
}

BundleServer::BundleServer(net::io_context& io) : acceptor_(io) {}

std::variant<std::uint16_t, std::string> BundleServer::start(std::uint16_t port) {
  try {
    listen_on_loopback(acceptor_, port);
  } catch (const boost::system::system_error& failure) {
    error_code ignored;
    acceptor_.close(ignored);
    return failure.code().message();
  }
  accept_loop(acceptor_,
              [](tcp::socket socket) { std::make_shared<HttpSession>(std::move(socket))->read(); });
  return acceptor_.local_endpoint().port();
}

void BundleServer::stop() {
  error_code ignored;
  acceptor_.close(ignored);
}

}  // namespace demo
