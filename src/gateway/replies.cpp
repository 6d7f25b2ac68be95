/*
 * Turns a response payload into one typed Answer and an event payload into one EventRecord.
 * decode_answer returns Failure when success is false; otherwise it walks ROWS in order and hands
 * the first member it finds, with the whole data object, to that row's reader. A "runs" list that
 * was already decoded while the frame was read skips the JSON reader and goes through listed
 * instead. data_text and OtherEvent show data through compact, which writes invalid UTF-8 as
 * replacement characters rather than throwing.
 */
#include "gateway/replies.hpp"

#include <array>

namespace gateway {
namespace {

using nlohmann::json;

// Only the boolean true counts; the number 1, the string "true", a missing member or a non-object
// all give false.
bool true_member(const json& object, const char* key) {
  const json* value = member(object, key);
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

// Nothing without a string "name". Otherwise model and provider fall back to "unknown", ill-typed
// optional members stay absent, and tools that are not strings are skipped.
std::optional<Agent> decode_agent(const json& item) {
  auto name = string_member(item, "name");
  if (!name) return std::nullopt;
  Agent agent{.name = std::move(*name)};
  agent.description = string_member(item, "description");
  agent.model = string_member(item, "model").value_or("unknown");
  agent.provider = string_member(item, "provider").value_or("unknown");
  agent.system_prompt = string_member(item, "systemPrompt");
  if (const json* t = member(item, "temperature"); t && t->is_number()) agent.temperature = t->get<float>();
  // Only unsigned JSON integers are read, so a negative or fractional "maxTokens" leaves the field
  // absent.
  if (const json* m = member(item, "maxTokens"); m && m->is_number_unsigned()) {
    agent.max_tokens = static_cast<std::uint32_t>(m->get<std::uint64_t>());
  }
  if (const json* tools = member(item, "tools"); tools && tools->is_array()) {
    for (const auto& tool : *tools) {
      if (tool.is_string()) agent.tools.push_back(tool.get<std::string>());
    }
  }
  return agent;
}

// None when "activityLog" is missing or not a list. Entries that are not objects are skipped, and
// a missing or non-string field becomes an empty string.
std::optional<std::vector<ActivityEntry>> activity_log(const json& data) {
  const json* log = member(data, "activityLog");
  if (log == nullptr || !log->is_array()) return std::nullopt;
  std::vector<ActivityEntry> entries;
  for (const auto& entry : *log) {
    if (!entry.is_object()) continue;
    entries.push_back({string_member(entry, "timestamp").value_or(""), string_member(entry, "level").value_or(""),
                       string_member(entry, "message").value_or("")});
  }
  return entries;
}

// dump(-1) writes no indentation. The replace handler keeps invalid UTF-8 from throwing, and the
// catch turns any other json error into empty text.
std::string compact(const json& value) {
  try {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
  } catch (const json::exception&) {
    return {};
  }
}

// Each row reads the data of a successful response that has its member.
Answer status(const json& data, const json&) {
  return Status{string_member(data, "mode"), string_member(data, "posture")};
}

Answer agents(const json&, const json& items) {
  // A non-list "agents" is Ignored rather than an empty listing.
  if (!items.is_array()) return Ignored{};
  AgentsListed listed;
  for (const auto& item : items) {
    if (auto agent = decode_agent(item)) listed.agents.push_back(std::move(*agent));
  }
  return listed;
}

Answer agent_created(const json&, const json& agent) {
  return AgentCreated{string_member(agent, "name").value_or("unknown")};
}

Answer agent_deleted(const json& data, const json&) { return AgentDeleted{true_member(data, "deleted")}; }

Answer connection(const json& data, const json&) {
  return ConnectionState{true_member(data, "connected"), string_member(data, "url"), activity_log(data)};
}

Answer detection(const json& data, const json& local) {
  Detection found{.local_available = true_member(local, "available"),
                  .local_running = true_member(local, "running"),
                  .local_path = string_member(local, "path")};
  if (const json* cloud = member(data, "cloudServer"); cloud && cloud->is_object()) {
    found.cloud = CloudServer{true_member(*cloud, "available"), string_member(*cloud, "status").value_or("Unknown")};
  }
  return found;
}

Answer ignored(const json&, const json&) { return Ignored{}; }

Answer health(const json& data, const json&) {
  const json* latency = member(data, "latency");
  return Health{true_member(data, "healthy"),
                latency && latency->is_number_unsigned() ? latency->get<std::uint64_t>() : 0,
                string_member(data, "error")};
}

Answer runs(const json& data, const json& items) {
  // last_id is read from the raw last element even when it fails to decode, so paging can move
  // past a bad entry. For example, [good, bad] yields one run and bad's id. An empty list gives no
  // last_id.
  if (!items.is_array()) return RunsListed{};
  return RunsListed{decode_runs(items), true_member(data, "more"),
                    items.empty() ? std::nullopt : string_member(items.back(), "id")};
}

// The runs were decoded as the frame was read; the last of them is where an older page starts.
Answer listed(const json& data, std::vector<Run> decoded) {
  // Here the id comes from the last run in decoded, not from the JSON list, which was left empty.
  std::optional<std::string> last = decoded.empty() ? std::nullopt : std::optional(decoded.back().id);
  return RunsListed{std::move(decoded), true_member(data, "more"), std::move(last)};
}

Answer run(const json&, const json& item) { return RunReported{decode_run(item)}; }

// A "runDeleted" that is not a string still yields RunDeleted, with no id.
Answer run_deleted(const json&, const json& id) {
  return RunDeleted{id.is_string() ? std::optional(id.get<std::string>()) : std::nullopt};
}

// Each reader gets the whole data object and the value of its own member, so a row can read
// sibling members such as "more".
struct Row {
  const char* member;
  Answer (*read)(const json& data, const json& value);
};

// The first member found decides what a response is; a Gateway may send several.
constexpr std::array<Row, 11> ROWS{{{"mode", status},
                                    {"agents", agents},
                                    {"agent", agent_created},
                                    {"deleted", agent_deleted},
                                    {"connected", connection},
                                    {"localBundle", detection},
                                    {"available", ignored},
                                    {"healthy", health},
                                    {"runs", runs},
                                    {"run", run},
                                    {"runDeleted", run_deleted}}};

}  // namespace

// The payload is taken by value so its pre-decoded runs can be moved out. A Failure also carries
// the activity log when the data has one.
Answer decode_answer(ResponsePayload payload) {
  if (!payload.success) {
    return Failure{payload.error.value_or("Unknown error"), payload.data ? activity_log(*payload.data) : std::nullopt};
  }
  // Success without data, or with data holding none of the table's members, is a plain Success.
  if (!payload.data) return Success{};
  for (const Row& row : ROWS) {
    const json* value = member(*payload.data, row.member);
    if (value == nullptr) continue;
    // Comparing function pointers identifies the "runs" row. When the runs were decoded with the
    // frame, the JSON list is empty. For example, data {"runs":[],"more":true} plus three decoded
    // runs gives RunsListed with those three, more true, and the third run's id.
    if (row.read == runs && payload.runs) return listed(*payload.data, std::move(*payload.runs));
    return row.read(*payload.data, *value);
  }
  return Success{};
}

std::optional<std::string> data_text(const ResponsePayload& payload) {
  if (!payload.data) return std::nullopt;
  if (!payload.runs) return compact(*payload.data);
  // The runs decoded with the frame go back into the list they were read from.
  json data = *payload.data;
  // operator[] finds the existing list. If the list were missing, it would insert null, which
  // push_back turns into an array.
  json& list = data["runs"];
  // The runs are written back through encode_run, so the text shows the members decode_run read,
  // not the raw wire entries.
  for (const Run& run : *payload.runs) list.push_back(encode_run(run));
  return compact(data);
}

EventRecord decode_event(const EventPayload& payload) {
  const auto& [name, data] = payload;
  // A known event whose data fails to decode falls through to Ignored at the end. system.metrics
  // always yields a record because each figure is absent on its own. Unknown names become
  // OtherEvent.
  if (name == "run.updated") {
    if (auto run = decode_run(data)) return std::move(*run);
  } else if (name == "run.log") {
    if (auto line = decode_run_log(data)) return std::move(*line);
  } else if (name == "run.removed") {
    if (auto id = decode_run_id(data)) return RunRemoved{std::move(*id)};
  } else if (name == "system.metrics") {
    return decode_system_metrics(data);
  } else {
    return OtherEvent{name, compact(data)};
  }
  return Ignored{};
}

}  // namespace gateway
