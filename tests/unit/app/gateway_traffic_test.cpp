// What each record from the gateway client does to the app.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/app.hpp"
#include "common/diagnostics.hpp"
#include "fake_sender.hpp"
#include "keys.hpp"
#include "screens/agent_list/agent_list.hpp"

using app::App;
using app::Screen;
using nlohmann::json;

namespace {

// Each test starts past boot, on the dashboard, with an empty operations log, so log() holds only
// the lines that the records under test produce.
class Traffic : public testing::Test {
 protected:
  Traffic() {
    a.state.boot_complete = a.state.boot_dismissed = true;
    a.state.navigation.navigate_to_base(Screen::Main);
    a.state.operations_log.clear();
  }

  // Builds a response for id and feeds it through handle_gateway, the same entry the client's
  // records use. error defaults to empty, so successes need not name one.
  void respond(const std::string& id, bool success, std::optional<json> data, std::optional<std::string> error = {}) {
    gateway::ResponseMessage m;
    m.id = id;
    m.payload.success = success;
    m.payload.data = std::move(data);
    m.payload.error = std::move(error);
    a.handle_gateway(gateway::Response{std::move(m)}, sender);
  }

  // Copies the log into a vector, so whole line sequences compare with one EXPECT_EQ.
  std::vector<std::string> log() const { return {a.state.operations_log.begin(), a.state.operations_log.end()}; }
  // The agent list as its next frame shows it.
  const screens::agent_list::AgentListState& agent_list() {
    // prepare_frame runs first because list changes wait for the next frame; reading the state
    // without it could miss changes not yet applied.
    a.prepare_frame();
    return screens::agent_list::state_of(a.screens.at(Screen::AgentList));
  }

  // No cache is given here; TrafficCache below opens one to check what is written.
  App a{std::nullopt};
  FakeSender sender;
};

// short_id of this id is its last eight characters, 00000abc, which the Responses table and the
// create and delete lines expect.
const std::string ID = "req-000000006553f1000000000000000abc";

}  // namespace

// A first link queues system.status and then agent.list, and logs each send with its short id. The
// list request is marked catch_up.
TEST_F(Traffic, ConnectedSendsStatusAndAgentList) {
  a.handle_gateway(gateway::Connected{}, sender);
  EXPECT_TRUE(a.state.ws_connected);
  ASSERT_EQ(sender.sent.size(), 2u);
  EXPECT_EQ(sender.sent[0].command, "system.status");
  EXPECT_EQ(sender.sent[1].command, "agent.list");
  EXPECT_EQ(log(), (std::vector<std::string>{"WebSocket connected",
                                             "Sent system.status (id: " + app::short_id(sender.sent[0].id) + ")",
                                             "Sent agent.list (id: " + app::short_id(sender.sent[1].id) + ")"}));
  ASSERT_TRUE(awaits<gateway::AgentList>(a, sender.sent[1].id));
  EXPECT_TRUE(a.state.requests.find(sender.sent[1].id)->catch_up) << "its answer refreshes without opening the list";
}

// Earlier sends and log lines are cleared, so that only the loss and the reconnect are counted.
// The reconnect repeats the same two requests a first link sends.
TEST_F(Traffic, ReconnectedSaysSoAndCatchesUpAsAtStartUp) {
  a.handle_gateway(gateway::Connected{}, sender);
  sender.sent.clear();
  a.state.operations_log.clear();
  a.handle_gateway(gateway::ConnectionLost{}, sender);
  a.handle_gateway(gateway::Connected{.reconnected = true}, sender);
  EXPECT_TRUE(a.state.ws_connected);
  ASSERT_EQ(sender.sent.size(), 2u);
  EXPECT_EQ(sender.sent[0].command, "system.status");
  EXPECT_EQ(sender.sent[1].command, "agent.list");
  EXPECT_EQ(log(), (std::vector<std::string>{"[WEBSOCKET] Connection lost - attempting to reconnect...",
                                             "[WEBSOCKET] Reconnected to server",
                                             "Sent system.status (id: " + app::short_id(sender.sent[0].id) + ")",
                                             "Sent agent.list (id: " + app::short_id(sender.sent[1].id) + ")"}));
}

