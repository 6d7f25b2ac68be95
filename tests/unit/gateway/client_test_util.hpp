#pragma once
// What the client's tests share: waiting for records, showing them as text, and a fixture that
// collects the diagnostics.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "common/diagnostics.hpp"
#include "gateway/websocket_client.hpp"

namespace gateway {

// Polls until `done` holds. The deadline only keeps a broken build from hanging.
template <typename Done>
inline bool eventually(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Names parameterized cases after their `name` field.
inline constexpr auto case_name = [](const auto& info) { return std::string(info.param.name); };

// Quiet records (repeats of the failure reported last) read "quiet ...".
struct Show {
  static std::string quiet(bool is_quiet) { return is_quiet ? "quiet " : ""; }
  std::string operator()(const Connected& c) const {
    return quiet(c.quiet) + (c.reconnected ? "Reconnected" : "Connected");
  }
  std::string operator()(const Disconnected& d) const {
    std::string text = quiet(d.quiet) + "Disconnected";
    if (d.code != 0) {
      text += ' ';
      text += std::to_string(d.code);
    }
    return d.reason.empty() ? text : text + " " + d.reason;
  }
  std::string operator()(const Response& r) const { return "Response " + r.message.id; }
  std::string operator()(const Event& e) const { return "Event " + e.message.payload.event; }
  std::string operator()(const Error& e) const { return quiet(e.quiet) + "Error " + e.text; }
  std::string operator()(const ConnectionLost& c) const { return quiet(c.quiet) + "ConnectionLost"; }
  std::string operator()(const TooLarge& t) const {
    return "TooLarge " + t.id.value_or("(no id)") + " " + std::to_string(t.bytes);
  }
  std::string operator()(const Repeated& r) const {
    const std::string failure = std::visit(*this, r.failure);
    return "Repeated " + failure + " x" + std::to_string(r.times) + (r.recovered ? " recovered" : "");
  }
};

// Records that write a line; a record starting `quiet` writes none.
inline std::vector<std::string> loud(const std::vector<std::string>& records) {
  std::vector<std::string> kept;
  std::copy_if(records.begin(), records.end(), std::back_inserter(kept),
               [](const std::string& record) { return !record.starts_with("quiet "); });
  return kept;
}

// Takes records until `count` have arrived (or the deadline passed).
inline std::vector<WsClientMessage> take_records(WebSocketClient& client, std::size_t count) {
  std::vector<WsClientMessage> records;
  eventually([&] {
    while (auto record = client.try_recv()) records.push_back(std::move(*record));
    return records.size() >= count;
  });
  return records;
}

inline std::vector<std::string> shown(const std::vector<WsClientMessage>& records) {
  std::vector<std::string> texts;
  for (const auto& record : records) texts.push_back(std::visit(Show{}, record));
  return texts;
}

inline std::vector<std::string> take(WebSocketClient& client, std::size_t count) {
  return shown(take_records(client, count));
}

using StepAndDetail = std::pair<std::string, std::string>;

// The step and detail of the last record, which must be an Error.
inline StepAndDetail step_of_last(const std::vector<WsClientMessage>& records) {
  const Error* error = records.empty() ? nullptr : std::get_if<Error>(&records.back());
  if (!error) return {"(no error)", ""};
  return {error->step, error->detail};
}

// Takes records until one ends with `last` (or the deadline passed).
inline std::vector<std::string> take_until(WebSocketClient& client, const std::string& last) {
  std::vector<std::string> records;
  eventually([&] {
    while (auto record = client.try_recv()) {
      records.push_back(std::visit(Show{}, *record));
      if (records.back().ends_with(last)) return true;
    }
    return false;
  });
  return records;
}

// Retries quick enough for a test that waits for them.
inline const ClientOptions kQuickRetries{.retry = {std::chrono::milliseconds(5), std::chrono::milliseconds(40), 0.2}};

class WebSocketClientTest : public testing::Test {
 protected:
  WebSocketClientTest() {
    common::set_diagnostic_sink([this](std::string_view line) {
      const std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    });
  }
  ~WebSocketClientTest() override { common::set_diagnostic_sink(nullptr); }

  std::vector<std::string> diagnostics() const {
    const std::lock_guard lock(mutex_);
    return lines_;
  }

  bool has_diagnostic(const std::string& line) const {
    const auto lines = diagnostics();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace gateway
