// Each request's wire name and data, and the prompt's dotted commands.
#include "gateway/requests.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <variant>

#include "gateway/protocol.hpp"

namespace gateway {
namespace {

using nlohmann::json;

// data is the exact value command_data must return, with nullopt meaning the command is sent
// without data.
struct EncodeCase {
  const char* label;
  Request request;
  std::string command;
  std::optional<json> data;
};

// Members are left out rather than sent empty when they are unset. RunList omits an absent limit
// or before, and RunStart omits empty input. GatewayConnect still sends an empty username. Typed
// passes its command text through unchanged, case included.
TEST(EncodeRequest, EachRequestHasItsNameAndData) {
  const EncodeCase cases[] = {
      {"status", SystemStatus{}, "system.status", std::nullopt},
      {"agents", AgentList{}, "agent.list", std::nullopt},
      {"delete", AgentDelete{"scout"}, "agent.delete", json{{"name", "scout"}}},
      {"connect", GatewayConnect{"http://gw:1", ""}, "gateway.connect", json{{"url", "http://gw:1"}, {"username", ""}}},
      {"disconnect", GatewayDisconnect{}, "gateway.disconnect", std::nullopt},
      {"health", GatewayHealth{}, "gateway.health", std::nullopt},
      {"detect", SetupDetect{}, "setup.detect", std::nullopt},
      {"every run", RunList{}, "run.list", std::nullopt},
      {"newest page", RunList{100, std::nullopt}, "run.list", json{{"limit", 100}}},
      {"older page", RunList{100, "r9"}, "run.list", json{{"before", "r9"}, {"limit", 100}}},
      {"older runs unpaged", RunList{std::nullopt, "r9"}, "run.list", json{{"before", "r9"}}},
      {"start with input", RunStart{"bot", "go on"}, "run.start", json{{"agent", "bot"}, {"input", "go on"}}},
      {"start without input", RunStart{"bot", ""}, "run.start", json{{"agent", "bot"}}},
      {"cancel", RunCancel{"r1"}, "run.cancel", json{{"id", "r1"}}},
      {"delete run", RunDelete{"r2"}, "run.delete", json{{"id", "r2"}}},
      {"typed bare", Typed{"Tool.List", std::nullopt}, "Tool.List", std::nullopt},
      {"typed with data", Typed{"agent.get", json{{"name", "x"}}}, "agent.get", json{{"name", "x"}}},
  };
  // Both the wire name and the data are checked for every case, and each failure is labelled.
  for (const EncodeCase& c : cases) {
    EXPECT_EQ(command_name(c.request), c.command) << c.label;
    EXPECT_EQ(command_data(c.request), c.data) << c.label;
  }
}

// AgentCreate always sends every member, even ones that are not set. The name is sent untrimmed.
// top_p set to infinity is written as null, which nlohmann::json does for any non-finite number.
// The local-model fields are null and useLocalModel is false until local_model is set.
TEST(EncodeRequest, AgentCreateCarriesEveryMemberAndNullsWhatIsNotSet) {
  AgentCreate agent{.name = " a ",
                    .base_agent = "gpt-4",
                    .temperature = 0.5F,
                    .max_tokens = 7,
                    .top_p = std::numeric_limits<float>::infinity(),
                    .tools = {"time"}};
  EXPECT_EQ(command_name(agent), "agent.create");
  // command_data returns an optional, and this dereference relies on agent.create always having
  // data.
  EXPECT_EQ(command_data(agent)->dump(),
            R"({"baseAgent":"gpt-4","description":"","frequencyPenalty":0.0,"localModelName":null,)"
            R"("localModelProvider":null,"localModelUrl":null,"maxTokens":7,"name":" a ","presencePenalty":0.0,)"
            R"("systemPrompt":"","temperature":0.5,"tools":["time"],"topP":null,"useLocalModel":false})");
  // Setting local_model turns on useLocalModel and fills all three of its fields from the
  // LocalModel.
  agent.local_model = LocalModel{"ollama", "mistral", "http://h:1"};
  const json data = *command_data(agent);
  EXPECT_EQ(data["useLocalModel"], true);
  EXPECT_EQ(data["localModelProvider"], "ollama");
  EXPECT_EQ(data["localModelName"], "mistral");
  EXPECT_EQ(data["localModelUrl"], "http://h:1");
}

// Request data goes through the same encoder as any command, so its keys come out sorted: agent
// before input.
TEST(EncodeRequest, WireBytesOfACommandWithData) {
  const CommandMessage message{"req-1",
                               "2023-11-14T22:13:20Z",
                               {command_name(RunStart{"bot", "hi"}), command_data(RunStart{"bot", "hi"})}};
  EXPECT_EQ(encode_command(message), R"({"type":"command","id":"req-1","timestamp":"2023-11-14T22:13:20Z",)"
                                     R"("payload":{"command":"run.start","data":{"agent":"bot","input":"hi"}}})");
}

struct TypedCase {
  std::string text;
  // Holds either the expected parse or the exact reason string parse_typed must return.
  std::variant<Typed, std::string> expected;
};

// Compares which alternative each variant holds first, then either the reason text or both the
// command and the data of the Typed.
bool same(const std::variant<Typed, std::string>& a, const std::variant<Typed, std::string>& b) {
  if (a.index() != b.index()) return false;
  if (const auto* reason = std::get_if<std::string>(&a)) return *reason == std::get<std::string>(b);
  const auto& x = std::get<Typed>(a);
  const auto& y = std::get<Typed>(b);
  return x.command == y.command && x.data == y.data;
}

// The first word is the command, and the rest is either key=value pairs or one JSON object. A
// value becomes an integer, a float or a lowercase true or false when it reads as one, and text
// otherwise, so True stays a string. A pair splits at its first '=', so a=x=y gives "x=y". An
// empty key, a word without '=', or anything other than a single complete object gives a reason
// instead of a Typed.
TEST(ParseTyped, PairsOrOneObjectOrAReason) {
  const TypedCase cases[] = {
      {"agent.get name=my-agent", Typed{"agent.get", json{{"name", "my-agent"}}}},
      {"a.b   n=5 f=1.5 t=true b=false s=True neg=-2 e= ",
       Typed{"a.b", json{{"n", 5}, {"f", 1.5}, {"t", true}, {"b", false}, {"s", "True"}, {"neg", -2}, {"e", ""}}}},
      {"a.b a=x=y", Typed{"a.b", json{{"a", "x=y"}}}},
      {R"(a.b  {"name":"my agent","n":[1]} )", Typed{"a.b", json{{"name", "my agent"}, {"n", {1}}}}},
      {"a.b name my-agent", std::string("'name' is not key=value")},
      {"a.b =x", std::string("'=x' is not key=value")},
      {R"(a.b {"name":)", std::string("the data is not one JSON object")},
      {"a.b {} {}", std::string("the data is not one JSON object")},
  };
  for (const TypedCase& c : cases) EXPECT_TRUE(same(parse_typed(c.text), c.expected)) << c.text;
}

// "a.b {"a":{"a":…1}}" with `levels` objects.
std::string nested(std::size_t levels) {
  std::string text = "a.b ";
  for (std::size_t i = 0; i < levels; ++i) text += R"({"a":)";
  return text + "1" + std::string(levels, '}');
}

// What goes out is what was typed, or nothing: never a changed value.
TEST(ParseTyped, RefusesWhatWouldChangeOnTheWay) {
  // Both JSON cases below use this text. The negative one adds a leading "-" to the whole message.
  const std::string past = "99999999999999999999 is past 2^53 and would lose digits: quote it to send it as text";
  // The cases refuse invalid UTF-8 and a key given twice at any depth. The same key in sibling
  // objects is allowed. Integers past 2^53 stay as text when typed as key=value but are refused
  // inside JSON. 2^53 itself, 9007199254740992, and floats such as 1e20 pass unchanged. The depth
  // cap is 64 levels.
  const TypedCase cases[] = {
      {"a.b name=a\xff\xfe"
       "b",
       std::string("the text is not valid UTF-8")},
      {"a.b \xc0\xaf", std::string("the text is not valid UTF-8")},
      {"a.b a=1 a=2", std::string("'a' is given twice")},
      {R"(a.b {"a":1,"a":2})", std::string(R"("a" is given twice)")},
      {R"(a.b {"o":{"a":1,"a":2}})", std::string(R"("a" is given twice)")},
      {R"(a.b {"o":{"a":1},"p":{"a":2}})", Typed{"a.b", json{{"o", {{"a", 1}}}, {"p", {{"a", 2}}}}}},
      // Integers past 2^53 stay text when typed as key=value, and are refused inside JSON.
      {"a.b id=99999999999999999999 big=9007199254740993 low=-9007199254740993 top=9007199254740992",
       Typed{"a.b", json{{"id", "99999999999999999999"},
                         {"big", "9007199254740993"},
                         {"low", "-9007199254740993"},
                         {"top", 9007199254740992ULL}}}},
      {R"(a.b {"id":99999999999999999999})", past},
      {R"(a.b {"n":[-99999999999999999999]})", "-" + past},
      {R"(a.b {"id":9007199254740993})",
       std::string("9007199254740993 is past 2^53 and would lose digits: quote it to send it as text")},
      {R"(a.b {"top":9007199254740992,"f":1e20,"g":-0.5})",
       Typed{"a.b", json{{"top", 9007199254740992ULL}, {"f", 1e20}, {"g", -0.5}}}},
      {nested(65), std::string("the data nests deeper than 64 levels")},
      {nested(2000), std::string("the data nests deeper than 64 levels")},
      // The command name is trimmed; the line as typed is what the log shows.
      {"   a.b   n=1  ", Typed{"a.b", json{{"n", 1}}}},
      {"  agent.list   ", Typed{"agent.list", std::nullopt}},
  };
  for (const TypedCase& c : cases) EXPECT_TRUE(same(parse_typed(c.text), c.expected)) << c.text;
  // 64 levels pass while 65 fail, so the cap includes 64. The data dumps back to the typed object
  // exactly, which is nested(64) without its 4-character "a.b " prefix.
  const auto deepest = parse_typed(nested(64));
  ASSERT_TRUE(std::holds_alternative<Typed>(deepest)) << std::get<std::string>(deepest);
  EXPECT_EQ(std::get<Typed>(deepest).data->dump(), nested(64).substr(4));
}

// Without data the text goes out whole, as typed.
TEST(ParseTyped, WithoutDataTheWholeTextIsTheCommand) {
  // Each text comes back whole as the command with no data. "show me.now please" is kept as typed,
  // while "a.b name my-agent" in the earlier test is refused.
  for (const char* text : {"Tool.List", "agent.list", "show me.now please"}) {
    const auto parsed = parse_typed(text);
    ASSERT_TRUE(std::holds_alternative<Typed>(parsed)) << text;
    EXPECT_EQ(std::get<Typed>(parsed).command, text);
    EXPECT_FALSE(std::get<Typed>(parsed).data) << text;
  }
}

}  // namespace
}  // namespace gateway