// The client reports a first link after failed attempts as a reconnection: the Gateway came up
// after the console. Only a link that was up before comes back.
TEST_F(Traffic, TheFirstLinkIsAnnouncedAsConnectedWhateverFailedBeforeIt) {
  // The failure is logged first, so the connect line is the second entry even though the record
  // says reconnected.
  a.handle_gateway(gateway::Error{.text = "Failed to connect"}, sender);
  a.handle_gateway(gateway::Connected{.reconnected = true}, sender);
  EXPECT_EQ(log()[1], "WebSocket connected");
  // After a link that was really up, the next reconnected record is announced as a reconnection.
  a.handle_gateway(gateway::Disconnected{}, sender);
  a.handle_gateway(gateway::Connected{.reconnected = true}, sender);
  const std::vector<std::string> lines = log();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[WEBSOCKET] Reconnected to server"), lines.end());
}

// The first answer to the catch-up id only refreshes the records. A second answer to the same id,
// once the first has been consumed, is handled as an ordinary agent list and opens the overlay.
TEST_F(Traffic, ReconnectCatchUpListRefreshesWithoutOpeningTheAgentList) {
  a.handle_gateway(gateway::Connected{.reconnected = true}, sender);
  const json agents = json::parse(R"({"agents":[{"name":"x"}]})");
  respond(sender.sent[1].id, true, agents);
  EXPECT_EQ(a.state.navigation.top(), Screen::Main);
  EXPECT_EQ(a.state.agents, std::vector<std::string>{"x"});
  respond(sender.sent[1].id, true, agents);
  EXPECT_EQ(a.state.navigation.top(), Screen::AgentList) << "only the catch-up list itself stays closed";
}

// Link records change ws_connected only. gateway_connected, which holds the mode, survives losing
// the WebSocket, while each record still adds its own log line.
TEST_F(Traffic, LinkRecordsClearTheLinkButKeepTheMode) {
  a.state.ws_connected = a.state.gateway_connected = true;
  a.handle_gateway(gateway::ConnectionLost{}, sender);
  a.handle_gateway(gateway::Error{"Connection error: IO error: Connection reset by peer"}, sender);
  EXPECT_FALSE(a.state.ws_connected);
  EXPECT_TRUE(a.state.gateway_connected);
  EXPECT_EQ(log(),
            (std::vector<std::string>{"[WEBSOCKET] Connection lost - attempting to reconnect...",
                                      "[WEBSOCKET] ✗ Error: Connection error: IO error: Connection reset by peer"}));
  a.handle_gateway(gateway::Disconnected{}, sender);
  EXPECT_EQ(log().back(), "[WEBSOCKET] Disconnected from server");
}

