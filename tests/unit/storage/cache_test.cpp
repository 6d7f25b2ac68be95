/*
 * Tests for the storage cache. decode_cache accepts only a strictly typed JSON document holding
 * agents, runs, an optional system status and a stamp. encode_cache writes it back in a fixed
 * member order. Cache::open_at loads a per-context file from a folder it creates, and
 * update_agents rewrites that file while keeping the stored runs and status. Opening also refuses
 * non-regular or oversized files and clears stale temporary files. The helpers at the top build
 * JSON text piecewise so each case varies exactly one member.
 */
#include "storage/cache.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "unit/storage/file_test_util.hpp"

namespace storage {
namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;

// Builds an agent object with every required member. The extra text is spliced in before the
// closing brace, so ",\"k\":v" adds a member, and repeating an existing key makes a duplicate.
std::string agent(std::string_view extra = "") {
  return R"({"name":"scout","model":"m1","provider":"p1","created_at":7)" + std::string(extra) + "}";
}

// Builds a run object with only its required members, taking extra members the same way as
// agent().
std::string run(std::string_view extra = "") {
  return R"({"id":"r1","name":"nightly","agent":"scout","status":"done","started_at":5)" + std::string(extra) + "}";
}

// Builds a system status object with its required members, taking extra members the same way as
// agent().
std::string status(std::string_view extra = "") {
  return R"({"connected":true,"posture":"calm","last_updated":9)" + std::string(extra) + "}";
}

// Builds a root object. agents and runs are already comma-joined element text placed between the
// brackets, system_status defaults to null, and last_updated is always 1.
std::string document(std::string_view agents, std::string_view runs, std::string_view system_status = "null",
                     std::string_view extra = "") {
  return R"({"agents":[)" + std::string(agents) + R"(],"runs":[)" + std::string(runs) + R"(],"system_status":)" +
         std::string(system_status) + R"(,"last_updated":1)" + std::string(extra) + "}";
}

// Adds an "extra" member made of depth opening brackets followed by depth closing brackets, so
// depth 2 gives [[]]. Only the nesting depth changes between cases.
std::string nested(int depth) {
  return document("", "", "null", R"(,"extra":)" + std::string(depth, '[') + std::string(depth, ']'));
}

struct DecodeCase {
  const char* label;
  std::string text;
  bool decodes;
};

// The rules shown here: optional members may be absent or null but never of the wrong type.
// Integers must be whole, non-negative and fit in 64 bits, so 2.0, 1.5, -1 and 2^64 are refused,
// while cost takes either 1.5 or 2. Unknown members are ignored at every level, but a key repeated
// within one object is refused, even though sibling objects may share keys.
TEST(DecodeCache, AcceptsOnlyWellFormedDocuments) {
  const DecodeCase cases[] = {
      {"minimal", R"({"agents":[],"runs":[],"last_updated":0})", true},
      {"agent without description", document(agent(), ""), true},
      {"every optional null",
       document(agent(R"(,"description":null)"), run(R"(,"duration":null,"tokens_used":null,"cost":null)"),
                status(R"(,"gateway_url":null)")),
       true},
      {"cost 1.5", document("", run(R"(,"cost":1.5)")), true},
      {"cost integer", document("", run(R"(,"cost":2)")), true},
      {"unknown members everywhere",
       document(agent(R"(,"colour":"red")"), run(R"(,"x":{"y":[1]})"), status(R"(,"z":0)"), R"(,"extra":{"k":"v"})"),
       true},
      {"same key in sibling objects", document(agent() + "," + agent(), run() + "," + run()), true},
      {"largest unsigned", R"({"agents":[],"runs":[],"last_updated":18446744073709551615})", true},
      {"nesting within limit", nested(500), true},

      {"empty text", "", false},
      {"empty object", "{}", false},
      {"agents without runs", R"({"agents":[],"last_updated":0})", false},
      {"root is an array", "[]", false},
      {"duration -1", document("", run(R"(,"duration":-1)")), false},
      {"tokens_used fractional", document("", run(R"(,"tokens_used":1.5)")), false},
      {"created_at 2.0", document(R"({"name":"a","model":"m","provider":"p","created_at":2.0})", ""), false},
      {"unsigned overflow", R"({"agents":[],"runs":[],"last_updated":18446744073709551616})", false},
      {"last_updated as text", R"({"agents":[],"runs":[],"last_updated":"1"})", false},
      {"required member null", document(R"({"name":null,"model":"m","provider":"p","created_at":1})", ""), false},
      {"name is a number", document(R"({"name":5,"model":"m","provider":"p","created_at":1})", ""), false},
      {"connected as text", document("", "", R"({"connected":"true","posture":"p","last_updated":1})"), false},
      {"posture missing", document("", "", R"({"connected":true,"last_updated":1})"), false},
      {"description a number", document(agent(R"(,"description":7)"), ""), false},
      {"cost as text", document("", run(R"(,"cost":"1.5")")), false},
      {"agents an object", R"({"agents":{},"runs":[],"last_updated":0})", false},
      {"run not an object", document("", "3"), false},
      {"system_status an array", document("", "", "[]"), false},
      {"duplicate root member", R"({"agents":[],"runs":[],"runs":[],"last_updated":0})", false},
      {"duplicate agent member", document(agent(R"(,"model":"m2")"), ""), false},
      {"nesting beyond limit", nested(600), false},
      {"trailing text", R"({"agents":[],"runs":[],"last_updated":0} x)", false},
      {"invalid UTF-8 in a string", document(agent(",\"description\":\"\xff\""), ""), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_cache(c.text).has_value(), c.decodes) << c.label;
  }
}

// Agents with the same name and identical runs are kept as separate entries in input order.
// Optional members that are absent read back as nullopt.
TEST(DecodeCache, ReadsEveryMember) {
  const auto data =
      decode_cache(document(agent(R"(,"description":"finds things")") + "," + agent(),
                            run(R"(,"duration":30,"tokens_used":1200,"cost":1.5)") + "," + run(),
                            R"({"connected":false,"gateway_url":"ws://gw","posture":"alert","last_updated":4})"));
  ASSERT_TRUE(data);
  const CacheData expected{
      .agents = {{"scout", "finds things", "m1", "p1", 7}, {"scout", std::nullopt, "m1", "p1", 7}},
      .runs = {{"r1", "nightly", "scout", "done", 5, 30, 1200, 1.5},
               {"r1", "nightly", "scout", "done", 5, std::nullopt, std::nullopt, std::nullopt}},
      .system_status = SystemStatusData{false, "ws://gw", "alert", 4},
      .last_updated = 1,
  };
  EXPECT_EQ(*data, expected);
}

// Output uses a two-space indent and a fixed member order. Absent optionals are written as null,
// and there is no newline after the closing brace. A default CacheData gives empty arrays, a null
// status and 0.
TEST(EncodeCache, WritesTableOrderWithNullsAndNoFinalNewline) {
  const CacheData data{
      .agents = {{"scout", std::nullopt, "m1", "p1", 7}},
      .runs = {{"r1", "nightly", "scout", "done", 5, std::nullopt, 1200, 0.25}},
      .system_status = SystemStatusData{true, std::nullopt, "calm", 9},
      .last_updated = 11,
  };
  EXPECT_EQ(encode_cache(data), R"({
  "agents": [
    {
      "name": "scout",
      "description": null,
      "model": "m1",
      "provider": "p1",
      "created_at": 7
    }
  ],
  "runs": [
    {
      "id": "r1",
      "name": "nightly",
      "agent": "scout",
      "status": "done",
      "started_at": 5,
      "duration": null,
      "tokens_used": 1200,
      "cost": 0.25
    }
  ],
  "system_status": {
    "connected": true,
    "gateway_url": null,
    "posture": "calm",
    "last_updated": 9
  },
  "last_updated": 11
})");
  EXPECT_EQ(encode_cache(CacheData{}), R"({
  "agents": [],
  "runs": [],
  "system_status": null,
  "last_updated": 0
})");
}

// Sub-second parts are truncated, so 1999 ms gives 1, and any time before the epoch, even by 1 ms,
// gives 0.
TEST(UnixSeconds, TruncatesAndClampsBeforeEpoch) {
  using std::chrono::milliseconds;
  const std::pair<system_clock::time_point, std::uint64_t> cases[] = {
      {system_clock::time_point(milliseconds(-1)), 0},
      {system_clock::time_point(), 0},
      {system_clock::time_point(milliseconds(1999)), 1},
      {system_clock::time_point(std::chrono::seconds(1700000000)), 1700000000},
  };
  for (const auto& [when, seconds] : cases) EXPECT_EQ(unix_seconds(when), seconds);
}

// Gives each test its own temporary folder. The cache folder sits two levels below it, so open_at
// has to create the intermediate folders.
class CacheFile : public ::testing::Test {
 protected:
  fs::path temp_path() const { return temp_.path(); }
  fs::path dir() const { return temp_path() / "nested" / "tarnel"; }
  // This is the file name for the default "local" context.
  fs::path file() const { return dir() / "tarnel_cache.json"; }
  void seed(std::string_view text) {
    fs::create_directories(dir());
    write_text(file(), text);
  }

