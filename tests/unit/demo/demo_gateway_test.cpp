// Request handling of the demo Gateway: command text in, replies, broadcasts and work out.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <stdexcept>

#include "demo_gateway/handlers.hpp"
#include "demo_gateway/options.hpp"
#include "demo_gateway/secure_gate.hpp"

namespace demo {
namespace {

json command(std::string_view name, json data = nullptr, std::string id = "req-1") {
  json payload{{"command", name}};
  if (!data.is_null()) payload["data"] = std::move(data);
  return {{"type", "command"},
          {"id", id},
          {"timestamp", "1970-01-01T00:00:00Z"},
          {"payload", payload}};
}

// True when text is a UTC timestamp of the response form that reads back to itself.
bool is_utc_timestamp(const std::string& text) {
  std::tm parts{};
  std::istringstream in(text);
  in >> std::get_time(&parts, "%Y-%m-%dT%H:%M:%SZ");
  return !in.fail() && in.peek() == EOF &&
         utc_timestamp(std::chrono::system_clock::from_time_t(timegm(&parts))) == text;
}

class Handling : public ::testing::Test {
 protected:
  Dispatch send(const json& message) { return send_text(message.dump()); }
  Dispatch send_text(std::string_view text) { return dispatch(text, state, session, stats); }

  // The single reply of a command that succeeded, with its data.
  json ok(const json& message) {
    const Dispatch step = send(message);
    EXPECT_EQ(step.replies.size(), 1u);
    const json& payload = step.replies.at(0).at("payload");
    EXPECT_TRUE(payload.at("success").get<bool>()) << payload.dump();
    return payload.value("data", json());
  }

  // The error text of a command that failed, after checking nothing else came of it.
  std::string failure(const json& message) {
    const Dispatch step = send(message);
    EXPECT_EQ(step.replies.size(), 1u);
    EXPECT_TRUE(step.broadcasts.empty());
    EXPECT_TRUE(std::holds_alternative<std::monostate>(step.work));
    const json& reply = step.replies.at(0);
    EXPECT_EQ(reply.at("type"), "response");
    EXPECT_EQ(reply.at("id"), message.at("id"));
    EXPECT_FALSE(reply.at("payload").at("success").get<bool>());
    return reply.at("payload").at("error").get<std::string>();
  }

  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const Agent& agent : state.registry.agents()) out.push_back(agent.name);
    return out;
  }

  static constexpr std::int64_t kStart = 1'700'000'000'000;
  GatewayState state{7, 0, kStart};
  SessionState session;
  ServerStats stats{std::chrono::seconds(42), 2, 500, kStart};
};

TEST(Timestamp, IsTheRealUtcDateAndTime) {
  using std::chrono::seconds;
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {1'700'000'000, "2023-11-14T22:13:20Z"},
      {951'868'799, "2000-02-29T23:59:59Z"},
  };
  for (const auto& [unix_seconds, text] : cases)
    EXPECT_EQ(utc_timestamp(std::chrono::system_clock::time_point(seconds(unix_seconds))), text);
}

TEST_F(Handling, AnswersWithTheRequestIdAndAResponseEnvelope) {
  const Dispatch step =
      send(command("system.status", nullptr, "req-000000006553f1000000000000000002"));
  ASSERT_EQ(step.replies.size(), 1u);
  const json& reply = step.replies[0];
  EXPECT_EQ(reply.at("type"), "response");
  EXPECT_EQ(reply.at("id"), "req-000000006553f1000000000000000002");
  EXPECT_TRUE(is_utc_timestamp(reply.at("timestamp").get<std::string>()));
  const json& data = reply.at("payload").at("data");
  EXPECT_EQ(data.at("mode"), "Connected");
  EXPECT_EQ(data.at("posture"), "Healthy");
  EXPECT_EQ(data.at("agentCount"), 3);
  EXPECT_EQ(data.at("uptime"), 42);
  EXPECT_FALSE(data.contains("name")) << "a Gateway without --name names nothing";
  EXPECT_FALSE(reply.at("payload").contains("error"));
}

