// The demo Gateway over real sockets on 127.0.0.1: the server runs in-process on free ports and
// the tests talk to it with a plain blocking WebSocket client.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <pthread.h>
#include <time.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <functional>
#include <mutex>
#include <thread>

#include "demo_gateway/handlers.hpp"
#include "demo_gateway/server.hpp"
#include "unit/gateway/test_certificates.hpp"

namespace demo {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

// kFloodEvents is the number of demo.tick events one demo.flood sends. kProbeTimeout is the
// gateway.connect probe timeout, and it reappears in the error "timeout of 300ms exceeded".
constexpr std::size_t kFloodEvents = 3000;
constexpr std::chrono::milliseconds kProbeTimeout{300};

// A quiet server: no runs of its own, no metrics, unless a test asks for them.
ServerConfig test_config(std::uint16_t bundle_port = 0,
                         std::chrono::milliseconds probe_timeout = kProbeTimeout) {
  // Port 0 asks the kernel for a free port, and a bundle_port of 0 still gives the server a bundle
  // port, as the connect test asserts. runs_per_minute 0 and a zero metrics interval keep the
  // server from starting runs or sending metrics on its own, and the fixed seed makes its choices
  // repeatable.
  return {.port = 0,
          .bundle_port = bundle_port,
          .bundle_path = "/opt/bundle",
          .flood_events = kFloodEvents,
          .probe_timeout = probe_timeout,
          .runs_per_minute = 0,
          .seed = 7,
          .metrics_interval = std::chrono::milliseconds(0)};
}

// A server on its own thread; its log lines are kept for the tests to read.
class Gateway {
 public:
  explicit Gateway(std::uint16_t bundle_port = 0,
                   std::chrono::milliseconds probe_timeout = kProbeTimeout)
      : Gateway(test_config(bundle_port, probe_timeout)) {}
  // Member order matters here. io_, mutex_ and lines_ exist before server_, whose log callback
  // captures this, and server_ is built before thread_ starts running io_, so the server never
  // runs half constructed.
  explicit Gateway(ServerConfig config)
      : server_(io_, with_log(std::move(config))), thread_([this] { io_.run(); }) {}
  // io_.run would not return while the server still has work pending, so io_ is stopped before the
  // join.
  ~Gateway() {
    io_.stop();
    thread_.join();
  }

  Server& server() { return server_; }
  // Returns a copy under the lock, because the log callback appends from the server's thread.
  std::vector<std::string> log() {
    const std::lock_guard lock(mutex_);
    return lines_;
  }
  // CPU time the server's thread has used.
  std::chrono::nanoseconds cpu_time() {
    // pthread_getcpuclockid gives the clock that measures only the server thread's CPU time, so a
    // busy loop on that thread shows up even while the test sleeps.
    clockid_t clock{};
    timespec spent{};
    pthread_getcpuclockid(thread_.native_handle(), &clock);
    clock_gettime(clock, &spent);
    return std::chrono::seconds(spent.tv_sec) + std::chrono::nanoseconds(spent.tv_nsec);
  }
  bool logged(std::string_view part) {
    const auto lines = log();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.find(part) != std::string::npos;
    });
  }
  // Waits up to 5 s for the line.
  bool logged_soon(std::string_view part) {
    // 100 tries 50 ms apart make the 5 s limit.
    for (int wait = 0; wait < 100; ++wait) {
      if (logged(part)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  ServerConfig with_log(ServerConfig config) {
    // Called on the server's thread for each log line. The lock pairs with the one in log().
    config.log = [this](std::string_view line) {
      const std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    };
    return config;
  }

  net::io_context io_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
  Server server_;
  std::thread thread_;
};

// A blocking WebSocket client on its own io_context: every call runs on the caller's thread and
// waits for the network.
class Client {
 public:
  explicit Client(std::uint16_t port) : ws_(io_) {
    ws_.next_layer().connect({net::ip::address_v4::loopback(), port});
    ws_.handshake("127.0.0.1:" + std::to_string(port), "/");
  }

  std::string send(std::string_view name, json data = nullptr) {
    // Ids count up per client from req-1, which is why the first logged request reads "req-1".
    // data is left out when it is null.
    const std::string id = "req-" + std::to_string(++sent_);
    json payload{{"command", name}};
    if (!data.is_null()) payload["data"] = std::move(data);
    write(json{{"type", "command"}, {"id", id}, {"timestamp", "x"}, {"payload", payload}}.dump());
    return id;
  }

  void write(const std::string& text, bool binary = false) {
    // The binary flag is set before each write, so one client can send both text and binary
    // frames.
    ws_.binary(binary);
    ws_.write(net::buffer(text));
  }

  json next() {
    beast::flat_buffer buffer;
    // Blocks until one whole message has arrived. json::parse throws if the server sends anything
    // that is not JSON.
    ws_.read(buffer);
    return json::parse(beast::buffers_to_string(buffer.data()));
  }

  // The next message, which must answer id; returns its payload.
  json reply(const std::string& id) {
    // Reads exactly one message, so an event still in flight fails the checks. call_amid_events is
    // for that case.
    const json message = next();
    EXPECT_EQ(message.at("type"), "response") << message.dump();
    EXPECT_EQ(message.value("id", ""), id);
    return message.at("payload");
  }

  json call(std::string_view name, json data = nullptr) {
    return reply(send(name, std::move(data)));
  }

  // As call, for a Gateway that has events in flight: reads past them to the response.
  json call_amid_events(std::string_view name, json data = nullptr) {
    const std::string id = send(name, std::move(data));
    // Gives up with a failure after 1000 messages with no response. A server that sends nothing at
    // all still blocks next().
    for (int read = 0; read < 1000; ++read) {
      const json message = next();
      if (message.at("type") == "response") {
        EXPECT_EQ(message.value("id", ""), id);
        return message.at("payload");
      }
    }
    ADD_FAILURE() << "no response to " << id;
    return nullptr;
  }

  // The data of the next event named name that passes test, reading past other messages.
  json event(std::string_view name, const std::function<bool(const json&)>& test = {}) {
    for (int read = 0; read < 1000; ++read) {
      const json message = next();
      // Skips responses, and events with other names, until one matches.
      if (message.at("type") != "event" || message.at("payload").at("event") != name) continue;
      const json& data = message.at("payload").at("data");
      if (!test || test(data)) return data;
    }
    ADD_FAILURE() << "no " << name << " event";
    return nullptr;
  }

  websocket::stream<tcp::socket>& stream() { return ws_; }

 private:
  net::io_context io_;
  websocket::stream<tcp::socket> ws_;
  int sent_ = 0;
};

// A port with nothing listening on it, as far as this process can arrange.
std::uint16_t closed_port() {
  // Binding to port 0 makes the kernel pick a free port. The acceptor closes when the function
  // returns, leaving the port without a listener.
  net::io_context io;
  tcp::acceptor acceptor(io, {net::ip::address_v4::loopback(), 0});
  return acceptor.local_endpoint().port();
}

// Listens on 127.0.0.1 and never answers: the kernel completes the connection, nobody reads.
class SilentListener {
 public:
  // The acceptor is opened, bound and listening, but no accept is ever issued and io_ never runs.
  // The kernel still completes connections, so a probe waits until it times out.
  SilentListener() : acceptor_(io_, {net::ip::address_v4::loopback(), 0}) {}
  std::string port() const { return std::to_string(acceptor_.local_endpoint().port()); }

 private:
  net::io_context io_;
  tcp::acceptor acceptor_;
};

// Answers the first request it gets with a fixed text, then hangs up.
class CannedServer {
 public:
  // Only one accept is queued, so one connection is answered. thread_ is started in the body,
  // after the accept is queued, so io_.run has work from the start.
  explicit CannedServer(std::string reply)
      : acceptor_(io_, {net::ip::address_v4::loopback(), 0}), reply_(std::move(reply)) {
    acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (!ec) answer(socket);
    });
    thread_ = std::thread([this] { io_.run(); });
  }
  ~CannedServer() {
    io_.stop();
    thread_.join();
  }
  std::string url() const {
    return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port());
  }

 private:
  // Errors are gathered in ec and ignored. An empty reply_ closes the connection without sending a
  // byte, which the connect probe reports as "socket hang up".
  void answer(tcp::socket& socket) {
    beast::error_code ec;
    std::string request;
    net::read_until(socket, net::dynamic_buffer(request), "\r\n\r\n", ec);
    net::write(socket, net::buffer(reply_), ec);
    socket.shutdown(tcp::socket::shutdown_both, ec);
  }

  net::io_context io_;
  tcp::acceptor acceptor_;
  std::string reply_;
  std::thread thread_;
};