// The log stays open for the rest of a process, so the records are handled in a child.
TEST_F(Traffic, ErrorsWriteTheirStepToTheDebugLogEvenWhenQuiet) {
  // The file name carries the pid so that concurrent test processes do not share a file. It is
  // removed before the run and after reading.
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("traffic-debug-" + std::to_string(::getpid()) + ".log");
  std::filesystem::remove(file);
  // fork keeps the debug log's open file and the setenv change out of the parent test process.
  const pid_t child = ::fork();
  if (child == 0) {
    // Messages passed to the diagnostic sink are discarded.
    common::set_diagnostic_sink([](std::string_view) {});
    ::setenv("SETUP_PORTAL_DEBUG_FILE", file.c_str(), 1);
    const gateway::Error refused{.text = "Failed to connect to WebSocket server",
                                 .step = "connect",
                                 .detail = "Connection refused"};
    // Three records go in: the refused connect, the same error marked quiet, and an error with no
    // step. The quiet repeat still writes its step line, and the stepless error writes none, which
    // gives three lines counting the opening banner.
    a.handle_gateway(gateway::Error{refused}, sender);
    gateway::Error repeated = refused;
    repeated.quiet = true;
    a.handle_gateway(std::move(repeated), sender);
    a.handle_gateway(gateway::Error{.text = "no step"}, sender);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // The child ends with _exit(0), so a crash or any other status fails here before the file is
  // read.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  std::ifstream in(file);
  std::vector<std::string> messages;
  // Keeps the text after the first space, ignoring each line's prefix. A line without a space
  // yields npos + 1, which is 0, so the whole line is kept.
  for (std::string line; std::getline(in, line);) messages.push_back(line.substr(line.find(' ') + 1));
  std::filesystem::remove(file);
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_TRUE(messages[0].starts_with("=== Setup Portal debug log opened")) << messages[0];
  EXPECT_EQ(messages[1], "[WebSocket] connect failed: Connection refused");
  EXPECT_EQ(messages[2], "[WebSocket] connect failed: Connection refused");
}

// One sequence of client records, with the log lines and the final ws_connected it must leave.
struct LinkLinesCase {
  const char* name;
  std::vector<gateway::WsClientMessage> records;
  std::vector<std::string> lines;
  bool ws_connected;
  // Prints only the name, so failures and listings name the case instead of dumping the record
  // variants.
  friend void PrintTo(const LinkLinesCase& c, std::ostream* os) { *os << c.name; }
};

class LinkLines : public Traffic, public testing::WithParamInterface<LinkLinesCase> {};

TEST_P(LinkLines, LogWhatTheClientReportsAndNothingForQuietRepeats) {
  // Each record is copied out of the shared parameter before being moved in, so the case stays
  // intact for other runs.
  for (auto record : GetParam().records) a.handle_gateway(std::move(record), sender);
  EXPECT_EQ(log(), GetParam().lines);
  EXPECT_EQ(a.state.ws_connected, GetParam().ws_connected);
}

// Quiet records still move the link: the quiet cycle ends disconnected and a lone quiet connect
// ends connected, with no lines either way. A Repeated record logs its inner record once, with the
// count as "(N more times)". With its third field true, as in RepeatedCloseThenRecovery, a
// reconnected line follows and the link ends up.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkLines,
    testing::Values(
        LinkLinesCase{"CloseWithCodeAndReason",
                      {gateway::Disconnected{1001, "going away"}},
                      {"[WEBSOCKET] Disconnected from server (1001 going away)"},
                      false},
        LinkLinesCase{"CloseWithCodeOnly",
                      {gateway::Disconnected{1000, ""}},
                      {"[WEBSOCKET] Disconnected from server (1000)"},
                      false},
        LinkLinesCase{"QuietCycleChangesTheLinkButWritesNothing",
                      {gateway::Connected{.reconnected = true, .quiet = true},
                       gateway::Disconnected{.code = 1011, .reason = "x", .quiet = true},
                       gateway::ConnectionLost{.quiet = true}, gateway::Error{.text = "e", .quiet = true}},
                      {},
                      false},
        LinkLinesCase{"QuietLinkStaysUp", {gateway::Connected{.reconnected = true, .quiet = true}}, {}, true},
        LinkLinesCase{"RepeatsOfAFailureAreCounted",
                      {gateway::Repeated{gateway::Error{"Failed to connect to WebSocket server"}, 3, false}},
                      {"[WEBSOCKET] \u2717 Error: Failed to connect to WebSocket server (3 more times)"},
                      false},
        LinkLinesCase{"RepeatedCloseThenRecovery",
                      {gateway::Connected{.reconnected = true, .quiet = true},
                       gateway::Repeated{gateway::Disconnected{1001, "bye"}, 2, true}},
                      {"[WEBSOCKET] Disconnected from server (1001 bye) (2 more times)",
                       "[WEBSOCKET] Reconnected to server"},
                      true}),
    [](const auto& info) { return std::string(info.param.name); });