 private:
  TempDir temp_;
};

// With no file present, opening succeeds with an empty cache and creates the folder. No file is
// written until an update.
TEST_F(CacheFile, MissingFileGivesEmptyCacheAndCreatesOnlyTheFolder) {
  const auto cache = Cache::open_at(dir());
  ASSERT_TRUE(cache);
  EXPECT_TRUE(cache->get_agents().empty());
  EXPECT_FALSE(cache->get_system_status());
  EXPECT_TRUE(fs::is_directory(dir()));
  EXPECT_TRUE(entries(dir()).empty());
}

// Opening must fail in three ways: file content that is not valid UTF-8, a folder standing where
// the file belongs, and a cache folder whose parent is a plain file.
TEST_F(CacheFile, UnusableFileOrFolderGivesNoCache) {
  seed("\xff{}");
  EXPECT_FALSE(Cache::open_at(dir())) << "invalid UTF-8";
  fs::remove(file());
  fs::create_directory(file());
  EXPECT_FALSE(Cache::open_at(dir())) << "file is a folder";
  write_text(temp_path() / "plain", "");
  EXPECT_FALSE(Cache::open_at(temp_path() / "plain" / "tarnel")) << "folder cannot be made";
}

// This file is valid JSON but lacks runs, so opening treats it as an empty cache rather than an
// error, and the first update overwrites it with a decodable document.
TEST_F(CacheFile, UndecodableFileLoadsEmptyAndIsReplacedOnWrite) {
  seed(R"({"agents":[)" + agent() + R"(],"last_updated":3})");
  auto cache = Cache::open_at(dir());
  ASSERT_TRUE(cache);
  EXPECT_TRUE(cache->get_agents().empty());
  // update_agents gives a falsy result on success. Throughout these tests, a truthy result means
  // the write failed.
  ASSERT_FALSE(cache->update_agents({{"b", std::nullopt, "m", "p", 1}}));
  const auto reread = decode_cache(read_text(file()));
  ASSERT_TRUE(reread);
  EXPECT_EQ(reread->agents, cache->get_agents());
}

TEST_F(CacheFile, UpdateKeepsRunsAndStatusAndStampsTime) {
  // Members shuffled, with extras that must be dropped; runs and status must come back intact.
  seed(R"({"last_updated": 3, "junk": [1],
    "system_status": {"posture": "calm", "last_updated": 9, "connected": true, "x": 1},
    "runs": [{"cost": 0.5, "started_at": 5, "status": "done", "agent": "scout", "name": "nightly",
              "id": "r1", "tokens_used": 12}],
    "agents": [{"provider": "p0", "created_at": 1, "model": "m0", "name": "old"}]})");
  auto cache = Cache::open_at(dir());
  ASSERT_TRUE(cache);
  EXPECT_EQ(cache->get_agents(), (std::vector<AgentData>{{"old", std::nullopt, "m0", "p0", 1}}));
  EXPECT_EQ(cache->get_system_status(), (SystemStatusData{true, std::nullopt, "calm", 9}));