TEST_F(Handling, StatusCarriesTheGatewaysName) {
  stats.name = "staging";
  const Dispatch step = send(command("system.status", nullptr, "req-1"));
  ASSERT_EQ(step.replies.size(), 1u);
  EXPECT_EQ(step.replies[0].at("payload").at("data").at("name"), "staging");
}

// Without a readable id there is no response to address, so the complaint is an "error" event.
TEST_F(Handling, RejectsMalformedMessages) {
  struct Case {
    std::string text;
    bool has_id;
    std::string error;
  };
  const Case cases[] = {
      {"not json", false, "Invalid JSON"},
      {"", false, "Invalid JSON"},
      {R"({"type":"command"} {})", false, "Invalid JSON"},
      {"[1,2]", false, "Message must be a JSON object"},
      {R"({"type":"command","payload":{"command":"agent.list"}})", false, "id must be a string"},
      {R"({"type":"command","id":7,"payload":{"command":"agent.list"}})", false,
       "id must be a string"},
      {R"({"type":"response","id":"a","payload":{"success":true}})", true, "type 'command'"},
      {R"({"id":"a","payload":{"command":"agent.list"}})", true, "type 'command'"},
      {R"({"type":"command","id":"a","payload":"agent.list"})", true, "payload must be an object"},
      {R"({"type":"command","id":"a"})", true, "payload must be an object"},
      {R"({"type":"command","id":"a","payload":{"command":5}})", true, "payload.command"},
      {R"({"type":"command","id":"a","payload":{"command":""}})", true, "payload.command"},
      {R"({"type":"command","id":"a","payload":{"command":"run.lists"}})", true,
       "Unknown command: run.lists"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Dispatch step = send_text(c.text);
    ASSERT_EQ(step.replies.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(step.work));
    const json& reply = step.replies[0];
    if (c.has_id) {
      EXPECT_EQ(reply.at("type"), "response");
      EXPECT_EQ(reply.at("id"), "a");
      EXPECT_FALSE(reply.at("payload").at("success").get<bool>());
      EXPECT_NE(reply.at("payload").at("error").get<std::string>().find(c.error),
                std::string::npos);
    } else {
      EXPECT_EQ(reply.at("type"), "event");
      EXPECT_FALSE(reply.contains("id"));
      EXPECT_EQ(reply.at("payload").at("event"), "error");
      EXPECT_NE(reply.at("payload").at("data").at("error").get<std::string>().find(c.error),
                std::string::npos);
    }
  }
}

TEST_F(Handling, ListsTheSeededAgentsWithEveryField) {
  const json agents = ok(command("agent.list")).at("agents");
  ASSERT_EQ(agents.size(), 3u);
  EXPECT_EQ(agents[0].at("name"), "text-analysis");
  EXPECT_EQ(agents[1].at("name"), "code-review");
  EXPECT_EQ(agents[2].at("name"), "data-extraction");
  for (const char* key :
       {"description", "model", "provider", "systemPrompt", "temperature", "maxTokens", "tools"})
    EXPECT_TRUE(agents[1].contains(key)) << key;
  EXPECT_TRUE(agents[1].at("maxTokens").is_number_unsigned());
  EXPECT_TRUE(agents[1].at("tools").is_array());
}

// The console's create form: model as "baseAgent", no provider, nulls for the local model.
json console_create_data(std::string name) {
  return {{"baseAgent", "claude-3-haiku"},
          {"description", "Sorts tickets"},
          {"frequencyPenalty", 0.0},
          {"localModelName", nullptr},
          {"localModelProvider", nullptr},
          {"localModelUrl", nullptr},
          {"maxTokens", 2000},
          {"name", std::move(name)},
          {"presencePenalty", 0.0},
          {"systemPrompt", ""},
          {"temperature", 0.699999988079071},
          {"tools", {"time", "weather"}},
          {"topP", 1.0},
          {"useLocalModel", false}};
}

TEST_F(Handling, CreatesAnAgentAndAnnouncesIt) {
  const Dispatch step = send(command("agent.create", console_create_data("  triage  ")));
  ASSERT_EQ(step.replies.size(), 1u);
  const json agent = step.replies[0].at("payload").at("data").at("agent");
  EXPECT_EQ(agent.at("name"), "triage");
  EXPECT_EQ(agent.at("model"), "claude-3-haiku");
  EXPECT_EQ(agent.at("provider"), "anthropic");
  EXPECT_EQ(agent.at("maxTokens"), 2000);
  EXPECT_EQ(agent.at("tools"), json({"time", "weather"}));
  EXPECT_DOUBLE_EQ(agent.at("temperature").get<double>(), 0.699999988079071);
  EXPECT_EQ(agent.at("description"), "Sorts tickets");
  EXPECT_FALSE(agent.contains("systemPrompt"));  // empty text means none
  EXPECT_EQ(agent.at("topP"), 1.0);
  EXPECT_EQ(agent.at("presencePenalty"), 0.0);
  EXPECT_FALSE(agent.contains("localModelUrl"));

  ASSERT_EQ(step.broadcasts.size(), 1u);
  EXPECT_EQ(step.broadcasts[0].at("type"), "event");
  EXPECT_EQ(step.broadcasts[0].at("payload").at("event"), "agent.created");
  EXPECT_EQ(step.broadcasts[0].at("payload").at("data").at("agent"), agent);

  EXPECT_EQ(ok(command("agent.list")).at("agents").back(), agent);
}

TEST_F(Handling, TakesModelAndProviderFromWhereTheyAreGiven) {
  json local = console_create_data("local-one");
  local["useLocalModel"] = true;
  local["localModelName"] = "llama2";
  local["localModelProvider"] = "ollama";
  local["localModelUrl"] = "http://localhost:11434";
  json explicit_provider = console_create_data("explicit");
  explicit_provider["model"] = "my-model";
  explicit_provider["provider"] = "acme";
  json unknown = console_create_data("unknown");
  unknown["baseAgent"] = "mystery-7b";

  const std::tuple<json, const char*, const char*> cases[] = {
      {local, "llama2", "local"},
      {explicit_provider, "my-model", "acme"},
      {unknown, "mystery-7b", "unknown"},
  };
  for (const auto& [data, model, provider] : cases) {
    const json agent = ok(command("agent.create", data)).at("agent");
    EXPECT_EQ(agent.at("model"), model);
    EXPECT_EQ(agent.at("provider"), provider);
  }
  const json listed_local = ok(command("agent.list")).at("agents").at(3);
  EXPECT_EQ(listed_local.at("name"), "local-one");
  EXPECT_EQ(listed_local.at("localModelProvider"), "ollama");
  EXPECT_EQ(listed_local.at("localModelUrl"), "http://localhost:11434");
}

TEST_F(Handling, RefusesBadAgentsAndKeepsTheRegistry) {
  const auto with = [](const char* key, json value) {
    json data = console_create_data("fresh");
    data[key] = std::move(value);
    return data;
  };
  const std::pair<json, const char*> cases[] = {
      {with("name", ""), "Agent name cannot be empty"},
      {with("name", " \t "), "Agent name cannot be empty"},
      {with("name", nullptr), "Agent name cannot be empty"},
      {with("name", 12), "Invalid field 'name'"},
      {with("name", "code-review"), "Agent already exists: code-review"},
      {with("baseAgent", ""), "Agent model cannot be empty"},
      {with("temperature", 2.5), "Invalid field 'temperature'"},
      {with("temperature", "0.7"), "Invalid field 'temperature'"},
      {with("maxTokens", -1), "Invalid field 'maxTokens'"},
      {with("maxTokens", 1.5), "Invalid field 'maxTokens'"},
      {with("maxTokens", 4294967296), "Invalid field 'maxTokens'"},
      {with("tools", {"time", 3}), "Invalid field 'tools'"},
      {with("topP", "1"), "Invalid field 'topP'"},
      {with("useLocalModel", "yes"), "Invalid field 'useLocalModel'"},
      {json::array(), "Invalid agent.create data"},
      {nullptr, "Invalid agent.create data"},
  };
  for (const auto& [data, error] : cases) {
    SCOPED_TRACE(data.dump());
    EXPECT_NE(failure(command("agent.create", data)).find(error), std::string::npos);
  }
  EXPECT_EQ(names(), (std::vector<std::string>{"text-analysis", "code-review", "data-extraction"}));
}

// Agents go out whole in every agent.list answer and agent.created event, so their number and
// size are bounded.
TEST_F(Handling, RefusesAgentsBeyondTheRegistryLimits) {
  json long_prompt = console_create_data("long-prompt");
  long_prompt["systemPrompt"] = std::string(1'000'000, 'p');
  json long_description = console_create_data("long-description");
  long_description["description"] = std::string(40'000, 'd');
  json many_tools = console_create_data("many-tools");
  many_tools["tools"] = std::vector<std::string>(5'000, "calculator");
  const std::pair<json, std::string> cases[] = {
      {long_prompt, "Invalid field 'systemPrompt': expected at most 16384 bytes"},
      {long_description, "Agent too large: more than 32768 bytes"},
      {many_tools, "Agent too large: more than 32768 bytes"},
  };
  for (const auto& [data, error] : cases) EXPECT_EQ(failure(command("agent.create", data)), error);

  json largest = console_create_data("largest");
  largest["systemPrompt"] = std::string(16'384, 'p');
  ok(command("agent.create", largest));
  for (int i = 5; i <= 64; ++i) ok(command("agent.create", console_create_data(std::to_string(i))));
  EXPECT_EQ(failure(command("agent.create", console_create_data("65"))),
            "Agent limit reached: at most 64 agents");
  EXPECT_EQ(names().size(), 64u);

  ok(command("agent.delete", {{"name", "largest"}}));
  ok(command("agent.create", console_create_data("65")));
}

TEST_F(Handling, DeletesAgentsByName) {
  EXPECT_EQ(ok(command("agent.delete", {{"name", "code-review"}})).at("deleted"), true);
  EXPECT_EQ(names(), (std::vector<std::string>{"text-analysis", "data-extraction"}));

  EXPECT_EQ(failure(command("agent.delete", {{"name", "code-review"}})),
            "Agent not found: code-review");
  EXPECT_NE(failure(command("agent.delete", {{"name", 3}})).find("Invalid field 'name'"),
            std::string::npos);
  EXPECT_NE(failure(command("agent.delete")).find("Invalid agent.delete data"), std::string::npos);
  EXPECT_EQ(names().size(), 2u);
}

TEST(HealthTarget, AppendsTheHealthPathToTheUrl) {
  const std::pair<const char*, HealthTarget> cases[] = {
      {"http://localhost:3001", {"localhost", 3001, "/health"}},
      {"http://127.0.0.1", {"127.0.0.1", 80, "/health"}},
      {"HTTP://Host:8443/api/v1/?x=1#frag", {"Host", 8443, "/api/v1/health"}},
      {"http://gw.example.org//", {"gw.example.org", 80, "/health"}},
      {"http://host?q=/x", {"host", 80, "/health"}},
      {"http://[::1]:8081/", {"::1", 8081, "/health"}},
      {"http://[::1]", {"::1", 80, "/health"}},
      {"http://user:secret@host:5/base", {"host", 5, "/base/health"}},
      {"http://host:", {"host", 80, "/health"}},
  };
  for (const auto& [url, expected] : cases) {
    SCOPED_TRACE(url);
    const auto target = health_target(url);
    ASSERT_TRUE(std::holds_alternative<HealthTarget>(target)) << std::get<std::string>(target);
    EXPECT_EQ(std::get<HealthTarget>(target), expected);
  }
  EXPECT_EQ(health_url({"::1", 8081, "/api/health"}), "http://[::1]:8081/api/health");
}

TEST(HealthTarget, NamesWhyAUrlCannotBeReached) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://gw.example.org", "Unsupported protocol https: only http:// URLs are supported"},
      {"ws://127.0.0.1:8081", "Unsupported protocol ws: only http:// URLs are supported"},
      {"localhost:3001", "Invalid URL: localhost:3001"},
      {"://host", "Invalid URL: ://host"},
      {"ht tp://host", "Invalid URL: ht tp://host"},
      {"http://", "Invalid URL: http://"},
      {"http://:80", "Invalid URL: http://:80"},
      {"http://host:0", "Invalid URL: http://host:0"},
      {"http://host:65536", "Invalid URL: http://host:65536"},
      {"http://host:8o", "Invalid URL: http://host:8o"},
      {"http://host:1:2", "Invalid URL: http://host:1:2"},
      {"http://[::1", "Invalid URL: http://[::1"},
      {"http://[::1]x", "Invalid URL: http://[::1]x"},
      {"http://[ho st]", "Invalid URL: http://[ho st]"},
      {"http://a b:80", "Invalid URL: http://a b:80"},
      {"http://host\r\nX-Evil: 1", "Invalid URL: http://host\r\nX-Evil: 1"},
      {"http://host/a b", "Invalid URL: http://host/a b"},
      {"http://host/\x7f", "Invalid URL: http://host/\x7f"},
  };
  for (const auto& [url, error] : cases) {
    const auto target = health_target(url);
    ASSERT_TRUE(std::holds_alternative<std::string>(target)) << url;
    EXPECT_EQ(std::get<std::string>(target), error);
  }
}

TEST_F(Handling, GatewayConnectHandsTheTargetToTheServer) {
  const Dispatch step =
      send(command("gateway.connect", {{"url", " http://localhost:3001 "}, {"username", ""}}));
  EXPECT_TRUE(step.replies.empty());
  const auto* work = std::get_if<ConnectWork>(&step.work);
  ASSERT_NE(work, nullptr);
  EXPECT_EQ(work->url, "http://localhost:3001");
  EXPECT_EQ(work->target, (HealthTarget{"localhost", 3001, "/health"}));
}

TEST_F(Handling, GatewayConnectRefusesUnusableUrls) {
  const std::pair<const char*, const char*> cases[] = {
      {"localhost:3001", "Invalid URL: localhost:3001"},
      {"https://localhost:3001", "Unsupported protocol https: only http:// URLs are supported"},
  };
  for (const auto& [url, error] : cases) {
    const Dispatch step = send(command("gateway.connect", {{"url", url}, {"username", ""}}));
    ASSERT_EQ(step.replies.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(step.work));
    const json& payload = step.replies[0].at("payload");
    EXPECT_FALSE(payload.at("success").get<bool>());
    EXPECT_EQ(payload.at("error"), error);
    const json& log = payload.at("data").at("activityLog");
    EXPECT_EQ(log.front().at("message"), std::string("Connecting to ") + url);
    EXPECT_EQ(log.back(), (json{{"timestamp", log.back().at("timestamp")},
                                {"level", "error"},
                                {"message", error}}));
  }
  EXPECT_NE(failure(command("gateway.connect", {{"url", ""}})).find("url is required"),
            std::string::npos);
  EXPECT_NE(failure(command("gateway.connect", "http://x")).find("expected an object"),
            std::string::npos);
}

TEST_F(Handling, ConnectOutcomeBecomesTheResponseAndTheHealthTarget) {
  using Status = ProbeResult::Status;
  const ConnectWork work{"http://localhost:3001", {"localhost", 3001, "/health"}};
  const json refused =
      connect_response("req-9", work, {Status::refused, "127.0.0.1:3001", 0, "", 0, 300}, session);
  EXPECT_EQ(refused.at("id"), "req-9");
  EXPECT_FALSE(refused.at("payload").at("success").get<bool>());
  EXPECT_EQ(refused.at("payload").at("error"), "connect ECONNREFUSED 127.0.0.1:3001");
  const json& failed_log = refused.at("payload").at("data").at("activityLog");
  EXPECT_EQ(failed_log.back().at("level"), "error");
  EXPECT_EQ(failed_log.back().at("message"), "connect ECONNREFUSED 127.0.0.1:3001");
  EXPECT_FALSE(session.gateway);

  const json connected =
      connect_response("req-10", work, {Status::healthy, "127.0.0.1:3001", 200, "", 4, 300},
                       session);
  EXPECT_TRUE(connected.at("payload").at("success").get<bool>());
  const json& data = connected.at("payload").at("data");
  EXPECT_EQ(data.at("connected"), true);
  EXPECT_EQ(data.at("url"), "http://localhost:3001");
  const json& log = data.at("activityLog");
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1].at("message"), "GET http://localhost:3001/health");
  EXPECT_EQ(log[2].at("level"), "success");
  EXPECT_EQ(log[2].at("message"), "Gateway healthy at 127.0.0.1:3001 (HTTP 200, 4ms)");
  for (const json& entry : log)
    EXPECT_TRUE(is_utc_timestamp(entry.at("timestamp").get<std::string>()));
  EXPECT_EQ(session.gateway, work.target);

  const Dispatch health = send(command("gateway.health"));
  ASSERT_NE(std::get_if<HealthWork>(&health.work), nullptr);
  EXPECT_EQ(std::get<HealthWork>(health.work).target, work.target);

  EXPECT_EQ(ok(command("gateway.disconnect")), json({{"connected", false}}));
  EXPECT_FALSE(session.gateway);
  EXPECT_EQ(std::get<HealthWork>(send(command("gateway.health")).work).target, std::nullopt);
}

