// config.toml's contexts, the choice made at start, and a context's token.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "config/contexts.hpp"
#include "config/token.hpp"

namespace {

using config::Context;
using config::Contexts;

const config::ContextDefaults DEFAULTS{.port = 9000, .home = "/home/op"};

// Parses text as if it had been read from a file named config.toml, so every problem starts with
// "config.toml:line:column".
config::ContextsRead parse(std::string_view text) { return config::parse_contexts(text, "config.toml", DEFAULTS); }

TEST(ContextsFile, GoodFileGivesEveryKeyWithItsDefaults) {
  const auto read = parse(R"(current = "staging"
[[context]]
name = "laptop"
[[context]]
name = "staging"
url = "wss://staging.example:8443/gateway"
token_file = "~/.config/tarnel/staging.token"
ca_file = "~/ca.pem"
read_only = true
watch = true
[[context]]
name = "ci"
url = "ws://10.0.0.7:8081"
token_env = "CI_TOKEN"
)");
  ASSERT_EQ(read.problem, std::nullopt);
  const Contexts& c = read.contexts;
  EXPECT_TRUE(c.named);
  EXPECT_EQ(c.current, "staging");
  ASSERT_EQ(c.list.size(), 3u);
  EXPECT_EQ(c.list[0], (Context{.name = "laptop", .url = "ws://localhost:9000"}));
  EXPECT_EQ(c.list[1], (Context{.name = "staging",
                                .url = "wss://staging.example:8443/gateway",
                                .token_file = "/home/op/.config/tarnel/staging.token",
                                .ca_file = "/home/op/ca.pem",
                                .read_only = true,
                                .watch = true}));
  EXPECT_EQ(c.list[2], (Context{.name = "ci", .url = "ws://10.0.0.7:8081", .token_env = "CI_TOKEN"}));
}

// With no current key, the first context listed becomes current.
TEST(ContextsFile, WithoutCurrentTheFirstContextIsCurrent) {
  const auto read = parse("[[context]]\nname = \"a\"\n[[context]]\nname = \"b\"\n");
  EXPECT_EQ(read.contexts.current, "a");
}

// An empty file, a file with only a comment, or a file with only a current key parses without a
// problem and gives the same list as having no file at all, with named false. "local" is accepted
// as current here even though no context has that name.
TEST(ContextsFile, FileWithoutContextsIsLocalAsWithoutAFile) {
  for (const char* text : {"", "# nothing yet\n", "current = \"local\"\n"}) {
    const auto read = parse(text);
    EXPECT_EQ(read.problem, std::nullopt) << text;
    EXPECT_FALSE(read.contexts.named) << text;
    EXPECT_EQ(read.contexts.list, Contexts::local(9000).list) << text;
  }
}

// Each refusal names the file, the line and the column of what is wrong; the console then
// starts on "local" alone.
TEST(ContextsFile, BadFileIsRefusedAtItsLineAndColumn) {
  const struct {
    const char* text;
    const char* problem;
  } cases[] = {
      {"[[context]]\nname = \"a\n", "config.toml:2:"},
      {"[[context]]\nname = \"a\"\nurll = \"ws://x\"\n", "config.toml:3:1: unknown key 'urll' in a context"},
      {"colour = \"red\"\n", "config.toml:1:1: unknown key 'colour'"},
      {"[[context]]\nname = 7\n", "config.toml:2:8: name must be a string"},
      {"[[context]]\nname = \"a\"\nread_only = \"yes\"\n", "config.toml:3:13: read_only must be true or false"},
      {"[[context]]\nname = \"a\"\n\n[[context]]\nname = \"a\"\n", "config.toml:5:8: a second context named 'a'"},
      {"[[context]]\nname = \"a\"\nurl = \"http://x:1\"\n", "config.toml:3:7: url must start with ws:// or wss://"},
      {"[[context]]\nname = \"a\"\nurl = \"wss:///path\"\n", "config.toml:3:7: url names no host"},
      {"current = \"b\"\n[[context]]\nname = \"a\"\n", "config.toml:1:11: current names no context: 'b'"},
      {"[[context]]\nurl = \"ws://x:1\"\n", "config.toml:1:1: a context needs a name"},
      {"[[context]]\nname = \"\"\n", "config.toml:2:8: name must not be empty"},
      {"[[context]]\nname = \"a\"\ntoken_file = \"/t\"\ntoken_env = \"T\"\n",
       "config.toml:4:13: token_file and token_env cannot both be set"},
      {"[context]\nname = \"a\"\n", "config.toml:1:1: context must be [[context]] tables"},
  };
  for (const auto& c : cases) {
    const auto read = parse(c.text);
    // ASSERT stops the case before *read.problem is read when no problem was reported.
    ASSERT_TRUE(read.problem) << c.text;
    EXPECT_TRUE(read.problem->starts_with(c.problem)) << *read.problem;
    // Whatever the fault, the contexts fall back to the single local one and named stays false.
    EXPECT_EQ(read.contexts.list, Contexts::local(9000).list) << c.text;
    EXPECT_FALSE(read.contexts.named);
  }
}

// A file that does not exist is not a problem: the console gets the local context on the default
// port.
TEST(ContextsFile, MissingFileIsLocalWithoutAProblem) {
  const auto read = config::read_contexts(std::filesystem::path("/nonexistent/tarnel/config.toml"), DEFAULTS);
  EXPECT_EQ(read.problem, std::nullopt);
  EXPECT_EQ(read.contexts.current, "local");
  EXPECT_EQ(read.contexts.active().url, "ws://localhost:9000");
}

Contexts two() { return parse("current = \"a\"\n[[context]]\nname = \"a\"\n[[context]]\nname = \"b\"\n").contexts; }

// Reduces a choice to "current url", or to "error: " followed by the message, so that each case
// compares as one string.
std::string chosen(const config::ContextChoice& choice) {
  const auto result = config::choose_context(two(), choice);
  if (const auto* error = std::get_if<std::string>(&result)) return "error: " + *error;
  const auto& contexts = std::get<Contexts>(result);
  return contexts.current + " " + contexts.active().url;
}

// The --context flag beats TARNEL_CONTEXT, which beats the file's current. A --gateway url makes a
// context named after its host, gw.example here, and it also beats the variable. An unknown name
// is reported with the source that gave it, and --context together with --gateway is refused.
TEST(ContextChoice, FlagOverVariableOverFile) {
  const struct {
    config::ContextChoice choice;
    std::string expected;
  } cases[] = {
      {{}, "a ws://localhost:9000"},
      {{.env = "b"}, "b ws://localhost:9000"},
      {{.context = "a", .env = "b"}, "a ws://localhost:9000"},
      {{.gateway = "wss://gw.example:8443/x", .env = "b"}, "gw.example wss://gw.example:8443/x"},
      {{.context = "zz"}, "error: --context: no context named 'zz'"},
      {{.env = "zz"}, "error: TARNEL_CONTEXT: no context named 'zz'"},
      {{.gateway = "http://x"}, "error: --gateway http://x: url must start with ws:// or wss://"},
      {{.context = "a", .gateway = "ws://x:1"}, "error: --context and --gateway cannot be used together"},
  };
  for (const auto& c : cases) EXPECT_EQ(chosen(c.choice), c.expected);
}

TEST(ContextChoice, GatewayContextReplacesOneOfTheSameName) {
  const auto result = config::choose_context(two(), {.gateway = "ws://a:7/"});
  const auto& contexts = std::get<Contexts>(result);
  ASSERT_EQ(contexts.list.size(), 2u);
  EXPECT_EQ(contexts.active(), (Context{.name = "a", .url = "ws://a:7/"}));
  EXPECT_TRUE(contexts.named);
}

// Each test gets a fresh directory from mkdtemp, which TearDown removes. file writes text to
// t.token in that directory, sets its mode with chmod and returns its path, and each call
// overwrites the same file.
class TokenFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "token-test-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string file(const char* text, mode_t mode) {
    const auto path = dir_ / "t.token";
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
    return path.string();
  }
  std::filesystem::path dir_;
};