  // Taken before the update, so the stamp written into the file must be no smaller than this
  // value.
  const std::uint64_t before = unix_seconds_now();
  ASSERT_FALSE(cache->update_agents({{"alpha", "first", "m1", "p1", 100}, {"beta", std::nullopt, "m2", "p2", 101}}));
  const std::string text = read_text(file());
  // The root last_updated is the final member, so rfind reaches it and not the status stamp. The
  // 19 skipped characters are this prefix: a newline (1), two spaces (2), the quoted key (14), a
  // colon (1) and a space (1).
  const auto stamp_at = text.rfind("\n  \"last_updated\": ");
  ASSERT_NE(stamp_at, std::string::npos);
  EXPECT_GE(std::stoull(text.substr(stamp_at + 19)), before);
  // Everything before the root stamp must match exactly: the new agents, and the old runs and
  // status put into table order with unknown members dropped and absent optionals written as null.
  EXPECT_EQ(text.substr(0, stamp_at), R"({
  "agents": [
    {
      "name": "alpha",
      "description": "first",
      "model": "m1",
      "provider": "p1",
      "created_at": 100
    },
    {
      "name": "beta",
      "description": null,
      "model": "m2",
      "provider": "p2",
      "created_at": 101
    }
  ],
  "runs": [
    {
      "id": "r1",
      "name": "nightly",
      "agent": "scout",
      "status": "done",
      "started_at": 5,
      "duration": null,
      "tokens_used": 12,
      "cost": 0.5
    }
  ],
  "system_status": {
    "connected": true,
    "gateway_url": null,
    "posture": "calm",
    "last_updated": 9
  },)");
  EXPECT_TRUE(text.ends_with("\n}"));
}