// After a reconnect the Gateway knows nothing of the console's earlier gateway.connect.
class ReconnectWhileConnected : public Traffic {
 protected:
  // A session is set up as gateway-connected with a stored URL and username, then loses its link,
  // has its log cleared and reconnects. sent then holds system.status, agent.list, the repeated
  // gateway.connect at index 2 and gateway.health at index 3.
  ReconnectWhileConnected() {
    a.state.gateway_connected = true;
    a.state.gateway_url = "ws://remote:9000";
    a.state.gateway_link.username = "ops";
    a.handle_gateway(gateway::ConnectionLost{}, sender);
    a.state.operations_log.clear();
    a.handle_gateway(gateway::Connected{.reconnected = true}, sender);
  }

  // at() throws instead of reading past the end when fewer commands went out.
  const SentCommand& connect() const { return sender.sent.at(2); }
};

TEST_F(ReconnectWhileConnected, SendsConnectAndHealthForTheStoredUrlWithOneLine) {
  ASSERT_EQ(sender.sent.size(), 4u);
  EXPECT_EQ(connect().command, "gateway.connect");
  // The repeated connect carries the stored URL and the link's username.
  EXPECT_EQ(connect().data, (json{{"url", "ws://remote:9000"}, {"username", "ops"}}));
  EXPECT_EQ(sender.sent[3].command, "gateway.health");
  EXPECT_TRUE(awaits<gateway::GatewayHealth>(a, sender.sent[3].id));
  // Four lines: the reconnected line, two Sent lines, and one Reconnecting line that covers both
  // the connect and the health request.
  EXPECT_EQ(log().size(), 4u);
  EXPECT_EQ(log().back(), "[GATEWAY] Reconnecting to ws://remote:9000 (id: " + app::short_id(connect().id) + ")");

  respond(connect().id, true, json{{"connected", true}, {"url", "ws://remote:9000"}});
  EXPECT_TRUE(a.state.gateway_connected);
  EXPECT_EQ(a.state.gateway_url, "ws://remote:9000");
  EXPECT_EQ(log().size(), 4u) << "the answer to the repeat adds nothing";
  EXPECT_FALSE(a.state.requests.find(connect().id)) << "answered";
}

// A failed answer to the repeated connect clears both gateway_connected and gateway_url. It ends
// with the same two lines a disconnected answer gives.
TEST_F(ReconnectWhileConnected, AFailedRepeatSwitchesToLocal) {
  respond(connect().id, false, std::nullopt, "unreachable");
  EXPECT_FALSE(a.state.gateway_connected);
  EXPECT_FALSE(a.state.gateway_url);
  const std::string s = app::short_id(connect().id);
  const auto lines = log();
  EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
            (std::vector<std::string>{"\u2713 [" + s + "] Disconnected from Gateway",
                                      "[MODE] Switched to LOCAL mode"}));
}

// gateway_connected is false at the first reconnect, so only the two catch-up requests go. A later
// link that is not a reconnection sends those two again but no connect, even with a URL stored.
TEST_F(Traffic, ReconnectInLocalModeSendsNoConnect) {
  a.handle_gateway(gateway::Connected{.reconnected = true}, sender);
  ASSERT_EQ(sender.sent.size(), 2u);
  a.state.gateway_connected = true;
  a.state.gateway_url = "ws://remote:9000";
  a.handle_gateway(gateway::Connected{.reconnected = false}, sender);
  EXPECT_EQ(sender.sent.size(), 4u) << "the first link of a session has nothing to repeat";
}

// Keys come out sorted and without spaces, whatever order the event data had.
TEST_F(Traffic, EventIsLoggedWithSortedCompactData) {
  gateway::EventMessage e;
  e.payload.event = "agent.created";
  e.payload.data = json::parse(R"({"b":1,"a":2})");
  a.handle_gateway(gateway::Event{e}, sender);
  EXPECT_EQ(log().back(), R"(Event agent.created: {"a":2,"b":1})");
}

