#pragma once
// Request handling of the demo Gateway: the agent registry and every command's JSON in and out.
// Nothing here touches the network; commands that need it come back as work for the server,
// which answers them later through the *_response builders.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace demo {

using nlohmann::json;

struct Agent {
  std::string name;
  std::optional<std::string> description;
  std::string model;
  std::string provider;
  std::optional<std::string> system_prompt;
  std::optional<double> temperature;
  std::optional<std::uint32_t> max_tokens;
  std::vector<std::string> tools;
};

/// The wire form of an agent; absent optional fields are left out.
json agent_json(const Agent& agent);

/// Agents known to this Gateway, in creation order; starts with three demo agents.
class Registry {
 public:
  Registry();
  const std::vector<Agent>& agents() const { return agents_; }
  /// False when an agent of that name exists already.
  bool add(Agent agent);
  /// False when there is no agent of that name.
  bool remove(std::string_view name);

 private:
  std::vector<Agent> agents_;
};

struct Endpoint {
  std::string host;
  std::uint16_t port = 0;
  bool operator==(const Endpoint&) const = default;
};

/// Host and port of an http, https, ws or wss URL (default ports 80 and 443); nullopt otherwise.
std::optional<Endpoint> parse_gateway_url(std::string_view url);

/// Outcome of one TCP connection attempt made by the server.
struct ProbeResult {
  enum class Status { connected, refused, timed_out, not_found, failed };
  Status status = Status::failed;
  std::string address;  // "ip:port" connected or last tried; "host:port" when nothing was tried
  std::string detail;   // system message, for Status::failed
  std::int64_t latency_ms = 0;
};

/// The error text of a failed probe, in the forms the console classifies ("connect ECONNREFUSED
/// ...").
std::string probe_error(const ProbeResult& result);

// Work the server does before it can answer; the command's id travels with it.
struct ConnectWork {
  std::string url;
  Endpoint endpoint;
};
struct HealthWork {
  std::optional<Endpoint> target;  // the gateway this client connected to, if any
};
struct DetectWork {};
struct FloodWork {
  std::size_t events = 0;
};
using Work = std::variant<std::monostate, ConnectWork, HealthWork, DetectWork, FloodWork>;

/// What one client connection remembers between commands.
struct SessionState {
  std::optional<Endpoint> gateway;
};

struct ServerStats {
  std::chrono::seconds uptime{0};
  std::size_t clients = 0;
  std::size_t flood_events = 100'000;
};

/// Everything one incoming text leads to.
struct Dispatch {
  std::string command;            // empty when it could not be read
  std::optional<std::string> id;  // set when the reply is a response, not an "error" event
  std::vector<json> replies;      // to the sender, in order
  std::vector<json> broadcasts;   // to every client, after the replies
  Work work;
};

/// Handles one text frame. Never throws for bad input: it becomes an error reply.
Dispatch dispatch(std::string_view text, Registry& registry, SessionState& session,
                  const ServerStats& stats);

json connect_response(const std::string& id, const ConnectWork& work, const ProbeResult& result,
                      SessionState& session);
/// result is nullopt when there was nothing to measure against.
json health_response(const std::string& id, const std::optional<ProbeResult>& result);
json detect_response(const std::string& id, const std::string& bundle_path, bool bundle_running);
json flood_tick(std::size_t seq, std::size_t total);

json make_response(const std::string& id, bool success, json data,
                   const std::optional<std::string>& error);
json make_event(std::string_view name, json data);
/// "YYYY-MM-DDTHH:MM:SSZ" in UTC.
std::string utc_timestamp(std::chrono::system_clock::time_point when);

}  // namespace demo