// The write is forced to fail partway through. The old file must survive unchanged, no temporary
// file may stay behind, and the in-memory agents must still take the new value.
TEST_F(CacheFile, FailedWriteKeepsOldFileAndUpdatesMemory) {
  const std::string old_text = document(agent(), run(), status());
  seed(old_text);
  auto cache = Cache::open_at(dir());
  ASSERT_TRUE(cache);
  // A 500-character name makes the document far larger than the 64-byte cap set below, so the
  // write cannot complete.
  const std::vector<AgentData> agents{{std::string(500, 'n'), std::nullopt, "m", "p", 1}};
  {
    // The cap lasts only for this block, so the later reads and checks run without it.
    const FileSizeCap cap(64);
    EXPECT_TRUE(cache->update_agents(agents));
  }
  EXPECT_EQ(read_text(file()), old_text);
  EXPECT_EQ(entries(dir()), std::vector<std::string>{"tarnel_cache.json"}) << "temp file left";
  EXPECT_EQ(cache->get_agents(), agents);

  // Once the folder is removed, no new file can be created there, and that must also be reported
  // as a failure.
  fs::remove_all(dir());
  EXPECT_TRUE(cache->update_agents({})) << "folder gone";
}

// Runs `body` in a child process under a time and memory cap, so a file that hangs or floods
// the reader fails the test instead of the machine. True when the body returned true.
bool in_bounded_child(const std::function<bool()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(10);
#ifndef __SANITIZE_ADDRESS__  // AddressSanitizer reserves far more address space than this
    // Caps the child's address space at 2^30 bytes, so a reader that keeps allocating fails inside
    // the child instead of draining the machine.
    const rlimit memory{1ull << 30, 1ull << 30};
    ::setrlimit(RLIMIT_AS, &memory);
#endif
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // WTERMSIG is read only for the failure message, which is shown only when the child did not exit
  // normally.
  EXPECT_TRUE(WIFEXITED(status)) << "child killed by signal " << WTERMSIG(status);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// "local" keeps the file earlier versions wrote; every other context has a file of its own.
TEST(CacheFileName, EachContextHasItsOwnFileAndLocalKeepsTodays) {
  // In these cases '-' and '_' pass through unchanged. '.', '/', '%' and each non-ASCII byte
  // become %XX with uppercase hex, so no context can add a path separator. Escaping '%' itself
  // keeps "a%2Eb" distinct from "a.b".
  const struct {
    const char* context;
    const char* file;
  } cases[] = {
      {"local", "tarnel_cache.json"},
      {"staging", "tarnel_cache.staging.json"},
      {"prod-eu_2", "tarnel_cache.prod-eu_2.json"},
      {"../x", "tarnel_cache.%2E%2E%2Fx.json"},
      {"a.b", "tarnel_cache.a%2Eb.json"},
      {"a%2Eb", "tarnel_cache.a%252Eb.json"},
      {"\xc3\xa9t\xc3\xa9", "tarnel_cache.%C3%A9t%C3%A9.json"},
  };
  for (const auto& c : cases) EXPECT_EQ(cache_file_name(c.context), c.file) << c.context;
}

// The third argument to open_at selects the context. Writing staging first and then local shows
// that the two files do not overwrite each other.
TEST_F(CacheFile, ContextsKeepTheirAgentsApart) {
  ASSERT_FALSE(Cache::open_at(dir(), nullptr, "staging")->update_agents({{"s", std::nullopt, "m", "p", 1}}));
  ASSERT_FALSE(Cache::open_at(dir())->update_agents({{"l", std::nullopt, "m", "p", 1}}));
  EXPECT_EQ(Cache::open_at(dir(), nullptr, "staging")->get_agents().at(0).name, "s");
  EXPECT_EQ(Cache::open_at(dir())->get_agents().at(0).name, "l");
  EXPECT_TRUE(fs::exists(file()));
  EXPECT_TRUE(fs::exists(dir() / "tarnel_cache.staging.json"));
}

// Each planted entry must make opening fail and leave the entry as it was. Running in a bounded
// child means a reader that blocks on a FIFO or reads /dev/zero endlessly fails the case instead
// of hanging the suite.
TEST_F(CacheFile, FilesThatAreNotPlainOrTooBigAreRefusedUntouched) {
  const std::string valid = document(agent(), run(), status());
  struct Case {
    const char* label;
    std::function<void(const fs::path& file)> plant;
  };
  const Case cases[] = {
      {"FIFO", [](const fs::path& file) { ::mkfifo(file.c_str(), 0600); }},
      {"symlink to /dev/zero", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); }},
      {"symlink to a valid cache",
       [&](const fs::path& file) {
         write_text(file.parent_path() / "elsewhere.json", valid);
         fs::create_symlink("elsewhere.json", file);
       }},
      {"one byte over the cap",
       [](const fs::path& file) {
         write_text(file, "");
         fs::resize_file(file, MAX_CACHE_BYTES + 1);
       }},
  };
  for (const Case& c : cases) {
    // The folder is rebuilt for each case so the previous case's entry cannot interfere.
    fs::remove_all(dir());
    fs::create_directories(dir());
    c.plant(file());
    // symlink_status describes the entry itself without following links, so a planted symlink must
    // still be a symlink afterwards.
    const auto before = fs::symlink_status(file()).type();
    EXPECT_TRUE(in_bounded_child([&] { return !Cache::open_at(dir()); })) << c.label;
    EXPECT_EQ(fs::symlink_status(file()).type(), before) << c.label;
    // Of these cases, only the oversized file is a regular file, and its size must be unchanged
    // after opening.
    if (before == fs::file_type::regular) {
      EXPECT_EQ(fs::file_size(file()), MAX_CACHE_BYTES + 1);
    }
  }
}

