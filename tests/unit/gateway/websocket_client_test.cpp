#include "gateway/websocket_client.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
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
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include "common/diagnostics.hpp"
#include "unit/gateway/client_test_util.hpp"

namespace gateway {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using nlohmann::json;

// Awaited operations return their error in a tuple rather than throwing, so server coroutines end
// quietly on failure.
constexpr auto nothrow = net::as_tuple(net::use_awaitable);
// 16 × 1024 × 1024 = 16,777,216 bytes, the size the oversized-message test builds its frames
// around.
constexpr std::size_t kMaxMessageBytes = 16 * 1024 * 1024;
// A failure with no reason in its text shows just this. Timeouts and other causes append ": " and
// a reason.
const std::string kConnectFailed = "Error Failed to connect to WebSocket server";

// binary sends the payload as a binary frame, which the client is expected to skip.
struct Frame {
  std::string payload;
  bool binary = false;
};

// After the frames: read commands, close, drop the connection, hold it without reading, or
// collect the raw bytes the client sends until it hangs up.
enum class Ending { keep_reading, close_frame, drop, stall, read_raw };

struct Script {
  bool hold_handshake = false;    // answer the upgrade only after release_handshake()
  bool refuse_handshake = false;  // read the upgrade request, then close the TCP connection
  bool every_connection = false;  // serve each connection the client makes, not only the first
  bool silent = false;            // never answer the upgrade, and keep the connection
  std::string extensions;         // a Sec-WebSocket-Extensions header for the upgrade reply
  std::vector<Frame> frames;      // sent right after the handshake
  std::vector<std::string> raw;   // bytes written to the socket after the frames, in pieces
  Ending ending = Ending::keep_reading;
  bool answer_commands = false;  // reply to each command with a success response
};

// One WebSocket connection on 127.0.0.1 (on `port`, or a free one), served by a script on its
// own thread.
class ScriptedServer {
 public:
  // Port 0 picks a free port. Passing a port lets a second server take over the first's port in
  // the restart tests.
  explicit ScriptedServer(Script script, unsigned short port = 0)
      : script_(std::move(script)), acceptor_(io_, {net::ip::make_address("127.0.0.1"), port}) {
    net::co_spawn(io_, accept_loop(), net::detached);
    thread_ = std::thread([this] { io_.run(); });
  }

  // Release comes before stop: a server thread blocked in wait_for_release would never return to
  // run() and see the stop, and the join would wait forever.
  ~ScriptedServer() {
    release_handshake();
    io_.stop();
    thread_.join();
  }

  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  std::string url() const { return "ws://127.0.0.1:" + std::to_string(port_) + "/gateway"; }

  void release_handshake() {
    {
      const std::lock_guard lock(mutex_);
      released_ = true;
    }
    released_changed_.notify_all();
  }

  std::vector<std::string> received() const {
    const std::lock_guard lock(mutex_);
    return received_;
  }

  unsigned short port() const { return port_; }
  // Atomic, because the server thread counts while the test thread reads.
  std::size_t frames_written() const { return frames_written_; }

  std::vector<std::chrono::steady_clock::time_point> accepted() const {
    const std::lock_guard lock(mutex_);
    return accepted_;
  }

  std::string raw_received() const {
    const std::lock_guard lock(mutex_);
    return raw_received_;
  }

  // From the next connection on, answer commands and end nothing.
  void become_healthy() { healthy_ = true; }

 private:
  // Without every_connection only the first connection is served; later connections to the
  // still-open acceptor are never accepted.
  net::awaitable<void> accept_loop() {
    do {
      auto [accept_error, socket] = co_await acceptor_.async_accept(nothrow);
      if (accept_error) co_return;
      {
        const std::lock_guard lock(mutex_);
        accepted_.push_back(std::chrono::steady_clock::now());
      }
      net::co_spawn(io_, serve(std::move(socket)), net::detached);
    } while (script_.every_connection);
  }

  net::awaitable<void> serve(tcp::socket socket) {
    if (script_.refuse_handshake) {
      // Closing with the request unread would reset the connection, or not, by timing.
      std::string request;
      // The request is read up to its blank line so that the close that follows is an orderly end
      // of stream, which the client reports as "end of stream" at the handshake step.
      co_await net::async_read_until(socket, net::dynamic_buffer(request), "\r\n\r\n", nothrow);
      co_return;
    }
    // A silent server never answers the upgrade. read_raw keeps the connection open and drains
    // whatever the client sends until it hangs up.
    if (script_.silent) co_return co_await read_raw(socket);
    // This blocks the whole server thread, so no other connection makes progress until release
    // either.
    wait_for_release();
    websocket::stream<tcp::socket> ws(std::move(socket));
    // With auto-fragmenting off, each write goes out as exactly one frame, so frame sizes in the
    // scripts are the sizes the client sees.
    ws.auto_fragment(false);
    if (!script_.extensions.empty()) {
      ws.set_option(
          websocket::stream_base::decorator([extensions = script_.extensions](websocket::response_type& reply) {
            reply.set(beast::http::field::sec_websocket_extensions, extensions);
          }));
    }
    auto [handshake_error] = co_await ws.async_accept(nothrow);
    if (handshake_error) co_return;
    // healthy_ is read after each handshake, so become_healthy changes only connections that
    // finish their handshake after it is set.
    if (healthy_) co_return co_await read_commands(ws, true);
    for (const Frame& frame : script_.frames) {
      ws.binary(frame.binary);
      auto [error, size] = co_await ws.async_write(net::buffer(frame.payload), nothrow);
      if (error) co_return;
      // Counted only after a write completes, so frames_written shows how far the server got
      // before a client that stopped reading held it back.
      ++frames_written_;
    }
    for (const std::string& piece : script_.raw) {
      // The pause makes the client read each piece on its own.
      if (&piece != &script_.raw.front()) {
        net::steady_timer pause(io_, std::chrono::milliseconds(50));
        co_await pause.async_wait(nothrow);
      }
      // Pieces are written to the TCP socket beneath the WebSocket layer, so a test can send a
      // hand-made frame split over several writes.
      co_await net::async_write(ws.next_layer(), net::buffer(piece), nothrow);
    }
    switch (script_.ending) {
      case Ending::keep_reading: co_return co_await read_commands(ws, script_.answer_commands);
      case Ending::close_frame:
        co_await ws.async_close({websocket::close_code::going_away, "restarting"}, nothrow);
        co_return;
      case Ending::drop: co_return;
      case Ending::stall: {
        // A timer at the largest time point never fires. Nothing reads the socket, so the client's
        // keep-alive pings get no pong.
        net::steady_timer never(io_, net::steady_timer::time_point::max());
        co_await never.async_wait(nothrow);
        co_return;
      }
      // The client's frames are captured as raw bytes, still masked, for answered_close_code to
      // read.
      case Ending::read_raw: co_return co_await read_raw(ws.next_layer());
    }
  }