// The payload gateway.connect takes, with an empty username.
json connect_data(const std::string& url) { return {{"url", url}, {"username", ""}}; }

TEST(LiveGateway, AnnouncesItsPortAndLogsEachRequest) {
  // The first log line announces the listening port, and each request is logged as command, id and
  // outcome. The gateway starts with three agents.
  Gateway gateway;
  Client client(gateway.server().port());
  const json payload = client.call("agent.list");
  EXPECT_TRUE(payload.at("success").get<bool>());
  EXPECT_EQ(payload.at("data").at("agents").size(), 3u);

  EXPECT_EQ(gateway.log().front(),
            "listening on 127.0.0.1:" + std::to_string(gateway.server().port()));
  EXPECT_TRUE(gateway.logged("agent.list req-1 -> ok"));
}

TEST(LiveGateway, AnnouncesACreatedAgentToEveryClient) {
  Gateway gateway;
  Client creator(gateway.server().port());
  Client watcher(gateway.server().port());
  // The watcher makes one call first, so its session is known to be open before the create is
  // broadcast.
  ASSERT_TRUE(watcher.call("system.status").at("success").get<bool>());

  // The creator reads its response before the event, so the response is expected to arrive first.
  // Both clients get the agent.created event with provider "openai" for the gpt-4 base agent.
  const std::string id = creator.send("agent.create", {{"name", "triage"}, {"baseAgent", "gpt-4"}});
  EXPECT_EQ(creator.reply(id).at("data").at("agent").at("name"), "triage");
  for (Client* client : {&creator, &watcher}) {
    const json event = client->next();
    EXPECT_EQ(event.at("payload").at("event"), "agent.created");
    EXPECT_EQ(event.at("payload").at("data").at("agent").at("provider"), "openai");
  }
  EXPECT_EQ(watcher.call("agent.list").at("data").at("agents").size(), 4u);
}

