// Commands typed at the prompt that go to the Gateway with data: dotted commands and `run`.
#include "app/typed_commands.hpp"

#include <sstream>

#include "app/app.hpp"

namespace app {
namespace {

using nlohmann::json;

// Dotted commands whose responses are still awaited; a Gateway that never answers must not
// make this grow.
constexpr std::size_t MAX_TYPED_WAITING = 32;

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

json scalar(const std::string& value) {
  if (value == "true") return true;
  if (value == "false") return false;
  const json number = json::parse(value, nullptr, false);
  return number.is_number() ? number : json(value);
}

}  // namespace

std::variant<json, std::string> parse_command_data(std::string_view text) {
  text = trimmed(text);
  if (text.starts_with('{')) {
    json object = json::parse(text, nullptr, false);
    if (object.is_object()) return object;
    return std::string("the data is not one JSON object");
  }
  json object = json::object();
  std::istringstream words{std::string(text)};
  for (std::string word; words >> word;) {
    const auto eq = word.find('=');
    if (eq == 0 || eq == std::string::npos) return "'" + word + "' is not key=value";
    object[word.substr(0, eq)] = scalar(word.substr(eq + 1));
  }
  return object;
}

void App::send_typed_command(const std::string& text, CommandSender& client) {
  const auto space = text.find(' ');
  const std::string name = text.substr(0, space);
  std::optional<json> data;
  if (space != std::string::npos && name.find('.') != std::string::npos && !trimmed(text.substr(space)).empty()) {
    auto parsed = parse_command_data(std::string_view(text).substr(space));
    if (auto* reason = std::get_if<std::string>(&parsed)) {
      add_log("[ERROR] Not sent: " + *reason);
      return;
    }
    data = std::move(std::get<json>(parsed));
  }
  const auto sent = client.send_command(data ? name : text, std::move(data));
  add_log(sent.id ? "> " + text + " [" + short_id(*sent.id) + "]"
                  : "[ERROR] Failed to send '" + text + "': " + sent.error);
  if (!sent.id) return;
  state.typed_command_ids.push_back(*sent.id);
  if (state.typed_command_ids.size() > MAX_TYPED_WAITING) state.typed_command_ids.pop_front();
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

}  // namespace app