  // Appends each chunk under the mutex and stops at end of stream or any error.
  net::awaitable<void> read_raw(tcp::socket& socket) {
    char chunk[256];
    for (;;) {
      auto [error, size] = co_await socket.async_read_some(net::buffer(chunk), nothrow);
      if (error) co_return;
      const std::lock_guard lock(mutex_);
      raw_received_.append(chunk, size);
    }
  }

  // Every text message is stored. With answer, each is also answered with a success response
  // carrying its id.
  net::awaitable<void> read_commands(websocket::stream<tcp::socket>& ws, bool answer) {
    beast::flat_buffer buffer;
    for (;;) {
      auto [error, size] = co_await ws.async_read(buffer, nothrow);
      if (error) co_return;
      const std::string text = beast::buffers_to_string(buffer.data());
      buffer.clear();
      {
        const std::lock_guard lock(mutex_);
        received_.push_back(text);
      }
      if (!answer) continue;
      const json reply{{"type", "response"},
                       {"id", json::parse(text).at("id")},
                       {"timestamp", "t"},
                       {"payload", {{"success", true}}}};
      // text(true) is set again because an earlier scripted frame may have left the stream in
      // binary mode.
      ws.text(true);
      auto [write_error, written] = co_await ws.async_write(net::buffer(reply.dump()), nothrow);
      if (write_error) co_return;
    }
  }

  // Blocks the server thread on purpose: the client must see no answer meanwhile.
  void wait_for_release() {
    if (!script_.hold_handshake) return;
    // The same mutex guards released_; the wait gives it up while blocked, so the test thread can
    // set the flag.
    std::unique_lock lock(mutex_);
    released_changed_.wait(lock, [this] { return released_; });
  }