// Each text carries the marker the console's connection portal looks for.
TEST(ProbeError, UsesTheTextsTheConsoleClassifies) {
  using Status = ProbeResult::Status;
  const std::pair<ProbeResult, const char*> cases[] = {
      {{Status::refused, "127.0.0.1:3001", 0, "", 0, 2000}, "connect ECONNREFUSED 127.0.0.1:3001"},
      {{Status::http_error, "127.0.0.1:3001", 404, "", 3, 2000},
       "Request failed with status code 404"},
      {{Status::http_error, "127.0.0.1:3001", 503, "", 3, 2000},
       "Request failed with status code 503"},
      {{Status::timed_out, "10.1.2.3:80", 0, "", 2001, 2000}, "timeout of 2000ms exceeded"},
      {{Status::not_found, "nowhere.invalid", 0, "", 0, 2000},
       "getaddrinfo ENOTFOUND nowhere.invalid"},
      {{Status::hung_up, "127.0.0.1:3001", 0, "end of stream", 0, 2000}, "socket hang up"},
      {{Status::bad_response, "127.0.0.1:22", 0, "bad version", 0, 2000},
       "Parse Error: bad version"},
      {{Status::failed, "10.1.2.3:80", 0, "Network is unreachable", 0, 2000},
       "connect failed (Network is unreachable) 10.1.2.3:80"},
  };
  for (const auto& [result, text] : cases) EXPECT_EQ(probe_error(result), text);
}

