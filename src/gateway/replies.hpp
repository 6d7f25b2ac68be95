#pragma once
// What the Gateway's responses and events say, as typed records.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "gateway/protocol.hpp"

namespace gateway {

/// One agent as the Gateway reported it.
struct Agent {
  std::string name;
  std::optional<std::string> description;
  std::string model = "unknown";
  std::string provider = "unknown";
  std::optional<std::string> system_prompt;
  std::optional<float> temperature;
  std::optional<std::uint32_t> max_tokens;
  std::vector<std::string> tools;
  friend bool operator==(const Agent&, const Agent&) = default;
};

/// One line of a Gateway's connection activity; the level as the wire spells it.
struct ActivityEntry {
  std::string timestamp;
  std::string level;
  std::string message;
  friend bool operator==(const ActivityEntry&, const ActivityEntry&) = default;
};

/// "mode": the Gateway's mode and posture, each none when not a string.
struct Status {
  std::optional<std::string> mode;
  std::optional<std::string> posture;
  friend bool operator==(const Status&, const Status&) = default;
};
/// "agents" as a list; nameless entries are skipped.
struct AgentsListed {
  std::vector<Agent> agents;
  friend bool operator==(const AgentsListed&, const AgentsListed&) = default;
};
/// "agent": the name of the agent made ("unknown" when it has none).
struct AgentCreated {
  std::string name;
  friend bool operator==(const AgentCreated&, const AgentCreated&) = default;
};
/// "deleted": true only when the member is the boolean true.
struct AgentDeleted {
  bool deleted = false;
  friend bool operator==(const AgentDeleted&, const AgentDeleted&) = default;
};
/// "connected": whether the Gateway is connected, where, and its activity log when it sent a list.
struct ConnectionState {
  bool connected = false;
  std::optional<std::string> url;
  std::optional<std::vector<ActivityEntry>> activity_log;
  friend bool operator==(const ConnectionState&, const ConnectionState&) = default;
};
struct CloudServer {
  bool available = false;
  std::string status = "Unknown";
  friend bool operator==(const CloudServer&, const CloudServer&) = default;
};
/// "localBundle": what setup detection found.
struct Detection {
  bool local_available = false;
  bool local_running = false;
  std::optional<std::string> local_path;
  std::optional<CloudServer> cloud;
  friend bool operator==(const Detection&, const Detection&) = default;
};
/// "healthy": the verdict, the latency (0 when not a whole number) and the error given.
struct Health {
  bool healthy = false;
  std::uint64_t latency_ms = 0;
  std::optional<std::string> error;
  friend bool operator==(const Health&, const Health&) = default;
};
/// "runs": the runs that decode; none when the member is not a list. `more` when "more" is true:
/// older runs follow `last_id`, the id of the list's last element (whether it decoded or not).
struct RunsListed {
  std::optional<std::vector<Run>> runs;
  bool more = false;
  std::optional<std::string> last_id;
  friend bool operator==(const RunsListed&, const RunsListed&) = default;
};
/// "run": the run in its new state; none when it does not decode.
struct RunReported {
  std::optional<Run> run;
  friend bool operator==(const RunReported&, const RunReported&) = default;
};
/// "runDeleted": the id of the run gone; none when not a string.
struct RunDeleted {
  std::optional<std::string> id;
  friend bool operator==(const RunDeleted&, const RunDeleted&) = default;
};
/// An answer the console has nothing to do with ("available", "agents" that are not a list).
struct Ignored {
  friend bool operator==(const Ignored&, const Ignored&) = default;
};
/// Success with data of no known shape, or none.
struct Success {
  friend bool operator==(const Success&, const Success&) = default;
};
/// "success": false; "Unknown error" when no error text came. The activity log a failed
/// gateway.connect may carry.
struct Failure {
  std::string error;
  std::optional<std::vector<ActivityEntry>> activity_log;
  friend bool operator==(const Failure&, const Failure&) = default;
};

using Answer = std::variant<Failure, Status, AgentsListed, AgentCreated, AgentDeleted, ConnectionState, Detection,
                            Ignored, Health, RunsListed, RunReported, RunDeleted, Success>;

/// What a response says. A successful object is read by the first member it has in this order:
/// mode, agents, agent, deleted, connected, localBundle, available, healthy, runs, run, runDeleted.
Answer decode_answer(ResponsePayload payload);

/// A response's data as compact text with sorted keys, for showing it; none without data.
std::optional<std::string> data_text(const ResponsePayload& payload);

/// "run.removed": the id of the run gone.
struct RunRemoved {
  std::string id;
  friend bool operator==(const RunRemoved&, const RunRemoved&) = default;
};
/// An event the console only shows: its name and its data as compact text.
struct OtherEvent {
  std::string name;
  std::string data_text;
  friend bool operator==(const OtherEvent&, const OtherEvent&) = default;
};
/// "run.updated" carries a Run, "run.log" a RunLogLine, "system.metrics" SystemMetrics; a known
/// event whose data does not decode is Ignored.
using EventRecord = std::variant<Ignored, Run, RunLogLine, RunRemoved, SystemMetrics, OtherEvent>;

EventRecord decode_event(const EventPayload& payload);

}  // namespace gateway