  Script script_;
  net::io_context io_;
  tcp::acceptor acceptor_;
  // port_ is declared after acceptor_, so the acceptor is already bound when the port is read;
  // url() then needs no lock or socket call.
  unsigned short port_ = acceptor_.local_endpoint().port();
  std::atomic<std::size_t> frames_written_{0};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable released_changed_;
  bool released_ = false;
  // Atomic, because the test thread sets it while the server thread reads it.
  std::atomic<bool> healthy_{false};
  std::vector<std::string> received_;
  std::vector<std::chrono::steady_clock::time_point> accepted_;
  std::string raw_received_;
};

// Reads the command name from payload.command of a message the client sent.
std::string command_of(const std::string& text) { return json::parse(text).at("payload").at("command"); }

// A port on 127.0.0.1 that nothing listens on.
unsigned short free_port() {
  // Binding port 0 yields a free port. The acceptor closes on return, so nothing listens there
  // afterwards.
  net::io_context io;
  const tcp::acceptor closed_soon(io, {net::ip::make_address("127.0.0.1"), 0});
  return closed_soon.local_endpoint().port();
}

// A URL without a path; the tests expect the client to accept it.
std::string url_of(unsigned short port) { return "ws://127.0.0.1:" + std::to_string(port); }

TEST_F(WebSocketClientTest, DeliversResponsesAndEventsAndSkipsEverythingElse) {
  // Not-JSON, an empty object, a server-sent command and a binary event come before a valid
  // response and event. Only the last two should become records.
  ScriptedServer server({.frames = {{"not json"},
                                    {"{}"},
                                    {R"({"type":"command","id":"c","timestamp":"t","payload":{"command":"x"}})"},
                                    {R"({"type":"event","timestamp":"t","payload":{"event":"bin","data":1}})", true},
                                    {R"({"type":"response","id":"r1","timestamp":"t","payload":{"success":true}})"},
                                    {R"({"type":"event","timestamp":"t","payload":{"event":"tick","data":null}})"}},
                         .answer_commands = true});
  // Counts calls of the wake-up callback passed to connect.
  std::atomic<int> wakeups{0};
  auto client = WebSocketClient::connect(server.url(), [&] { ++wakeups; });

  EXPECT_EQ(take(*client, 3), (std::vector<std::string>{"Connected", "Response r1", "Event tick"}));
  // The two unparsable frames and the command each leave one diagnostic after the connect line;
  // the binary frame leaves none.
  EXPECT_EQ(diagnostics(), (std::vector<std::string>{"[QV7] Connected to WebSocket server",
                                                     "[WebSocket] Error handling message: Failed to parse message",
                                                     "[WebSocket] Error handling message: Failed to parse message",
                                                     "[WebSocket] Unexpected command message from server"}));

  // The bad frames left the connection usable.
  const SendResult sent = client->send_command("agent.list", std::nullopt);
  ASSERT_TRUE(sent.id);
  EXPECT_EQ(take(*client, 1), std::vector<std::string>{"Response " + *sent.id});
  // A record landing in an empty queue wakes the owner; one wake-up may serve a burst.
  EXPECT_TRUE(eventually([&] { return wakeups >= 1; }));
  EXPECT_LE(wakeups, 4);
}

TEST_F(WebSocketClientTest, CommandsQueuedBeforeTheHandshakeGoFirstInOrder) {
  ScriptedServer server({.hold_handshake = true});
  auto client = WebSocketClient::connect(server.url());
  EXPECT_FALSE(client->try_recv());

  // Commands sent before the handshake completes get an id at once. They are written in send
  // order, ahead of those sent after Connected.
  const SendResult first = client->send_command("system.status", std::nullopt);
  const SendResult second = client->send_command("agent.delete", json{{"name", "scout"}});
  server.release_handshake();
  EXPECT_EQ(take(*client, 1), std::vector<std::string>{"Connected"});
  const SendResult third = client->send_command("agent.list", std::nullopt);
  ASSERT_TRUE(first.id && second.id && third.id);

  ASSERT_TRUE(eventually([&] { return server.received().size() == 3; }));
  const auto texts = server.received();
  EXPECT_EQ(command_of(texts[0]), "system.status");
  EXPECT_EQ(command_of(texts[1]), "agent.delete");
  EXPECT_EQ(command_of(texts[2]), "agent.list");
  // Command data travels under payload.data, unchanged.
  EXPECT_EQ(json::parse(texts[1]).at("payload").at("data"), (json{{"name", "scout"}}));
  EXPECT_EQ(json::parse(texts[0]).at("id"), *first.id);
  EXPECT_EQ(json::parse(texts[1]).at("id"), *second.id);
  EXPECT_EQ(json::parse(texts[2]).at("id"), *third.id);
}

TEST_F(WebSocketClientTest, AfterACloseFrameCommandsAreRefusedWhileNoLinkIsUp) {
  ScriptedServer server({.ending = Ending::close_frame});
  auto client = WebSocketClient::connect(server.url());
  ASSERT_EQ(take(*client, 2), (std::vector<std::string>{"Connected", "Disconnected 1001 restarting"}));

  // No link is up after the close, so send refuses at once with "channel closed" instead of
  // queuing.
  const SendResult refused = client->send_command("agent.list", std::nullopt);
  EXPECT_FALSE(refused.id);
  EXPECT_EQ(refused.error, "channel closed");
  EXPECT_FALSE(client->try_recv());
  EXPECT_TRUE(server.received().empty());
  // Only the connect is announced; the close adds no diagnostic.
  EXPECT_EQ(diagnostics(), std::vector<std::string>{"[QV7] Connected to WebSocket server"});
}

struct ReadFailureCase {
  const char* name;
  Script (*script)();
  const char* error;
  const char* detail;
  friend void PrintTo(const ReadFailureCase& c, std::ostream* os) { *os << c.name; }
};

class ReadFailure : public WebSocketClientTest, public testing::WithParamInterface<ReadFailureCase> {};

TEST_P(ReadFailure, ReportsTheLostConnectionThenTheCause) {
  ScriptedServer server(GetParam().script());
  auto client = WebSocketClient::connect(server.url());
  const auto records = take_records(*client, 3);
  EXPECT_EQ(shown(records), (std::vector<std::string>{"Connected", "ConnectionLost",
                                                      std::string("Error Connection error: ") + GetParam().error}));
  // Both failures are reported at the read step, each with the detail the library gives.
  EXPECT_EQ(step_of_last(records), StepAndDetail("read", GetParam().detail));
  EXPECT_FALSE(client->try_recv());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadFailure,
    testing::Values(ReadFailureCase{"TcpClosedWithoutCloseFrame", [] { return Script{.ending = Ending::drop}; },
                                    "WebSocket protocol error: Connection reset without closing handshake",
                                    "End of file"},
                    ReadFailureCase{"InvalidUtf8Text", [] { return Script{.frames = {{"{\"type\":\"\xff\"}"}}}; },
                                    "UTF-8 encoding error", "The WebSocket frame payload was not valid utf8"}),
    case_name);

struct ConnectFailureCase {
  const char* name;
  std::string (*url)(std::unique_ptr<ScriptedServer>& server);
  const char* step;
  const char* detail;
  friend void PrintTo(const ConnectFailureCase& c, std::ostream* os) { *os << c.name; }
};

class ConnectFailure : public WebSocketClientTest, public testing::WithParamInterface<ConnectFailureCase> {};

// The text is the same for all; the step and the system's words tell them apart.
TEST_P(ConnectFailure, ReportsOnceNamingTheStepThenRefusesCommands) {
  // Stays empty except in the hang-up case, whose URL function creates the server so it lives for
  // the whole test.
  std::unique_ptr<ScriptedServer> server;
  auto client = WebSocketClient::connect(GetParam().url(server));

  const auto records = take_records(*client, 1);
  EXPECT_EQ(shown(records), std::vector<std::string>{kConnectFailed});
  // Each case shows the same text; the step and detail tell them apart.
  EXPECT_EQ(step_of_last(records), StepAndDetail(GetParam().step, GetParam().detail));
  const SendResult sent = client->send_command("agent.list", std::nullopt);
  EXPECT_FALSE(sent.id);
  EXPECT_EQ(sent.error, "channel closed");
  EXPECT_FALSE(client->try_recv());
  // Only a connection that was made is announced, so a failed connect leaves no diagnostic.
  EXPECT_TRUE(diagnostics().empty()) << "no connection was made, so none is announced";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectFailure,
    testing::Values(
        ConnectFailureCase{"NotAWsUrl",
                           [](std::unique_ptr<ScriptedServer>&) { return std::string("http://127.0.0.1/"); }, "url",
                           "not a ws:// or wss://host[:port] URL"},
        ConnectFailureCase{"UnknownServiceName",
                           [](std::unique_ptr<ScriptedServer>&) {
                             // A port that is not a number is looked up as a service name, so the
                             // failure comes at the resolve step.
                             return std::string("ws://127.0.0.1:no-such-service/");
                           },
                           "resolve", "Service not found"},
        ConnectFailureCase{"NothingListening", [](std::unique_ptr<ScriptedServer>&) { return url_of(free_port()); },
                           "connect", "Connection refused"},
        ConnectFailureCase{"ServerHangsUpBeforeTheHandshake",
                           [](std::unique_ptr<ScriptedServer>& server) {
                             server = std::make_unique<ScriptedServer>(Script{.refuse_handshake = true});
                             return server->url();
                           },
                           "handshake", "end of stream"}),
    case_name);

TEST_F(WebSocketClientTest, DestroyingTheClientSendsWhatIsStillQueuedButNothingUnwritable) {
  ScriptedServer server(Script{});
  auto client = WebSocketClient::connect(server.url());
  ASSERT_EQ(take(*client, 1), std::vector<std::string>{"Connected"});
  client->send_command("a.one", std::nullopt);
  // "\xff" cannot be written as UTF-8 JSON, so this command is refused with an error and no id. It
  // never enters the queue, and the commands on either side still go out.
  const SendResult unwritable = client->send_command("a.bad", json{{"name", "\xff"}});
  client->send_command("a.two", std::nullopt);
  // Destroying the client is expected to flush the two queued commands to the server first.
  client.reset();

  EXPECT_FALSE(unwritable.id);
  EXPECT_NE(unwritable.error.find("invalid UTF-8"), std::string::npos) << unwritable.error;
  ASSERT_TRUE(eventually([&] { return server.received().size() >= 2; }));
  const auto texts = server.received();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(command_of(texts[0]), "a.one");
  EXPECT_EQ(command_of(texts[1]), "a.two");
}

// Regression: quitting while the server never answers the upgrade must not hang.
TEST_F(WebSocketClientTest, DestroyingTheClientDuringAHangingHandshakeReturns) {
  ScriptedServer server({.hold_handshake = true});
  auto client = WebSocketClient::connect(server.url());
  // The command is accepted and given an id while the handshake hangs.
  EXPECT_TRUE(client->send_command("agent.list", std::nullopt).id);
  client.reset();
  server.release_handshake();
  // The held command never reached the server, since the client was gone before the handshake
  // could finish.
  EXPECT_TRUE(server.received().empty());
}

// ---- reconnection ----

TEST_F(WebSocketClientTest, StartedWithoutAServerConnectsOnceOneListens) {
  const unsigned short port = free_port();
  // kQuickRetries keeps retry waits short enough for the test to see several.
  auto client = WebSocketClient::connect(url_of(port), {}, kQuickRetries);
  EXPECT_EQ(take(*client, 1), std::vector<std::string>{kConnectFailed});
  // Time for several failed retries: each is only counted, and queues nothing.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // While no link is up, commands are refused rather than held for a later link.
  EXPECT_EQ(client->send_command("agent.list", std::nullopt).error, "channel closed");
  EXPECT_TRUE(diagnostics().empty());

  // A server now listens on the very port the client keeps dialling.
  ScriptedServer server({.answer_commands = true}, port);
  const auto records = take_until(*client, "Reconnected");
  // Each failed retry appears as a quiet record. The loud records are expected to hold one
  // "Repeated … xN" summary, with N equal to that count, followed by "Reconnected".
  const auto retries = static_cast<std::size_t>(std::count(records.begin(), records.end(), "quiet " + kConnectFailed));
  EXPECT_GE(retries, 2u);
  EXPECT_EQ(loud(records),
            (std::vector<std::string>{"Repeated " + kConnectFailed + " x" + std::to_string(retries), "Reconnected"}));
  const SendResult sent = client->send_command("agent.list", std::nullopt);
  ASSERT_TRUE(sent.id);
  EXPECT_EQ(take(*client, 1), std::vector<std::string>{"Response " + *sent.id});
  // One diagnostic, for the link finally made; the failed attempts add none.
  EXPECT_EQ(diagnostics(), std::vector<std::string>{"[QV7] Connected to WebSocket server"});
}

struct RestartCase {
  const char* name;
  Ending ending;
  std::vector<std::string> records;  // when the first server goes
  friend void PrintTo(const RestartCase& c, std::ostream* os) { *os << c.name; }
};

class ServerRestart : public WebSocketClientTest, public testing::WithParamInterface<RestartCase> {};

TEST_P(ServerRestart, ClientComesBackToTheNewServer) {
  // The first server's port is kept so the second can bind to the same address.
  auto first = std::make_unique<ScriptedServer>(Script{.ending = GetParam().ending});
  const unsigned short port = first->port();
  auto client = WebSocketClient::connect(first->url(), {}, kQuickRetries);
  std::vector<std::string> expected{"Connected"};
  expected.insert(expected.end(), GetParam().records.begin(), GetParam().records.end());
  EXPECT_EQ(take(*client, expected.size()), expected);
  // Destroying the first server stops its thread and frees the port for the second.
  first.reset();

  ScriptedServer second({.answer_commands = true}, port);
  // Quiet or not depends on whether an attempt found no server between the two.
  take_until(*client, "Reconnected");
  const SendResult sent = client->send_command("system.status", std::nullopt);
  ASSERT_TRUE(sent.id);
  EXPECT_EQ(take(*client, 1), std::vector<std::string>{"Response " + *sent.id});
  // Nothing is left over once the response has been taken.
  EXPECT_FALSE(client->try_recv());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServerRestart,
    testing::Values(RestartCase{"AfterACloseFrame", Ending::close_frame, {"Disconnected 1001 restarting"}},
                    RestartCase{"AfterTheConnectionDropped",
                                Ending::drop,
                                {"ConnectionLost",
                                 "Error Connection error: WebSocket protocol error: Connection reset without closing "
                                 "handshake"}}),
    case_name);

// Would hang for the hour if quitting waited for the next attempt.
TEST_F(WebSocketClientTest, DestroyingTheClientDuringARetryWaitReturns) {
  const std::chrono::milliseconds hour = std::chrono::hours(1);
  // Both the first and the longest wait are an hour, so destruction must break the wait rather
  // than sit it out.
  auto client = WebSocketClient::connect(url_of(free_port()), {}, {.retry = {hour, hour, 0.0}});
  EXPECT_EQ(take(*client, 1), std::vector<std::string>{kConnectFailed});
  client.reset();
}

// ---- timeouts and repeated failures ----

// Quick retries and timeouts short enough for a test that waits for them.
ClientOptions quick_timeouts() {
  ClientOptions options = kQuickRetries;
  // Short timeouts: the handshake and close give up after 150 ms, idleness is checked after 200
  // ms, and a link counts as healthy after 100 ms.
  options.timeouts = {.handshake = std::chrono::milliseconds(150),
                      .close = std::chrono::milliseconds(150),
                      .idle = std::chrono::milliseconds(200),
                      .healthy_after = std::chrono::milliseconds(100)};
  return options;
}

TEST_F(WebSocketClientTest, AHandshakeWithoutReplyFailsOnceThenIsRetriedQuietly) {
  // Every connection is accepted but never answered, so each attempt ends at the handshake
  // timeout.
  ScriptedServer server({.every_connection = true, .silent = true});
  auto client = WebSocketClient::connect(server.url(), {}, quick_timeouts());
  // The first attempt holds commands for its handshake; the failure refuses them.
  const SendResult held = client->send_command("agent.list", std::nullopt);
  EXPECT_TRUE(held.id);

  const std::string timed_out = "Error Failed to connect to WebSocket server: no handshake reply within 150 ms";
  const auto first = take_records(*client, 1);
  ASSERT_EQ(first.size(), 1u);
  // The error carries the same link number the held command was given, so the owner can write that
  // command off.
  EXPECT_EQ(std::get<Error>(first[0]).link, held.link) << "the held command went with the attempt";
  EXPECT_EQ(shown(first), std::vector<std::string>{timed_out});
  EXPECT_EQ(step_of_last(first), StepAndDetail("handshake", "timed out after 150 ms"));
  EXPECT_EQ(client->send_command("agent.list", std::nullopt).error, "channel closed");
  // Three accepted connections mean at least two retries have happened.
  ASSERT_TRUE(eventually([&] { return server.accepted().size() >= 3; }));
  // Each retry that follows repeats the timeout only quietly.
  for (const auto& retry : take(*client, 1)) EXPECT_EQ(retry, "quiet " + timed_out);
  EXPECT_TRUE(diagnostics().empty());
}

TEST_F(WebSocketClientTest, ASilentLinkIsPingedAndLostWhenThePingGoesUnanswered) {
  // The stalled server never reads, so the client's pings get no pong and the link is lost with
  // the timeout error.
  ScriptedServer server({.ending = Ending::stall});
  auto client = WebSocketClient::connect(server.url(), {}, quick_timeouts());
  EXPECT_EQ(take(*client, 3), (std::vector<std::string>{
                                  "Connected", "ConnectionLost",
                                  "Error Connection error: Timed out: the server did not answer a keep-alive ping"}));
}

TEST_F(WebSocketClientTest, AServerThatAnswersPingsKeepsTheLinkThroughSilence) {
  ScriptedServer server(Script{});
  auto client = WebSocketClient::connect(server.url(), {}, quick_timeouts());
  EXPECT_EQ(take(*client, 1), std::vector<std::string>{"Connected"});
  // Several idle periods without a message: only the pongs keep the link.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_FALSE(client->try_recv());
  EXPECT_TRUE(client->send_command("agent.list", std::nullopt).id);
  ASSERT_TRUE(eventually([&] { return server.received().size() == 1; }));
}

// A close frame from a server that then keeps the connection open.
TEST_F(WebSocketClientTest, ACloseWithoutHangUpEndsTheLinkWithItsCodeAndReason) {
  // A hand-made close frame after which the server keeps the connection open. The expectation
  // reads it as code 1001 with reason "bye", taken from the frame alone without waiting for TCP to
  // end.
  ScriptedServer server({.raw = {std::string("\x88\x05\x03\xe9"
                                             "bye",
                                             7)},
                         .ending = Ending::stall});
  auto client = WebSocketClient::connect(server.url(), {}, quick_timeouts());
  EXPECT_EQ(take(*client, 2), (std::vector<std::string>{"Connected", "Disconnected 1001 bye"}));
  // After a close, commands are refused even though the TCP connection is still open.
  EXPECT_EQ(client->send_command("agent.list", std::nullopt).error, "channel closed");
}

TEST_F(WebSocketClientTest, AnExtensionThatWasNotOfferedFailsTheHandshake) {
  // The server claims an extension the client never offered; the client must fail the handshake
  // and not announce a connection.
  ScriptedServer server({.extensions = "permessage-deflate"});
  auto client = WebSocketClient::connect(server.url(), {}, quick_timeouts());
  const std::string chosen = "the server chose an extension that was not offered (permessage-deflate)";
  const auto records = take_records(*client, 1);
  EXPECT_EQ(shown(records), std::vector<std::string>{"Error Failed to connect to WebSocket server: " + chosen});
  EXPECT_EQ(step_of_last(records), StepAndDetail("handshake", chosen));
  EXPECT_TRUE(diagnostics().empty());
}

TEST_F(WebSocketClientTest, CommandsBeyondTheOutboxBoundAreRefused) {
  ScriptedServer server({.hold_handshake = true});
  ClientOptions options;
  // Only two commands may wait while the handshake is held.
  options.max_queued_commands = 2;
  auto client = WebSocketClient::connect(server.url(), {}, options);
  EXPECT_TRUE(client->send_command("a.one", std::nullopt).id);
  EXPECT_TRUE(client->send_command("a.two", std::nullopt).id);
  // The third command finds the outbox full and gets "channel full" instead of an id.
  EXPECT_EQ(client->send_command("a.three", std::nullopt).error, "channel full");
  server.release_handshake();
  ASSERT_TRUE(eventually([&] { return server.received().size() == 2; }));
  // Once the first two have been written there is room again.
  EXPECT_TRUE(client->send_command("a.four", std::nullopt).id);
  ASSERT_TRUE(eventually([&] { return server.received().size() == 3; }));
}

// A server that closes every link right after the handshake: the back-off keeps growing, the
// first failure is reported and the rest only counted, until a link proves healthy.
TEST_F(WebSocketClientTest, LinksThatFailBeforeProvingHealthyBackOffAndAreCounted) {
  // Every connection closes right after its handshake, so no link lives long enough to count as
  // healthy.
  ScriptedServer server({.every_connection = true, .ending = Ending::close_frame});
  ClientOptions options = quick_timeouts();
  // Waits start at 50 ms and double up to 800 ms.
  options.retry = {std::chrono::milliseconds(50), std::chrono::milliseconds(800), 0.0};
  auto client = WebSocketClient::connect(server.url(), {}, options);

  // Five accepted connections give four gaps between them.
  ASSERT_TRUE(eventually([&] { return server.accepted().size() >= 5; }));
  const auto accepted = server.accepted();
  // Waits of 50, 100, 200 and 400 ms; a back-off reset by each handshake would wait 50 each time.
  EXPECT_GE(accepted[4] - accepted[3], std::chrono::milliseconds(400));

  // From the next link on, the server answers commands instead of closing.
  server.become_healthy();
  std::vector<std::string> records;
  eventually([&] {
    while (auto record = client->try_recv()) {
      records.push_back(std::visit(Show{}, *record));
      // Ask something of every link, as the console does; the healthy server answers.
      if (records.back().ends_with("Reconnected")) client->send_command("system.status", std::nullopt);
    }
    // Polls until a record ends with "recovered", which the test expects in the summary that
    // closes the run of repeats.
    return !records.empty() && records.back().ends_with("recovered");
  });
  // Counts the quiet repeats of the close between the reported second close and the recovery.
  const auto repeats =
      static_cast<std::size_t>(std::count(records.begin(), records.end(), "quiet Disconnected 1001 restarting"));
  EXPECT_GE(repeats, 3u);
  std::vector<std::string> reported;
  for (const auto& record : loud(records)) {
    // Responses to the status commands are set aside so only link events are compared.
    if (!record.starts_with("Response ")) reported.push_back(record);
  }
  // The second link is still reported: it may have been a restarted server.
  EXPECT_EQ(reported, (std::vector<std::string>{"Connected", "Disconnected 1001 restarting", "Reconnected",
                                                "Repeated Disconnected 1001 restarting x" + std::to_string(repeats) +
                                                    " recovered"}));
}

// The console says when the next attempt comes: each failure carries the wait that follows it.
TEST_F(WebSocketClientTest, EachFailureCarriesTheWaitBeforeTheNextAttempt) {
  using std::chrono::milliseconds;
  ScriptedServer server({.every_connection = true, .ending = Ending::close_frame});
  ClientOptions options = quick_timeouts();
  // Waits of 50 ms doubling, capped at 200 ms.
  options.retry = {milliseconds(50), milliseconds(200), 0.0};
  auto closing = WebSocketClient::connect(server.url(), {}, options);
  // A second client dials a port where nothing listens, so its failures are refused connects
  // rather than closed links.
  auto refused = WebSocketClient::connect(url_of(free_port()), {}, options);
  std::vector<milliseconds> closed_waits;
  std::vector<milliseconds> refused_waits;
  // Drains both clients until the closing one has given four waits and the refused one three.
  eventually([&] {
    while (auto record = closing->try_recv()) {
      if (const auto* closed = std::get_if<Disconnected>(&*record)) closed_waits.push_back(closed->retry_in);
    }
    while (auto record = refused->try_recv()) {
      if (const auto* error = std::get_if<Error>(&*record)) refused_waits.push_back(error->retry_in);
    }
    return closed_waits.size() >= 4 && refused_waits.size() >= 3;
  });
  // Later failures may have been collected too; only the first few are compared.
  closed_waits.resize(4);
  refused_waits.resize(3);
  // Closed links and refused connects follow the same schedule: 50, 100, 200, then 200 once the
  // cap is reached.
  EXPECT_EQ(closed_waits,
            (std::vector<milliseconds>{milliseconds(50), milliseconds(100), milliseconds(200), milliseconds(200)}));
  EXPECT_EQ(refused_waits, (std::vector<milliseconds>{milliseconds(50), milliseconds(100), milliseconds(200)}));
}

// The close code of the client's answer, read from the raw bytes of its masked control frames
// (a keep-alive ping may come first); -1 until a close frame is there.
int answered_close_code(const std::string& raw) {
  // Each frame here is taken as 2 header bytes, 4 mask bytes and a payload under 126 bytes, so the
  // next frame starts 6 + length bytes on. For example, an empty ping moves from offset 0 to 6. A
  // frame is read only once its 2 code bytes have arrived (at + 8).
  for (std::size_t at = 0; at + 8 <= raw.size(); at += 6 + (raw[at + 1] & 0x7F)) {
    if (static_cast<unsigned char>(raw[at]) != 0x88) continue;
    // Unmasks payload byte i with mask byte i % 4; the mask sits at offsets 2 to 5 of the frame.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(raw[at + 6 + i] ^ raw[at + 2 + i % 4]); };
    // The first two payload bytes, high byte first, form the close code.
    return byte(0) << 8 | byte(1);
  }
  return -1;
}

struct CloseAnswerCase {
  const char* name;
  std::vector<std::string> close_frame;  // written in pieces, a pause between them
  int answer;
  std::vector<std::string> records;
  const char* error_step;  // of the Error among the records, if any
  friend void PrintTo(const CloseAnswerCase& c, std::ostream* os) { *os << c.name; }
};

class CloseAnswer : public WebSocketClientTest, public testing::WithParamInterface<CloseAnswerCase> {};

TEST_P(CloseAnswer, TheClientAnswersACloseFrameWithTheRightCode) {
  // The scripted close frame is followed by raw reading, so the client's reply is captured.
  ScriptedServer server({.raw = GetParam().close_frame, .ending = Ending::read_raw});
  auto client = WebSocketClient::connect(server.url(), {}, quick_timeouts());
  std::vector<std::string> expected{"Connected"};
  expected.insert(expected.end(), GetParam().records.begin(), GetParam().records.end());
  const auto records = take_records(*client, expected.size());
  EXPECT_EQ(shown(records), expected);
  if (GetParam().error_step) {
    EXPECT_EQ(step_of_last(records).first, GetParam().error_step);
  }
  // Waits until a close frame has arrived in the raw bytes, since a ping may come before it.
  ASSERT_TRUE(eventually([&] { return answered_close_code(server.raw_received()) != -1; }));
  EXPECT_EQ(answered_close_code(server.raw_received()), GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CloseAnswer,
    testing::Values(CloseAnswerCase{"ReasonNotUtf8",
                                    {std::string("\x88\x05\x03\xe9"
                                                 "b\xff\xfe",
                                                 7)},
                                    1007,
                                    {"ConnectionLost", "Error Connection error: UTF-8 encoding error"},
                                    "close"},
                    CloseAnswerCase{"ReasonNotUtf8SplitAcrossReads",
                                    {"\x88",
                                     std::string("\x05\x03\xe9"
                                                 "b\xff",
                                                 5),
                                     "\xfe"},
                                    1007,
                                    {"ConnectionLost", "Error Connection error: UTF-8 encoding error"},
                                    "close"},
                    CloseAnswerCase{"Utf8Reason",
                                    {std::string("\x88\x06\x03\xe9"
                                                 "b\xc3\xa9y",
                                                 8)},
                                    1001,
                                    {"Disconnected 1001 b\xc3\xa9y"},
                                    nullptr}),
    case_name);

// ---- the inbound queue's bound ----

// "r7" and the like; `"r" + std::to_string(i)` trips a false -Wrestrict in GCC 12.
std::string numbered(const char* prefix, std::size_t i) {
  std::string text(prefix);
  text += std::to_string(i);
  return text;
}

// bytes must be at least head.size() + 4, or the filler length underflows. For bytes = 200 the
// result is 199.
std::string response_of_size(const std::string& id, std::size_t bytes) {
  const std::string head =
      R"({"type":"response","id":")" + id + R"(","timestamp":"t","payload":{"success":true,"data":")";
  return head + std::string(bytes - head.size() - 4, 'x') + R"("}})";
}