TEST(HealthResponse, ReportsTheMeasuredRoundTrip) {
  using Status = ProbeResult::Status;
  const json nothing = health_response("h", std::nullopt).at("payload").at("data");
  EXPECT_EQ(nothing, json({{"healthy", false}, {"latency", 0}, {"error", "No Gateway connected"}}));
  const json up =
      health_response("h", ProbeResult{Status::healthy, "127.0.0.1:3001", 200, "", 7, 0})
          .at("payload");
  EXPECT_TRUE(up.at("success").get<bool>());
  EXPECT_EQ(up.at("data").at("healthy"), true);
  EXPECT_EQ(up.at("data").at("latency"), 7);
  EXPECT_FALSE(up.at("data").contains("error"));
  const json down =
      health_response("h", ProbeResult{Status::http_error, "127.0.0.1:3001", 500, "", 1, 0})
          .at("payload")
          .at("data");
  EXPECT_EQ(down.at("healthy"), false);
  EXPECT_EQ(down.at("latency"), 1);
  EXPECT_EQ(down.at("error"), "Request failed with status code 500");
}

TEST_F(Handling, SetupDetectionReportsTheBundle) {
  EXPECT_TRUE(std::holds_alternative<DetectWork>(send(command("setup.detect")).work));
  const json running = detect_response("d", "/opt/tarnel", true).at("payload").at("data");
  EXPECT_EQ(running.at("localBundle"),
            json({{"available", true}, {"running", true}, {"path", "/opt/tarnel"}}));
  EXPECT_EQ(running.at("cloudServer").at("available"), false);
  EXPECT_TRUE(running.at("cloudServer").at("status").is_string());
  const json missing = detect_response("d", "", false).at("payload").at("data").at("localBundle");
  EXPECT_EQ(missing.at("available"), false);
  EXPECT_EQ(missing.at("running"), false);
}

