// wss:// links and the bearer token, against a TLS server on 127.0.0.1 with certificates made
// for each test.
#include <openssl/ssl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "unit/gateway/client_test_util.hpp"
#include "unit/gateway/test_certificates.hpp"

namespace gateway {
namespace {

namespace net = boost::asio;
namespace ssl = net::ssl;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using nlohmann::json;
using std::chrono::milliseconds;

// as_tuple makes each awaited operation hand back its error code in a tuple instead of throwing.
// This lets the server coroutines just return on any failure.
constexpr auto nothrow = net::as_tuple(net::use_awaitable);
// Every connect failure shown to the operator is expected to start with this; tests append the
// reason.
const std::string kFailed = "Error Failed to connect to WebSocket server: ";

// How the server ends a link once the WebSocket handshake is done.
enum class Ending { answer_commands, drop, close_frame };

struct SecureScript {
  test_tls::CertificateFiles served;  // no certificate: plain TCP
  std::string token;                  // the bearer token it requires, when not empty
  // The status refuse() answers with when the Authorization header does not match the token.
  http::status refusal = http::status::unauthorized;
  Ending ending = Ending::answer_commands;
};

// Serves every connection, each on the server's one thread.
class SecureServer {
 public:
  // Binding port 0 lets the system pick a free port, which url() reads back. The certificate is
  // loaded before the accept loop starts, and io_ then runs on thread_, so all server work happens
  // on that one thread.
  explicit SecureServer(SecureScript script)
      : script_(std::move(script)), acceptor_(io_, {net::ip::make_address("127.0.0.1"), 0}) {
    if (!script_.served.cert.empty()) {
      tls_.use_certificate_chain_file(script_.served.cert);
      tls_.use_private_key_file(script_.served.key, ssl::context::pem);
    }
    net::co_spawn(io_, accept_loop(), net::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  // stop() makes run() return on the server thread even while links are open, so the join cannot
  // wait on a client that keeps its connection.
  ~SecureServer() {
    io_.stop();
    thread_.join();
  }
  SecureServer(const SecureServer&) = delete;
  SecureServer& operator=(const SecureServer&) = delete;

  std::string url(const std::string& host = "127.0.0.1") const {
    return "wss://" + host + ":" + std::to_string(acceptor_.local_endpoint().port()) + "/gateway";
  }

  // The accept times give the gaps that the back-off checks measure. The other two lists have one
  // entry per TLS handshake and per upgrade request.
  struct Seen {
    std::vector<std::chrono::steady_clock::time_point> accepted;
    std::vector<std::string> server_names;    // SNI of each TLS handshake ("" when none)
    std::vector<std::string> authorizations;  // the header of each upgrade request
  };
  // Returns a copy taken under the mutex, since the server thread appends while the test reads.
  Seen seen() const {
    const std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  // Each accepted socket gets its own coroutine, so a link that stays open does not block later
  // accepts. An accept error, as when io_ stops, ends the loop.
  net::awaitable<void> accept_loop() {
    for (;;) {
      auto [error, socket] = co_await acceptor_.async_accept(nothrow);
      if (error) co_return;
      note([&](Seen& seen) { seen.accepted.push_back(std::chrono::steady_clock::now()); });
      net::co_spawn(io_, serve(std::move(socket)), net::detached);
    }
  }

  net::awaitable<void> serve(tcp::socket socket) {
    if (script_.served.cert.empty()) co_return co_await serve_upgrade(socket);
    ssl::stream<tcp::socket> stream(std::move(socket), tls_);
    auto [error] = co_await stream.async_handshake(ssl::stream_base::server, nothrow);
    // The name is read and recorded whatever the handshake result, so refused handshakes still
    // leave an entry. A client that sent no SNI is recorded as "".
    const char* name = SSL_get_servername(stream.native_handle(), TLSEXT_NAMETYPE_host_name);
    note([&](Seen& seen) { seen.server_names.emplace_back(name ? name : ""); });
    if (!error) co_await serve_upgrade(stream);
  }

  template <typename Stream>
  net::awaitable<void> serve_upgrade(Stream& stream) {
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    // Reads only the HTTP upgrade request, before any WebSocket object exists. This lets the
    // Authorization header be checked and a plain HTTP refusal be written instead of a WebSocket
    // reply.
    auto [read_error, size] = co_await http::async_read(stream, buffer, request, nothrow);
    if (read_error) co_return;
    // A missing header reads as empty, so a client without a token is recorded as "".
    const std::string authorization(request[http::field::authorization]);
    note([&](Seen& seen) { seen.authorizations.push_back(authorization); });
    // The whole header is compared with "Bearer " plus the token. A wrong token, a missing header
    // and another scheme all get the refusal.
    if (!script_.token.empty() && authorization != "Bearer " + script_.token) co_return co_await refuse(stream);
    // ws holds the stream by reference; the TCP or TLS stream lives in serve's frame, which
    // outlasts this coroutine.
    websocket::stream<Stream&> ws(stream);
    // Accepting with the request already read keeps the upgrade from being read a second time.
    auto [accept_error] = co_await ws.async_accept(request, nothrow);
    if (accept_error) co_return;
    switch (script_.ending) {
      case Ending::answer_commands: co_return co_await answer_commands(ws);
      case Ending::drop: co_return;
      case Ending::close_frame:
        // The client is expected to report this as "Disconnected 1001 restarting" and then
        // reconnect or refuse commands.
        co_await ws.async_close({websocket::close_code::going_away, "restarting"}, nothrow);
        co_return;
    }
  }

  template <typename Stream>
  net::awaitable<void> refuse(Stream& stream) {
    // An HTTP/1.1 reply with WWW-Authenticate: Bearer and keep-alive off. After the write the
    // coroutine returns and the stream closes, so the client sees this status at its handshake
    // step.
    http::response<http::string_body> refusal{script_.refusal, 11};
    refusal.set(http::field::www_authenticate, "Bearer");
    refusal.keep_alive(false);
    refusal.prepare_payload();
    co_await http::async_write(stream, refusal, nothrow);
  }

  template <typename WebSocket>
  net::awaitable<void> answer_commands(WebSocket& ws) {
    beast::flat_buffer buffer;
    for (;;) {
      auto [error, size] = co_await ws.async_read(buffer, nothrow);
      if (error) co_return;
      const json command = json::parse(beast::buffers_to_string(buffer.data()));
      // Cleared so the next read does not append to the message just handled.
      buffer.clear();
      const json reply{{"type", "response"},
                       {"id", command.at("id")},
                       {"timestamp", "t"},
                       {"payload", {{"success", true}}}};
      auto [write_error, written] = co_await ws.async_write(net::buffer(reply.dump()), nothrow);
      if (write_error) co_return;
    }
  }

  // Every change to seen_ goes through here under mutex_, the only state the test thread shares
  // with the server thread.
  template <typename Change>
  void note(Change change) {
    const std::lock_guard lock(mutex_);
    change(seen_);
  }

  SecureScript script_;
  net::io_context io_;
  tcp::acceptor acceptor_;
  // The server's TLS context; it is used only when script_ serves a certificate.
  ssl::context tls_{ssl::context::tls_server};
  std::thread thread_;
  // mutable so that the const seen() can lock it.
  mutable std::mutex mutex_;
  Seen seen_;
};

// Waits long enough between attempts to tell a back-off from a tight loop.
ClientOptions backing_off(std::string ca_file, std::string token = {}) {
  // With these values the tests expect the first two waits to be exactly 100 and 200 ms. The
  // context "staging" reappears in the "token refused by staging" text.
  return {.retry = {milliseconds(100), milliseconds(400), 0.0},
          .bearer_token = std::move(token),
          .ca_file = std::move(ca_file),
          .context = "staging"};
}

// Every text the client gave the operator or the diagnostics, failures' details included.
std::string everything_said(const std::vector<WsClientMessage>& records, const std::vector<std::string>& diagnostics) {
  // Error records add their step and detail, which the shown text leaves out. A token leaking
  // there would otherwise go unseen.
  std::string said;
  for (const auto& record : records) {
    said += std::visit(Show{}, record) + "\n";
    if (const auto* error = std::get_if<Error>(&record)) said += error->step + " " + error->detail + "\n";
  }
  for (const auto& line : diagnostics) said += line + "\n";
  return said;
}

class SecureLinkTest : public WebSocketClientTest {
 protected:
  // A refused attempt is reported once, in full; the next ones wait their turn and only repeat it.
  void expect_reported_once_then_backed_off(const SecureServer& server, WebSocketClient& client,
                                            const std::string& text, const StepAndDetail& step,
                                            std::vector<WsClientMessage>& records) {
    // Three accepted connections mean at least two retries have happened before the records are
    // taken.
    ASSERT_TRUE(eventually([&] { return server.seen().accepted.size() >= 3; }));
    records = take_records(client, 3);
    ASSERT_EQ(records.size(), 3u);
    // Only the first failure is reported in full; the two after it are expected with the "quiet "
    // prefix.
    EXPECT_EQ(shown(records), (std::vector<std::string>{text, "quiet " + text, "quiet " + text}));
    EXPECT_EQ(step_of_last({records.front()}), step);
    // retry_in doubles from one failure to the next: 100, then 200 ms.
    EXPECT_EQ(std::get<Error>(records[0]).retry_in, milliseconds(100));
    EXPECT_EQ(std::get<Error>(records[1]).retry_in, milliseconds(200));
    const auto accepted = server.seen().accepted;
    // The accept times show the client actually waited rather than only reporting a wait: at least
    // 100 ms, then at least 200 ms between connections.
    EXPECT_GE(accepted[1] - accepted[0], milliseconds(100));
    EXPECT_GE(accepted[2] - accepted[1], milliseconds(200));
  }

  test_tls::TestAuthority authority_;
};

TEST_F(SecureLinkTest, ConnectsWithTheRightAuthorityByNameOrAddress) {
  SecureServer server({.served = authority_.issue("gateway", "DNS:localhost,IP:127.0.0.1")});
  struct Case {
    std::string host;
    std::string server_name;  // SNI carries names, never addresses
  };
  // Both clients use the same server; each iteration makes a new client and checks the newest
  // handshake's SNI.
  for (const Case& c : {Case{"localhost", "localhost"}, Case{"127.0.0.1", ""}}) {
    SCOPED_TRACE(c.host);
    auto client = WebSocketClient::connect(server.url(c.host), {}, backing_off(authority_.ca_file()));
    ASSERT_EQ(take(*client, 1), std::vector<std::string>{"Connected"});
    const SendResult sent = client->send_command("system.status", std::nullopt);
    ASSERT_TRUE(sent.id);
    EXPECT_EQ(take(*client, 1), std::vector<std::string>{"Response " + *sent.id});
    // back() is the handshake just made by this iteration's client.
    EXPECT_EQ(server.seen().server_names.back(), c.server_name);
  }
  // Two clients without a token give two upgrade requests, both without the header.
  EXPECT_EQ(server.seen().authorizations, (std::vector<std::string>{"", ""})) << "no token, no header";
}

// reason is the text shown after kFailed; detail is the TLS step's detail, which holds the
// system's own wording.
struct CertificateCase {
  const char* name;
  const char* alt_names;
  bool expired;
  bool other_authority;
  const char* host;
  const char* reason;
  const char* detail;
  friend void PrintTo(const CertificateCase& c, std::ostream* os) { *os << c.name; }
};

class CertificateRefused : public SecureLinkTest, public testing::WithParamInterface<CertificateCase> {};

TEST_P(CertificateRefused, FailsAtTheTlsStepInOneLineThenBacksOff) {
  const CertificateCase& c = GetParam();
  // The client is only ever given authority_'s CA file, so certificates from other come from an
  // unknown issuer.
  test_tls::TestAuthority other;
  auto& issuer = c.other_authority ? other : authority_;
  SecureServer server({.served = issuer.issue("gateway", c.alt_names, c.expired)});
  auto client = WebSocketClient::connect(server.url(c.host), {}, backing_off(authority_.ca_file()));
  std::vector<WsClientMessage> records;
  expect_reported_once_then_backed_off(server, *client, kFailed + c.reason, {"tls", c.detail}, records);
  // The TLS handshake failed, so no HTTP upgrade request reached the server.
  EXPECT_TRUE(server.seen().authorizations.empty()) << "the upgrade never went out";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CertificateRefused,
    testing::Values(CertificateCase{"UnknownIssuer", "IP:127.0.0.1", false, true, "127.0.0.1", "unknown issuer",
                                    "unable to get local issuer certificate"},
                    CertificateCase{"Expired", "IP:127.0.0.1", true, false, "127.0.0.1", "certificate expired",
                                    "certificate has expired"},
                    CertificateCase{"AddressNotNamed", "DNS:elsewhere.example,IP:127.0.0.2", false, false, "127.0.0.1",
                                    "host name mismatch", "IP address mismatch"},
                    CertificateCase{"HostNotNamed", "DNS:elsewhere.example,IP:127.0.0.1", false, false, "localhost",
                                    "host name mismatch", "hostname mismatch"}),
    case_name);

TEST_F(SecureLinkTest, TlsTroubleBesideTheCertificateIsNamedAtTheTlsStep) {
  // An empty script serves no certificate, so the client's TLS handshake meets a peer that speaks
  // plain HTTP.
  SecureServer plain(SecureScript{});
  auto client = WebSocketClient::connect(plain.url(), {}, backing_off(authority_.ca_file()));
  const auto records = take_records(*client, 1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(shown(records)[0].starts_with(kFailed + "TLS handshake failed: ")) << shown(records)[0];
  EXPECT_EQ(step_of_last(records).first, "tls");

  // A CA file that cannot be read also fails at the tls step, and the message names the file.
  const std::string missing = "/nonexistent/ca.pem";
  auto unreadable = WebSocketClient::connect(plain.url(), {}, backing_off(missing));
  const auto refused = take_records(*unreadable, 1);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_TRUE(shown(refused)[0].starts_with(kFailed + "cannot use CA file " + missing + ": ")) << shown(refused)[0];
  EXPECT_EQ(step_of_last(refused).first, "tls");
}

TEST_F(SecureLinkTest, TheTokenGoesInTheHandshakeAndNowhereElse) {
  const std::string token = "tok-4f1c9a-accepted";
  // The drop ending cuts the link right after the handshake, producing connect, loss and error
  // records in which to look for the token.
  SecureServer server({.served = authority_.issue("gateway", "IP:127.0.0.1"), .token = token, .ending = Ending::drop});
  auto client = WebSocketClient::connect(server.url(), {}, backing_off(authority_.ca_file(), token));
  const auto records = take_records(*client, 3);
  EXPECT_EQ(shown(records),
            (std::vector<std::string>{"Connected", "ConnectionLost",
                                      "Error Connection error: WebSocket protocol error: Connection reset without "
                                      "closing handshake"}))
      << "a TLS stream cut without its goodbye reads as a reset connection";
  EXPECT_EQ(server.seen().authorizations.front(), "Bearer " + token);
  // The token may appear in no record, no error detail and no diagnostic line.
  EXPECT_EQ(everything_said(records, diagnostics()).find(token), std::string::npos);
}

struct RefusedTokenCase {
  const char* name;
  const char* token;
  http::status refusal;
  friend void PrintTo(const RefusedTokenCase& c, std::ostream* os) { *os << c.name; }
};

class TokenRefused : public SecureLinkTest, public testing::WithParamInterface<RefusedTokenCase> {};

TEST_P(TokenRefused, NamesTheContextBacksOffAndNeverShowsTheToken) {
  const RefusedTokenCase& c = GetParam();
  // The server accepts only "the-right-one"; each case sends something else or nothing at all.
  SecureServer server(
      {.served = authority_.issue("gateway", "IP:127.0.0.1"), .token = "the-right-one", .refusal = c.refusal});
  auto client = WebSocketClient::connect(server.url(), {}, backing_off(authority_.ca_file(), c.token));
  // The status's number, such as 401 for unauthorized, as it appears in the "HTTP " detail.
  const std::string status = std::to_string(static_cast<unsigned>(c.refusal));
  std::vector<WsClientMessage> records;
  expect_reported_once_then_backed_off(server, *client, kFailed + "token refused by staging",
                                       {"handshake", "HTTP " + status}, records);
  // With an empty token the client sends no header, recorded as "".
  EXPECT_EQ(server.seen().authorizations.front(), *c.token ? "Bearer " + std::string(c.token) : "");
  // Only a non-empty token is searched for, since finding "" would always succeed at position 0.
  if (*c.token) {
    EXPECT_EQ(everything_said(records, diagnostics()).find(c.token), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TokenRefused,
                         testing::Values(RefusedTokenCase{"Wrong", "tok-77e0d2-wrong", http::status::unauthorized},
                                         RefusedTokenCase{"Missing", "", http::status::unauthorized},
                                         RefusedTokenCase{"Forbidden", "tok-77e0d2-wrong", http::status::forbidden}),
                         case_name);

TEST_F(SecureLinkTest, ACloseFrameOverTlsEndsTheLinkWithItsCodeAndReason) {
  // The close frame now travels over TLS; the expected text is the same as over plain TCP.
  SecureServer server({.served = authority_.issue("gateway", "IP:127.0.0.1"), .ending = Ending::close_frame});
  auto client = WebSocketClient::connect(server.url(), {}, backing_off(authority_.ca_file()));
  EXPECT_EQ(take(*client, 2), (std::vector<std::string>{"Connected", "Disconnected 1001 restarting"}));
}

}  // namespace
}  // namespace gateway
