// Applies what the gateway client delivers to the app state.
#include <chrono>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "gateway/link_error.hpp"
#include "gateway/replies.hpp"
#include "gateway/websocket_client.hpp"
#include "screens/dashboard/dashboard.hpp"
#include "storage/debug_log.hpp"
#include "tui/text.hpp"

namespace app {
namespace {

const std::string RULE_43 = tui::repeat("\u2550", 43);
// Before the dashboard has drawn its log once.
constexpr std::size_t DEFAULT_LOG_COLUMNS = 80;

std::string command_kind(const std::string& id) {
  if (id.find("agent") != std::string::npos) return " (agent command)";
  if (id.find("system") != std::string::npos) return " (system command)";
  if (id.find("run") != std::string::npos) return " (run command)";
  if (id.find("tool") != std::string::npos) return " (tool command)";
  return "";
}

// One response and the request it answers, if that was awaited.
struct Answering {
  App& app;
  const std::string& id;
  const std::optional<PendingRequest>& asked;
  CommandSender& client;

  // Each kind of answer acts only when a request of its own kind is awaited.
  template <typename Request>
  bool asked_for() const {
    return asked && std::holds_alternative<Request>(asked->request);
  }
  bool catch_up() const { return asked && asked->catch_up; }
  std::string short_() const { return short_id(id); }
  void log_success() const { app.add_log("\u2713 [" + short_() + "] Success"); }
};

void refresh_agent_list(App& app, CommandSender& client) { app.send(gateway::AgentList{}, client); }

void replace_activity_log(App& app, const std::vector<gateway::ActivityEntry>& entries) {
  auto& link = app.state.gateway_link;
  link.activity_log.clear();
  for (const auto& entry : entries) {
    link.add_activity(entry.timestamp, model::log_level_from_wire(entry.level), entry.message);
  }
}

void apply_disconnection(App& app, const std::string& short_) {
  app.state.gateway_connected = false;
  app.state.gateway_url.reset();
  app.add_log("\u2713 [" + short_ + "] Disconnected from Gateway");
  app.add_log("[MODE] Switched to LOCAL mode");
}

void apply_connection(App& app, const gateway::ConnectionState& answer, CommandSender& client) {
  app.state.gateway_connected = true;
  // The new connection has no health verdict until its own answer comes; without a URL in
  // the answer, the one the portal asked for stands.
  app.state.gateway_healthy = false;
  const std::string url = answer.url.value_or(app.state.gateway_link.url);
  app.state.gateway_url = url;
  app.state.gateway_link.connect_succeeded(url);
  if (answer.activity_log) replace_activity_log(app, *answer.activity_log);
  for (std::string line :
       {RULE_43, std::string("\u2705 CONNECTED TO GATEWAY"), "   URL: " + url, std::string("   Status: Connected"),
        std::string("   Features: Velkor, Ormandel, Server Tools"), RULE_43,
        std::string("[MODE] Switched to CONNECTED mode"), std::string("[GATEWAY] Verifying connection health...")}) {
    app.add_log(std::move(line));
  }
  app.send(gateway::GatewayHealth{}, client);
  app.force_render("gateway_connected");
}

// The run manager says so until a list arrives.
void run_list_failed(App& app) {
  app.state.runs.list_failed = true;
  app.request_render("run_list_failed");
}

// Until a Gateway has answered run.list the demonstration set stays; what it reports meanwhile
// waits beside it.
model::Runs& reported_runs(App& app) { return app.state.runs.live ? app.state.runs : app.state.unlisted_runs; }

// Reported before the list, they are older than it: only those it does not hold join it.
void join_unlisted(AppState& st) {
  for (const model::RunInfo& early : st.unlisted_runs.all()) {
    if (st.runs.find(early.id) == nullptr) st.runs.upsert(early);
  }
  st.unlisted_runs.replace({});
}

bool is_final(model::RunStatus status) { return !model::is_active(status); }

// Inserts or replaces a run; the moment it reaches a final state writes one line.
void store_run(App& app, gateway::Run run) {
  auto& runs = reported_runs(app);
  const std::string id = run.id;
  const auto before = runs.upsert(model::run_info_from(std::move(run)));
  const model::RunInfo& stored = *runs.find(id);
  if (is_final(stored.status) && (!before || !is_final(*before))) {
    std::string line = "[RUN] " + stored.name + ": " + model::label(stored.status);
    if (stored.status == model::RunStatus::Failed && stored.error) line += ": " + *stored.error;
    app.add_log(std::move(line));
    app.request_render("run_finished");
  } else if (app.state.navigation.top() == Screen::RunManager) {
    app.request_render("run_updated");
  }
}

void answer(const Answering& a, gateway::Status& status) {
  if (status.mode) a.app.state.mode = *status.mode;
  if (status.posture) a.app.state.posture = *status.posture;
  a.app.state.link_marks.status_as_of.reset();
  a.app.request_render("system_status");
  a.app.add_log("\u2713 [" + a.short_() + "] Mode: " + status.mode.value_or("?") +
                ", Posture: " + status.posture.value_or("?"));
}

// Every list replaces the agents; only one the operator asked for opens, not a reconnect's.
void answer(const Answering& a, gateway::AgentsListed& listed) {
  App& app = a.app;
  app.state.agents.clear();
  for (const auto& agent : listed.agents) app.state.agents.push_back(agent.name);
  if (app.state.cache) {
    std::vector<storage::AgentData> records;
    for (const auto& agent : listed.agents) {
      records.push_back({agent.name, agent.description, agent.model, agent.provider, storage::unix_seconds_now()});
    }
    app.cache_agents(std::move(records));
  }
  app.state.agent_records.take(std::move(listed.agents));
  app.state.link_marks.agents_as_of.reset();
  const bool catch_up = a.asked_for<gateway::AgentList>() && a.catch_up();
  if (!catch_up && app.state.navigation.top() == Screen::Main) {
    app.push_overlay(Screen::AgentList);
    app.request_render("agent_list_opened");
  }
}

void answer(const Answering& a, gateway::AgentCreated& created) {
  if (!a.asked_for<gateway::AgentCreate>()) {
    a.app.add_log("\u2713 [" + a.short_() + "] Agent response received");
    return;
  }
  a.app.add_log("\u2713 [" + a.short_() + "] Agent '" + created.name + "' created successfully");
  a.app.state.agent_records.created = std::move(created.name);
  refresh_agent_list(a.app, a.client);
}

void answer(const Answering& a, gateway::AgentDeleted& deleted) {
  if (!deleted.deleted || !a.asked_for<gateway::AgentDelete>()) return;
  a.app.add_log("\u2713 [" + a.short_() + "] Agent deleted successfully");
  refresh_agent_list(a.app, a.client);
}

// A disconnection is news whoever asked; a connection only when the portal asked for it.
void answer(const Answering& a, gateway::ConnectionState& connection) {
  if (!connection.connected) {
    apply_disconnection(a.app, a.short_());
  } else if (a.asked_for<gateway::GatewayConnect>() && !a.catch_up()) {
    apply_connection(a.app, connection, a.client);
  }
}

void answer(const Answering& a, gateway::Detection& found) {
  if (!a.asked_for<gateway::SetupDetect>()) return;
  model::DetectionResult result{.local_available = found.local_available,
                                .local_running = found.local_running,
                                .local_path = std::move(found.local_path)};
  if (found.cloud) {
    result.cloud_available = found.cloud->available;
    result.cloud_status = std::move(found.cloud->status);
  }
  a.app.state.gateway_link.detection_ended(std::move(result), std::nullopt);
  a.app.add_log("[SETUP] Gateway detection complete");
  // The portal stops the tick, so nothing else would show the result.
  a.app.request_render("detection_complete");
}

void answer(const Answering&, gateway::Ignored&) {}

void answer(const Answering& a, gateway::Health& health) {
  if (!a.asked_for<gateway::GatewayHealth>()) return;
  const std::string latency = " (" + std::to_string(health.latency_ms) + "ms)";
  a.app.state.gateway_healthy = health.healthy;
  if (health.healthy) {
    a.app.add_log("\u2713 [" + a.short_() + "] Gateway health verified" + latency);
  } else {
    a.app.add_log("\u26A0 [" + a.short_() + "] Gateway health check failed: " + health.error.value_or("Unknown error") +
                  latency);
  }
  a.app.request_render("gateway_health");
}

// The newest page replaces the runs; an older one is added after them. An answer without "more"
// was the whole list (a Gateway may ignore the paging).
void answer(const Answering& a, gateway::RunsListed& listed) {
  if (!a.asked_for<gateway::RunList>()) return a.log_success();
  if (!listed.runs) return;
  model::Runs& stored = a.app.state.runs;
  stored.live = true;
  stored.list_failed = false;
  if (std::get<gateway::RunList>(a.asked->request).before) {
    stored.append_listed(std::move(*listed.runs));
  } else {
    stored.replace_listed(std::move(*listed.runs));
    join_unlisted(a.app.state);
  }
  stored.older_than = listed.more ? listed.last_id : std::nullopt;
  a.app.state.link_marks.runs_as_of.reset();
  a.app.request_render("run_list");
}

void answer(const Answering& a, gateway::RunReported& reported) {
  const bool started = a.asked_for<gateway::RunStart>();
  if (!started && !a.asked_for<gateway::RunCancel>()) return a.log_success();
  if (!reported.run) return;
  if (started) {
    a.app.add_log("[RUN] Started " + reported.run->name + " (id: " + a.short_() + ")");
    a.app.note_run_start("Started " + reported.run->name + " \u2014 `runs` to follow it", false);
  }
  store_run(a.app, std::move(*reported.run));
}

void answer(const Answering& a, gateway::RunDeleted& deleted) {
  if (!a.asked_for<gateway::RunDelete>()) return a.log_success();
  if (deleted.id) reported_runs(a.app).remove(*deleted.id);
  a.app.add_log("\u2713 [" + a.short_() + "] Run deleted");
  a.app.request_render("run_deleted");
}

void answer(const Answering& a, gateway::Success&) { a.log_success(); }

// What failed, for the requests whose failure has its own line; none for the others.
const char* failed_what(const gateway::Request& request) {
  if (std::holds_alternative<gateway::AgentCreate>(request)) return "Agent creation";
  if (std::holds_alternative<gateway::AgentDelete>(request)) return "Agent deletion";
  if (std::holds_alternative<gateway::RunList>(request)) return "Run list";
  if (std::holds_alternative<gateway::RunStart>(request)) return "Run start";
  if (std::holds_alternative<gateway::RunCancel>(request)) return "Run cancel";
  if (std::holds_alternative<gateway::RunDelete>(request)) return "Run delete";
  return nullptr;
}

void connect_failed(const Answering& a, gateway::Failure& failure) {
  a.app.state.gateway_link.connect_failed(failure.error);
  if (failure.activity_log) replace_activity_log(a.app, *failure.activity_log);
  a.app.add_log("\u2717 [" + a.short_() + "] Gateway connection failed: " + failure.error);
  a.app.force_render("gateway_connect_failed");
}

void detect_failed(const Answering& a, const gateway::Failure& failure) {
  a.app.state.gateway_link.detection_ended(std::nullopt, failure.error);
  a.app.add_log("\u2717 [" + a.short_() + "] Setup detection failed: " + failure.error);
  a.app.request_render("detection_failed");
}

void health_failed(const Answering& a, const gateway::Failure& failure) {
  a.app.state.gateway_healthy = false;
  a.app.add_log("\u26A0 [" + a.short_() + "] Gateway health check failed: " + failure.error);
  a.app.request_render("gateway_health_failed");
}

void answer(const Answering& a, gateway::Failure& failure) {
  const std::string s = a.short_();
  if (a.asked_for<gateway::GatewayConnect>()) {
    // A reconnect's repeat that fails leaves the console disconnected.
    if (a.catch_up()) return apply_disconnection(a.app, s);
    return connect_failed(a, failure);
  }
  if (a.asked_for<gateway::SetupDetect>()) return detect_failed(a, failure);
  if (a.asked_for<gateway::GatewayHealth>()) return health_failed(a, failure);
  if (a.asked_for<gateway::RunList>()) run_list_failed(a.app);
  if (a.asked_for<gateway::RunStart>()) a.app.note_run_start("Run start failed: " + failure.error, true);
  if (const char* what = a.asked ? failed_what(a.asked->request) : nullptr) {
    a.app.add_log("\u2717 [" + s + "] " + what + " failed: " + failure.error);
  } else {
    a.app.add_log("\u2717 [" + s + "]" + command_kind(a.id) + " Error: " + failure.error);
  }
}

// A new link is a new session at the Gateway: it must be told again which Gateway the console
// is connected to, or the header would claim a connection that no longer exists.
void reconnect_gateway(App& app, bool quiet, CommandSender& client) {
  const std::string url = *app.state.gateway_url;
  const auto id = app.send(gateway::GatewayConnect{url, app.state.gateway_link.username}, client, true).id;
  if (!id) {
    apply_disconnection(app, "-");
    return;
  }
  if (!quiet) app.add_log("[GATEWAY] Reconnecting to " + url + " (id: " + short_id(*id) + ")");
  app.send(gateway::GatewayHealth{}, client);
}

// The link's own lines name the context they are about once there is more than one.
std::string tagged(const App& app, std::string line) {
  const auto& context = app.state.context;
  return context.shown ? "[" + context.name + "] " + line : line;
}

void apply(App& app, gateway::Connected& connected, CommandSender& client) {
  app.state.ws_connected = true;
  app.state.context.refused.reset();
  // The client counts earlier failed attempts too; only a link that was up comes back.
  const bool was_up = app.state.link_marks.ever_up;
  app.state.link_marks.come_up();
  app.force_render("link_up");
  if (!connected.quiet) app.add_log(tagged(app, was_up ? "[WEBSOCKET] Reconnected to server" : "WebSocket connected"));
  // Also at start-up a catch-up: without the boot screen the dashboard is already on top. Runs
  // that were live when the link went down are asked for again too.
  std::vector<gateway::Request> catch_up{gateway::SystemStatus{}, gateway::AgentList{}};
  if (app.state.link_marks.runs_as_of) catch_up.emplace_back(gateway::RunList{});
  for (const gateway::Request& request : catch_up) {
    const auto id = app.send(request, client, true).id;
    if (id && !connected.quiet) app.add_log("Sent " + gateway::command_name(request) + " (id: " + short_id(*id) + ")");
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

// The link that was up went down: what came over it is kept but marked as of now, and the
// Gateway's figures are no longer shown as measured.
void mark_lost(App& app) {
  auto& st = app.state;
  if (!std::exchange(st.ws_connected, false)) return;
  st.now_ms = unix_millis_now();
  st.link_marks.lose(st.now_ms, st.runs.live, st.agent_records.lists_taken > 0);
  st.cpu_usage.reset();
  st.memory_usage.reset();
  st.gateway_runs.reset();
  st.gateway_healthy = false;
  app.force_render("link_lost");
}

void note_retry(App& app, std::chrono::milliseconds wait) {
  app.state.link_marks.retry_at = unix_millis_now() + wait.count();
}

void apply(App& app, gateway::Disconnected& closed, CommandSender&) {
  if (!closed.quiet) app.add_log(tagged(app, failure_line(closed)));
  mark_lost(app);
  note_retry(app, closed.retry_in);
  app.lose_requests(closed.link);
}

// The operator's line is the same whichever step failed; the debug log tells them apart, and
// gets quiet repeats too.
void apply(App& app, gateway::Error& error, CommandSender&) {
  if (!error.step.empty()) storage::debug_log::log("[WebSocket] " + error.step + " failed: " + error.detail);
  if (!error.quiet) app.add_log(tagged(app, failure_line(error)));
  mark_lost(app);
  note_retry(app, error.retry_in);
  app.lose_requests(error.link);
}

void apply(App& app, gateway::ConnectionLost& lost, CommandSender&) {
  if (!lost.quiet) app.add_log(tagged(app, "[WEBSOCKET] Connection lost - attempting to reconnect..."));
  mark_lost(app);
}

// "23 MB": whole mebibytes, rounded up so that a size over the limit never reads as the limit.
std::string megabytes(std::uint64_t bytes) {
  constexpr std::uint64_t MIB = 1024 * 1024;
  return std::to_string((bytes + MIB - 1) / MIB) + " MB";
}

void apply(App& app, gateway::TooLarge& dropped, CommandSender&) {
  const std::string sizes = megabytes(dropped.bytes) + ", limit " + megabytes(gateway::kMaxMessageBytes);
  const auto asked = dropped.id ? app.state.requests.take(*dropped.id) : std::nullopt;
  if (!asked) {
    app.add_log("[WEBSOCKET] \u2717 Dropped a message too large: " + sizes);
    return;
  }
  app.give_up(*dropped.id, *asked, " answer too large: " + sizes);
}

void on_event(App&, gateway::Ignored&) {}

void on_event(App& app, gateway::Run& run) { store_run(app, std::move(run)); }

void on_event(App& app, gateway::RunLogLine& line) {
  const bool shown = app.state.navigation.top() == Screen::RunManager;
  if (reported_runs(app).append_log(line.id, std::move(line.line)) && shown) app.request_render("run_log");
}

void on_event(App& app, gateway::RunRemoved& removed) {
  const bool shown = app.state.navigation.top() == Screen::RunManager;
  if (reported_runs(app).remove(removed.id) && shown) app.request_render("run_removed");
}

void on_event(App& app, gateway::SystemMetrics& metrics) {
  auto& st = app.state;
  if (metrics.cpu) st.cpu_usage = metrics.cpu;
  if (metrics.memory) st.memory_usage = metrics.memory;
  if (metrics.active_runs) st.gateway_runs = metrics.active_runs;
  if (st.navigation.top() == Screen::Main) app.request_render("system_metrics");
}

void apply(App& app, gateway::Repeated& repeated, CommandSender&) {
  if (repeated.times > 0) {
    const std::string line = std::visit([](const auto& failure) { return failure_line(failure); }, repeated.failure);
    app.add_log(tagged(app, line + " (" + std::to_string(repeated.times) + " more times)"));
  }
  if (repeated.recovered) app.add_log(tagged(app, "[WEBSOCKET] Reconnected to server"));
}

void on_event(App& app, gateway::OtherEvent& event) { app.add_log("Event " + event.name + ": " + event.data_text); }

// Runs and metrics change state without a log line each: a busy Gateway sends many.
void apply(App& app, gateway::Event& event, CommandSender&) {
  auto record = gateway::decode_event(event.message.payload);
  std::visit([&](auto& r) { on_event(app, r); }, record);
}

// A dotted command typed at the prompt shows what came back.
std::optional<std::string> typed_echo(const App& app, const gateway::ResponsePayload& payload) {
  const auto text = gateway::data_text(payload);
  if (!text) return std::nullopt;
  const std::size_t columns = app.drawn().value(screens::LOG_WIDTH).value_or(0);
  return tui::fit_width(*text, columns > 0 ? columns : DEFAULT_LOG_COLUMNS);
}

void apply(App& app, gateway::Response& response, CommandSender& client) {
  auto& message = response.message;
  const std::optional<PendingRequest> asked = app.state.requests.take(message.id);
  const Answering answering{app, message.id, asked, client};
  // Read before the answer takes the payload apart.
  const auto echo = answering.asked_for<gateway::Typed>() ? typed_echo(app, message.payload) : std::nullopt;
  gateway::Answer decoded = gateway::decode_answer(std::move(message.payload));
  std::visit([&](auto& body) { answer(answering, body); }, decoded);
  if (echo) app.add_log(*echo);
}

}  // namespace

SendResult App::send(gateway::Request request, CommandSender& client, bool catch_up) {
  if (refuse_read_only(request)) return {std::nullopt, std::string(READ_ONLY_REFUSAL)};
  if (state.requests.full()) {
    return {std::nullopt,
            "too many requests awaiting an answer (" + std::to_string(PendingRequests::MAX_PENDING) + ")"};
  }
  SendResult sent = client.send(request);
  if (sent.id) state.requests.add(*sent.id, {std::move(request), catch_up, Clock::now(), sent.link});
  return sent;
}

// The requests an ended link carried get no answer. A reconnect's own ones are asked again on
// the next link, so only the rest are told.
void App::lose_requests(std::uint64_t link) {
  for (const auto& [id, pending] : state.requests.take_lost(link)) {
    if (!pending.catch_up) give_up(id, pending, ": not delivered: link lost");
  }
}

void App::give_up(const std::string& id, const PendingRequest& pending, const std::string& outcome) {
  if (std::holds_alternative<gateway::RunList>(pending.request)) run_list_failed(*this);
  add_log("\u2717 [" + short_id(id) + "] " + gateway::command_name(pending.request) + outcome);
  request_render("request_given_up");
}

void App::handle_gateway(gateway::WsClientMessage record, CommandSender& client) {
  std::visit([&](auto& r) { apply(*this, r, client); }, record);
  for (model::Runs* runs : {&state.runs, &state.unlisted_runs}) {
    if (auto notice = runs->take_notice()) add_log(std::move(*notice));
  }
}

}  // namespace app