TEST(LiveGateway, CreatedAgentIsListedWithItsFields) {
  Gateway gateway;
  Client client(gateway.server().port());
  // The full agent builder payload, including null local-model fields. The listed agent then
  // reports baseAgent as "model" and carries the other fields through.
  const json data{{"baseAgent", "gpt-4-turbo"},
                  {"description", "Answers billing questions"},
                  {"frequencyPenalty", 0.0},
                  {"localModelName", nullptr},
                  {"localModelProvider", nullptr},
                  {"localModelUrl", nullptr},
                  {"maxTokens", 3000},
                  {"name", "billing"},
                  {"presencePenalty", 0.0},
                  {"systemPrompt", "Be brief."},
                  {"temperature", 0.5},
                  {"tools", {"calculator", "time"}},
                  {"topP", 1.0},
                  {"useLocalModel", false}};
  ASSERT_TRUE(client.call("agent.create", data).at("success").get<bool>());
  // The event is read here so that the next call's reply() does not find it in place of the
  // response.
  client.next();  // the agent.created event

  const json agents = client.call("agent.list").at("data").at("agents");
  ASSERT_EQ(agents.size(), 4u);
  const json& agent = agents.back();
  EXPECT_EQ(agent.at("name"), "billing");
  EXPECT_EQ(agent.at("description"), "Answers billing questions");
  EXPECT_EQ(agent.at("model"), "gpt-4-turbo");
  EXPECT_EQ(agent.at("provider"), "openai");
  EXPECT_EQ(agent.at("systemPrompt"), "Be brief.");
  EXPECT_EQ(agent.at("temperature"), 0.5);
  EXPECT_EQ(agent.at("maxTokens"), 3000);
  EXPECT_EQ(agent.at("tools"), json({"calculator", "time"}));
}

// A url that answers on the bundle port succeeds with or without a trailing slash, and so does the
// gateway's own port. Each failure maps to its own error text. Each reply's activityLog starts
// with "Connecting to" and the url, and ends either at level success or with the error at level
// error.
TEST(LiveGateway, ConnectProbesTheHealthPathAndClassifiesFailures) {
  Gateway gateway;
  ASSERT_TRUE(gateway.server().bundle_port());
  const std::string bundle = std::to_string(*gateway.server().bundle_port());
  const std::string own = std::to_string(gateway.server().port());
  const std::string closed = std::to_string(closed_port());
  const SilentListener silent;
  const CannedServer failing("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n");
  const CannedServer hanging_up("");
  const CannedServer not_http("SSH-2.0-OpenSSH_9.2\r\n");

  struct Case {
    std::string url;
    std::string error;  // empty: the connect succeeds
  };
  const Case cases[] = {
      {"http://localhost:" + bundle, ""},
      {"http://127.0.0.1:" + bundle + "/", ""},
      {"http://127.0.0.1:" + own, ""},  // the Gateway's own port answers plain HTTP too
      {"http://127.0.0.1:" + closed, "connect ECONNREFUSED 127.0.0.1:" + closed},
      {"http://127.0.0.1:" + bundle + "/api", "Request failed with status code 404"},
      {"http://127.0.0.1:" + silent.port(), "timeout of 300ms exceeded"},
      {"http://nonexistent.invalid", "getaddrinfo ENOTFOUND nonexistent.invalid"},
      {failing.url(), "Request failed with status code 500"},
      {hanging_up.url(), "socket hang up"},
      {not_http.url(), "Parse Error: bad version"},
  };
  Client client(gateway.server().port());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const json payload = client.call("gateway.connect", connect_data(c.url));
    const json& log = payload.at("data").at("activityLog");
    EXPECT_EQ(log.front().at("message"), "Connecting to " + c.url);
    if (c.error.empty()) {
      EXPECT_TRUE(payload.at("success").get<bool>()) << payload.dump();
      EXPECT_EQ(payload.at("data").at("connected"), true);
      EXPECT_EQ(payload.at("data").at("url"), c.url);
      EXPECT_EQ(log.back().at("level"), "success");
      continue;
    }
    EXPECT_FALSE(payload.at("success").get<bool>());
    EXPECT_EQ(payload.at("error"), c.error);
    EXPECT_EQ(log.back().at("level"), "error");
    EXPECT_EQ(log.back().at("message"), c.error);
  }
}

TEST(LiveGateway, AWaitingConnectHoldsUpNoOtherRequest) {
  // The probe timeout is raised to 1500 ms against a listener that never answers. The agent.list
  // sent after the connect is answered first, and a second client is served, all within 1000 ms,
  // so the waiting probe does not hold up the server thread. The connect then fails with the
  // longer timeout.
  Gateway gateway(0, std::chrono::milliseconds(1500));
  const SilentListener silent;
  Client client(gateway.server().port());
  Client other(gateway.server().port());
  const auto started = std::chrono::steady_clock::now();
  const std::string connect =
      client.send("gateway.connect", connect_data("http://127.0.0.1:" + silent.port()));
  const std::string list = client.send("agent.list");

  EXPECT_EQ(client.next().at("id"), list);
  EXPECT_TRUE(other.call("system.status").at("success").get<bool>());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1000));
  EXPECT_EQ(client.reply(connect).at("error"), "timeout of 1500ms exceeded");
}

TEST(LiveGateway, HealthProbesTheConnectedUrlAgain) {
  Gateway gateway;
  // Held in a unique_ptr so that it can be destroyed partway through, which closes its ports.
  auto remote = std::make_unique<Gateway>();
  const std::string port = std::to_string(*remote->server().bundle_port());
  Client client(gateway.server().port());
  const std::string url = "http://127.0.0.1:" + port;
  ASSERT_TRUE(client.call("gateway.connect", connect_data(url)).at("success").get<bool>());

  // While connected, health probes the remote bundle: healthy, with a latency of zero or more, a
  // host:port target and no error field. Once the remote is gone, the same probe is refused. After
  // disconnect, health checks this gateway's own bundle again.
  const json up = client.call("gateway.health").at("data");
  EXPECT_EQ(up.at("healthy"), true);
  EXPECT_GE(up.at("latency").get<std::int64_t>(), 0);
  EXPECT_EQ(up.at("target"), "127.0.0.1:" + port);
  EXPECT_FALSE(up.contains("error"));

  remote.reset();
  const json down = client.call("gateway.health").at("data");
  EXPECT_EQ(down.at("healthy"), false);
  EXPECT_EQ(down.at("error"), "connect ECONNREFUSED 127.0.0.1:" + port);

  ASSERT_EQ(client.call("gateway.disconnect").at("data"), json({{"connected", false}}));
  EXPECT_EQ(client.call("gateway.health").at("data").at("healthy"), true);  // back to the bundle
}