// data is JSON text parsed by the test; nullopt sends a response with no data at all.
struct ResponseCase {
  std::string name;
  bool success;
  std::optional<std::string> data;
  std::optional<std::string> error;
  std::vector<std::string> lines;  // {s} stands for the short id
};
// Named by its case alone, so that test listings stay short and stable.
void PrintTo(const ResponseCase& c, std::ostream* os) { *os << c.name; }

class Responses : public Traffic, public testing::WithParamInterface<ResponseCase> {};

// Nothing is registered for ID, so each row shows how an answer with no matching request is logged
// from its data alone.
TEST_P(Responses, LogLines) {
  const auto& c = GetParam();
  respond(ID, c.success, c.data ? std::optional(json::parse(*c.data)) : std::nullopt, c.error);
  std::vector<std::string> expected;
  for (std::string line : c.lines) {
    // Only the first {s} is replaced; each expected line holds at most one.
    if (auto at = line.find("{s}"); at != std::string::npos) line.replace(at, 3, "00000abc");
    expected.push_back(line);
  }
  EXPECT_EQ(log(), expected);
}

// Posture 7 shows as "?". An agents field that is not an array, deleted false, available, and
// healthy each log nothing. A connected field that is not true counts as a disconnect and switches
// to LOCAL. A failure without text reads "Unknown error".
INSTANTIATE_TEST_SUITE_P(
    Table, Responses,
    testing::Values(
        ResponseCase{"status",
                     true,
                     R"({"mode":"Connected","posture":7,"agents":[]})",
                     {},
                     {"✓ [{s}] Mode: Connected, Posture: ?"}},
        ResponseCase{"agents_not_array", true, R"({"agents":{}})", {}, {}},
        ResponseCase{"deleted_false", true, R"({"deleted":false})", {}, {}},
        ResponseCase{"unmatched_agent", true, R"({"agent":{"name":"x"}})", {}, {"✓ [{s}] Agent response received"}},
        ResponseCase{"available", true, R"({"available":true})", {}, {}},
        ResponseCase{"unmatched_health", true, R"({"healthy":true})", {}, {}},
        ResponseCase{"other_object", true, R"({"x":1})", {}, {"✓ [{s}] Success"}},
        ResponseCase{"array", true, R"([1])", {}, {"✓ [{s}] Success"}},
        ResponseCase{"no_data", true, std::nullopt, {}, {"✓ [{s}] Success"}},
        ResponseCase{"disconnected",
                     true,
                     R"({"connected":"no"})",
                     {},
                     {"✓ [{s}] Disconnected from Gateway", "[MODE] Switched to LOCAL mode"}},
        ResponseCase{"failure_default", false, std::nullopt, {}, {"✗ [{s}] Error: Unknown error"}},
        ResponseCase{"failure_text", false, std::nullopt, "boom", {"✗ [{s}] Error: boom"}}),
    [](const auto& info) { return info.param.name; });

// For ids of unknown requests, the failure line takes a kind from the id's prefix, agent- or
// tool-, and shows the id's last eight characters, so tool-xyz-1 becomes ol-xyz-1.
TEST_F(Traffic, FailureKindLabelComesFromTheId) {
  respond("agent-77", false, std::nullopt, "nope");
  EXPECT_EQ(log().back(), "✗ [agent-77] (agent command) Error: nope");
  respond("tool-xyz-1", false, std::nullopt, "nope");
  EXPECT_EQ(log().back(), "✗ [ol-xyz-1] (tool command) Error: nope");
}