// Padding with trailing spaces keeps the JSON valid while making the file exactly MAX_CACHE_BYTES
// long. This boundary must still be accepted, one byte under the refused size.
TEST_F(CacheFile, FileOfExactlyTheCapStillLoads) {
  std::string text = document(agent(), "");
  text.resize(MAX_CACHE_BYTES, ' ');
  seed(text);
  const auto cache = Cache::open_at(dir());
  ASSERT_TRUE(cache);
  EXPECT_EQ(cache->get_agents().size(), 1u);
}

// Returns the pid of a child that has already exited and been reaped, giving a pid that no running
// process holds unless the system has reused it.
pid_t finished_pid() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

// A console killed between creating its temporary file and renaming it leaves the file behind.
TEST_F(CacheFile, OpeningRemovesOnlyStaleTempFilesOfOurOwnNaming) {
  fs::create_directories(dir());
  const std::string temp = "tarnel_cache.json.tmp.";
  const std::string dead_pid = std::to_string(finished_pid());
  const std::string dead = temp + dead_pid + ".aB3dE9";
  const std::string live = temp + std::to_string(::getpid()) + ".Qx81zz";
  const std::string live_but_old = temp + std::to_string(::getpid()) + ".K2m0pp";
  const std::string unnumbered_old = temp + "Zz0Yy1";
  const std::string unnumbered_new = temp + "Zz0Yy2";
  // Three entries are expected to go: the dead pid's file, this process's old file and the old
  // unnumbered file. Kept are this process's fresh file, the fresh unnumbered file, the unrelated
  // name, the short "1.abc" name and the real cache file.
  for (const std::string& name :
       {dead, live, live_but_old, unnumbered_old, unnumbered_new, std::string("notes.tmp.1.abcdef"), temp + "1.abc",
        std::string("tarnel_cache.json")}) {
    write_text(dir() / name, "{");
  }
  // A folder with a dead pid's temporary name must survive, because only files are cleared.
  fs::create_directory(dir() / (temp + dead_pid + ".Dir123"));
  // Backdating by an hour makes a file stale. Files left at the current time count as fresh.
  const auto hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  fs::last_write_time(dir() / live_but_old, hour_ago);
  fs::last_write_time(dir() / unnumbered_old, hour_ago);

  ASSERT_TRUE(Cache::open_at(dir()));
  auto left = entries(dir());
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected{
      live, unnumbered_new, "notes.tmp.1.abcdef", temp + "1.abc", temp + dead_pid + ".Dir123", "tarnel_cache.json"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
}

TEST(CacheDir, OpenWritesUnderTheResolvedFolder) {
  // The guard restores both variables when the test ends. With APPDATA unset, the folder comes
  // from XDG_CACHE_HOME with "tarnel" appended.
  const EnvGuard guard({"APPDATA", "XDG_CACHE_HOME"});
  const TempDir temp;
  ::unsetenv("APPDATA");
  ::setenv("XDG_CACHE_HOME", (temp.path() / "xdg").c_str(), 1);
  auto cache = Cache::open();
  ASSERT_TRUE(cache);
  // Even an empty update writes a complete document that decodes.
  ASSERT_FALSE(cache->update_agents({}));
  EXPECT_TRUE(decode_cache(read_text(temp.path() / "xdg" / "tarnel" / "tarnel_cache.json")));
}

}  // namespace
}  // namespace storage