TEST_F(Handling, FloodAnswersThenAsksForTicks) {
  const Dispatch step = send(command("demo.flood"));
  ASSERT_EQ(step.replies.size(), 1u);
  EXPECT_TRUE(step.replies[0].at("payload").at("success").get<bool>());
  ASSERT_TRUE(std::holds_alternative<FloodWork>(step.work));
  EXPECT_EQ(std::get<FloodWork>(step.work).events, 500u);
  // Written by hand, so it must read exactly as the same event built as a document.
  const std::string tick = flood_tick(3, 500);
  json expected = make_event("demo.tick", {{"seq", 3}, {"total", 500}});
  expected["timestamp"] = json::parse(tick).at("timestamp");
  EXPECT_EQ(tick, expected.dump());
  EXPECT_EQ(expected["timestamp"].get<std::string>().size(),
            std::string("2026-01-01T00:00:00Z").size());
}

TEST(Options, ReadsPortsFromArgumentsAndEnvironment) {
  struct Case {
    std::vector<const char*> args;
    const char* env;
    std::uint16_t port;
    std::uint16_t bundle;
    bool help;
    std::int64_t probe_ms = 2000;
    bool version = false;
    unsigned runs_per_minute = 4;
    std::optional<std::uint64_t> seed;
  };
  const Case cases[] = {
      {{}, nullptr, 8081, 3001, false},
      {{}, "9000", 9000, 3001, false},
      {{}, "+9000", 9000, 3001, false},
      {{}, "70000", 8081, 3001, false},
      {{}, "abc", 8081, 3001, false},
      {{"--port", "0"}, "9000", 0, 3001, false},
      {{"--bundle-port", "4000", "--port", "65535"}, nullptr, 65535, 4000, false},
      {{"--help"}, nullptr, 8081, 3001, true},
      {{"-h"}, nullptr, 8081, 3001, true},
      {{"-V"}, nullptr, 8081, 3001, false, 2000, true},
      {{"--version"}, nullptr, 8081, 3001, false, 2000, true},
      {{"--probe-timeout", "250"}, nullptr, 8081, 3001, false, 250},
      {{"--probe-timeout", "60000"}, nullptr, 8081, 3001, false, 60000},
      {{"--runs-per-minute", "0", "--seed", "42"}, nullptr, 8081, 3001, false, 2000, false, 0, 42},
      {{"--runs-per-minute", "600"}, nullptr, 8081, 3001, false, 2000, false, 600},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_options(c.args, c.env);
    const auto* options = std::get_if<Options>(&parsed);
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->port, c.port);
    EXPECT_EQ(options->bundle_port, c.bundle);
    EXPECT_EQ(options->help, c.help);
    EXPECT_EQ(options->version, c.version);
    EXPECT_EQ(options->probe_timeout.count(), c.probe_ms);
    EXPECT_EQ(options->runs_per_minute, c.runs_per_minute);
    EXPECT_EQ(options->seed, c.seed);
  }
}