TEST_F(Traffic, AgentListBuildsRecordsAndOpensTheListOnTheDashboard) {
  a.state.requests.add(ID, {gateway::AgentList{}});
  // Entries without a name, or that are not objects, are dropped, leaving two records. Tools that
  // are not strings are skipped, a negative maxTokens is left unset, and a model that is not a
  // string becomes unknown.
  respond(ID, true, json::parse(R"({"agents":[
      {"name":"alpha","description":"d","model":"m","provider":"p","systemPrompt":"s","temperature":0.5,
       "maxTokens":4096,"tools":["t1",3,"t2"]},
      {"description":"nameless"},
      {"name":"beta","maxTokens":-1,"model":5},
      "junk"]})"));
  const auto& agents = a.state.agent_records.list();
  ASSERT_EQ(agents.size(), 2u);
  EXPECT_EQ(agents[0].max_tokens, 4096u);
  EXPECT_EQ(agents[0].tools, (std::vector<std::string>{"t1", "t2"}));
  EXPECT_FLOAT_EQ(*agents[0].temperature, 0.5f);
  EXPECT_FALSE(agents[1].max_tokens);
  EXPECT_EQ(agents[1].model, "unknown");
  EXPECT_EQ(a.state.agents, (std::vector<std::string>{"alpha", "beta"}));
  EXPECT_FALSE(a.state.requests.find(ID));
  // The answer is removed from the awaited requests and, from the dashboard, opens the list
  // overlay.
  EXPECT_EQ(a.state.navigation.top(), Screen::AgentList);
}

// Moves the highlight to the fourth agent and opens its details, then covers the list with
// Settings before the answer arrives.
TEST_F(Traffic, AgentListUnderAnotherOverlayOpensNothing) {
  a.state.agent_records.take({{.name = "a0"}, {.name = "a1"}, {.name = "a2"}, {.name = "a3"}});
  a.push_overlay(Screen::AgentList);
  for (int i = 0; i < 3; ++i) a.handle_input(key(tui::KeyCode::Down), sender);
  a.handle_input(key(tui::KeyCode::Enter), sender);
  ASSERT_EQ(agent_list().detail_index, 3u);
  a.push_overlay(Screen::Settings);
  // The new list replaces the records under Settings without raising the list. With only x left,
  // the selection resets to 0 and the detail view closes.
  respond(ID, true, json::parse(R"({"agents":[{"name":"x"}]})"));
  EXPECT_EQ(a.state.navigation.top(), Screen::Settings);
  a.pop_overlay();
  EXPECT_EQ(agent_list().selected, 0u);
  EXPECT_FALSE(agent_list().detail_index);
}

// A created agent is announced by name and triggers a fresh agent.list. A successful delete sends
// one more list, bringing sent to two. A failed delete logs the gateway's text and is still
// removed from the awaited requests.
TEST_F(Traffic, CreateAndDeleteResponsesRefreshTheList) {
  a.state.requests.add(ID, {gateway::AgentCreate{}});
  respond(ID, true, json::parse(R"({"agent":{"name":"new-one"}})"));
  EXPECT_EQ(log().back(), "✓ [00000abc] Agent 'new-one' created successfully");
  EXPECT_TRUE(awaits<gateway::AgentList>(a, sender.sent.back().id));
  EXPECT_FALSE(a.state.requests.find(ID));
  a.state.requests.add(ID, {gateway::AgentDelete{"x"}});
  respond(ID, true, json::parse(R"({"deleted":true})"));
  EXPECT_EQ(log().back(), "✓ [00000abc] Agent deleted successfully");
  EXPECT_EQ(sender.sent.size(), 2u);
  a.state.requests.add(ID, {gateway::AgentDelete{"x"}});
  respond(ID, false, std::nullopt, "Agent not found: x");
  EXPECT_EQ(log().back(), "✗ [00000abc] Agent deletion failed: Agent not found: x");
  EXPECT_FALSE(a.state.requests.find(ID));
}