// The lookup hands back variable whatever name is asked for, so one argument stands for token_env
// being set or unset.
config::TokenRead token_of(const Context& context, std::optional<std::string> variable = std::nullopt) {
  return config::read_token(context, [&](const char*) { return variable; });
}

// A mode of 0600 is accepted, and the trailing newline is trimmed from the token.
TEST_F(TokenFile, OwnerOnlyFileGivesItsTrimmedToken) {
  const auto read = token_of({.name = "s", .token_file = file("s3cret-value\n", 0600)});
  EXPECT_EQ(read.problem, std::nullopt);
  EXPECT_EQ(read.token, "s3cret-value");
}

// As ssh does with keys: a token others may read is no longer a secret.
TEST_F(TokenFile, FileReadableByGroupOrOthersIsRefusedNamingTheMode) {
  // Any read bit for group or others refuses the file. 0640 is reported as readable by group, and
  // 0644 and 0604 as readable by others. The token comes back empty, and the problem is the path
  // followed by the message.
  const struct {
    mode_t mode;
    const char* says;
  } cases[] = {
      {0644, ": mode 0644 is readable by others; chmod 600 it"},
      {0640, ": mode 0640 is readable by group; chmod 600 it"},
      {0604, ": mode 0604 is readable by others; chmod 600 it"},
  };
  for (const auto& c : cases) {
    const std::string path = file("s3cret-value\n", c.mode);
    const auto read = token_of({.name = "s", .token_file = path});
    EXPECT_EQ(read.token, "");
    EXPECT_EQ(read.problem, path + c.says);
  }
}

