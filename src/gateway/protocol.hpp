#pragma once
// Gateway wire messages: records, request ids, timestamps, encoding and decoding.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace gateway {

struct CommandPayload {
  std::string command;
  std::optional<nlohmann::json> data;
  friend bool operator==(const CommandPayload&, const CommandPayload&) = default;
};

struct ResponsePayload {
  bool success = false;
  std::optional<nlohmann::json> data;
  std::optional<std::string> error;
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

/// Reads one text frame. Listed members must be unique and well typed; others are ignored.
DecodeResult decode_message(std::string_view text);

}  // namespace gateway
