// Applies what the gateway client delivers to the app state.
#include <algorithm>
#include <chrono>

#include "app/app.hpp"
#include "gateway/websocket_client.hpp"
#include "storage/debug_log.hpp"
#include "tui/text.hpp"

namespace app {
namespace {

using gateway::member;
using gateway::string_member;
using nlohmann::json;

const std::string RULE_43 = tui::repeat("\u2550", 43);
// Before the dashboard has drawn its log once.
constexpr std::size_t DEFAULT_LOG_COLUMNS = 80;

bool true_member(const json& object, const char* key) {
  const json* value = member(object, key);
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

bool matches(const std::optional<std::string>& pending, const std::string& id) { return pending && *pending == id; }

std::optional<AgentInfo> agent_from_json(const json& item) {
  auto name = string_member(item, "name");
  if (!name) return std::nullopt;
  AgentInfo agent{.name = std::move(*name)};
  agent.description = string_member(item, "description");
  agent.model = string_member(item, "model").value_or("unknown");
  agent.provider = string_member(item, "provider").value_or("unknown");
  agent.system_prompt = string_member(item, "systemPrompt");
  if (const json* t = member(item, "temperature"); t && t->is_number()) agent.temperature = t->get<float>();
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

std::string compact(const json& value) {
  try {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
  } catch (const json::exception&) {
    return {};
  }
}

std::string command_kind(const std::string& id) {
  if (id.find("agent") != std::string::npos) return " (agent command)";
  if (id.find("system") != std::string::npos) return " (system command)";
  if (id.find("run") != std::string::npos) return " (run command)";
  if (id.find("tool") != std::string::npos) return " (tool command)";
  return "";
}

void refresh_agent_list(App& app, CommandSender& client) {
  if (auto id = client.send_command("agent.list", std::nullopt).id) app.state.pending_list_id = std::move(id);
}

void replace_activity_log(App& app, const json& entries) {
  app.state.connection_portal.logs.clear();
  for (const auto& entry : entries) {
    if (!entry.is_object()) continue;
    app.state.connection_portal.add_log_entry(string_member(entry, "timestamp").value_or(""),
                                          log_level_from_wire(string_member(entry, "level").value_or("")),
                                          string_member(entry, "message").value_or(""));
  }
}

void apply_agent_list(App& app, const std::string& id, const json& items) {
  std::vector<AgentInfo> agents;
  for (const auto& item : items) {
    if (auto agent = agent_from_json(item)) agents.push_back(std::move(*agent));
  }
  app.state.agents.clear();
  for (const auto& agent : agents) app.state.agents.push_back(agent.name);
  if (app.state.cache) {
    std::vector<storage::AgentData> records;
    for (const auto& agent : agents) {
      records.push_back({agent.name, agent.description, agent.model, agent.provider, storage::unix_seconds_now()});
    }
    app.cache_agents(std::move(records));
  }
  app.state.agent_list.replace_agents(std::move(agents));
  if (matches(app.state.pending_list_id, id)) app.state.pending_list_id.reset();
  // A reconnect's catch-up refreshes the lists; only a list the operator asked for opens.
  const bool catch_up = matches(app.state.catch_up_list_id, id);
  if (catch_up) app.state.catch_up_list_id.reset();
  if (!catch_up && app.state.navigation.top() == Screen::Main) {
    app.push_overlay(Screen::AgentList);
    app.request_render("agent_list_opened");
  }
}

void apply_connection(App& app, const json& data, CommandSender& client) {
  app.state.pending_connect_id.reset();
  app.state.gateway_connected = true;
  // The new connection has no health verdict until its own answer comes; without a URL in
  // the answer, the one the portal asked for stands.
  app.state.gateway_healthy = false;
  auto& portal = app.state.connection_portal;
  const std::string url = string_member(data, "url").value_or(portal.url);
  app.state.gateway_url = url;
  portal.last_url = url;
  portal.connecting = false;
  portal.connected = true;
  if (const json* log = member(data, "activityLog"); log && log->is_array()) replace_activity_log(app, *log);
  for (std::string line : {RULE_43, std::string("\u2705 CONNECTED TO GATEWAY"), "   URL: " + url,
                           std::string("   Status: Connected"), std::string("   Features: Velkor, Ormandel, Server Tools"),
                           RULE_43, std::string("[MODE] Switched to CONNECTED mode"),
                           std::string("[GATEWAY] Verifying connection health...")}) {
    app.add_log(std::move(line));
  }
  if (auto id = client.send_command("gateway.health", std::nullopt).id) app.state.pending_health_id = std::move(id);
  app.force_render("gateway_connected");
}

void apply_disconnection(App& app, const std::string& short_) {
  app.state.gateway_connected = false;
  app.state.gateway_url.reset();
  app.add_log("\u2713 [" + short_ + "] Disconnected from Gateway");
  app.add_log("[MODE] Switched to LOCAL mode");
}

void apply_detection(App& app, const json& data) {
  app.state.pending_detect_id.reset();
  auto& portal = app.state.setup_portal;
  portal.detecting = false;
  portal.detection_started_at.reset();
  screens::DetectionResult result;
  const json& local = data["localBundle"];
  result.local_available = true_member(local, "available");
  result.local_running = true_member(local, "running");
  result.local_path = string_member(local, "path");
  if (const json* cloud = member(data, "cloudServer"); cloud && cloud->is_object()) {
    result.cloud_available = true_member(*cloud, "available");
    result.cloud_status = string_member(*cloud, "status").value_or("Unknown");
  }
  portal.detection = std::move(result);
  app.add_log("[SETUP] Gateway detection complete");
  // The portal stops the tick, so nothing else would show the result.
  app.request_render("detection_complete");
}

void apply_health(App& app, const std::string& short_, const json& data) {
  app.state.pending_health_id.reset();
  const json* latency_value = member(data, "latency");
  const std::uint64_t latency =
      latency_value && latency_value->is_number_unsigned() ? latency_value->get<std::uint64_t>() : 0;
  app.state.gateway_healthy = true_member(data, "healthy");
  if (app.state.gateway_healthy) {
    app.add_log("\u2713 [" + short_ + "] Gateway health verified (" + std::to_string(latency) + "ms)");
  } else {
    app.add_log("\u26A0 [" + short_ + "] Gateway health check failed: " + string_member(data, "error").value_or("Unknown error") +
            " (" + std::to_string(latency) + "ms)");
  }
  app.request_render("gateway_health");
}

bool take(std::optional<std::string>& pending, const std::string& id) {
  if (!matches(pending, id)) return false;
  pending.reset();
  return true;
}

// The first run a Gateway reports ends the demonstration set.
void go_live(screens::RunManagerState& runs) {
  if (runs.live) return;
  runs.live = true;
  runs.replace_runs({});
}

bool is_final(screens::RunStatus status) { return !screens::is_active(status); }

// Inserts or replaces a run; the moment it reaches a final state writes one line.
void store_run(App& app, gateway::Run run) {
  auto& runs = app.state.run_manager;
  go_live(runs);
  const std::string id = run.id;
  const auto before = runs.upsert(screens::run_info_from(std::move(run)));
  const screens::RunInfo& stored = *runs.find(id);
  if (is_final(stored.status) && (!before || !is_final(*before))) {
    std::string line = "[RUN] " + stored.name + ": " + screens::label(stored.status);
    if (stored.status == screens::RunStatus::Failed && stored.error) line += ": " + *stored.error;
    app.add_log(std::move(line));
    app.request_render("run_finished");
  } else if (app.state.navigation.top() == Screen::RunManager) {
    app.request_render("run_updated");
  }
}

void apply_run_list(App& app, const std::string& id, const json& items) {
  if (!take(app.state.pending_run_list_id, id)) {
    app.add_log("\u2713 [" + short_id(id) + "] Success");
    return;
  }
  if (!items.is_array()) return;
  std::vector<screens::RunInfo> runs;
  for (auto& run : gateway::decode_runs(items)) runs.push_back(screens::run_info_from(std::move(run)));
  app.state.run_manager.live = true;
  app.state.run_manager.replace_runs(std::move(runs));
  app.request_render("run_list");
}

void apply_run(App& app, const std::string& id, const json& item) {
  const std::string s = short_id(id);
  const bool started = take(app.state.pending_run_start_id, id);
  if (!started && !take(app.state.pending_run_cancel_id, id)) {
    app.add_log("\u2713 [" + s + "] Success");
    return;
  }
  auto run = gateway::decode_run(item);
  if (!run) return;
  if (started) app.add_log("[RUN] Started " + run->name + " (id: " + s + ")");
  store_run(app, std::move(*run));
}

void apply_run_deleted(App& app, const std::string& id, const json& value) {
  const std::string s = short_id(id);
  if (!take(app.state.pending_run_delete_id, id)) {
    app.add_log("\u2713 [" + s + "] Success");
    return;
  }
  if (value.is_string()) app.state.run_manager.remove(value.get<std::string>());
  app.add_log("\u2713 [" + s + "] Run deleted");
  app.request_render("run_deleted");
}

// The run commands' failures; false when the id is none of theirs.
bool apply_run_failure(App& app, const std::string& id, const std::string& error) {
  const char* what = nullptr;
  if (take(app.state.pending_run_list_id, id)) what = "Run list";
  else if (take(app.state.pending_run_start_id, id)) what = "Run start";
  else if (take(app.state.pending_run_cancel_id, id)) what = "Run cancel";
  else if (take(app.state.pending_run_delete_id, id)) what = "Run delete";
  if (what == nullptr) return false;
  app.add_log("\u2717 [" + short_id(id) + "] " + what + " failed: " + error);
  return true;
}

void apply_failure(App& app, const std::string& id, const std::string& error, const std::optional<json>& data) {
  const std::string s = short_id(id);
  if (matches(app.state.pending_create_id, id)) {
    app.state.pending_create_id.reset();
    app.add_log("\u2717 [" + s + "] Agent creation failed: " + error);
  } else if (matches(app.state.pending_delete_id, id)) {
    app.state.pending_delete_id.reset();
    app.add_log("\u2717 [" + s + "] Agent deletion failed: " + error);
  } else if (matches(app.state.pending_connect_id, id)) {
    app.state.pending_connect_id.reset();
    app.state.connection_portal.connecting = false;
    app.state.connection_portal.error = error;
    if (data) {
      if (const json* log = member(*data, "activityLog"); log && log->is_array()) replace_activity_log(app, *log);
    }
    app.add_log("\u2717 [" + s + "] Gateway connection failed: " + error);
    app.force_render("gateway_connect_failed");
  } else if (matches(app.state.pending_detect_id, id)) {
    app.state.pending_detect_id.reset();
    app.state.setup_portal.detecting = false;
    app.state.setup_portal.detection_started_at.reset();
    app.state.setup_portal.error = error;
    app.add_log("\u2717 [" + s + "] Setup detection failed: " + error);
    app.request_render("detection_failed");
  } else if (matches(app.state.pending_health_id, id)) {
    app.state.pending_health_id.reset();
    app.state.gateway_healthy = false;
    app.add_log("\u26A0 [" + s + "] Gateway health check failed: " + error);
    app.request_render("gateway_health_failed");
  } else if (matches(app.state.catch_up_connect_id, id)) {
    app.state.catch_up_connect_id.reset();
    apply_disconnection(app, s);
  } else if (!apply_run_failure(app, id, error)) {
    app.add_log("\u2717 [" + s + "]" + command_kind(id) + " Error: " + error);
  }
}

void apply_success(App& app, const std::string& id, const json& data, CommandSender& client) {
  const std::string s = short_id(id);
  if (data.contains("mode")) {
    if (auto mode = string_member(data, "mode")) app.state.mode = *mode;
    if (auto posture = string_member(data, "posture")) app.state.posture = *posture;
    app.add_log("\u2713 [" + s + "] Mode: " + string_member(data, "mode").value_or("?") +
            ", Posture: " + string_member(data, "posture").value_or("?"));
  } else if (data.contains("agents")) {
    if (data["agents"].is_array()) apply_agent_list(app, id, data["agents"]);
  } else if (data.contains("agent")) {
    if (!matches(app.state.pending_create_id, id)) {
      app.add_log("\u2713 [" + s + "] Agent response received");
      return;
    }
    app.state.pending_create_id.reset();
    const std::string name = string_member(data["agent"], "name").value_or("unknown");
    app.add_log("\u2713 [" + s + "] Agent '" + name + "' created successfully");
    app.state.agent_list.highlight_next = name;
    refresh_agent_list(app, client);
  } else if (data.contains("deleted")) {
    if (!true_member(data, "deleted") || !matches(app.state.pending_delete_id, id)) return;
    app.state.pending_delete_id.reset();
    app.add_log("\u2713 [" + s + "] Agent deleted successfully");
    refresh_agent_list(app, client);
  } else if (data.contains("connected")) {
    const bool catch_up = matches(app.state.catch_up_connect_id, id);
    if (catch_up) app.state.catch_up_connect_id.reset();
    if (!true_member(data, "connected")) {
      apply_disconnection(app, s);
    } else if (matches(app.state.pending_connect_id, id)) {
      apply_connection(app, data, client);
    }
  } else if (data.contains("localBundle")) {
    if (matches(app.state.pending_detect_id, id)) apply_detection(app, data);
  } else if (data.contains("available")) {
    return;
  } else if (data.contains("healthy")) {
    if (matches(app.state.pending_health_id, id)) apply_health(app, s, data);
  } else if (data.contains("runs")) {
    apply_run_list(app, id, data["runs"]);
  } else if (data.contains("run")) {
    apply_run(app, id, data["run"]);
  } else if (data.contains("runDeleted")) {
    apply_run_deleted(app, id, data["runDeleted"]);
  } else {
    app.add_log("\u2713 [" + s + "] Success");
  }
}

// A new link is a new session at the Gateway: it must be told again which Gateway the console
// is connected to, or the header would claim a connection that no longer exists.
void reconnect_gateway(App& app, bool quiet, CommandSender& client) {
  const std::string url = *app.state.gateway_url;
  const json data{{"url", url}, {"username", app.state.connection_portal.username}};
  auto id = client.send_command("gateway.connect", data).id;
  if (!id) {
    apply_disconnection(app, "-");
    return;
  }
  if (!quiet) app.add_log("[GATEWAY] Reconnecting to " + url + " (id: " + short_id(*id) + ")");
  app.state.catch_up_connect_id = std::move(id);
  if (auto health = client.send_command("gateway.health", std::nullopt).id) {
    app.state.pending_health_id = std::move(health);
  }
}

void apply(App& app, gateway::Connected& connected, CommandSender& client) {
  app.state.ws_connected = true;
  if (!connected.quiet) {
    app.add_log(connected.reconnected ? "[WEBSOCKET] Reconnected to server" : "WebSocket connected");
  }
  for (const std::string command : {"system.status", "agent.list"}) {
    if (auto id = client.send_command(command, std::nullopt).id) {
      if (!connected.quiet) app.add_log("Sent " + command + " (id: " + short_id(*id) + ")");
      // Also at start-up: without the boot screen the dashboard is already on top.
      if (command == "agent.list") app.state.catch_up_list_id = std::move(id);
    }
  }
  if (connected.reconnected && app.state.gateway_connected && app.state.gateway_url) {
    reconnect_gateway(app, connected.quiet, client);
  }
}

std::string failure_line(const gateway::Disconnected& closed) {
  std::string line = "[WEBSOCKET] Disconnected from server";
  if (closed.code == 0) return line;
  line += " (" + std::to_string(closed.code);
  if (!closed.reason.empty()) line += " " + closed.reason;
  return line + ")";
}

std::string failure_line(const gateway::Error& error) { return "[WEBSOCKET] \u2717 Error: " + error.text; }

void apply(App& app, gateway::Disconnected& closed, CommandSender&) {
  if (!closed.quiet) app.add_log(failure_line(closed));
  app.state.ws_connected = false;
}

// The operator's line is the same whichever step failed; the debug log tells them apart, and
// gets quiet repeats too.
void apply(App& app, gateway::Error& error, CommandSender&) {
  if (!error.step.empty()) storage::debug_log::log("[WebSocket] " + error.step + " failed: " + error.detail);
  if (!error.quiet) app.add_log(failure_line(error));
  app.state.ws_connected = false;
}

void apply(App& app, gateway::ConnectionLost& lost, CommandSender&) {
  if (!lost.quiet) app.add_log("[WEBSOCKET] Connection lost - attempting to reconnect...");
  app.state.ws_connected = false;
}

void apply_metrics(App& app, const json& data) {
  const auto metrics = gateway::decode_system_metrics(data);
  auto& st = app.state;
  if (metrics.cpu) st.cpu_usage = metrics.cpu;
  if (metrics.memory) st.memory_usage = metrics.memory;
  if (metrics.active_runs) st.gateway_runs = metrics.active_runs;
  if (st.navigation.top() == Screen::Main) app.request_render("system_metrics");
}

void apply(App& app, gateway::Repeated& repeated, CommandSender&) {
  if (repeated.times > 0) {
    const std::string line = std::visit([](const auto& failure) { return failure_line(failure); }, repeated.failure);
    app.add_log(line + " (" + std::to_string(repeated.times) + " more times)");
  }
  if (repeated.recovered) app.add_log("[WEBSOCKET] Reconnected to server");
}

// Runs and metrics change state without a log line each: a busy Gateway sends many.
void apply(App& app, gateway::Event& event, CommandSender&) {
  const auto& [name, data] = event.message.payload;
  auto& runs = app.state.run_manager;
  const bool shown = app.state.navigation.top() == Screen::RunManager;
  if (name == "run.updated") {
    if (auto run = gateway::decode_run(data)) store_run(app, std::move(*run));
  } else if (name == "run.log") {
    auto line = gateway::decode_run_log(data);
    if (line && runs.append_log(line->id, std::move(line->line)) && shown) app.request_render("run_log");
  } else if (name == "run.removed") {
    const auto id = gateway::decode_run_id(data);
    if (id && runs.remove(*id) && shown) app.request_render("run_removed");
  } else if (name == "system.metrics") {
    apply_metrics(app, data);
  } else {
    app.add_log("Event " + name + ": " + compact(data));
  }
}

// "…" ends a text cut to `columns`.
std::string fit_columns(const std::string& text, std::size_t columns) {
  if (tui::display_width(text, columns) <= columns) return text;
  tui::GraphemeCursor cursor(text);
  std::size_t used = 0;
  std::size_t end = 0;
  for (tui::Grapheme g; cursor.next(g) && used + g.width + 1 <= columns;) {
    used += g.width;
    end = static_cast<std::size_t>(g.symbol.data() + g.symbol.size() - text.data());
  }
  return text.substr(0, end) + "\u2026";
}

// A dotted command typed at the prompt shows what came back.
void echo_typed_response(App& app, const std::string& id, const std::optional<json>& data) {
  auto& typed = app.state.typed_command_ids;
  const auto it = std::find(typed.begin(), typed.end(), id);
  if (it == typed.end()) return;
  typed.erase(it);
  if (!data) return;
  app.add_log(fit_columns(compact(*data), app.state.log_width > 0 ? app.state.log_width : DEFAULT_LOG_COLUMNS));
}

void apply(App& app, gateway::Response& response, CommandSender& client) {
  const auto& message = response.message;
  const auto& payload = message.payload;
  const std::string short_ = short_id(message.id);
  if (!payload.success) {
    apply_failure(app, message.id, payload.error.value_or("Unknown error"), payload.data);
  } else if (payload.data && payload.data->is_object()) {
    apply_success(app, message.id, *payload.data, client);
  } else {
    app.add_log("\u2713 [" + short_ + "] Success");
  }
  echo_typed_response(app, message.id, payload.data);
}

}  // namespace

void App::handle_gateway(gateway::WsClientMessage record, CommandSender& client) {
  std::visit([&](auto& r) { apply(*this, r, client); }, record);
}

}  // namespace app