// Forgetting the oldest request to make room once left it without a word: the request beyond the
// bound is refused instead, and every request sent keeps its answer.
TEST_F(Traffic, AGatewayThatNeverAnswersCannotGrowTheAwaitedRequests) {
  // Fills the awaited requests to MAX_PENDING with sends that are never answered. The next send is
  // refused before it reaches the sender, rather than evicting the oldest.
  constexpr std::size_t cap = app::PendingRequests::MAX_PENDING;
  for (std::size_t i = 0; i < cap; ++i) ASSERT_TRUE(a.send(gateway::AgentCreate{}, sender).id);
  const app::SendResult refused = a.send(gateway::AgentCreate{}, sender);
  EXPECT_FALSE(refused.id);
  EXPECT_EQ(refused.error, "too many requests awaiting an answer (64)");
  EXPECT_EQ(sender.sent.size(), cap) << "nothing beyond the bound went out";
  EXPECT_EQ(a.state.requests.size(), cap);
  const json created{{"agent", {{"name", "bot"}}}};
  respond(sender.sent[0].id, true, created);
  EXPECT_EQ(log().back(), "✓ [" + app::short_id(sender.sent[0].id) + "] Agent 'bot' created successfully")
      << "the oldest is still awaited";
  // A failed answer also frees a slot, so the next send gets an id.
  respond(sender.sent[1].id, false, std::nullopt, "exists");
  EXPECT_TRUE(a.send(gateway::AgentCreate{}, sender).id) << "an answer makes room";
}

// 25 activity entries with timestamps 0 to 24 are sent. Only the last 20 are kept, so the first
// kept timestamp is "5".
TEST_F(Traffic, ConnectionEstablishedThenHealth) {
  a.state.requests.add(ID, {gateway::GatewayConnect{}});
  a.state.gateway_link.connecting = true;
  json activity = json::array();
  for (int i = 0; i < 25; ++i)
    activity.push_back({{"timestamp", std::to_string(i)}, {"level", "success"}, {"message", "m"}});
  respond(ID, true, json{{"connected", true}, {"url", "http://localhost:3001"}, {"activityLog", activity}});
  EXPECT_TRUE(a.state.gateway_connected);
  EXPECT_EQ(a.state.gateway_url, "http://localhost:3001");
  EXPECT_EQ(a.state.gateway_link.last_url, "http://localhost:3001");
  EXPECT_TRUE(a.state.gateway_link.connected);
  ASSERT_EQ(a.state.gateway_link.activity_log.size(), 20u);
  EXPECT_EQ(a.state.gateway_link.activity_log.front().timestamp, "5");
  EXPECT_EQ(a.state.gateway_link.activity_log.front().level, model::LogLevel::Success);
  // Eight lines in all, ending with the health check. The health request is then awaited, and its
  // answer sets gateway_healthy.
  EXPECT_EQ(log().size(), 8u);
  EXPECT_EQ(log()[1], "✅ CONNECTED TO GATEWAY");
  EXPECT_EQ(log().back(), "[GATEWAY] Verifying connection health...");
  ASSERT_EQ(sender.sent.back().command, "gateway.health");
  const std::string health = sender.sent.back().id;
  EXPECT_TRUE(awaits<gateway::GatewayHealth>(a, health));
  respond(health, true, json{{"healthy", true}});
  EXPECT_TRUE(a.state.gateway_healthy);
  EXPECT_EQ(log().back(), "✓ [" + app::short_id(health) + "] Gateway health verified (0ms)");
}

