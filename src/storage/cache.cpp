/*
 * Reads and writes the cache file as JSON. decode_cache parses it strictly, then read_root walks
 * the document through the overloaded read functions, where required and optional decide which
 * members may be missing or null. The encode functions mirror those readers with ordered_json, so
 * members keep declaration order and a written file decodes back to equal data. Cache::open_at
 * finds the file through cache_file_name and reads at most MAX_CACHE_BYTES of it. update_agents
 * re-encodes everything, drops the oldest agents when the text would exceed that cap, and replaces
 * the file atomically.
 */
#include "storage/cache.hpp"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "storage/file_io.hpp"
#include "storage/paths.hpp"
#include "storage/platform.hpp"
#include "storage/strict_json.hpp"

namespace storage {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// Readers: false means the value does not decode.
bool read(const json& value, std::string& out);
bool read(const json& value, std::uint64_t& out);
bool read(const json& value, bool& out);
bool read(const json& value, double& out);
bool read(const json& value, AgentData& out);
bool read(const json& value, RunData& out);
bool read(const json& value, SystemStatusData& out);

// The vector is sized first and filled in place. A failing element leaves it half filled, but
// decode_cache then discards the whole CacheData.
template <typename T>
bool read(const json& value, std::vector<T>& out) {
  if (!value.is_array()) return false;
  out.resize(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (!read(value[i], out[i])) return false;
  }
  return true;
}

// A missing member and a mistyped one fail alike.
template <typename T>
bool required(const json& object, const char* name, T& out) {
  const auto it = object.find(name);
  return it != object.end() && read(*it, out);
}

// An absent or null member succeeds and leaves `out` empty. A present one is read into a fresh
// value, and a mistyped one fails the whole decode.
template <typename T>
bool optional(const json& object, const char* name, std::optional<T>& out) {
  const auto it = object.find(name);
  if (it == object.end() || it->is_null()) return true;
  return read(*it, out.emplace());
}

bool read(const json& value, std::string& out) {
  if (!value.is_string()) return false;
  out = value.get<std::string>();
  return true;
}

// Only non-negative integers pass, so a timestamp written as -1 or 5.0 makes the file undecodable.
bool read(const json& value, std::uint64_t& out) {
  if (!value.is_number_unsigned()) return false;
  out = value.get<std::uint64_t>();
  return true;
}

bool read(const json& value, bool& out) {
  if (!value.is_boolean()) return false;
  out = value.get<bool>();
  return true;
}

// Integers pass too, so a cost written as 3 reads as 3.0.
bool read(const json& value, double& out) {
  if (!value.is_number()) return false;
  out = value.get<double>();
  return true;
}

bool read(const json& value, AgentData& out) {
  return value.is_object() && required(value, "name", out.name) && optional(value, "description", out.description) &&
         required(value, "model", out.model) && required(value, "provider", out.provider) &&
         required(value, "created_at", out.created_at);
}

bool read(const json& value, RunData& out) {
  return value.is_object() && required(value, "id", out.id) && required(value, "name", out.name) &&
         required(value, "agent", out.agent) && required(value, "status", out.status) &&
         required(value, "started_at", out.started_at) && optional(value, "duration", out.duration) &&
         optional(value, "tokens_used", out.tokens_used) && optional(value, "cost", out.cost);
}

bool read(const json& value, SystemStatusData& out) {
  return value.is_object() && required(value, "connected", out.connected) &&
         optional(value, "gateway_url", out.gateway_url) && required(value, "posture", out.posture) &&
         required(value, "last_updated", out.last_updated);
}

bool read_root(const json& value, CacheData& out) {
  return value.is_object() && required(value, "agents", out.agents) && required(value, "runs", out.runs) &&
         optional(value, "system_status", out.system_status) && required(value, "last_updated", out.last_updated);
}

// Absent optionals are written as null, which optional() reads back as absent.
template <typename T>
ordered_json or_null(const std::optional<T>& value) {
  return value ? ordered_json(*value) : ordered_json(nullptr);
}

ordered_json encode(const AgentData& agent) {
  return {{"name", agent.name},
          {"description", or_null(agent.description)},
          {"model", agent.model},
          {"provider", agent.provider},
          {"created_at", agent.created_at}};
}

ordered_json encode(const RunData& run) {
  return {{"id", run.id},
          {"name", run.name},
          {"agent", run.agent},
          {"status", run.status},
          {"started_at", run.started_at},
          {"duration", or_null(run.duration)},
          {"tokens_used", or_null(run.tokens_used)},
          {"cost", or_null(run.cost)}};
}

ordered_json encode(const SystemStatusData& status) {
  return {{"connected", status.connected},
          {"gateway_url", or_null(status.gateway_url)},
          {"posture", status.posture},
          {"last_updated", status.last_updated}};
}

template <typename T>
ordered_json encode_all(const std::vector<T>& items) {
  ordered_json array = ordered_json::array();
  for (const T& item : items) array.push_back(encode(item));
  return array;
}

// What one agent adds to the file: its object indented two levels deeper, and ",\n".
std::size_t encoded_size(const AgentData& agent) {
  // Inside the file, each agent object sits two levels deeper than when dumped alone, so every
  // line gains four spaces. Seven lines of 180 bytes alone add 180 + 28 + 2 = 210 bytes.
  const std::string alone = encode(agent).dump(2, ' ', false, ordered_json::error_handler_t::replace);
  const auto lines = static_cast<std::size_t>(std::count(alone.begin(), alone.end(), '\n')) + 1;
  return alone.size() + 4 * lines + 2;
}

// Drops the oldest agents until the file fits under the read cap; returns how many went.
std::size_t drop_until_it_fits(CacheData& data, std::string& text) {
  // Estimates are taken off from the front of the list (the oldest agents) until the total falls
  // under the cap. At 8 400 000 bytes against 8 388 608, about 11 392 bytes of agents go: some 55
  // at 210 bytes each.
  std::size_t total = text.size();
  std::size_t cut = 0;
  while (total > MAX_CACHE_BYTES && cut < data.agents.size()) total -= encoded_size(data.agents[cut++]);
  std::size_t dropped = 0;
  // Each pass re-encodes and measures the real text. When the list runs empty the loop stops even
  // if the runs alone still exceed the cap.
  for (;;) {
    data.agents.erase(data.agents.begin(), data.agents.begin() + static_cast<std::ptrdiff_t>(cut));
    dropped += cut;
    text = encode_cache(data);
    if (text.size() <= MAX_CACHE_BYTES || data.agents.empty()) return dropped;
    cut = 1;  // the estimate fell short, by a few bytes at most
  }
}

// The reason is stored only when the caller asked for one. Returning nullopt lets callers write
// `return refuse(...)` from functions returning an optional Cache.
std::nullopt_t refuse(std::string* problem, std::string reason) {
  if (problem != nullptr) *problem = std::move(reason);
  return std::nullopt;
}

}  // namespace

