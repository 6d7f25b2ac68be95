// The Gateway contexts: `ctx`, switching the link, what each one showed, and read-only refusals.
#include <algorithm>
#include <limits>

#include "app/app.hpp"

namespace app {
namespace {

// A typed command ending in one of these only reads; any other ending counts as a change.
// "agent.list" passes, while "agent.delete" typed by hand is refused.
constexpr std::string_view READ_SUFFIXES[] = {".list", ".get", ".status", ".health"};

// What a read-only context refuses: the named commands that change something, and every typed
// one that does not only read.
bool changes_something(const gateway::Request& request) {
  if (const auto* typed = std::get_if<gateway::Typed>(&request)) {
    return std::none_of(std::begin(READ_SUFFIXES), std::end(READ_SUFFIXES),
                        [&](std::string_view suffix) { return typed->command.ends_with(suffix); });
  }
  // Named requests not listed here, such as AgentList or SetupDetect, are always let through.
  return std::holds_alternative<gateway::AgentCreate>(request) || std::holds_alternative<gateway::AgentDelete>(request) ||
         std::holds_alternative<gateway::RunStart>(request) || std::holds_alternative<gateway::RunCancel>(request) ||
         std::holds_alternative<gateway::RunDelete>(request) ||
         std::holds_alternative<gateway::GatewayConnect>(request) ||
         std::holds_alternative<gateway::GatewayDisconnect>(request);
}

model::ContextBadge badge(const config::Contexts& contexts) {
  const config::Context& active = contexts.active();
  return {.name = active.name, .read_only = active.read_only, .shown = contexts.named};
}

std::string context_row(const config::Context& context, bool current, std::size_t name_width) {
  std::string row = std::string(current ? "  * " : "    ") + context.name;
  // Pads each name to the widest plus two spaces; the min keeps the subtraction from wrapping when
  // a name is longer than width. With width 7, "local" gets four spaces.
  row.append(name_width - std::min(name_width, context.name.size()) + 2, ' ');
  row += context.url;
  if (context.read_only) row += "  read-only";
  if (context.watch) row += "  watch";
  return row;
}

}  // namespace

void App::use_contexts(config::Contexts contexts, const std::optional<std::string>& problem) {
  if (problem) add_log("[CONFIG] " + *problem);
  state.contexts = std::move(contexts);
  const std::string start = state.contexts.active().name;
  // Starting on the local context keeps the state as it is; any other start swaps in that
  // context's cache. This runs before the badge is set, because the swap files the outgoing view
  // under the badge's current name.
  if (start != config::LOCAL_CONTEXT) swap_context_view(start);
  state.context = badge(state.contexts);
  state.link_wanted = state.contexts.active();
}

// The refusal reason is stored on the badge as well as logged.
void App::link_refused(const std::string& why) {
  state.context.refused = why;
  add_log("[" + state.context.name + "] \u2717 " + why);
  force_render("link_refused");
}

void App::context_command(std::string_view name, CommandSender&) {
  if (name.empty()) return list_contexts();
  const config::Context* context = state.contexts.find(name);
  if (!context) {
    add_log("[CONTEXT] No context named '" + std::string(name) + "'; ctx lists them");
  } else if (context->name == state.context.name) {
    add_log("[CONTEXT] Already on " + context->name);
  } else {
    switch_context(*context);
  }
}

// The newest line is drawn on top, so the rows go in from the last.
void App::list_contexts() {
  // Sizes the name column to the longest name.
  std::size_t width = 0;
  for (const auto& context : state.contexts.list) width = std::max(width, context.name.size());
  for (auto it = state.contexts.list.rbegin(); it != state.contexts.list.rend(); ++it) {
    add_log(context_row(*it, it->name == state.context.name, width));
  }
  add_log("[CONTEXT] Contexts (* current):");
}

void App::switch_context(const config::Context& context) {
  lose_requests(std::numeric_limits<std::uint64_t>::max());
  // The view is swapped before current and the badge change, so the old view is saved under the
  // old context's name.
  swap_context_view(context.name);
  state.contexts.current = context.name;
  state.context = badge(state.contexts);
  state.link_wanted = context;
  add_log("[CONTEXT] Switched to " + context.name + ": " + context.url + (context.read_only ? " (read-only)" : ""));
  force_render("context_switch");
}

void App::swap_context_view(const std::string& name) {
  auto& st = state;
  // Saves the outgoing context's lists, mode, posture and time, so switching back shows them
  // again.
  st.context_memory[st.context.name] = {st.agents, st.agent_records, st.mode, st.posture, st.now_ms};
  const model::Shared fresh;
  const bool runs_were_live = st.runs.live;
  // Everything tied to the old link goes back to a fresh model::Shared's values.
  st.ws_connected = st.gateway_connected = st.gateway_healthy = false;
  st.gateway_url.reset();
  st.cpu_usage.reset();
  st.memory_usage.reset();
  st.gateway_runs.reset();
  st.link_marks = {};
  st.agents = fresh.agents;
  st.agent_records = {};
  st.mode = fresh.mode;
  st.posture = fresh.posture;
  st.runs.replace({});
  st.runs.live = true;
  st.runs.older_than.reset();
  // Asked again as soon as the new link is up; until then the list is as empty as it is known.
  if (runs_were_live) st.link_marks.runs_as_of = st.now_ms;
  open_context_cache(name);
  const auto memory = st.context_memory.find(name);
  // A context never visited keeps what its cache supplied; a remembered one overrides the cache's
  // agents, mode and posture, with their time stamps set to when it was left.
  if (memory == st.context_memory.end()) return;
  st.agents = memory->second.agents;
  st.agent_records = memory->second.agent_records;
  st.mode = memory->second.mode;
  st.posture = memory->second.posture;
  st.link_marks.agents_as_of = st.link_marks.status_as_of = memory->second.as_of;
}

void App::open_context_cache(const std::string& name) {
  // Without a cache folder nothing is loaded, and the cache from before the switch stays open.
  if (!state.cache_dir) return;
  std::string problem;
  state.cache = storage::Cache::open_at(*state.cache_dir, &problem, name);
  // An unreadable cache is only logged; apply_cache still runs.
  if (!problem.empty()) add_log("[CACHE] Ignoring unreadable cache: " + problem);
  apply_cache();
}

bool App::refuse_read_only(const gateway::Request& request) {
  // Refuses only when both hold: the context is read-only and the request changes something.
  if (!state.context.read_only || !changes_something(request)) return false;
  add_log("[" + state.context.name + "] read-only: " + gateway::command_name(request) + " not sent");
  request_render("read_only_refusal");
  return true;
}

}  // namespace app