TEST(Options, RejectsBadArguments) {
  const std::vector<std::vector<const char*>> cases = {
      {"--port"},
      {"--port", "65536"},
      {"--port", "-1"},
      {"--port", "+80"},
      {"--port", ""},
      {"--bundle-port", "x"},
      {"--verbose"},
      {"8081"},
      {"--probe-timeout"},
      {"--probe-timeout", "0"},
      {"--probe-timeout", "60001"},
      {"--probe-timeout", "1s"},
      {"--runs-per-minute", "601"},
      {"--runs-per-minute", "-1"},
      {"--seed", "x"},
      {"--seed"},
      {"--tls-cert", "gateway.pem"},
      {"--tls-key", "gateway.key"},
      {"--token-file"},
      {"--name", ""},
  };
  for (const auto& args : cases)
    EXPECT_TRUE(std::holds_alternative<std::string>(parse_options(args, nullptr))) << args.size();
}

TEST(Options, ReadsTheSecureGate) {
  const std::vector<const char*> args = {"--tls-cert",   "gateway.pem", "--tls-key", "gateway.key",
                                         "--token-file", "token",       "--name",    "lab one"};
  const auto parsed = parse_options(args, nullptr);
  const auto* options = std::get_if<Options>(&parsed);
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(options->tls_cert, "gateway.pem");
  EXPECT_EQ(options->tls_key, "gateway.key");
  EXPECT_EQ(options->token_file, "token");
  EXPECT_EQ(options->name, "lab one");
}

