// Gateway contexts inside the console: `ctx` switches the link, each context keeps what it showed,
// and a read-only one refuses what would change anything before it is sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app.hpp"
#include "fake_sender.hpp"
#include "keys.hpp"
#include "screen_test_util.hpp"
#include "storage/cache.hpp"

namespace {

using app::App;
using app::Screen;
using nlohmann::json;

// Three contexts that the tests below depend on by name. Only "laptop" is current, and only
// "staging" is read-only and watched. The prefix "st" matches just "staging", while "s" matches
// both "spare" and "staging", which the Tab completion test uses.
config::Contexts three() {
  return {.list = {{.name = "laptop", .url = "ws://localhost:8081"},
                   {.name = "staging", .url = "wss://staging.example:8443/gw", .read_only = true, .watch = true},
                   {.name = "spare", .url = "ws://spare:9"}},
          .current = "laptop",
          .named = true};
}

// Fixture with an App already past boot, on the Main screen, with the three contexts installed.
// The FakeSender records each request the App would put on the link, so tests can count and look
// up what went out.
class Contexts : public testing::Test {
 protected:
  // Starts without a cache, so nothing persisted feeds the agents or posture the tests check.
  Contexts() : Contexts(std::nullopt) {}
  explicit Contexts(std::optional<storage::Cache> cache) : a(std::move(cache)) {
    // Marks boot done and dismissed so typed keys reach the dashboard's command line rather than
    // the boot screen.
    a.state.boot_complete = a.state.boot_dismissed = true;
    a.state.navigation.navigate_to_base(Screen::Main);
    // Installing the contexts leaves one link request pending for the current context;
    // StartAsksForTheCurrentContextsLinkOnce takes it.
    a.use_contexts(three());
  }

  // Sends one key event per character, the same path a user's typing takes.
  void type(const std::string& text) {
    for (const char c : text) a.handle_input(ch(static_cast<char32_t>(c)), sender);
  }
  // Runs a command exactly as a user would, so parsing, the read-only check and the log lines all
  // happen as in use.
  void enter(const std::string& command) {
    type(command);
    a.handle_input(key(tui::KeyCode::Enter), sender);
  }
  // Delivers a successful reply, with data and no error, matched to an earlier request by its id.
  void respond(const std::string& id, json data) {
    gateway::ResponseMessage m;
    m.id = id;
    m.payload = {true, std::move(data), std::nullopt};
    a.handle_gateway(gateway::Response{std::move(m)}, sender);
  }
  // Searches from the newest send backwards, so a command sent more than once yields its latest
  // id. When nothing matches, it records a failure and returns an empty id, and the test keeps
  // running.
  std::string sent(const std::string& command) const {
    for (auto it = sender.sent.rbegin(); it != sender.sent.rend(); ++it) {
      if (it->command == command) return it->id;
    }
    ADD_FAILURE() << "no " << command << " was sent";
    return {};
  }
  // A link up that lists `agent` and reports `posture`.
  void link_up_listing(const std::string& agent, const std::string& posture) {
    // Connecting makes the App send system.status and agent.list, which the next two lines answer.
    // sent() fails the test if either request is missing.
    a.handle_gateway(gateway::Connected{}, sender);
    respond(sent("system.status"), {{"mode", "Connected"}, {"posture", posture}});
    respond(sent("agent.list"), {{"agents", {{{"name", agent}}}}});
  }
  // Row 1 of a 120x40 Main screen is where the tests look for the context name, the read-only mark
  // and the link refusal.
  std::string header_row() {
    const auto rendered = render_screen(render_module<Screen::Main>, a, 120, 40);
    return grid(rendered.buffer).at(1);
  }
  // Compares whole log lines, not substrings.
  bool logged(const std::string& line) const {
    const auto& log = a.state.operations_log;
    return std::find(log.begin(), log.end(), line) != log.end();
  }