struct BoundCase {
  const char* name;
  ClientOptions options;
  friend void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.name; }
};

class InboundBound : public WebSocketClientTest, public testing::WithParamInterface<BoundCase> {};

TEST_P(InboundBound, AFullQueueHoldsTheServerBackAndLosesNothing) {
  // Several times what the socket buffers of both ends hold (about 7 MiB here).
  constexpr std::size_t kFrames = 32;
  // (1 << 20) + 100 = 1,048,676 bytes a frame, about 33.6 MB over the 32 frames.
  constexpr std::size_t kFrameBytes = (1 << 20) + 100;
  Script script;
  for (std::size_t i = 0; i < kFrames; ++i) script.frames.push_back({response_of_size(numbered("r", i), kFrameBytes)});
  ScriptedServer server(std::move(script));
  // Counts calls of the wake-up callback, which the comment below expects to happen once.
  std::atomic<int> queued{0};
  auto client = WebSocketClient::connect(
      server.url(), [&] { ++queued; }, GetParam().options);

  // Connected and one response fill the queue; the reader must then leave the socket alone,
  // so the server stalls with most frames unsent. (Records that land in a queue already
  // holding one wake nobody: one wake-up serves the burst.)
  ASSERT_TRUE(eventually([&] { return queued == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Two samples 300 ms apart with the same count show that the server is held back, not just slow.
  const std::size_t stalled_at = server.frames_written();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(server.frames_written(), stalled_at);
  EXPECT_LT(stalled_at, kFrames);
  EXPECT_EQ(queued, 1);

  std::vector<std::string> expected{"Connected"};
  for (std::size_t i = 0; i < kFrames; ++i) expected.push_back(numbered("Response r", i));
  // Draining the queue lets the reader go on, and all 32 responses must arrive in order with none
  // lost.
  EXPECT_EQ(take(*client, expected.size()), expected);
  EXPECT_EQ(server.frames_written(), kFrames);
}

INSTANTIATE_TEST_SUITE_P(Cases, InboundBound,
                         testing::Values(BoundCase{"ByRecords", {.max_queued_records = 2}},
                                         BoundCase{"ByBytes",
                                                   {.max_queued_records = 1000, .max_queued_bytes = 1 << 20}}),
                         case_name);

// Thousands of small frames through a queue that holds a few: the reader is held back and let
// go again after nearly every pop, and each burst must wake the owner, who only waits on the
// wake-up. A lost hand-off shows as a stall; frames split across socket reads, as a wrong record.
class TinyQueue : public WebSocketClientTest, public testing::WithParamInterface<BoundCase> {};

TEST_P(TinyQueue, ManySmallFramesArriveInOrderWithTheOwnerWaitingOnlyForWakeUps) {
  constexpr std::size_t kFrames = 20'000;
  Script script;
  std::vector<std::string> expected{"Connected"};
  for (std::size_t i = 0; i < kFrames; ++i) {
    const std::string name = numbered("e", i);
    script.frames.push_back({R"({"type":"event","timestamp":"t","payload":{"event":")" + name + R"(","data":1}})"});
    expected.push_back("Event " + name);
  }
  ScriptedServer server(std::move(script));
  std::mutex mutex;
  std::condition_variable woken_changed;
  bool woken = false;
  // The flag is set under the mutex before notifying, so a wake-up that comes between the owner's
  // check and its wait is not lost.
  auto client = WebSocketClient::connect(
      server.url(),
      [&] {
        {
          const std::lock_guard lock(mutex);
          woken = true;
        }
        woken_changed.notify_one();
      },
      GetParam().options);

  std::vector<std::string> records;
  std::unique_lock lock(mutex);
  // Waits up to 30 s for each wake-up. A missed hand-off ends the loop early and the size
  // assertion fails.
  while (records.size() < expected.size() &&
         woken_changed.wait_for(lock, std::chrono::seconds(30), [&] { return woken; })) {
    // The flag is cleared before draining, so a wake-up during the drain makes the next wait
    // return at once.
    woken = false;
    // Unlocked while draining, so the callback, which runs on the client's side, can take the
    // mutex.
    lock.unlock();
    while (auto record = client->try_recv()) records.push_back(std::visit(Show{}, *record));
    lock.lock();
  }
  ASSERT_EQ(records.size(), expected.size());
  const auto [got, wanted] = std::mismatch(records.begin(), records.end(), expected.begin());
  // Names the first record that differs and what was expected there.
  EXPECT_TRUE(got == records.end()) << "record " << got - records.begin() << " is " << *got << ", not " << *wanted;
}

INSTANTIATE_TEST_SUITE_P(Cases, TinyQueue,
                         testing::Values(BoundCase{"ByRecords", {.max_queued_records = 3}},
                                         BoundCase{"ByBytes", {.max_queued_records = 1000, .max_queued_bytes = 200}}),
                         case_name);

// ---- what a link's end and an oversized message tell ----

// A message over the bound once cut the link, and the console asked for it again on every new
// link. It is read past instead: its command fails, and the link, its back-off and the commands
// after it go on.
TEST_F(WebSocketClientTest, AMessageOverTheBoundIsDroppedNamingItsIdAndTheLinkStays) {
  // response_of_size gives one byte less than asked.
  const std::string at_bound = response_of_size("at", kMaxMessageBytes + 1);
  // big is one byte over kMaxMessageBytes, while at_bound is exactly at it and must still be
  // delivered.
  const std::string big = response_of_size("big", kMaxMessageBytes + 2);
  ASSERT_EQ(big.size(), kMaxMessageBytes + 1);
  const std::string tail = R"(,"id":"late"})";
  std::string id_last = R"({"type":"response","payload":{"success":true,"data":")";
  // The id comes after the filler, beyond the bound, and there is no timestamp. The test expects
  // this message reported with "(no id)" and its full size.
  id_last += std::string(kMaxMessageBytes + 1000 - id_last.size() - 2 - tail.size(), 'x') + "\"}" + tail;
  ScriptedServer server({.frames = {{at_bound},
                                    {big},
                                    {id_last},
                                    {std::string(kMaxMessageBytes + 5, 'b'), true},
                                    {R"({"type":"response","id":"after","timestamp":"t","payload":{"success":true}})"}},
                         .answer_commands = true});
  auto client = WebSocketClient::connect(server.url(), {}, kQuickRetries);
  EXPECT_EQ(take(*client, 5),
            (std::vector<std::string>{"Connected", "Response at", "TooLarge big " + std::to_string(big.size()),
                                      "TooLarge (no id) " + std::to_string(id_last.size()), "Response after"}))
      << "a binary frame over the bound is ignored like any binary frame";
  const SendResult sent = client->send_command("run.list", std::nullopt);
  ASSERT_TRUE(sent.id);
  EXPECT_EQ(take(*client, 1), std::vector<std::string>{"Response " + *sent.id});
  // Oversized messages are skipped without ending the link, so only one connection is ever
  // accepted.
  EXPECT_EQ(server.accepted().size(), 1u) << "one link throughout";
  EXPECT_FALSE(client->try_recv());
}

// The owner writes off the commands of a link that ended by its number.
TEST_F(WebSocketClientTest, EachFailureNamesTheLinkItEndedAsSendNamedTheLinkOfACommand) {
  // Each connection is dropped right after its handshake. The held first handshake lets a command
  // be sent while link 1 is still forming.
  ScriptedServer server({.hold_handshake = true, .every_connection = true, .ending = Ending::drop});
  auto client = WebSocketClient::connect(server.url(), {}, kQuickRetries);
  const SendResult first = client->send_command("agent.list", std::nullopt);
  server.release_handshake();
  std::vector<std::uint64_t> ended;
  eventually([&] {
    while (auto record = client->try_recv()) {
      if (const auto* error = std::get_if<Error>(&*record)) ended.push_back(error->link);
    }
    return ended.size() >= 3;
  });
  // Link numbers start at 1, and the command sent before the first handshake belongs to that link.
  EXPECT_EQ(first.link, 1u);
  ASSERT_GE(ended.size(), 3u);
  // Each dropped link's error names it, one number higher per attempt: 1, 2, 3.
  EXPECT_EQ(ended[0], 1u);
  EXPECT_EQ(ended[1], 2u);
  EXPECT_EQ(ended[2], 3u);
}

}  // namespace
}  // namespace gateway
