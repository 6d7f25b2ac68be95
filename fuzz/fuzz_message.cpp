// Feeds arbitrary frames to the decoder. Each input is decoded as it is, and once more as
// the data of a command frame: every command accepted must survive an encode/decode round
// trip unchanged, which puts any JSON value the fuzzer finds through the writer too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "gateway/protocol.hpp"

namespace {

void check_round_trip(const gateway::Message& message) {
  const auto* command = std::get_if<gateway::CommandMessage>(&message);
  if (command == nullptr) return;
  const gateway::DecodeResult again = gateway::decode_message(gateway::encode_command(*command));
  const auto* round_trip = std::get_if<gateway::Message>(&again);
  if (round_trip == nullptr || *round_trip != message) std::abort();
}

void decode(std::string_view frame) {
  const gateway::DecodeResult decoded = gateway::decode_message(frame);
  if (const auto* message = std::get_if<gateway::Message>(&decoded)) check_round_trip(*message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  decode(input);
  decode(R"({"type":"command","id":"c","timestamp":"t","payload":{"command":"c","data":)" + std::string(input) + "}}");
  return 0;
}
