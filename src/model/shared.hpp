#pragma once
// What the console knows that any screen may show: the boot sequence, the Gateway's status and
// figures, the link, the agents' names, the operations log and the prompt.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "model/agents.hpp"
#include "model/gateway_link.hpp"
#include "model/link_marks.hpp"
#include "model/runs.hpp"

namespace model {

/// The Gateway context linked to, as the header names it.
struct ContextBadge {
  std::string name = "local";
  bool read_only = false;
  /// Named by config.toml or --gateway: without either the console looks as it always did.
  bool shown = false;
  /// Why its link did not open (a token file others may read), while that holds.
  std::optional<std::string> refused;
};

struct Shared {
  std::deque<std::string> boot_messages;
  std::uint16_t boot_progress = 0;
  bool boot_complete = false;
  std::uint8_t spinner_frame = 0;
  std::uint64_t uptime_secs = 0;

  std::string mode = "Not Connected";
  std::string posture = "Demo Mode";
  std::string velkor_mode = "enforce";
  std::vector<std::string> velkor_detectors{"pii", "injection", "hallucination"};
  std::string ormandel_status = "idle";
  // The last system.metrics figures; none until a Gateway measured them.
  std::optional<double> cpu_usage;
  std::optional<double> memory_usage;
  std::optional<std::uint64_t> gateway_runs;
  std::int64_t now_ms = 0;  // Unix milliseconds at the last tick: run times tick with it
  std::vector<std::string> agents{"text-analysis", "code-review", "data-extraction"};
  AgentRecords agent_records;

  // What came of the last run.start ("Started text-analysis #17 …" or why it failed), counted so
  // that a screen shows only the answers to what it sent after it sent it.
  std::string run_start_news;
  bool run_start_failed = false;
  std::uint64_t run_start_answers = 0;

  std::deque<std::string> operations_log;
  std::uint64_t log_write_count = 0;
  std::string command_input;
  bool input_active = false;
  bool prompt_cut = false;  // a character was refused at the prompt's cap
  bool show_perf = false;
  std::deque<std::uint64_t> render_times;
  std::uint64_t render_count = 0;
  std::uint64_t render_requests = 0;  // as of the frame being drawn

  ContextBadge context;
  bool ws_connected = false;
  LinkMarks link_marks;
  bool gateway_connected = false;
  bool gateway_healthy = false;
  std::optional<std::string> gateway_url;
  GatewayLink gateway_link;
  Runs runs;
  // Runs the Gateway reported before it answered a run.list: the demonstration set stays, marked
  // as such, and these join the list once it arrives.
  Runs unlisted_runs = [] {
    Runs none;
    none.replace({});
    return none;
  }();
};

/// Frames a second at the mean of `render_times` (milliseconds each).
std::uint64_t renders_per_second(const std::deque<std::uint64_t>& render_times);

}  // namespace model