// A file holding only a newline has no token. A missing file's problem ends with the system's
// error text. An unset token_env is named in the problem, and a set one is trimmed on both sides.
// A context with no token source gives an empty token and no problem.
TEST_F(TokenFile, MissingEmptyOrUnsetTokensSayWhy) {
  const std::string empty = file("\n", 0600);
  EXPECT_EQ(token_of({.token_file = empty}).problem, empty + ": holds no token");
  EXPECT_TRUE(token_of({.token_file = (dir_ / "none").string()}).problem->ends_with("No such file or directory"));
  EXPECT_EQ(token_of({.token_env = "T"}).problem, "token_env T is not set");
  EXPECT_EQ(token_of({.token_env = "T"}, " tok \n").token, "tok");
  EXPECT_EQ(token_of({.name = "plain"}).token, "");
  EXPECT_EQ(token_of({.name = "plain"}).problem, std::nullopt);
}

// Over ws:// the token would cross the network in clear: only a Gateway on this machine gets one.
TEST_F(TokenFile, TokenGoesInClearOnlyToThisMachine) {
  const std::string path = file("s3cret-value\n", 0600);
  const struct {
    const char* url;
    bool sent;
  } cases[] = {
      {"ws://localhost:8081", true}, {"ws://127.0.0.1:9", true},   {"ws://[::1]:9/g", true},
      {"wss://staging.example/g", true}, {"ws://staging.example:8443/g", false}, {"ws://10.0.0.7", false},
  };
  for (const auto& c : cases) {
    const auto read = token_of({.name = "s", .url = c.url, .token_file = path});
    EXPECT_EQ(read.token, c.sent ? "s3cret-value" : "") << c.url;
    const std::optional<std::string> refusal = "s: a token is sent only over wss:// or to this machine";
    EXPECT_EQ(read.problem, c.sent ? std::nullopt : refusal) << c.url;
  }
}

}  // namespace
