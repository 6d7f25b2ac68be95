/*
 * Turns one text message from the console into a Dispatch. The message is parsed as JSON, its
 * envelope checked, and its payload.command looked up in a fixed table of handlers. A handler
 * fills the Dispatch with replies for the sender, broadcasts for every client, or a work item
 * (connect, health probe, setup detection, flood) that the caller runs and later answers through
 * connect_response, health_response or detect_response. Any CommandFailed a handler throws becomes
 * a failed response, or an "error" event when the message had no usable id. The file also holds
 * the agent Registry and turns a gateway URL into a HealthTarget to probe, along with the JSON
 * envelope builders, which stamp every message with a UTC time.
 */
#include "handlers.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <ctime>
#include <limits>
#include <stdexcept>
#include <utility>

namespace demo {
namespace {

// Thrown by a command handler; becomes a failed response with this text as its error.
struct CommandFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Every member is a reference, valid only for the one dispatch() call that builds it.
struct Request {
  const std::string& id;
  const json& data;  // null when the command carried none
  GatewayState& state;
  SessionState& session;
  const ServerStats& stats;
};

using Handler = void (*)(const Request&, Dispatch&);

// The same six characters that isspace() treats as white space in the C locale.
constexpr std::string_view kBlanks = " \t\r\n\f\v";
// Longest run input, in bytes, kept before shortened_input cuts it.
constexpr std::size_t kMaxInputBytes = 200;

// Text that is all blanks, or empty, gives an empty string. "  ab \n" gives "ab".
std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(kBlanks) - first + 1));
}

