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
       }) {
    EXPECT_FALSE(app::looks_secret(line)) << line;
  }
}

}  // namespace