// A failed connect keeps the gateway's error text and stops connecting. The entry with an unknown
// level is kept as Info, and the entry 5, not an object, is dropped.
TEST_F(Traffic, ConnectAndDetectFailuresFillThePortals) {
  a.state.requests.add(ID, {gateway::GatewayConnect{}});
  a.state.gateway_link.connecting = true;
  respond(ID, false, json::parse(R"({"activityLog":[{"message":"tried","level":"bogus"},5]})"),
          "connect ECONNREFUSED 127.0.0.1:3001");
  EXPECT_FALSE(a.state.gateway_link.connecting);
  EXPECT_EQ(a.state.gateway_link.connect_error, "connect ECONNREFUSED 127.0.0.1:3001");
  ASSERT_EQ(a.state.gateway_link.activity_log.size(), 1u);
  EXPECT_EQ(a.state.gateway_link.activity_log[0].level, model::LogLevel::Info);
  a.state.requests.add(ID, {gateway::SetupDetect{}});
  a.state.gateway_link.detecting = true;
  // A running field that is not a bool reads as false, and a cloudServer that is not an object
  // gives the status Unknown.
  respond(ID, true,
          json::parse(R"({"localBundle":{"available":true,"running":"yes","path":"/opt/b"},"cloudServer":7})"));
  ASSERT_TRUE(a.state.gateway_link.detection);
  EXPECT_TRUE(a.state.gateway_link.detection->local_available);
  EXPECT_FALSE(a.state.gateway_link.detection->local_running);
  EXPECT_EQ(a.state.gateway_link.detection->local_path, "/opt/b");
  EXPECT_EQ(a.state.gateway_link.detection->cloud_status, "Unknown");
  EXPECT_FALSE(a.state.gateway_link.detecting);
  EXPECT_EQ(log().back(), "[SETUP] Gateway detection complete");
}

// The directory is named by the pid and cleared first, so no earlier run leaves agents behind.
// Reopening an App on it shows the names were stored, and a missing provider is stored as unknown.
TEST(TrafficCache, AgentListIsWrittenToTheCache) {
  const auto dir = std::filesystem::temp_directory_path() / ("tarnel-traffic-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  App a{storage::Cache::open_at(dir)};
  ASSERT_TRUE(a.state.cache);
  FakeSender sender;
  gateway::ResponseMessage m;
  m.id = "req-1";
  m.payload.success = true;
  m.payload.data = json::parse(R"({"agents":[{"name":"one","model":"m1","provider":"p1"},{"name":"two"}]})");
  a.handle_gateway(gateway::Response{m}, sender);
  const App reopened{storage::Cache::open_at(dir)};
  EXPECT_EQ(reopened.state.agents, (std::vector<std::string>{"one", "two"}));
  const auto cached = storage::Cache::open_at(dir)->get_agents();
  ASSERT_EQ(cached.size(), 2u);
  EXPECT_EQ(cached[0].model, "m1");
  EXPECT_EQ(cached[1].provider, "unknown");
  std::filesystem::remove_all(dir);
}

// The list requested after a create highlights the created name, here in the middle. A later list
// in another order still highlights it, matched by name.
TEST_F(Traffic, ACreatedAgentIsHighlightedInTheListThatOpens) {
  a.state.agent_records.take({model::AgentInfo{.name = "alpha"}, model::AgentInfo{.name = "beta"}});
  a.state.requests.add(ID, {gateway::AgentCreate{}});
  respond(ID, true, json::parse(R"({"agent":{"name":"made-now"}})"));
  const std::string list = sender.sent.back().id;
  respond(list, true, json::parse(R"({"agents":[{"name":"alpha"},{"name":"made-now"},{"name":"beta"}]})"));
  EXPECT_EQ(a.state.navigation.top(), Screen::AgentList);
  ASSERT_TRUE(agent_list().highlighted());
  EXPECT_EQ(agent_list().highlighted()->name, "made-now");
  respond(list, true, json::parse(R"({"agents":[{"name":"zeta"},{"name":"alpha"},{"name":"made-now"}]})"));
  EXPECT_EQ(agent_list().highlighted()->name, "made-now") << "later lists keep the highlight by name only";
}

// With --no-boot the dashboard is on top when the start-up list arrives.
TEST_F(Traffic, StartUpListRefreshesWithoutOpeningTheAgentList) {
  a.handle_gateway(gateway::Connected{}, sender);
  // sent[1] is the start-up agent.list, marked catch_up, so the records update while the dashboard
  // stays on top.
  respond(sender.sent[1].id, true, json::parse(R"({"agents":[{"name":"x"}]})"));
  EXPECT_EQ(a.state.navigation.top(), Screen::Main);
  EXPECT_EQ(a.state.agent_records.list().size(), 1u);
}