std::optional<CacheData> decode_cache(std::string_view text) {
  const auto document = parse_strict(text);
  CacheData data;
  if (!document || !read_root(*document, data)) return std::nullopt;
  return data;
}

std::string encode_cache(const CacheData& data) {
  const ordered_json root = {{"agents", encode_all(data.agents)},
                             {"runs", encode_all(data.runs)},
                             {"system_status",
                              data.system_status ? encode(*data.system_status) : ordered_json(nullptr)},
                             {"last_updated", data.last_updated}};
  return root.dump(2, ' ', false, ordered_json::error_handler_t::replace);
}

std::uint64_t unix_seconds(std::chrono::system_clock::time_point when) {
  // floor rounds toward negative infinity, so half a second before the epoch gives -1, which the
  // clamp turns into 0.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(when.time_since_epoch()).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

std::uint64_t unix_seconds_now() { return unix_seconds(std::chrono::system_clock::now()); }

Cache::Cache(fs::path file, CacheData data) : file_(std::move(file)), data_(std::move(data)) {}

// Each other byte becomes three characters: "a b" gives "tarnel_cache.a%20b.json". Dots and
// slashes are escaped as well, so "../x" cannot climb out of the folder.
std::string cache_file_name(std::string_view context) {
  if (context == "local") return CACHE_FILE_NAME;
  constexpr char HEX[] = "0123456789ABCDEF";
  std::string name = "tarnel_cache.";
  for (const char c : context) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) != 0 || c == '-' || c == '_') {
      name += c;
    } else {
      name += {'%', HEX[byte >> 4], HEX[byte & 0xF]};
    }
  }
  return name + ".json";
}

std::optional<Cache> Cache::open(std::string* problem, std::string_view context) {
  const auto dir = paths::cache_dir();
  // A missing folder name returns nullopt without writing `problem`.
  if (!dir) return std::nullopt;
  return open_at(*dir, problem, context);
}

std::optional<Cache> Cache::open_at(const fs::path& dir, std::string* problem, std::string_view context) {
  std::error_code error;
  // An existing folder is not an error here; only a failure to create one refuses the cache.
  fs::create_directories(dir, error);
  if (error) return refuse(problem, dir.string() + ": " + error.message());
  fs::path file = dir / cache_file_name(context);
  // Leftover temporary files are cleared before the read, so they do not pile up across runs.
  file_io::remove_stale_temps(file);
  std::string text;
  error = file_io::read_bounded(file, MAX_CACHE_BYTES, text);
  // No file yet is a normal first run: data starts empty, and the first update_agents creates the
  // file.
  if (error == std::errc::no_such_file_or_directory) return Cache(std::move(file), {});
  if (error) return refuse(problem, file.string() + ": " + error.message());
  if (!platform::is_utf8(text)) return refuse(problem, file.string() + ": not UTF-8 text");
  // Text that is UTF-8 but does not decode gives empty data rather than a refusal, so the next
  // update_agents overwrites it.
  return Cache(std::move(file), decode_cache(text).value_or(CacheData{}));
}

const fs::path& Cache::file() const { return file_; }

// Returns a copy, so callers cannot change the cached list except through update_agents.
std::vector<AgentData> Cache::get_agents() const { return data_.agents; }

std::optional<SystemStatusData> Cache::get_system_status() const { return data_.system_status; }

std::error_code Cache::update_agents(std::vector<AgentData> agents, std::size_t* left_out) {
  // Memory takes the new list before the write, so a failed write still leaves these agents in
  // memory.
  data_.agents = std::move(agents);
  data_.last_updated = unix_seconds_now();
  std::string text = encode_cache(data_);
  // drop_until_it_fits trims `data_` itself, so memory and file both keep only the agents that
  // fit.
  const std::size_t dropped = text.size() > MAX_CACHE_BYTES ? drop_until_it_fits(data_, text) : 0;
  if (left_out != nullptr) *left_out = dropped;
  return file_io::replace_atomically(file_, text);
}

}  // namespace storage
