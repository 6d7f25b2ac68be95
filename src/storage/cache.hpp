#pragma once
// The cache file: the last agent list and system status, kept between runs.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace storage {

inline constexpr const char* CACHE_FILE_NAME = "tarnel_cache.json";

/// The cache file of context `context`: "local" keeps CACHE_FILE_NAME; any other name is carried
/// in it with bytes outside [A-Za-z0-9_-] as %XX, so that two names never share a file and no
/// name can reach outside the folder ("tarnel_cache.staging.json").
std::string cache_file_name(std::string_view context);

struct AgentData {
  std::string name;
  std::optional<std::string> description;
  std::string model;
  std::string provider;
  std::uint64_t created_at = 0;
  bool operator==(const AgentData&) const = default;
};

struct RunData {
  std::string id;
  std::string name;
  std::string agent;
  std::string status;
  std::uint64_t started_at = 0;
  std::optional<std::uint64_t> duration;
  std::optional<std::uint64_t> tokens_used;
  std::optional<double> cost;
  bool operator==(const RunData&) const = default;
};

struct SystemStatusData {
  bool connected = false;
  std::optional<std::string> gateway_url;
  std::string posture;
  std::uint64_t last_updated = 0;
  bool operator==(const SystemStatusData&) const = default;
};

struct CacheData {
  std::vector<AgentData> agents;
  std::vector<RunData> runs;
  std::optional<SystemStatusData> system_status;
  std::uint64_t last_updated = 0;
  bool operator==(const CacheData&) const = default;
};

/// Strict decoding: missing or mistyped required members, duplicate members, trailing text or
/// nesting deeper than 512 levels give nullopt. Null optionals are absent; unknown members
/// are ignored.
std::optional<CacheData> decode_cache(std::string_view text);

/// Pretty JSON (indent 2), members in declaration order, absent optionals as null, no final
/// line break.
std::string encode_cache(const CacheData& data);

/// Whole seconds since the Unix epoch; 0 for moments before it.
std::uint64_t unix_seconds(std::chrono::system_clock::time_point when);
std::uint64_t unix_seconds_now();

/// Larger cache files are refused as unreadable. Some 50 000 agents fit; decoding a full one
/// already takes about a second and a half at start-up, so a larger cap would let a stray file
/// keep the screen blank for long.
inline constexpr std::uintmax_t MAX_CACHE_BYTES = 8u << 20;

class Cache {
 public:
  /// Opens the cache in paths::cache_dir(); nullopt means the run goes without a cache, and
  /// `problem` then says why when there was a reason beyond a missing folder name.
  static std::optional<Cache> open(std::string* problem = nullptr, std::string_view context = "local");
  /// Creates `dir` if needed, clears out temporary files left by writers that were cut off,
  /// and loads the cache file of `context` from it. A missing or undecodable file gives empty data; an
  /// unreadable or non-UTF-8 file, a symlink, anything but a regular file, or one larger than
  /// MAX_CACHE_BYTES gives nullopt and is left as it is, with the reason in `problem`.
  static std::optional<Cache> open_at(const std::filesystem::path& dir, std::string* problem = nullptr,
                                      std::string_view context = "local");

  /// Where the cache lives; other files of ours sit in the same folder.
  const std::filesystem::path& file() const;
  std::vector<AgentData> get_agents() const;
  std::optional<SystemStatusData> get_system_status() const;

  /// Replaces the agents, stamps last_updated and rewrites the file atomically. A list too
  /// large to be read back keeps only its last agents (the newest) that fit under
  /// MAX_CACHE_BYTES; `left_out` gets how many were dropped. On error the old file stays as it
  /// was, while memory keeps the new agents.
  std::error_code update_agents(std::vector<AgentData> agents, std::size_t* left_out = nullptr);

 private:
  Cache(std::filesystem::path file, CacheData data);

  std::filesystem::path file_;
  CacheData data_;
};

}  // namespace storage