TEST(SecureGate, TakesOnlyTheExactBearerToken) {
  const std::pair<const char*, bool> cases[] = {
      {"Bearer tok-31d", true}, {"bearer tok-31d", true},   {"BEARER tok-31d", true},
      {"Bearer tok-31", false}, {"Bearer tok-31dx", false}, {"Bearer  tok-31d", false},
      {"Basic tok-31d", false}, {"Bearer", false},          {"", false},
      {"Bearertok-31d", false}, {"Bearer TOK-31D", false},  {"tok-31d", false},
  };
  for (const auto& [header, accepted] : cases)
    EXPECT_EQ(bearer_matches(header, "tok-31d"), accepted) << header;
}

TEST(SecureGate, TheTokenIsTheFilesFirstLine) {
  const auto path = std::filesystem::temp_directory_path() / "tarnel-demo-token-test";
  const std::pair<const char*, const char*> cases[] = {
      {"tok-31d\nsecond line\n", "tok-31d"},
      {"tok-31d\r\n", "tok-31d"},
      {"tok-31d", "tok-31d"},
      {"\ntok-31d\n", nullptr},
      {"", nullptr},
  };
  for (const auto& [text, token] : cases) {
    std::ofstream(path, std::ios::trunc) << text;
    if (token) {
      EXPECT_EQ(read_token_file(path.string()), token);
    } else {
      EXPECT_THROW(read_token_file(path.string()), std::runtime_error) << text;
    }
  }
  std::filesystem::remove(path);
  EXPECT_THROW(read_token_file(path.string()), std::runtime_error) << "no file";
}

}  // namespace
}  // namespace demo
