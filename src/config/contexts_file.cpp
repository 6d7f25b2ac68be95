// config.toml: the only file that includes toml++, whose parser is slow to compile. It is
// compiled header-only here so that the console maps no shared library for it.
#include <fstream>
#include <set>
#include <sstream>
#include <toml++/toml.h>

#include "config/contexts.hpp"

namespace config {
namespace {

// A file larger than this is no hand-written configuration.
constexpr std::streamsize MAX_FILE_BYTES = 1 << 20;

// The only keys a [[context]] table may hold. check_keys refuses any other, so a misspelt key is
// reported instead of ignored.
constexpr std::string_view CONTEXT_KEYS[] = {"name",    "url",       "token_file", "token_env",
                                             "ca_file", "read_only", "watch"};

// A refusal at a place in the file.
struct Refusal {
  // Thrown by the readers below and caught only in parse_contexts, which turns it into the
  // file:line:column problem line.
  toml::source_position at;
  std::string what;
};

std::string where(const std::string& file, toml::source_position at) {
  return file + ":" + std::to_string(at.line) + ":" + std::to_string(at.column) + ": ";
}

// Only a path that is exactly ~ or begins with ~/ is rewritten; ~user paths pass through
// unchanged, and so does every path when home is empty. For example, ~/t with home /h gives /h/t.
std::string expand_home(std::string path, const std::string& home) {
  if (home.empty() || !(path == "~" || path.starts_with("~/"))) return path;
  return home + path.substr(1);
}

std::string text(const toml::node& node, std::string_view key) {
  if (!node.is_string()) throw Refusal{node.source().begin, std::string(key) + " must be a string"};
  return *node.value<std::string>();
}

bool flag(const toml::node& node, std::string_view key) {
  if (!node.is_boolean()) throw Refusal{node.source().begin, std::string(key) + " must be true or false"};
  return *node.value<bool>();
}

void check_keys(const toml::table& table) {
  for (auto&& [key, node] : table) {
    if (std::find(std::begin(CONTEXT_KEYS), std::end(CONTEXT_KEYS), key.str()) == std::end(CONTEXT_KEYS)) {
      throw Refusal{key.source().begin, "unknown key '" + std::string(key.str()) + "' in a context"};
    }
  }
}

void set_url(Context& context, const toml::node& node) {
  context.url = text(node, "url");
  if (const auto problem = url_problem(context.url)) throw Refusal{node.source().begin, *problem};
}

// Unknown keys are refused before any value is read, so a misspelt key is reported ahead of type
// errors in the same table.
Context read_context(const toml::table& table, const ContextDefaults& defaults) {
  check_keys(table);
  Context context{.url = "ws://localhost:" + std::to_string(defaults.port)};
  const toml::node* name = table.get("name");
  if (!name) throw Refusal{table.source().begin, "a context needs a name"};
  context.name = text(*name, "name");
  if (context.name.empty()) throw Refusal{name->source().begin, "name must not be empty"};
  if (const auto* url = table.get("url")) set_url(context, *url);
  const auto path = [&](const char* key) -> std::optional<std::string> {
    const toml::node* node = table.get(key);
    return node ? std::optional(expand_home(text(*node, key), defaults.home)) : std::nullopt;
  };
  context.token_file = path("token_file");
  context.ca_file = path("ca_file");
  // token_env is checked after token_file has been read, so setting both is refused at token_env's
  // position whatever their order in the file.
  if (const auto* env = table.get("token_env")) {
    if (context.token_file) throw Refusal{env->source().begin, "token_file and token_env cannot both be set"};
    context.token_env = text(*env, "token_env");
  }
  if (const auto* node = table.get("read_only")) context.read_only = flag(*node, "read_only");
  if (const auto* node = table.get("watch")) context.watch = flag(*node, "watch");
  return context;
}

// An array of tables guarantees that every element is a table, which the unchecked as_table
// dereference below relies on.
std::vector<Context> read_list(const toml::node& node, const ContextDefaults& defaults) {
  const toml::array* array = node.as_array();
  if (!array || !array->is_array_of_tables()) throw Refusal{node.source().begin, "context must be [[context]] tables"};
  std::vector<Context> list;
  std::set<std::string> names;
  for (const toml::node& element : *array) {
    const toml::table& table = *element.as_table();
    list.push_back(read_context(table, defaults));
    // Context names must be unique. A duplicate is reported at the second table's name, which
    // read_context has already ensured exists.
    if (!names.insert(list.back().name).second) {
      throw Refusal{table.get("name")->source().begin, "a second context named '" + list.back().name + "'"};
    }
  }
  return list;
}

// Only current and context are allowed at the top level. Without a context key the list stays the
// implicit, unnamed local one. Otherwise the first context becomes current unless current names
// another.
Contexts read_table(const toml::table& root, const ContextDefaults& defaults) {
  for (auto&& [key, node] : root) {
    if (key != "current" && key != "context") throw Refusal{key.source().begin, "unknown key '" + std::string(key.str()) + "'"};
  }
  Contexts contexts = Contexts::local(defaults.port);
  if (const toml::node* list = root.get("context")) {
    auto read = read_list(*list, defaults);
    if (!read.empty()) {
      std::string first = read.front().name;
      contexts = {.list = std::move(read), .current = std::move(first), .named = true};
    }
  }
  const toml::node* current = root.get("current");
  if (!current) return contexts;
  // current must name a context in the final list, which may be the implicit local one, so current
  // = "local" works without any [[context]] tables.
  contexts.current = text(*current, "current");
  if (!contexts.find(contexts.current)) {
    throw Refusal{current->source().begin, "current names no context: '" + contexts.current + "'"};
  }
  return contexts;
}

}  // namespace

// Any refusal, TOML syntax errors included, yields the local contexts plus one problem line, so a
// partly valid file contributes nothing.
ContextsRead parse_contexts(std::string_view text, const std::string& file, const ContextDefaults& defaults) {
  try {
    return {read_table(toml::parse(text, file), defaults), std::nullopt};
  } catch (const toml::parse_error& error) {
    return {Contexts::local(defaults.port), where(file, error.source().begin) + std::string(error.description())};
  } catch (const Refusal& refusal) {
    return {Contexts::local(defaults.port), where(file, refusal.at) + refusal.what};
  }
}

ContextsRead read_contexts(const std::optional<std::filesystem::path>& file, const ContextDefaults& defaults) {
  std::error_code error;
  // A missing file, or one whose existence cannot be checked, is treated as absent and reports no
  // problem.
  if (!file || !std::filesystem::exists(*file, error)) return {Contexts::local(defaults.port), std::nullopt};
  std::ifstream in(*file, std::ios::binary);
  // Reads one byte more than the limit, so an oversized file can be told apart from one of exactly
  // 1 MiB.
  std::string text(static_cast<std::size_t>(MAX_FILE_BYTES) + 1, '\0');
  in.read(text.data(), MAX_FILE_BYTES + 1);
  // A short read that reaches end of file also sets failbit. Only a failure that read nothing and
  // did not reach end of file counts as unreadable.
  if (in.bad() || (!in && in.gcount() == 0 && !in.eof())) {
    return {Contexts::local(defaults.port), file->string() + ": cannot be read"};
  }
  if (in.gcount() > MAX_FILE_BYTES) return {Contexts::local(defaults.port), file->string() + ": larger than 1 MiB"};
  text.resize(static_cast<std::size_t>(in.gcount()));
  return parse_contexts(text, file->string(), defaults);
}

}  // namespace config