// Detection asks the bundle port's health endpoint, whoever holds the port.
TEST(LiveGateway, DetectionFindsTheBundleOnlyWhenItsHealthEndpointAnswers) {
  // Asks setup.detect and returns whether the local bundle is running, after checking the bundle
  // path from test_config and that no cloud server is reported.
  const auto running = [](Gateway& gateway) {
    Client client(gateway.server().port());
    const json data = client.call("setup.detect").at("data");
    EXPECT_EQ(data.at("localBundle").at("path"), "/opt/bundle");
    EXPECT_EQ(data.at("cloudServer").at("available"), false);
    return data.at("localBundle").at("running").get<bool>();
  };
  Gateway own;
  EXPECT_TRUE(running(own));

  // beside is given own's bundle port, which is already taken, so beside has no bundle port of its
  // own. Detection still finds a bundle, because own answers on that port.
  Gateway beside(*own.server().bundle_port());
  EXPECT_FALSE(beside.server().bundle_port());
  EXPECT_TRUE(running(beside));

  const SilentListener silent;
  // The silent listener holds the port, so blocked gets no bundle port, and detection finds
  // nothing because nobody answers the health request.
  Gateway blocked(static_cast<std::uint16_t>(std::stoi(silent.port())));
  EXPECT_FALSE(running(blocked));
}

TEST(LiveGateway, RunsWithoutTheBundleWhenItsPortIsTaken) {
  net::io_context io;
  // The squatter binds the port first, so the gateway cannot take it and logs that the port is
  // unavailable.
  auto squatter =
      std::make_unique<tcp::acceptor>(io, tcp::endpoint{net::ip::address_v4::loopback(), 0});
  const std::uint16_t taken = squatter->local_endpoint().port();
  Gateway gateway(taken);
  EXPECT_FALSE(gateway.server().bundle_port());
  EXPECT_TRUE(gateway.logged("bundle port " + std::to_string(taken) + " unavailable"));
  // With the squatter gone nothing listens on the port, so detection reports no bundle and health
  // is refused on that very port.
  squatter.reset();

  Client client(gateway.server().port());
  EXPECT_EQ(client.call("setup.detect").at("data").at("localBundle").at("running"), false);
  const json health = client.call("gateway.health").at("data");
  EXPECT_EQ(health.at("healthy"), false);
  EXPECT_EQ(health.at("error"), "connect ECONNREFUSED 127.0.0.1:" + std::to_string(taken));
}

TEST(LiveGateway, FloodDeliversEveryTickInOrderAndStillAnswers) {
  Gateway gateway;
  Client client(gateway.server().port());
  // Both commands go out before anything is read. The flood's response comes first, then
  // kFloodEvents ticks with seq 1, 2, 3 and so on, in order, with agent.list's response somewhere
  // among them. That is why the loop reads one message more than the tick count.
  const std::string flood = client.send("demo.flood");
  const std::string list = client.send("agent.list");
  EXPECT_TRUE(client.reply(flood).at("success").get<bool>());

  std::size_t ticks = 0;
  int list_replies = 0;
  for (std::size_t i = 0; i < kFloodEvents + 1; ++i) {
    const json message = client.next();
    if (message.at("type") == "response") {
      EXPECT_EQ(message.at("id"), list);
      ++list_replies;
      continue;
    }
    ASSERT_EQ(message.at("payload").at("event"), "demo.tick");
    ASSERT_EQ(message.at("payload").at("data").at("seq"), ++ticks);
  }
  EXPECT_EQ(ticks, kFloodEvents);
  EXPECT_EQ(list_replies, 1);
}