// A member that is missing or null counts as absent.
const json* member(const json& object, const char* key) {
  // A data value that is not an object, such as the null a command without data carries, reads as
  // having no members. That lets list_runs read its optional fields without checking for an object
  // first.
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

// For example: "Invalid field 'temperature': expected a number from 0 to 2".
[[noreturn]] void invalid_field(const char* key, const char* expected) {
  throw CommandFailed(std::string("Invalid field '") + key + "': expected " + expected);
}

// Absent gives nullopt. A value that is present but not a string fails the command.
std::optional<std::string> optional_string(const json& data, const char* key) {
  const json* value = member(data, key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_string()) invalid_field(key, "a string");
  return value->get<std::string>();
}

// Empty texts are dropped so that the console shows them as missing.
std::optional<std::string> optional_text(const json& data, const char* key) {
  auto text = optional_string(data, key);
  return text && !text->empty() ? text : std::nullopt;
}

// The limit is in bytes and is checked after empty text has been dropped.
std::optional<std::string> bounded_text(const json& data, const char* key, std::size_t limit) {
  auto text = optional_text(data, key);
  if (text && text->size() > limit)
    invalid_field(key, ("at most " + std::to_string(limit) + " bytes").c_str());
  return text;
}

// Commands whose fields are all required or validated go through this, so null or array data fails
// with the command's name in the message.
const json& object_data(const Request& request, const char* command) {
  if (!request.data.is_object())
    throw CommandFailed(std::string("Invalid ") + command + " data: expected an object");
  return request.data;
}

// Both bounds are inclusive: 0 and 2 are accepted and 2.1 is not. Integer JSON values count as
// numbers too.
std::optional<double> temperature_of(const json& data) {
  const json* value = member(data, "temperature");
  if (value == nullptr) return std::nullopt;
  if (!value->is_number() || value->get<double>() < 0.0 || value->get<double>() > 2.0)
    invalid_field("temperature", "a number from 0 to 2");
  return value->get<double>();
}

// Sampling settings the console sends but does not show; any number is kept as it came.
std::optional<double> number_of(const json& data, const char* key) {
  const json* value = member(data, key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_number()) invalid_field(key, "a number");
  return value->get<double>();
}

// is_number_unsigned turns away negative and fractional values. The upper bound is checked on the
// 64-bit value before narrowing, so 4294967296 is refused rather than wrapping to 0.
std::optional<std::uint32_t> max_tokens_of(const json& data) {
  const json* value = member(data, "maxTokens");
  if (value == nullptr) return std::nullopt;
  if (!value->is_number_unsigned() || value->get<std::uint64_t>() == 0 ||
      value->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
    invalid_field("maxTokens", "an integer from 1 to 4294967295");
  return value->get<std::uint32_t>();
}

// An empty array is accepted. The names are not checked against the offered tool list.
std::vector<std::string> tools_of(const json& data) {
  const json* value = member(data, "tools");
  if (value == nullptr) return {};
  if (!value->is_array() ||
      !std::all_of(value->begin(), value->end(), [](const json& tool) { return tool.is_string(); }))
    invalid_field("tools", "an array of strings");
  return value->get<std::vector<std::string>>();
}

// The console's create form sends the model as "baseAgent" and no provider.
std::string infer_provider(std::string_view model) {
  // This is reached only when the data names no provider. A model name with neither known prefix
  // is recorded as "unknown".
  if (model.starts_with("gpt-")) return "openai";
  if (model.starts_with("claude-")) return "anthropic";
  return "unknown";
}

// With useLocalModel true, the model comes from localModelName and the provider is always "local".
// Otherwise "model" wins over "baseAgent", and a given "provider" wins over inference, so
// {"baseAgent":"gpt-4"} takes both its model and a provider inferred from its prefix. A blank-only
// model is rejected, but a model that passes is stored as given, untrimmed.
void read_model(const json& data, Agent& agent) {
  const json* local = member(data, "useLocalModel");
  if (local != nullptr && !local->is_boolean()) invalid_field("useLocalModel", "a boolean");
  if (local != nullptr && local->get<bool>()) {
    agent.model = optional_string(data, "localModelName").value_or("");
    agent.provider = "local";
    agent.local_provider = optional_text(data, "localModelProvider");
    agent.local_url = optional_text(data, "localModelUrl");
  } else {
    const auto base = optional_string(data, "baseAgent");
    agent.model = optional_string(data, "model").value_or(base.value_or(""));
    agent.provider = optional_string(data, "provider").value_or(infer_provider(agent.model));
  }
  if (trimmed(agent.model).empty()) throw CommandFailed("Agent model cannot be empty");
}

// The checks run in field order, so a message with several bad fields reports only the first. The
// name is stored trimmed, so "  x " registers as "x".
Agent agent_from(const json& data) {
  Agent agent;
  agent.name = trimmed(optional_string(data, "name").value_or(""));
  if (agent.name.empty()) throw CommandFailed("Agent name cannot be empty");
  agent.description = optional_text(data, "description");
  read_model(data, agent);
  agent.system_prompt = bounded_text(data, "systemPrompt", kMaxSystemPromptBytes);
  agent.temperature = temperature_of(data);
  agent.max_tokens = max_tokens_of(data);
  agent.tools = tools_of(data);
  agent.top_p = number_of(data, "topP");
  agent.frequency_penalty = number_of(data, "frequencyPenalty");
  agent.presence_penalty = number_of(data, "presencePenalty");
  return agent;
}

// Each entry carries its own timestamp, so entries built in the same call may still differ by a
// second.
json log_entry(std::string_view level, std::string message) {
  return {{"timestamp", utc_timestamp(std::chrono::system_clock::now())},
          {"level", level},
          {"message", std::move(message)}};
}

// The error text is given twice: as the last activity-log entry and as the response's error.
json failed_connect(const std::string& id, json log, const std::string& error) {
  log.push_back(log_entry("error", error));
  return make_response(id, false, {{"activityLog", std::move(log)}}, error);
}

// The name member is left out when the server has none.
void system_status(const Request& request, Dispatch& out) {
  json data{{"mode", "Connected"},
            {"posture", "Healthy"},
            {"agentCount", request.state.registry.agents().size()},
            {"clients", request.stats.clients},
            {"uptime", request.stats.uptime.count()}};
  if (!request.stats.name.empty()) data["name"] = request.stats.name;
  out.replies.push_back(make_response(request.id, true, std::move(data), std::nullopt));
}

void list_agents(const Request& request, Dispatch& out) {
  json agents = json::array();
  for (const Agent& agent : request.state.registry.agents()) agents.push_back(agent_json(agent));
  out.replies.push_back(make_response(request.id, true, {{"agents", agents}}, std::nullopt));
}

// The size is measured on the compact serialisation. error_handler_t::replace makes invalid UTF-8
// count as replacement characters instead of throwing. The order of checks is size, then capacity,
// then a duplicate name. body is built before agent is moved into the registry, so the reply and
// the agent.created broadcast both use it.
void create_agent(const Request& request, Dispatch& out) {
  Agent agent = agent_from(object_data(request, "agent.create"));
  const json body = agent_json(agent);
  if (body.dump(-1, ' ', false, json::error_handler_t::replace).size() > kMaxAgentBytes)
    throw CommandFailed("Agent too large: more than " + std::to_string(kMaxAgentBytes) + " bytes");
  if (request.state.registry.full())
    throw CommandFailed("Agent limit reached: at most " + std::to_string(kMaxAgents) + " agents");
  if (!request.state.registry.add(std::move(agent)))
    throw CommandFailed("Agent already exists: " + body.at("name").get<std::string>());
  out.replies.push_back(make_response(request.id, true, {{"agent", body}}, std::nullopt));
  out.broadcasts.push_back(make_event("agent.created", {{"agent", body}}));
}

// Only the sender gets an answer; unlike creation, this queues no broadcast.
void delete_agent(const Request& request, Dispatch& out) {
  const auto name = optional_string(object_data(request, "agent.delete"), "name");
  if (!name || name->empty()) throw CommandFailed("Invalid agent.delete data: name is required");
  if (!request.state.registry.remove(*name)) throw CommandFailed("Agent not found: " + *name);
  out.replies.push_back(
      make_response(request.id, true, {{"deleted", true}, {"name", *name}}, std::nullopt));
}

// A URL that cannot be parsed is answered at once, with a two-entry activity log ending in the
// error. A parsable one is handed to the caller as ConnectWork, and the caller answers it later
// through connect_response.
void connect_gateway(const Request& request, Dispatch& out) {
  const auto given = optional_string(object_data(request, "gateway.connect"), "url");
  const std::string url = trimmed(given.value_or(""));
  if (url.empty()) throw CommandFailed("Invalid gateway.connect data: url is required");
  auto target = health_target(url);
  if (const auto* error = std::get_if<std::string>(&target)) {
    json log = json::array({log_entry("info", "Connecting to " + url)});
    out.replies.push_back(failed_connect(request.id, std::move(log), *error));
    return;
  }
  out.work = ConnectWork{url, std::get<HealthTarget>(std::move(target))};
}

// Succeeds even when no gateway was connected.
void disconnect_gateway(const Request& request, Dispatch& out) {
  request.session.gateway.reset();
  out.replies.push_back(make_response(request.id, true, {{"connected", false}}, std::nullopt));
}

// The session's gateway may be empty. health_response then answers "No Gateway connected".
void check_health(const Request& request, Dispatch& out) {
  out.work = HealthWork{request.session.gateway};
}

void detect_setup(const Request&, Dispatch& out) { out.work = DetectWork{}; }

// The reply goes first, so the sender learns how many demo.tick events to expect before the
// FloodWork sends them.
void flood(const Request& request, Dispatch& out) {
  const std::size_t events = request.stats.flood_events;
  out.replies.push_back(
      make_response(request.id, true, {{"event", "demo.tick"}, {"events", events}}, std::nullopt));
  out.work = FloodWork{events};
}

// The tools the console's agent builder offers.
constexpr std::array<std::string_view, 3> kTools{"calculator", "time", "weather"};

// An empty string counts as missing, for example "Invalid run.start data: agent is required".
std::string required_text(const Request& request, const char* command, const char* key) {
  const auto text = optional_string(object_data(request, command), key);
  if (!text || text->empty())
    throw CommandFailed(std::string("Invalid ") + command + " data: " + key + " is required");
  return *text;
}

// The name is looked up exactly as given, without trimming.
void get_agent(const Request& request, Dispatch& out) {
  const std::string name = required_text(request, "agent.get", "name");
  const Agent* agent = request.state.registry.find(name);
  if (agent == nullptr) throw CommandFailed("Agent not found: " + name);
  out.replies.push_back(
      make_response(request.id, true, {{"agent", agent_json(*agent)}}, std::nullopt));
}

void list_tools(const Request& request, Dispatch& out) {
  out.replies.push_back(make_response(request.id, true, {{"tools", kTools}}, std::nullopt));
}

// Zero, negative and fractional values are refused, and there is no upper bound.
std::optional<std::size_t> limit_of(const json& data) {
  const json* value = member(data, "limit");
  if (value == nullptr) return std::nullopt;
  if (!value->is_number_unsigned() || value->get<std::uint64_t>() == 0)
    invalid_field("limit", "an integer from 1 up");
  return value->get<std::size_t>();
}

// A page of the runs: "limit" and "before" are optional, and "more" says whether older runs follow.
void list_runs(const Request& request, Dispatch& out) {
  const auto limit = limit_of(request.data);
  const auto before = optional_string(request.data, "before");
  auto page = request.state.runs.page(limit, before);
  if (!page) throw CommandFailed("Unknown run");
  out.replies.push_back(make_response(request.id, true,
                                      {{"runs", std::move(page->runs)}, {"more", page->more}},
                                      std::nullopt));
}

// The input goes into the run's log, which travels with every update of the run.
std::string shortened_input(std::string text) {
  if (text.size() <= kMaxInputBytes) return text;
  std::size_t cut = kMaxInputBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text + "\u2026";
}

// The input is trimmed before it is shortened, and it may end up empty. The run gets its own copy
// of the agent's name and model. Any notices the run book raises while starting it become
// broadcasts.
void start_run(const Request& request, Dispatch& out) {
  const std::string name = required_text(request, "run.start", "agent");
  const std::string input =
      shortened_input(trimmed(optional_string(request.data, "input").value_or("")));
  const Agent* agent = request.state.registry.find(name);
  if (agent == nullptr) throw CommandFailed("Unknown agent: " + name);
  Notices notices;
  const Run& run =
      request.state.runs.start({agent->name, agent->model}, input, request.stats.now_ms, notices);
  out.replies.push_back(make_response(request.id, true, {{"run", run_json(run)}}, std::nullopt));
  out.broadcasts = notice_events(std::move(notices));
}

// unknown and not_active have their own messages, and every other refusal is reported as a run
// that is still active.
[[noreturn]] void refused(RunBook::Refusal refusal) {
  using Refusal = RunBook::Refusal;
  if (refusal == Refusal::unknown) throw CommandFailed("Unknown run");
  if (refusal == Refusal::not_active) throw CommandFailed("Run is not active");
  throw CommandFailed("Run is still active: cancel it first");
}

// Once the cancel succeeds, the run is looked up again so the reply shows its state after
// cancelling.
void cancel_run(const Request& request, Dispatch& out) {
  const std::string id = required_text(request, "run.cancel", "id");
  Notices notices;
  const auto refusal = request.state.runs.cancel(id, request.stats.now_ms, notices);
  if (refusal != RunBook::Refusal::none) refused(refusal);
  out.replies.push_back(make_response(request.id, true,
                                      {{"run", run_json(*request.state.runs.find(id))}},
                                      std::nullopt));
  out.broadcasts = notice_events(std::move(notices));
}

// The reply names the deleted id, and the notices raised by the removal are broadcast.
void delete_run(const Request& request, Dispatch& out) {
  const std::string id = required_text(request, "run.delete", "id");
  Notices notices;
  const auto refusal = request.state.runs.remove(id, notices);
  if (refusal != RunBook::Refusal::none) refused(refusal);
  out.replies.push_back(make_response(request.id, true, {{"runDeleted", id}}, std::nullopt));
  out.broadcasts = notice_events(std::move(notices));
}

// The search is linear and the entry order does not matter. Adding a command also means raising
// the array size, or the initialiser will not compile.
constexpr std::array<std::pair<std::string_view, Handler>, 15> kCommands{{
    {"system.status", &system_status},
    {"agent.list", &list_agents},
    {"agent.create", &create_agent},
    {"agent.delete", &delete_agent},
    {"gateway.connect", &connect_gateway},
    {"gateway.disconnect", &disconnect_gateway},
    {"gateway.health", &check_health},
    {"setup.detect", &detect_setup},
    {"demo.flood", &flood},
    {"agent.get", &get_agent},
    {"tool.list", &list_tools},
    {"run.list", &list_runs},
    {"run.start", &start_run},
    {"run.cancel", &cancel_run},
    {"run.delete", &delete_run},
}};

// Names match exactly and are case-sensitive. An unknown name gives nullptr.
Handler find_handler(std::string_view command) {
  const auto it = std::find_if(kCommands.begin(), kCommands.end(),
                               [&](const auto& entry) { return entry.first == command; });
  return it == kCommands.end() ? nullptr : it->second;
}

// Without a readable id there is nothing to answer, so the complaint goes out as an event.
Dispatch rejected(Dispatch out, const std::string& error) {
  if (out.id) {
    out.replies.push_back(make_response(*out.id, false, nullptr, error));
    return out;
  }
  json data{{"error", error}};
  if (!out.command.empty()) data["command"] = out.command;
  out.replies.push_back(make_event("error", std::move(data)));
  return out;
}

// Only CommandFailed is caught, so any other exception leaves dispatch() and reaches its caller.
Dispatch run(Dispatch out, const Request& request) {
  const Handler handler = find_handler(out.command);
  if (handler == nullptr) return rejected(std::move(out), "Unknown command: " + out.command);
  try {
    handler(request, out);
  } catch (const CommandFailed& failure) {
    return rejected(std::move(out), failure.what());
  }
  return out;
}

// The whole string must be decimal digits. "80a" stops early and is refused, as are "+80" and an
// empty string. Values are limited to 1-65535.
std::optional<std::uint16_t> url_port(std::string_view digits) {
  unsigned value = 0;
  const auto* end = digits.data() + digits.size();
  const auto [stop, error] = std::from_chars(digits.data(), end, value);
  if (error != std::errc{} || stop != end || value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// The views point into the URL that was passed in and are valid only while it is.
struct Authority {
  std::string_view host;
  std::string_view port;  // empty when not given
  bool bracketed = false;
};

// Splits "host", "host:port", "[v6]" or "[v6]:port".
std::optional<Authority> split_authority(std::string_view hostport) {
  if (hostport.starts_with('[')) {
    const auto close = hostport.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    const auto rest = hostport.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) return std::nullopt;
    return Authority{hostport.substr(1, close - 1), rest.empty() ? rest : rest.substr(1), true};
  }
  const auto colon = hostport.find(':');
  if (colon == std::string_view::npos) return Authority{hostport, {}, false};
  return Authority{hostport.substr(0, colon), hostport.substr(colon + 1), false};
}

// Only characters that cannot break the request line or the Host header are let through.
bool valid_host(const Authority& authority) {
  const auto allowed = [&](unsigned char c) {
    if (authority.bracketed) return std::isxdigit(c) != 0 || c == ':' || c == '.';
    return std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_';
  };
  return !authority.host.empty() &&
         std::all_of(authority.host.begin(), authority.host.end(), allowed);
}

// The URL's path without query, fragment or trailing slashes, then "/health".
std::optional<std::string> health_path(std::string_view rest) {
  std::string_view path = rest.substr(0, rest.find_first_of("?#"));
  while (path.ends_with('/')) path.remove_suffix(1);
  const bool printable =
      std::all_of(path.begin(), path.end(), [](unsigned char c) { return c > 0x20 && c < 0x7f; });
  if (!printable) return std::nullopt;
  return std::string(path) + "/health";
}

std::string lowercase(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

}  // namespace

// Name, model, provider and tools are always present. Optional fields appear only when set, and
// since optional_text drops empty strings, an empty description is never written.
json agent_json(const Agent& agent) {
  json out{{"name", agent.name},
           {"model", agent.model},
           {"provider", agent.provider},
           {"tools", agent.tools}};
  if (agent.description) out["description"] = *agent.description;
  if (agent.system_prompt) out["systemPrompt"] = *agent.system_prompt;
  if (agent.temperature) out["temperature"] = *agent.temperature;
  if (agent.max_tokens) out["maxTokens"] = *agent.max_tokens;
  if (agent.top_p) out["topP"] = *agent.top_p;
  if (agent.frequency_penalty) out["frequencyPenalty"] = *agent.frequency_penalty;
  if (agent.presence_penalty) out["presencePenalty"] = *agent.presence_penalty;
  if (agent.local_provider) out["localModelProvider"] = *agent.local_provider;
  if (agent.local_url) out["localModelUrl"] = *agent.local_url;
  return out;
}

// The registry starts with three sample agents, built positionally in the field order of Agent.
Registry::Registry()
    : agents_{
          {"text-analysis",
           "Summarises documents and pulls out key themes and sentiment",
           "gpt-4",
           "openai",
           "You analyse text. Answer with a short summary, then the key themes.",
           0.3,
           2000,
           {"calculator"}},
          {"code-review",
           "Reviews patches for bugs, style and missing tests",
           "claude-3-sonnet",
           "anthropic",
           "You are a careful code reviewer. Point out defects before style.",
           0.2,
           4096,
           {}},
          {"data-extraction",
           "Turns invoices and forms into structured JSON records",
           "llama2",
           "local",
           "Extract the requested fields and answer with JSON only.",
           0.0,
           1024,
           {"time", "calculator"}},
      } {}

// Names are compared exactly and case-sensitively. There is no capacity check here; create_agent
// calls full() first.
bool Registry::add(Agent agent) {
  const bool taken = std::any_of(agents_.begin(), agents_.end(),
                                 [&](const Agent& known) { return known.name == agent.name; });
  if (taken) return false;
  agents_.push_back(std::move(agent));
  return true;
}

// erase_if returns the number of agents removed, so false means no agent had that name.
bool Registry::remove(std::string_view name) {
  return std::erase_if(agents_, [&](const Agent& agent) { return agent.name == name; }) > 0;
}

// The pointer points into the vector and is invalidated by a later add or remove.
const Agent* Registry::find(std::string_view name) const {
  const auto it = std::find_if(agents_.begin(), agents_.end(),
                               [&](const Agent& agent) { return agent.name == name; });
  return it == agents_.end() ? nullptr : &*it;
}

// Name and model pairs, in registry order.
std::vector<RunAgent> Registry::run_agents() const {
  std::vector<RunAgent> out;
  for (const Agent& agent : agents_) out.push_back({agent.name, agent.model});
  return out;
}

std::variant<HealthTarget, std::string> health_target(std::string_view url) {
  const std::string invalid = "Invalid URL: " + std::string(url);
  const auto scheme_end = url.find("://");
  const auto scheme = url.substr(0, scheme_end);
  if (scheme_end == std::string_view::npos || scheme.empty() ||
      !std::all_of(scheme.begin(), scheme.end(), [](unsigned char c) { return std::isalpha(c); }))
    return invalid;
  if (lowercase(scheme) != "http")
    return "Unsupported protocol " + lowercase(scheme) + ": only http:// URLs are supported";
  const auto rest = url.substr(scheme_end + 3);
  const auto path_start = std::min(rest.find_first_of("/?#"), rest.size());
  auto hostport = rest.substr(0, path_start);
  if (const auto at = hostport.rfind('@'); at != std::string_view::npos)
    hostport = hostport.substr(at + 1);
  const auto authority = split_authority(hostport);
  if (!authority || !valid_host(*authority)) return invalid;
  const auto port =
      authority->port.empty() ? std::optional<std::uint16_t>(80) : url_port(authority->port);
  auto path = health_path(rest.substr(path_start));
  if (!port || !path) return invalid;
  return HealthTarget{std::string(authority->host), *port, std::move(*path)};
}

// valid_host allows colons only inside brackets, so a colon in the host marks an IPv6 address,
// which is re-bracketed, e.g. "[::1]:80".
std::string host_and_port(const HealthTarget& target) {
  const bool v6 = target.host.find(':') != std::string::npos;
  return (v6 ? "[" + target.host + "]" : target.host) + ":" + std::to_string(target.port);
}

std::string health_url(const HealthTarget& target) {
  return "http://" + host_and_port(target) + target.path;
}

// healthy gives an empty string. failed, and any status not listed, falls through to the generic
// message after the switch.
std::string probe_error(const ProbeResult& result) {
  using Status = ProbeResult::Status;
  switch (result.status) {
    case Status::healthy:
      return {};
    case Status::http_error:
      return "Request failed with status code " + std::to_string(result.http_status);
    case Status::refused:
      return "connect ECONNREFUSED " + result.address;
    case Status::timed_out:
      return "timeout of " + std::to_string(result.timeout_ms) + "ms exceeded";
    case Status::not_found:
      return "getaddrinfo ENOTFOUND " + result.address;
    case Status::hung_up:
      return "socket hang up";
    case Status::bad_response:
      return "Parse Error: " + result.detail;
    case Status::failed:
      break;
  }
  return "connect failed (" + result.detail + ") " + result.address;
}

// The JSON is parsed without exceptions, so bad text becomes a discarded value. The command and id
// are read before the envelope is checked, so that even rejections can name them. The checks then
// run in order: type, payload, command, id.
Dispatch dispatch(std::string_view text, GatewayState& state, SessionState& session,
                  const ServerStats& stats) {
  Dispatch out;
  const json message = json::parse(text, nullptr, false);
  if (message.is_discarded()) return rejected(std::move(out), "Invalid JSON");
  if (!message.is_object()) return rejected(std::move(out), "Message must be a JSON object");
  const json* payload = member(message, "payload");
  const json* command = payload != nullptr ? member(*payload, "command") : nullptr;
  if (command != nullptr && command->is_string()) out.command = command->get<std::string>();
  if (const json* id = member(message, "id"); id != nullptr && id->is_string())
    out.id = id->get<std::string>();

  const json* type = member(message, "type");
  if (type == nullptr || *type != "command")
    return rejected(std::move(out), "Expected a message of type 'command'");
  if (payload == nullptr || !payload->is_object())
    return rejected(std::move(out), "Invalid command: payload must be an object");
  if (out.command.empty())
    return rejected(std::move(out), "Invalid command: payload.command must be a non-empty string");
  if (!out.id) return rejected(std::move(out), "Invalid command: id must be a string");

  // A static null gives Request something to reference when the payload has no data.
  static const json no_data;
  const json* data = member(*payload, "data");
  // The id is copied before out is moved into run(), so Request never refers to a member of the
  // moved Dispatch.
  const std::string id = *out.id;
  return run(std::move(out), Request{id, data != nullptr ? *data : no_data, state, session, stats});
}

// The log always starts with the two info lines. The session's gateway is replaced only on a
// healthy probe, so a failed connect keeps the previous one.
json connect_response(const std::string& id, const ConnectWork& work, const ProbeResult& result,
                      SessionState& session) {
  json log = json::array({log_entry("info", "Connecting to " + work.url),
                          log_entry("info", "GET " + health_url(work.target))});
  if (result.status != ProbeResult::Status::healthy)
    return failed_connect(id, std::move(log), probe_error(result));
  session.gateway = work.target;
  log.push_back(log_entry("success", "Gateway healthy at " + result.address + " (HTTP " +
                                         std::to_string(result.http_status) + ", " +
                                         std::to_string(result.latency_ms) + "ms)"));
  return make_response(id, true,
                       {{"connected", true}, {"url", work.url}, {"activityLog", std::move(log)}},
                       std::nullopt);
}

// Success is true even when the gateway is unhealthy or absent; the outcome is in data.healthy.
json health_response(const std::string& id, const std::optional<ProbeResult>& result) {
  if (!result)
    return make_response(id, true,
                         {{"healthy", false}, {"latency", 0}, {"error", "No Gateway connected"}},
                         std::nullopt);
  const bool healthy = result->status == ProbeResult::Status::healthy;
  json data{{"healthy", healthy}, {"latency", result->latency_ms}, {"target", result->address}};
  if (!healthy) data["error"] = probe_error(*result);
  return make_response(id, true, std::move(data), std::nullopt);
}

// The local bundle counts as available when it is running or when its path is known. The cloud
// entry is fixed.
json detect_response(const std::string& id, const std::string& bundle_path, bool bundle_running) {
  json local{{"available", bundle_running || !bundle_path.empty()},
             {"running", bundle_running},
             {"path", bundle_path}};
  json cloud{{"available", false}, {"status", "Coming Soon"}};
  return make_response(id, true,
                       {{"localBundle", std::move(local)}, {"cloudServer", std::move(cloud)}},
                       std::nullopt);
}

// Written out by hand, members in the order dump() gives them: a flood sends 100,000 of these,
// and building each as a document would cost the sender more than sending it.
std::string flood_tick(std::size_t seq, std::size_t total) {
  // Both numbers go in unquoted, and neither they nor the timestamp contain anything JSON would
  // need to escape.
  return R"({"payload":{"data":{"seq":)" + std::to_string(seq) + R"(,"total":)" +
         std::to_string(total) + R"(},"event":"demo.tick"},"timestamp":")" +
         utc_timestamp(std::chrono::system_clock::now()) + R"(","type":"event"})";
}

// The data member is left out when data is null, and the error member only when an error is given.
json make_response(const std::string& id, bool success, json data,
                   const std::optional<std::string>& error) {
  json payload{{"success", success}};
  if (!data.is_null()) payload["data"] = std::move(data);
  if (error) payload["error"] = *error;
  return {{"type", "response"},
          {"id", id},
          {"timestamp", utc_timestamp(std::chrono::system_clock::now())},
          {"payload", std::move(payload)}};
}

// Unlike make_response, the data member is always present, even when it is null.
json make_event(std::string_view name, json data) {
  return {{"type", "event"},
          {"timestamp", utc_timestamp(std::chrono::system_clock::now())},
          {"payload", {{"event", name}, {"data", std::move(data)}}}};
}

// The events keep the order of the notices.
std::vector<json> notice_events(Notices notices) {
  std::vector<json> events;
  for (Notice& notice : notices) events.push_back(make_event(notice.event, std::move(notice.data)));
  return events;
}

// Second precision in UTC, via POSIX gmtime_r. The format yields 20 characters, which fit the
// 32-byte buffer with its terminator.
std::string utc_timestamp(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  std::array<char, 32> text{};
  std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text.data();
}

}  // namespace demo
