#include "config/contexts.hpp"

#include <algorithm>

namespace config {
namespace {

constexpr std::string_view SCHEMES[] = {"ws://", "wss://"};

std::optional<std::string_view> after_scheme(std::string_view url) {
  for (const std::string_view scheme : SCHEMES) {
    if (url.starts_with(scheme)) return url.substr(scheme.size());
  }
  return std::nullopt;
}

// A --gateway URL replaces a context of the file with the same name for this run.
Contexts with_gateway(Contexts contexts, const std::string& url) {
  Context own{.name = url_host(url), .url = url};
  std::erase_if(contexts.list, [&](const Context& c) { return c.name == own.name; });
  contexts.current = own.name;
  contexts.list.push_back(std::move(own));
  contexts.named = true;
  return contexts;
}

}  // namespace

const Context* Contexts::find(std::string_view name) const {
  const auto it = std::find_if(list.begin(), list.end(), [&](const Context& c) { return c.name == name; });
  return it == list.end() ? nullptr : &*it;
}

// Falls back to the first context when current names none, which depends on the list never being
// empty.
const Context& Contexts::active() const {
  const Context* found = find(current);
  return found ? *found : list.front();
}

Contexts Contexts::local(std::uint16_t port) {
  return {.list = {{.name = std::string(LOCAL_CONTEXT), .url = "ws://localhost:" + std::to_string(port)}},
          .current = std::string(LOCAL_CONTEXT)};
}

std::optional<std::string> url_problem(std::string_view url) {
  const auto rest = after_scheme(url);
  if (!rest) return "url must start with ws:// or wss://";
  if (url_host(url).empty()) return "url names no host";
  return std::nullopt;
}

std::string url_host(std::string_view url) {
  std::string_view rest = after_scheme(url).value_or(url);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  if (rest.starts_with('[')) return std::string(rest.substr(1, rest.find(']') - 1));
  return std::string(rest.substr(0, rest.find(':')));
}

std::variant<Contexts, std::string> choose_context(Contexts contexts, const ContextChoice& choice) {
  if (choice.gateway) {
    if (choice.context) return std::string("--context and --gateway cannot be used together");
    if (const auto problem = url_problem(*choice.gateway)) return "--gateway " + *choice.gateway + ": " + *problem;
    return with_gateway(std::move(contexts), *choice.gateway);
  }
  // --context takes precedence over TARNEL_CONTEXT, and with neither set the file's current stays.
  // The error line names whichever source supplied the unknown name.
  const auto& wanted = choice.context ? choice.context : choice.env;
  if (!wanted) return contexts;
  if (!contexts.find(*wanted)) {
    const char* source = choice.context ? "--context" : "TARNEL_CONTEXT";
    return std::string(source) + ": no context named '" + *wanted + "'";
  }
  contexts.current = *wanted;
  return contexts;
}

}  // namespace config
