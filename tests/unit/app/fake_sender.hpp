#pragma once
// Records the commands a handler queues, and can refuse them like a closed client.
#include <cstdio>
#include <string>
#include <vector>

#include "app/command_sender.hpp"

struct SentCommand {
  std::string command;
  std::optional<nlohmann::json> data;
  std::string id;
};

class FakeSender : public app::CommandSender {
 public:
  std::vector<SentCommand> sent;
  bool closed = false;

  app::SendResult send_command(const std::string& command, std::optional<nlohmann::json> data) override {
    if (closed) return {std::nullopt, "channel closed"};
    char id[64];
    std::snprintf(id, sizeof id, "req-00000000675c0000%016zx", sent.size() + 0xabc0);
    sent.push_back({command, std::move(data), id});
    return {std::string(id), {}};
  }
};