  App a;
  FakeSender sender;
};

// The request made at start is handed out once; a second take returns nothing.
TEST_F(Contexts, StartAsksForTheCurrentContextsLinkOnce) {
  const auto wanted = a.take_link_request();
  ASSERT_TRUE(wanted);
  EXPECT_EQ(wanted->name, "laptop");
  EXPECT_FALSE(a.take_link_request());
}

TEST_F(Contexts, CtxNameAsksTheMainLoopForTheNewLinkAndFailsWhatTheOldOneCarried) {
  (void)a.take_link_request();
  a.handle_gateway(gateway::Connected{}, sender);
  enter("system.status");
  const std::string status_id = sent("system.status");
  // Switching while system.status is still awaiting its reply empties the request table. The
  // pending request is logged as not delivered under its short id, and ws_connected drops until
  // the new link reports in.
  enter("ctx spare");
  const auto wanted = a.take_link_request();
  ASSERT_TRUE(wanted);
  EXPECT_EQ(wanted->url, "ws://spare:9");
  EXPECT_EQ(a.state.context.name, "spare");
  EXPECT_EQ(a.state.requests.size(), 0u);
  EXPECT_TRUE(logged("\u2717 [" + app::short_id(status_id) + "] system.status: not delivered: link lost"));
  EXPECT_FALSE(a.state.ws_connected);
}

// Neither an unknown name nor the current one produces a link request; each only writes a
// [CONTEXT] line.
TEST_F(Contexts, UnknownOrSameNameSwitchesNothing) {
  (void)a.take_link_request();
  enter("ctx nowhere");
  enter("ctx laptop");
  EXPECT_FALSE(a.take_link_request());
  EXPECT_TRUE(logged("[CONTEXT] No context named 'nowhere'; ctx lists them"));
  EXPECT_TRUE(logged("[CONTEXT] Already on laptop"));
}

TEST_F(Contexts, CtxListsEveryContextReadingTopDown) {
  enter("ctx");
  // The dashboard draws the newest line on top: the listing's last line written is its title.
  const std::vector<std::string> newest_first(a.state.operations_log.rbegin(), a.state.operations_log.rbegin() + 4);
  // Names are padded to the longest one, "staging" at seven characters. The current context is
  // marked "*", and the read-only and watch flags follow the URL.
  EXPECT_EQ(newest_first, (std::vector<std::string>{"[CONTEXT] Contexts (* current):",
                                                    "  * laptop   ws://localhost:8081",
                                                    "    staging  wss://staging.example:8443/gw  read-only  watch",
                                                    "    spare    ws://spare:9"}));
}

TEST_F(Contexts, TabCompletesContextNamesAfterCtx) {
  // "st" has one match, so a single Tab completes it in place.
  type("ctx st");
  a.handle_input(key(tui::KeyCode::Tab), sender);
  EXPECT_EQ(a.state.command_input, "ctx staging");
  // "s" has two matches: after two Tabs the input is unchanged and the last log line lists both
  // candidates alphabetically.
  a.state.command_input = "ctx s";
  a.handle_input(key(tui::KeyCode::Tab), sender);
  a.handle_input(key(tui::KeyCode::Tab), sender);
  EXPECT_EQ(a.state.command_input, "ctx s");
  EXPECT_EQ(a.state.operations_log.back(), "[HELP] spare  staging");
}

TEST_F(Contexts, HeaderNamesTheContextAndReadOnly) {
  EXPECT_NE(header_row().find("Context: laptop"), std::string::npos) << header_row();
  EXPECT_EQ(header_row().find("read-only"), std::string::npos);
  enter("ctx staging");
  EXPECT_NE(header_row().find("Context: staging read-only"), std::string::npos) << header_row();
  // The refusal is recorded against the current context. The header shows it, and the log line
  // carries the context's name.
  a.link_refused("/t/s.token: mode 0644 is readable by others; chmod 600 it");
  EXPECT_NE(header_row().find("Context: staging read-only \u2717 no link (see log)"), std::string::npos);
  EXPECT_EQ(a.state.operations_log.back(), "[staging] \u2717 /t/s.token: mode 0644 is readable by others; chmod 600 it");
  // Switching away clears the marker, because the refusal was kept with "staging".
  enter("ctx spare");
  EXPECT_EQ(header_row().find("no link"), std::string::npos) << "the refusal was the other context's";
}

TEST_F(Contexts, LinkLinesCarryTheContextsName) {
  a.handle_gateway(gateway::Connected{}, sender);
  // Each link line is prefixed with the current context's name, and a close shows its code and
  // reason in parentheses.
  a.handle_gateway(gateway::Disconnected{.code = 1001, .reason = "going away", .link = 1}, sender);
  EXPECT_TRUE(logged("[laptop] WebSocket connected"));
  EXPECT_TRUE(logged("[laptop] [WEBSOCKET] Disconnected from server (1001 going away)"));
}

TEST_F(Contexts, ReadOnlyRefusesWhatChangesAnythingBeforeSending) {
  enter("ctx staging");
  // A refused command sends nothing and writes exactly one line naming the gateway command it maps
  // to. For example, "run text-analysis hello" is named run.start and "disconnect" is named
  // gateway.disconnect. Reads go out once each.
  const struct {
    const char* typed;
    const char* refused;  // the command named in the refusal; null when it is sent
  } cases[] = {
      {"run text-analysis hello", "run.start"},
      {"agent.create {\"name\":\"x\"}", "agent.create"},
      {"run.cancel {\"id\":\"r1\"}", "run.cancel"},
      {"tool.invoke", "tool.invoke"},
      {"disconnect", "gateway.disconnect"},
      {"agent.list", nullptr},
      {"agent.get {\"name\":\"x\"}", nullptr},
      {"system.status", nullptr},
      {"gateway.health", nullptr},
  };
  for (const auto& c : cases) {
    // Both counts are taken per case, so each case is judged alone.
    const std::size_t before = sender.sent.size();
    const std::size_t logged_before = a.state.operations_log.size();
    enter(c.typed);
    if (c.refused) {
      EXPECT_EQ(sender.sent.size(), before) << c.typed;
      EXPECT_EQ(log_lines_since(a, logged_before),
                std::vector<std::string>{"[staging] read-only: " + std::string(c.refused) + " not sent"})
          << c.typed;
    } else {
      EXPECT_EQ(sender.sent.size(), before + 1) << c.typed;
    }
  }
}

TEST_F(Contexts, ReadOnlyRefusesScreensSendsToo) {
  enter("ctx staging");
  // Requests built by screens go through carry_out and meet the same refusal, including a connect,
  // which is named gateway.connect.
  a.carry_out(screens::Outcome{}.send(gateway::AgentDelete{"x"}, "sent", "[ERROR] Failed"), sender);
  a.carry_out(screens::Outcome{}.connect_gateway("ws://elsewhere:1", "me"), sender);
  EXPECT_TRUE(sender.sent.empty());
  EXPECT_TRUE(logged("[staging] read-only: agent.delete not sent"));
  EXPECT_TRUE(logged("[staging] read-only: gateway.connect not sent"));
}

// What each context showed comes back with it, marked as of when it was left, and nothing of
// one context is shown as the other's.
TEST_F(Contexts, AgentsAndStatusAreKeptPerContextAndRunsEmptied) {
  // Gives laptop one agent, the Healthy posture and one running run, so there is state to leave
  // behind.
  link_up_listing("alpha", "Healthy");
  a.handle_gateway(gateway::Event{gateway::EventMessage{"t", {"run.updated", {{"id", "r1"}, {"name", "n"}, {"agent", "alpha"}, {"status", "running"}, {"startedAt", 1000}}}}},
                   sender);
  ASSERT_EQ(a.state.runs.size(), 1u);
  // The new context starts empty, with no agents, no runs and posture back at "Demo Mode", rather
  // than showing laptop's.
  enter("ctx spare");
  EXPECT_TRUE(a.state.agent_records.list().empty());
  EXPECT_EQ(a.state.posture, "Demo Mode");
  EXPECT_EQ(a.state.runs.size(), 0u);
  EXPECT_TRUE(a.state.link_marks.runs_as_of) << "asked again once the new link is up";
  link_up_listing("beta", "Degraded");
  // Counts as true when at least one run.list was sent after the new link came up.
  EXPECT_TRUE(std::count_if(sender.sent.begin(), sender.sent.end(), [](const auto& s) { return s.command == "run.list"; }));
  // Returning restores laptop's agent and posture, and sets the as-of marks that show they are
  // kept from before, not fresh.
  enter("ctx laptop");
  ASSERT_EQ(a.state.agent_records.list().size(), 1u);
  EXPECT_EQ(a.state.agent_records.list()[0].name, "alpha");
  EXPECT_EQ(a.state.posture, "Healthy");
  EXPECT_TRUE(a.state.link_marks.agents_as_of);
  EXPECT_TRUE(a.state.link_marks.status_as_of);
  // Spare's own agent and posture were kept in the same way.
  enter("ctx spare");
  EXPECT_EQ(a.state.agent_records.list()[0].name, "beta");
  EXPECT_EQ(a.state.posture, "Degraded");
}

// Fixture giving each test a fresh temporary directory, removed afterwards.
class ContextCaches : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "contexts-test-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, so it needs the string's writable buffer.
    dir = ::mkdtemp(pattern.data());
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
};