TEST(LiveGateway, ServesManyClientsAtOnce) {
  Gateway gateway;
  // Eight threads each open their own client and send 40 requests before reading, so 320 requests
  // overlap. An answer counts only when it carries the id of the request in the same position.
  constexpr int kClients = 8;
  constexpr int kRequests = 40;
  std::vector<std::thread> threads;
  std::atomic<int> answered{0};
  for (int c = 0; c < kClients; ++c)
    threads.emplace_back([&] {
      Client client(gateway.server().port());
      std::vector<std::string> ids;
      for (int r = 0; r < kRequests; ++r) ids.push_back(client.send("system.status"));
      for (const std::string& id : ids)
        if (client.next().value("id", "") == id) ++answered;
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(answered, kClients * kRequests);
}

TEST(LiveGateway, AnswersBadFramesAndKeepsTheConnection) {
  Gateway gateway;
  Client client(gateway.server().port());
  // A binary frame and a text frame that is not JSON each draw an "error" event instead of closing
  // the connection. The call afterwards proves the connection is still usable.
  const std::pair<std::string, bool> frames[] = {{"\x01\x02", true}, {"{not json", false}};
  for (const auto& [text, binary] : frames) {
    client.write(text, binary);
    const json event = client.next();
    EXPECT_EQ(event.at("type"), "event");
    EXPECT_EQ(event.at("payload").at("event"), "error");
  }
  EXPECT_TRUE(client.call("agent.list").at("success").get<bool>());
}

TEST(LiveGateway, ClosesAClientThatSendsAnOversizedFrame) {
  Gateway gateway;
  Client big(gateway.server().port());
  beast::error_code ec;
  // The frame is 1048576 + 1 bytes, one byte over 1 MiB. Errors are caught in ec because the
  // server may close while the frame is still being written.
  big.stream().write(net::buffer(std::string((std::size_t{1} << 20) + 1, 'a')), ec);
  beast::flat_buffer buffer;
  big.stream().read(buffer, ec);
  ASSERT_TRUE(ec);
  // A clean close must carry the too_big code. A reset or another error still passes, as long as
  // the read fails.
  if (ec == websocket::error::closed) {
    EXPECT_EQ(big.stream().reason().code, websocket::close_code::too_big);
  }

  // A new client is served afterwards, so one oversized frame does not harm the server.
  Client next(gateway.server().port());
  EXPECT_TRUE(next.call("system.status").at("success").get<bool>());
}

TEST(LiveGateway, SurvivesAClientVanishingMidFlood) {
  Gateway gateway;
  {
    Client leaver(gateway.server().port());
    leaver.send("demo.flood");
    // One message is read so that the flood is known to be under way before the client leaves.
    leaver.next();
    // Closes the TCP socket beneath the WebSocket with no close frame, while ticks are still being
    // sent to it.
    leaver.stream().next_layer().close();
  }
  Client stayer(gateway.server().port());
  EXPECT_TRUE(stayer.call("agent.list").at("success").get<bool>());
}

// Every client, not only the one that started it, follows a run from start to removal.
TEST(LiveGateway, RunsMoveOnTheirOwnAndEveryClientSeesThem) {
  Gateway gateway;
  Client starter(gateway.server().port());
  Client watcher(gateway.server().port());
  // The watcher's call makes sure it is connected before the run starts, so it sees every event of
  // the run.
  ASSERT_TRUE(watcher.call("system.status").at("success").get<bool>());

  // The text-analysis agent runs on gpt-4, and a new run starts as pending.
  const json started =
      starter.call("run.start", {{"agent", "text-analysis"}, {"input", "summarise the logs"}});
  ASSERT_TRUE(started.at("success").get<bool>()) << started.dump();
  const json run = started.at("data").at("run");
  EXPECT_EQ(run.at("status"), "pending");
  EXPECT_EQ(run.at("model"), "gpt-4");
  const std::string id = run.at("id").get<std::string>();
  // Builds a test for event() that matches this run in a given status. id is captured by reference
  // and status by value.
  const auto this_run = [&](const char* status) {
    return [&id, status](const json& data) {
      return data.at("id") == id && data.at("status") == status;
    };
  };
  // Each client sees an update, the log line naming the model, and then a running update with
  // progress above zero and input tokens counted.
  for (Client* client : {&starter, &watcher}) {
    EXPECT_EQ(client->event("run.updated").at("id"), id);
    EXPECT_EQ(client->event("run.log").at("line"), "Running on gpt-4");
    const json moving = client->event("run.updated", [&](const json& data) {
      return data.at("id") == id && data.at("progress").get<double>() > 0;
    });
    EXPECT_EQ(moving.at("status"), "running");
    EXPECT_GT(moving.at("inputTokens").get<std::uint64_t>(), 0u);
  }

  // call_amid_events is needed because run events keep arriving at the starter while it waits for
  // the response.
  EXPECT_EQ(starter.call_amid_events("run.cancel", {{"id", id}}).at("data").at("run").at("status"),
            "cancelled");
  EXPECT_EQ(watcher.event("run.updated", this_run("cancelled")).at("logs").back(),
            "Cancelled by the operator");
  EXPECT_EQ(starter.call_amid_events("run.delete", {{"id", id}}).at("data").at("runDeleted"), id);
  EXPECT_EQ(watcher.event("run.removed").at("id"), id);
}

TEST(LiveGateway, StartsRunsOfItsOwnAtTheGivenRate) {
  ServerConfig config = test_config();
  config.runs_per_minute = 600;  // one every 50 to 150 ms
  Gateway gateway(config);
  Client client(gateway.server().port());
  // The first event is the pending update of a run the server started itself, on one of the agents
  // it lists.
  const json run = client.event("run.updated");
  EXPECT_EQ(run.at("status"), "pending");
  EXPECT_NE(run.at("agent"), "");
  const json agents = client.call("agent.list").at("data").at("agents");
  EXPECT_TRUE(std::any_of(agents.begin(), agents.end(),
                          [&](const json& agent) { return agent.at("name") == run.at("agent"); }));
}

TEST(LiveGateway, BroadcastsTheMachinesMetrics) {
  ServerConfig config = test_config();
  // Metrics every 100 ms. With no runs, activeRuns is 0, and cpu and memory are fractions between
  // 0 and 1, with memory above 0.
  config.metrics_interval = std::chrono::milliseconds(100);
  Gateway gateway(config);
  Client client(gateway.server().port());
  const json idle = client.event("system.metrics");
  EXPECT_EQ(idle.at("activeRuns"), 0);
  for (const char* key : {"cpu", "memory"}) {
    const double value = idle.at(key).get<double>();
    EXPECT_GE(value, 0.0) << key;
    EXPECT_LE(value, 1.0) << key;
  }
  EXPECT_GT(idle.at("memory").get<double>(), 0.0);

  // After a run starts, event() reads past the run.start response and the earlier metrics until
  // one reports a single active run.
  const std::string id = client.send("run.start", {{"agent", "code-review"}});
  const json busy =
      client.event("system.metrics", [](const json& data) { return data.at("activeRuns") == 1; });
  EXPECT_TRUE(busy.contains("cpu"));
}

// The status line and headers the server answers a WebSocket upgrade with.
std::string raw_upgrade_reply(std::uint16_t port) {
  net::io_context io;
  tcp::socket socket(io);
  socket.connect({net::ip::address_v4::loopback(), port});
  // A hand-written upgrade request, so that the raw status line can be seen even when the server
  // refuses, where a WebSocket client would only report an error.
  const std::string request =
      "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
  net::write(socket, net::buffer(request));
  std::string reply;
  beast::error_code ec;
  // Reads up to the end of the headers. The error is ignored, so a server that closes or answers
  // in another protocol gives back whatever bytes arrived, possibly none.
  net::read_until(socket, net::dynamic_buffer(reply), "\r\n\r\n", ec);
  return reply;
}

// True when a WebSocket upgrade is accepted within a second.
bool admitted_soon(std::uint16_t port) {
  // 50 attempts 20 ms apart make the one second.
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (raw_upgrade_reply(port).starts_with("HTTP/1.1 101")) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(LiveGateway, RefusesConnectionsBeyondItsCapWith503) {
  ServerConfig config = test_config();
  // With room for two sessions, the third upgrade is refused with 503 and the limit is logged,
  // while the sessions already open go on being served.
  config.max_sessions = 2;
  Gateway gateway(config);
  const std::uint16_t port = gateway.server().port();
  // Held in a unique_ptr so that it can be closed partway through.
  auto first = std::make_unique<Client>(port);
  Client second(port);

  const std::string refused = raw_upgrade_reply(port);
  EXPECT_TRUE(refused.starts_with("HTTP/1.1 503 Service Unavailable\r\n")) << refused;
  EXPECT_TRUE(gateway.logged("session limit of 2 reached"));
  EXPECT_TRUE(second.call("system.status").at("success").get<bool>());

  first.reset();
  // The server sees the close asynchronously, so admission is polled rather than tried once.
  EXPECT_TRUE(admitted_soon(port));
}

// Sends a GET of the health path on a fresh connection and reads the status line and headers.
tcp::socket http_get(net::io_context& io, std::uint16_t port, std::string* status = nullptr) {
  tcp::socket socket(io);
  socket.connect({net::ip::address_v4::loopback(), port});
  net::write(socket, net::buffer(std::string("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")));
  std::string reply;
  beast::error_code ec;
  net::read_until(socket, net::dynamic_buffer(reply), "\r\n\r\n", ec);
  // status gets the text before the first CRLF, the status line. The socket is returned still
  // open, so the keep-alive connection keeps its place.
  if (status != nullptr) *status = reply.substr(0, reply.find("\r\n"));
  return socket;
}

// A connection that sent the start of a request and nothing more.
tcp::socket half_sent_request(net::io_context& io, std::uint16_t port) {
  tcp::socket socket(io);
  socket.connect({net::ip::address_v4::loopback(), port});
  // The headers end without the blank line, so the server is still waiting for the rest of the
  // request.
  net::write(socket, net::buffer(std::string("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n")));
  return socket;
}

// True when the server closes socket within limit; whatever it sends before is skipped.
bool closed_within(tcp::socket& socket, std::chrono::milliseconds limit) {
  // Polls with whatever time is left and drains up to 4096 bytes each time the socket is readable.
  // A read error, end of stream included, means the server has closed. Running out of time, or
  // poll failing, gives false.
  const auto end = std::chrono::steady_clock::now() + limit;
  pollfd ready{socket.native_handle(), POLLIN, 0};
  std::array<char, 4096> sink{};
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
    beast::error_code ec;
    socket.read_some(net::buffer(sink), ec);
    if (ec) return true;
  }
}

TEST(LiveGateway, CountsPlainHttpConnectionsAgainstTheCap) {
  ServerConfig config = test_config();
  config.max_sessions = 2;
  // Plain HTTP keep-alive connections count toward the same cap of two on either port. With one
  // open on each port, both an upgrade and another health GET get 503.
  Gateway gateway(config);
  const std::uint16_t port = gateway.server().port();
  net::io_context io;
  std::string status;
  tcp::socket on_gateway_port = http_get(io, port, &status);
  EXPECT_EQ(status, "HTTP/1.1 200 OK");
  tcp::socket on_bundle_port = http_get(io, *gateway.server().bundle_port(), &status);
  EXPECT_EQ(status, "HTTP/1.1 200 OK");

  EXPECT_TRUE(raw_upgrade_reply(port).starts_with("HTTP/1.1 503")) << "two keep-alive connections";
  // The returned socket is a temporary and is closed at once.
  http_get(io, *gateway.server().bundle_port(), &status);
  EXPECT_TRUE(status.starts_with("HTTP/1.1 503")) << status;

  // Closing one keep-alive connection frees its place for an upgrade.
  on_gateway_port.close();
  EXPECT_TRUE(admitted_soon(port));
}

// A connection that sends nothing more gives its place back: one still in its handshake after
// the handshake timeout, a plain HTTP one after the idle timeout.
TEST(LiveGateway, ClosesConnectionsThatHoldAPlaceIdle) {
  ServerConfig config = test_config();
  config.max_sessions = 2;
  // The handshake timeout of 200 ms and the idle timeout of 300 ms are short enough for the 2 s
  // wait below.
  config.handshake_timeout = std::chrono::milliseconds(200);
  config.http_idle_timeout = std::chrono::milliseconds(300);
  struct Case {
    const char* what;
    std::function<tcp::socket(net::io_context&, Server&)> open;
  };
  const Case cases[] = {
      {"half-sent request",
       [](net::io_context& io, Server& server) { return half_sent_request(io, server.port()); }},
      {"idle keep-alive",
       [](net::io_context& io, Server& server) { return http_get(io, server.port()); }},
      {"idle keep-alive on the bundle port",
       [](net::io_context& io, Server& server) { return http_get(io, *server.bundle_port()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh gateway, so both places start free. The client takes one place and
    // the holder takes the other, so an upgrade is refused until the server closes the holder for
    // idling.
    Gateway gateway(config);
    const std::uint16_t port = gateway.server().port();
    Client client(port);  // holds the other place, well past both timeouts
    net::io_context io;
    tcp::socket holder = c.open(io, gateway.server());
    EXPECT_TRUE(raw_upgrade_reply(port).starts_with("HTTP/1.1 503"));
    EXPECT_TRUE(closed_within(holder, std::chrono::seconds(2)));
    EXPECT_TRUE(admitted_soon(port));
    EXPECT_TRUE(client.call("system.status").at("success").get<bool>());
  }
}

// Twenty agents of 16 kB each, so that one agent.list answer is over 300 kB.
void add_large_agents(Client& client) {
  // Twenty agents of 16000 bytes each on top of the three built in, so agent.list returns 23
  // agents. Each agent.created event is read so that the next call gets its response.
  for (int i = 0; i < 20; ++i) {
    const json agent{{"name", "agent-" + std::to_string(i)},
                     {"baseAgent", "gpt-4"},
                     {"systemPrompt", std::string(16'000, 'p')}};
    ASSERT_TRUE(client.call("agent.create", agent).at("success").get<bool>());
    client.next();  // its agent.created event
  }
}

// A client that never reads: once the kernel's buffers are full its replies queue in the server,
// until it falls too far behind.
TEST(LiveGateway, DropsAClientThatFallsFarBehind) {
  Gateway gateway;
  const std::uint16_t port = gateway.server().port();
  Client writer(port);
  add_large_agents(writer);
  Client idle(port);
  // idle never reads, so the answers pile up in the server. The log names the second connection,
  // #2, as 4194304 bytes (4 MiB) behind when it is dropped, and the writer, #1, goes on being
  // served.
  for (int i = 0; i < 120; ++i) idle.send("agent.list");  // 40 MB of answers

  EXPECT_TRUE(gateway.logged_soon("#2 fell 4194304 bytes behind; dropped"));
  EXPECT_TRUE(writer.call("system.status").at("success").get<bool>());
}

TEST(LiveGateway, DropsTheFurthestBehindWhenAllClientsTogetherHoldTooMuch) {
  ServerConfig config = test_config();
  // All clients together may hold 1048576 bytes, 1 MiB, of queued answers. The writer keeps
  // reading and keeps getting all 23 agents, while idle falls furthest behind and is the one
  // dropped. The writer, #1, is never named.
  config.max_queued_total = std::size_t{1} << 20;
  Gateway gateway(config);
  const std::uint16_t port = gateway.server().port();
  Client writer(port);
  add_large_agents(writer);
  Client idle(port);
  for (int i = 0; i < 60; ++i) idle.send("agent.list");
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(writer.call("agent.list").at("data").at("agents").size(), 23u);

  EXPECT_TRUE(gateway.logged_soon("#2 furthest behind with 1048576 bytes queued in all; dropped"));
  EXPECT_FALSE(gateway.logged("#1 furthest behind"));
}

// Restores the descriptor limit however the test ends.
class DescriptorLimit {
 public:
  // Saves the limit when built and restores it when destroyed, so a failed assertion cannot leave
  // the process short of descriptors.
  DescriptorLimit() { getrlimit(RLIMIT_NOFILE, &saved_); }
  ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }
  // Leaves no descriptor free: the lowest free number becomes the limit.
  void exhaust() {
    // open returns the lowest free descriptor number. Making that number the soft limit leaves no
    // number the process may still open, so the server's next accept fails.
    const int lowest_free = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(lowest_free, 0);
    ::close(lowest_free);
    rlimit tight = saved_;
    tight.rlim_cur = static_cast<rlim_t>(lowest_free);
    setrlimit(RLIMIT_NOFILE, &tight);
  }

 private:
  rlimit saved_{};
};

// The connection queues in the kernel's backlog while the server cannot accept it. Under 100 ms of
// server CPU in one second shows that it pauses instead of retrying in a loop. Once the limit is
// restored, it logs the failure and accepts again.
TEST(LiveGateway, PausesAcceptingWhileOutOfDescriptors) {
#ifdef __SANITIZE_ADDRESS__
  // UBSan checks a virtual call's vtable by writing it into a pipe: with every descriptor taken,
  // the io thread's own calls read as invalid.
  GTEST_SKIP() << "the sanitizers need free descriptors";
#endif
  Gateway gateway;
  const std::uint16_t port = gateway.server().port();
  net::io_context io;
  tcp::socket waiting(io);
  // The socket is opened before the limit is tightened, so it already has its descriptor.
  waiting.open(tcp::v4());
  {
    DescriptorLimit limit;
    limit.exhaust();
    waiting.connect({net::ip::address_v4::loopback(), port});  // queued; the server cannot take it
    const auto before = gateway.cpu_time();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto spent = gateway.cpu_time() - before;
    EXPECT_LT(spent, std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(gateway.logged("accept failed: Too many open files; pausing"));
  Client later(port);
  EXPECT_TRUE(later.call("system.status").at("success").get<bool>());
}

// ---- wss:// and the bearer token ----

namespace ssl = net::ssl;

// A client context that trusts the test's CA alone.
std::unique_ptr<ssl::context> trusting(const std::string& ca_file) {
  // A client context that verifies the server's certificate against the given CA file alone.
  auto context = std::make_unique<ssl::context>(ssl::context::tls_client);
  context->load_verify_file(ca_file);
  context->set_verify_mode(ssl::verify_peer);
  return context;
}

// A WebSocket client over TLS; `token` goes in the upgrade when not empty.
class TlsClient {
 public:
  // context_ is declared before ws_, so the stream is built on a context that already exists. TLS
  // is negotiated before the upgrade, and the upgrade's error is kept in refused, so a 401 leaves
  // its status in reply_ instead of throwing.
  TlsClient(std::uint16_t port, const std::string& ca_file, const std::string& token)
      : context_(trusting(ca_file)), ws_(io_, *context_) {
    beast::get_lowest_layer(ws_).connect({net::ip::address_v4::loopback(), port});
    ws_.next_layer().handshake(ssl::stream_base::client);
    if (!token.empty()) {
      // The decorator adds "Authorization: Bearer" and the token to the upgrade request.
      ws_.set_option(websocket::stream_base::decorator([token](websocket::request_type& request) {
        request.set(beast::http::field::authorization, "Bearer " + token);
      }));
    }
    beast::error_code refused;
    ws_.handshake(reply_, "127.0.0.1:" + std::to_string(port), "/", refused);
  }

  unsigned status() const { return reply_.result_int(); }

  json call(std::string_view name) {
    // Always uses id req-1 and reads a single message, so it suits one call on a quiet connection.
    ws_.write(net::buffer(json{
        {"type", "command"}, {"id", "req-1"}, {"timestamp", "x"}, {"payload", {{"command", name}}}}
                              .dump()));
    beast::flat_buffer buffer;
    ws_.read(buffer);
    return json::parse(beast::buffers_to_string(buffer.data())).at("payload");
  }

 private:
  net::io_context io_;
  std::unique_ptr<ssl::context> context_;
  websocket::stream<ssl::stream<tcp::socket>> ws_;
  websocket::response_type reply_;
};

// The status line of a GET of the health path over TLS.
std::string tls_health_status(std::uint16_t port, const std::string& ca_file) {
  net::io_context io;
  const auto context = trusting(ca_file);
  ssl::stream<tcp::socket> stream(io, *context);
  stream.next_layer().connect({net::ip::address_v4::loopback(), port});
  stream.handshake(ssl::stream_base::client);
  net::write(stream, net::buffer(std::string("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")));
  std::string reply;
  beast::error_code ec;
  // Reads only up to the first CRLF, the status line.
  net::read_until(stream, net::dynamic_buffer(reply), "\r\n", ec);
  return reply.substr(0, reply.find("\r\n"));
}

TEST(LiveGateway, ServesWssToTheBearerOfItsTokenOnly) {
  test_tls::TestAuthority authority;
  const auto files = authority.issue("gateway", "IP:127.0.0.1");
  const std::string token = "tok-demo-31d";
  ServerConfig config = test_config();
  config.tls_cert = files.cert;
  config.tls_key = files.key;
  config.token = token;
  config.name = "lab";
  Gateway gateway(config);
  const std::uint16_t port = gateway.server().port();

  // Only the exact token is upgraded, with status 101. No token, a prefix of it, or it with one
  // character added each get 401. An upgraded client sees the configured name "lab".
  const std::pair<std::string, unsigned> cases[] = {{token, 101},
                                                    {"", 401},
                                                    {"tok-demo-31", 401},
                                                    {token + "x", 401}};
  for (const auto& [sent, status] : cases) {
    TlsClient client(port, authority.ca_file(), sent);
    EXPECT_EQ(client.status(), status) << "token " << sent;
    if (status == 101) {
      EXPECT_EQ(client.call("system.status").at("data").at("name"), "lab");
    }
  }
  EXPECT_EQ(tls_health_status(port, authority.ca_file()), "HTTP/1.1 200 OK")
      << "health needs no token";
  // A plaintext upgrade sent to the TLS port gets no HTTP reply at all.
  EXPECT_FALSE(raw_upgrade_reply(port).starts_with("HTTP/1.1"))
      << "no plain WebSocket on a wss port";
  EXPECT_TRUE(gateway.logged_soon("upgrade refused: no valid bearer token"));
  // The token must never appear in any log line, even on a refusal.
  for (const std::string& line : gateway.log())
    EXPECT_EQ(line.find(token), std::string::npos) << line;
}

TEST(LiveGateway, RefusesToStartWithCertificateFilesItCannotUse) {
  test_tls::TestAuthority authority;
  const auto files = authority.issue("gateway", "IP:127.0.0.1");
  // A missing certificate, a missing key, and a key file given as the certificate each make the
  // constructor throw runtime_error.
  const std::pair<std::string, std::string> cases[] = {{"/nonexistent/gateway.pem", files.key},
                                                       {files.cert, "/nonexistent/gateway.key"},
                                                       {files.key, files.key}};
  for (const auto& [cert, key] : cases) {
    ServerConfig config = test_config();
    config.tls_cert = cert;
    config.tls_key = key;
    net::io_context io;
    EXPECT_THROW(Server(io, config), std::runtime_error) << cert << " " << key;
  }
}

}  // namespace
}  // namespace demo
