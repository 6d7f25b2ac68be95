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

#include "runs.hpp"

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
  std::optional<double> top_p;
  std::optional<double> frequency_penalty;
  std::optional<double> presence_penalty;
  std::optional<std::string> local_provider;  // only for a model served locally
  std::optional<std::string> local_url;
};

/// How many agents the registry holds at most, the seeded ones included.
inline constexpr std::size_t kMaxAgents = 64;
/// Limits of one agent: each goes out whole in every agent.list answer and agent.created event.
inline constexpr std::size_t kMaxSystemPromptBytes = 16 * 1024;
inline constexpr std::size_t kMaxAgentBytes = 32 * 1024;  // of its wire form

/// The wire form of an agent; absent optional fields are left out.
json agent_json(const Agent& agent);

/// Agents known to this Gateway, in creation order; starts with three demo agents.
class Registry {
 public:
  Registry();
  const std::vector<Agent>& agents() const { return agents_; }
  bool full() const { return agents_.size() >= kMaxAgents; }
  /// False when an agent of that name exists already.
  bool add(Agent agent);
  /// False when there is no agent of that name.
  bool remove(std::string_view name);
  const Agent* find(std::string_view name) const;
  /// What the run book needs of each agent.
  std::vector<RunAgent> run_agents() const;

 private:
  std::vector<Agent> agents_;
};

/// What every client's commands work on.
struct GatewayState {
  GatewayState(std::uint64_t seed, unsigned runs_per_minute, std::int64_t now_ms)
      : runs(seed, runs_per_minute, now_ms, registry.run_agents()) {}
  Registry registry;
  RunBook runs;
};

/// Where a Gateway's health is checked: an HTTP GET of path on host and port.
struct HealthTarget {
  std::string host;  // an IPv6 literal without its brackets
  std::uint16_t port = 80;
  std::string path;  // the URL's own path with "/health" appended
  bool operator==(const HealthTarget&) const = default;
};

/// The health target of an http:// Gateway URL, or the error text a failed connect reports.
std::variant<HealthTarget, std::string> health_target(std::string_view url);

/// "host:port", an IPv6 literal in brackets, as the Host header carries it.
std::string host_and_port(const HealthTarget& target);

/// "http://host:port/path" of a target, as the activity log shows it.
std::string health_url(const HealthTarget& target);

/// Outcome of one health request made by the server.
struct ProbeResult {
  enum class Status {
    healthy,
    http_error,
    refused,
    timed_out,
    not_found,
    hung_up,
    bad_response,
    failed
  };
  Status status = Status::failed;
  std::string address;       // "ip:port" reached or last tried; the host name when unresolved
  unsigned http_status = 0;  // once a status line was read
  std::string detail;        // what went wrong, for Status::failed and bad_response
  std::int64_t latency_ms = 0;
  std::int64_t timeout_ms = 0;  // the deadline the request had
};

/// The error text of a failed probe, in the forms the console classifies ("connect ECONNREFUSED
/// ...", "Request failed with status code 404", "timeout of 2000ms exceeded", ...).
std::string probe_error(const ProbeResult& result);

// Work the server does before it can answer; the command's id travels with it.
struct ConnectWork {
  std::string url;
  HealthTarget target;
};
struct HealthWork {
  std::optional<HealthTarget> target;  // the gateway this client connected to, if any
};
struct DetectWork {};
struct FloodWork {
  std::size_t events = 0;
};
using Work = std::variant<std::monostate, ConnectWork, HealthWork, DetectWork, FloodWork>;

/// What one client connection remembers between commands.
struct SessionState {
  std::optional<HealthTarget> gateway;
};

struct ServerStats {
  std::chrono::seconds uptime{0};
  std::size_t clients = 0;
  std::size_t flood_events = 100'000;
  std::int64_t now_ms = 0;  // the run book's clock, Unix milliseconds
  std::string_view name;    // the Gateway's, for system.status; empty when it has none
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
Dispatch dispatch(std::string_view text, GatewayState& state, SessionState& session,
                  const ServerStats& stats);

json connect_response(const std::string& id, const ConnectWork& work, const ProbeResult& result,
                      SessionState& session);
/// result is nullopt when there was nothing to measure against, which is unhealthy.
json health_response(const std::string& id, const std::optional<ProbeResult>& result);
json detect_response(const std::string& id, const std::string& bundle_path, bool bundle_running);
/// One flood event, serialised.
std::string flood_tick(std::size_t seq, std::size_t total);

json make_response(const std::string& id, bool success, json data,
                   const std::optional<std::string>& error);
json make_event(std::string_view name, json data);
/// The events of notices, in order.
std::vector<json> notice_events(Notices notices);
/// "YYYY-MM-DDTHH:MM:SSZ" in UTC.
std::string utc_timestamp(std::chrono::system_clock::time_point when);

}  // namespace demo
