// Commands typed at the prompt that go to the Gateway with data: dotted commands and `run`.
#include "app/app.hpp"

#include "app/environment.hpp"

namespace app {

void App::send_typed_command(const std::string& text, CommandSender& client) {
  auto parsed = gateway::parse_typed(text);
  if (auto* reason = std::get_if<std::string>(&parsed)) {
    add_log("[ERROR] Not sent: " + *reason);
    return;
  }
  const auto sent = send(std::move(std::get<gateway::Typed>(parsed)), client);
  if (sent.error == READ_ONLY_REFUSAL) return;
  add_log(sent.id ? "> " + text + " [" + short_id(*sent.id) + "]"
                  : "[ERROR] Failed to send '" + text + "': " + sent.error);
}

void App::run_agent_command(const std::string& text, CommandSender& client) {
  const std::string_view rest = trimmed(std::string_view(text).substr(3));
  if (rest.empty()) {
    add_log("[HELP] Usage: run <agent> [input\u2026]");
    return;
  }
  const auto space = rest.find(' ');
  const std::string agent(rest.substr(0, space));
  start_run(agent, space == std::string_view::npos ? "" : std::string(trimmed(rest.substr(space))), client);
}

void App::start_run(const std::string& agent, const std::string& input, CommandSender& client) {
  carry_out(screens::Send{gateway::RunStart{agent, input}, "[RUN] Sent run.start for '" + agent + "'",
                          "[ERROR] Failed to start run"},
            client);
  request_render("run_start");
}

}  // namespace app