TEST_F(ContextCaches, EachContextWritesAndReadsItsOwnCacheFile) {
  // Writes one agent to spare's cache file and another to the cache opened without a context name.
  // Each update must return a false value for the test to continue.
  ASSERT_FALSE(storage::Cache::open_at(dir, nullptr, "spare")->update_agents({{"from-spare", std::nullopt, "m", "p", 1}}));
  ASSERT_FALSE(storage::Cache::open_at(dir)->update_agents({{"from-local", std::nullopt, "m", "p", 1}}));
  // Before any contexts are installed, the App reads the file opened without a context name.
  App a{storage::Cache::open_at(dir)};
  EXPECT_EQ(a.state.agents, std::vector<std::string>{"from-local"});
  a.use_contexts(three());
  // Installing contexts with "laptop" current switches to that context's own file, so the agent
  // written without a context name is no longer shown.
  EXPECT_EQ(a.state.cache->file().filename(), "tarnel_cache.laptop.json");
  EXPECT_NE(a.state.agents, std::vector<std::string>{"from-local"}) << "laptop is not local";
  auto spare = three();
  spare.current = "spare";
  App b{storage::Cache::open_at(dir)};
  // Starting on "spare" reads the agent written for spare. The posture stays "Demo Mode" because
  // no link reported one.
  b.use_contexts(spare);
  EXPECT_EQ(b.state.agents, std::vector<std::string>{"from-spare"});
  EXPECT_EQ(b.state.posture, "Demo Mode");
}

}  // namespace
