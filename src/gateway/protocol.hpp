#pragma once
// Gateway wire messages: records, request ids, timestamps, encoding and decoding.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace gateway {

struct CommandPayload {
  std::string command;
  std::optional<nlohmann::json> data;
  friend bool operator==(const CommandPayload&, const CommandPayload&) = default;
};

struct Run;

struct ResponsePayload {
  bool success = false;
  std::optional<nlohmann::json> data;
  std::optional<std::string> error;
  /// The runs of data's "runs" list, decoded while the frame was read so that a long list never
  /// stands as JSON values; the list in `data` is then left empty. None when data has no list.
  std::optional<std::vector<Run>> runs;
  friend bool operator==(const ResponsePayload&, const ResponsePayload&) = default;
};

struct EventPayload {
  std::string event;
  nlohmann::json data;
  friend bool operator==(const EventPayload&, const EventPayload&) = default;
};

struct CommandMessage {
  std::string id;
  std::string timestamp;
  CommandPayload payload;
  friend bool operator==(const CommandMessage&, const CommandMessage&) = default;
};

struct ResponseMessage {
  std::string id;
  std::string timestamp;
  ResponsePayload payload;
  friend bool operator==(const ResponseMessage&, const ResponseMessage&) = default;
};

struct EventMessage {
  std::string timestamp;
  EventPayload payload;
  friend bool operator==(const EventMessage&, const EventMessage&) = default;
};

using Message = std::variant<CommandMessage, ResponseMessage, EventMessage>;

/// The decoded message, or the error text of a rejected one.
using DecodeResult = std::variant<Message, std::string>;

/// The only error text decoding reports; what was wrong is not told.
inline constexpr std::string_view kParseError = "Failed to parse message";

/// 16 hex digits of Unix seconds then 16 of a process-wide counter. Thread-safe.
std::string new_uuid_v4();

/// "req-" followed by new_uuid_v4().
std::string new_request_id();

/// The current UTC time as "YYYY-MM-DDTHH:MM:SSZ"; a clock before 1970 reads as 1970.
std::string to_rfc3339();

/// `unix_seconds` as "YYYY-MM-DDTHH:MM:SSZ", clamped to years 1970..9999.
std::string to_rfc3339(std::int64_t unix_seconds);

/// A command with a fresh request id and the current timestamp.
CommandMessage make_command(std::string command, std::optional<nlohmann::json> data);

/// Compact text with the members "type", "id", "timestamp", "payload" in that order.
/// Throws nlohmann::json::type_error when a string is not valid UTF-8.
std::string encode_command(const CommandMessage& message);

/// Lifecycle of a run; the order decides the Active filter and the cancel rule.
enum class RunStatus : std::uint8_t { Pending, Running, Completed, Failed, Cancelled };

/// "pending", "running", "completed", "failed", "cancelled"; nothing for any other text.
std::optional<RunStatus> run_status_from_wire(std::string_view text);

/// Log lines a run keeps; older ones are dropped first.
inline constexpr std::size_t MAX_RUN_LOG_LINES = 1000;

/// One run as the Gateway reports it ("startedAt" and "endedAt" in Unix milliseconds).
struct Run {
  std::string id;
  std::string name;
  std::string agent;
  RunStatus status = RunStatus::Pending;
  std::int64_t started_at = 0;
  std::optional<std::int64_t> ended_at;
  std::optional<std::string> model;
  std::optional<float> progress;  // clamped to 0..1
  std::optional<std::uint32_t> input_tokens;
  std::optional<std::uint32_t> output_tokens;
  std::optional<double> cost;
  std::optional<std::string> error;
  std::vector<std::string> logs;  // the last MAX_RUN_LOG_LINES
  friend bool operator==(const Run&, const Run&) = default;
};

/// How far from now a run's times may lie: 100 years of 365.25 days, in milliseconds.
inline constexpr std::int64_t kRunTimeSpanMs = 36525LL * 24 * 60 * 60 * 1000;

/// A run from its JSON object; nothing when a required member is missing or ill-typed, the
/// status is unknown, or "startedAt" or "endedAt" lies more than kRunTimeSpanMs from now.
/// Ill-typed optional members count as absent.
std::optional<Run> decode_run(const nlohmann::json& value);

/// The runs of an array that decode; others are skipped.
std::vector<Run> decode_runs(const nlohmann::json& array);

/// A run as the members decode_run reads.
nlohmann::json encode_run(const Run& run);

/// A "run.log" event's data.
struct RunLogLine {
  std::string id;
  std::string line;
};
std::optional<RunLogLine> decode_run_log(const nlohmann::json& data);

/// The "id" of a "run.removed" event's data.
std::optional<std::string> decode_run_id(const nlohmann::json& data);

/// A "system.metrics" event's figures; each one absent when missing, ill-typed or out of range.
struct SystemMetrics {
  std::optional<double> cpu;     // fraction 0..1
  std::optional<double> memory;  // fraction 0..1
  std::optional<std::uint64_t> active_runs;
};
SystemMetrics decode_system_metrics(const nlohmann::json& data);

/// `object`'s member `key`; none when `object` is not an object or lacks it.
const nlohmann::json* member(const nlohmann::json& object, const char* key);
/// `object`'s member `key` when it is a string.
std::optional<std::string> string_member(const nlohmann::json& object, const char* key);

/// Reads one text frame. Listed members must be unique and well typed; others are ignored.
DecodeResult decode_message(std::string_view text);

/// The top-level "id" of a message of which `head` is the first part, when that part holds it
/// as a string: all that is read of a message too large to decode.
std::optional<std::string> leading_response_id(std::string_view head);

}  // namespace gateway
