// Which entered commands may be written to the history file.
#include "app/secret_filter.hpp"

#include <gtest/gtest.h>

namespace {

TEST(SecretFilter, LinesCarryingSecretsAreKeptOutOfTheFile) {
  for (const char* line : {
           "api_key sk-proj-abc123def456ghi789",
           "Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.abc",
           "bearer abc123",
           "connect http://admin:pass@gateway.local:3001",
           "login --passwd hunter2",
           "login --password=hunter2",
           "set password x",
           "login pwd=hunter2",
           "gateway.connect auth=abc123",
           "set session=5f2b1c",
           "cookie: sid=abc",
           "agent.create token:abc",
           "login TOKEN abc",
           "oauth refresh_token=1//0gabc",
           "export OPENAI_API_KEY=abc",
           "set secretKey s3cr3t",
           "x-api-key: 123",
           "set credentials admin:hunter2",
           "unlock pin 1234",
           "set PIN=0000",
           "clone ghp_abcdefghijklmnopqrstuvwxyz0123456789",
           "aws AKIAIOSFODNN7EXAMPLE",
           "use sk-ant-api03-abcdefghijklmnopqrstuvwxyz",
           "slack xoxb-1234567890-abcdefghij",
           "connect 9fQ2xLr7Tb4Kw8ZpN3vY6mHs",
           "agent.create key-material 3f9a2b7c4d1e8f6a0b5c9d2e7f4a1b3c",
           // A secret-bearing name as a JSON key, in any quoting and spacing.
           R"(agent.get {"password":"hunter2"})",
           R"(gateway.connect {"url":"ws://localhost:8081/ws","token":"tok3n"})",
           R"(agent.create {"name":"bot","apiKey":"abc"})",
           R"(a.b {"user":"ann", "pass" : "x"})",
           R"(a.b {'pw':'x'})",
           R"(a.b {"auth":{"user":"a"}})",
           R"(a.b {"api key":"x"})",
           R"(set config "{\"secret\":\"x\"}")",
           // The short forms as key=value.
           "pw=hunter2",
           "login pass=hunter2",
           "set apikey=abc",
           "set api_key=abc",
           "set secret=abc",
           "set token=abc",
           "set password = hunter2",
           "set session : 5f2b1c",
           // A name ending in a secret's, with the value in the next word.
           "login --apitoken abc",
           "set clientsecret x",
           "curl --cookie sid",
       }) {
    EXPECT_TRUE(app::looks_secret(line)) << line;
  }
}

TEST(SecretFilter, OrdinaryCommandsStay) {
  for (const char* line : {
           "agents",
           "connect portal",
           "run text-analysis summarise the logs",
           "agent.get name=my-agent",
           "agent.delete name=token-counter",
           "agent.create name=keyword-spotter",
           "run code-review check the author field",
           "ping gateway",
           "keys",
           "pwd",
           "help",
           "gateway.connect ws://localhost:8081/ws",
           "agent.get id=123e4567-e89b-12d3-a456-426614174000",
           "run data-extraction on report-2024-01-15",
           "ask-me-anything-about-the-skeleton",
           // Secret-looking words in prose, or naming something other than a secret.
           "run summarise the authors of the passage",
           "run report tokens_used per agent",
           "run count the tokens in the passage",
           "run explain the tokenizer output",
           "run summarise session logs",
           "agent.create maxTokens=100 tokens_used=5 secret_name=db",
           R"(agent.create {"name":"token-counter","maxTokens":100,"tokens_used":5})",
           R"(a.b {"description":"passage about authors","author":"ann"})",
           R"(a.b {"note":"a password"})",
       }) {
    EXPECT_FALSE(app::looks_secret(line)) << line;
  }
}

}  // namespace
