/*
 * Simulates agent runs: RunBook keeps a bounded list of runs, each with a plan drawn from one
 * seeded generator, and plays those plans against the clock value the caller passes in. Callers
 * call advance with the current time, or start, cancel and remove; each change is pushed onto a
 * Notices list as a run.updated, run.log or run.removed event for the caller to send. next_due
 * tells the caller when advance next has work. All randomness comes from random_ in call order, so
 * the same seed and the same calls give the same runs.
 */
#include "runs.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <utility>

namespace demo {
namespace {

// A new run stays pending this long before it starts running.
constexpr std::int64_t kPendingMs = 500;
constexpr std::int64_t kStepMs = 1000;
constexpr std::int64_t kShortestRunMs = 20'000;
constexpr std::int64_t kLongestRunMs = 90'000;
// One planned run in five fails, at a random progress between 20% and 90%.
constexpr double kFailureChance = 0.2;
// Number of finished runs seeded at start-up, and the length of kHistoryOutcomes.
constexpr std::size_t kHistory = 8;

struct PriceRow {
  std::string_view model;
  Price price;
};

// The agent builder's price table, dollars per million tokens.
constexpr std::array<PriceRow, 6> kPrices{{
    {"gpt-4", {30.0, 60.0}},
    {"gpt-4-turbo", {10.0, 30.0}},
    {"gpt-3.5-turbo", {0.5, 1.5}},
    {"claude-3-opus", {15.0, 75.0}},
    {"claude-3-sonnet", {3.0, 15.0}},
    {"claude-3-haiku", {0.25, 1.25}},
}};

constexpr std::array<std::string_view, 5> kErrors{
    "Model provider returned 429: rate limit exceeded",
    "Tool 'calculator' timed out after 30s",
    "Context length exceeded: 8192 tokens",
    "Upstream connection reset by peer",
    "Output failed validation: expected JSON",
};

constexpr std::array<std::string_view, 4> kSteps{
    "reading the context",
    "calling a tool",
    "checking the draft",
    "writing the answer",
};

// Fixed outcome of each seeded run in order, so the history shows completed, failed and cancelled
// runs.
constexpr std::array<RunStatus, kHistory> kHistoryOutcomes{
    RunStatus::completed, RunStatus::failed,    RunStatus::completed, RunStatus::cancelled,
    RunStatus::completed, RunStatus::completed, RunStatus::failed,    RunStatus::cancelled,
};

constexpr std::array<std::string_view, 4> kAutoInputs{
    "summarise the overnight logs",
    "review the latest change",
    "extract the totals from today's invoices",
    "triage the new support tickets",
};

// Rounds to a millionth of a dollar: 0.00123456789 becomes 0.001235.
double rounded_cost(double dollars) { return std::round(dollars * 1e6) / 1e6; }

// Rounds to the nearest second, halves up: 1499 ms gives "1s", 1500 ms gives "2s".
std::string seconds_text(std::int64_t ms) { return std::to_string((ms + 500) / 1000) + "s"; }

}  // namespace

std::string_view status_name(RunStatus status) {
  switch (status) {
    case RunStatus::pending:
      return "pending";
    case RunStatus::running:
      return "running";
    case RunStatus::completed:
      return "completed";
    case RunStatus::failed:
      return "failed";
    case RunStatus::cancelled:
      // Falling out of the switch lets every path return a name.
      break;
  }
  return "cancelled";
}

// Exact, case-sensitive match; an unknown model gives nullopt, which make_run turns into a zero
// price and so a zero cost.
std::optional<Price> model_price(std::string_view model) {
  const auto row = std::find_if(kPrices.begin(), kPrices.end(),
                                [&](const PriceRow& known) { return known.model == model; });
  if (row == kPrices.end()) return std::nullopt;
  return row->price;
}

json run_json(const Run& run) {
  json out{{"id", run.id},
           {"name", run.name},
           {"agent", run.agent},
           {"status", status_name(run.status)},
           {"startedAt", run.started_ms},
           {"model", run.model},
           {"progress", run.progress},
           {"inputTokens", run.input_tokens},
           {"outputTokens", run.output_tokens},
           {"cost", run.cost},
           {"logs", run.logs}};
  // endedAt and error appear only once the run has them.
  if (run.ended_ms) out["endedAt"] = *run.ended_ms;
  if (run.error) out["error"] = *run.error;
  return out;
}

// History draws from the generator first and the first auto-start gap second, a fixed order. A
// rate of 0 leaves next_auto_ms_ empty, so no run ever starts on its own.
RunBook::RunBook(std::uint64_t seed, unsigned runs_per_minute, std::int64_t now_ms,
                 const std::vector<RunAgent>& agents)
    : random_(seed), runs_per_minute_(runs_per_minute) {
  seed_history(agents, now_ms);
  if (runs_per_minute_ > 0) next_auto_ms_ = now_ms + auto_gap_ms();
}

// Both ends are included.
std::int64_t RunBook::between(std::int64_t low, std::int64_t high) {
  return std::uniform_int_distribution<std::int64_t>(low, high)(random_);
}

// Picks 0 to count - 1; count must be at least 1.
std::size_t RunBook::index(std::size_t count) {
  return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_);
}

double RunBook::fraction(double low, double high) {
  return std::uniform_real_distribution<double>(low, high)(random_);
}

// Ids are "run-" and eight lowercase hex digits, redrawn on a clash with any run in the book. The
// plan is fixed here: length 20 to 90 s, an optional failure point, final token totals, first step
// and log times; the live fields start at zero and update grows them.
Run RunBook::make_run(const RunAgent& agent, std::int64_t started_ms) {
  Run run;
  do {
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(random_() & 0xffffffffu));
    run.id = std::string("run-") + digits;
  } while (find(run.id) != nullptr);
  // made_ counts every run made, so names keep numbering after runs are removed.
  run.name = agent.name + " #" + std::to_string(++made_);
  run.agent = agent.name;
  run.model = agent.model;
  run.started_ms = started_ms;
  RunPlan& plan = run.plan;
  plan.begins_ms = started_ms + kPendingMs;
  plan.length_ms = between(kShortestRunMs, kLongestRunMs);
  if (fraction(0, 1) < kFailureChance) plan.fails_at = fraction(0.2, 0.9);
  plan.input_tokens = static_cast<std::uint64_t>(between(800, 12'000));
  plan.output_tokens = static_cast<std::uint64_t>(between(200, 4'000));
  plan.price = model_price(agent.model).value_or(Price{});
  plan.next_step_ms = plan.begins_ms + kStepMs;
  plan.next_log_ms = plan.begins_ms + between(2'000, 5'000);
  return run;
}

// Finished runs from the last few hours, as a Gateway that has been up a while would have.
void RunBook::seed_history(const std::vector<RunAgent>& agents, std::int64_t now_ms) {
  if (agents.empty()) return;
  // Starts (kHistory + 1) half-hours back, 270 min for 8 runs, then adds 10 to 30 min per run, so
  // the last seeded run starts between 190 and 30 min before now_ms.
  std::int64_t started = now_ms - static_cast<std::int64_t>(kHistory + 1) * 30 * 60'000;
  for (std::size_t i = 0; i < kHistory; ++i) {
    started += between(10, 30) * 60'000;
    Run run = make_run(agents[i % agents.size()], started);
    add_log(run, "Queued on " + run.agent, nullptr);
    add_log(run, "Running on " + run.model, nullptr);
    const RunStatus outcome = kHistoryOutcomes[i];
    // A completed run plays to 100%; the others stop between 15% and 85%.
    const double reached = outcome == RunStatus::completed ? 1.0 : fraction(0.15, 0.85);
    const auto at = run.plan.begins_ms + static_cast<std::int64_t>(reached * run.plan.length_ms);
    // The random failure point from make_run is replaced: only a failed outcome fails, and at
    // exactly the stopping point.
    run.plan.fails_at.reset();
    if (outcome == RunStatus::failed) run.plan.fails_at = reached;
    // Seeded runs skip pending so update plays them at once.
    run.status = RunStatus::running;
    update(run, at);
    // update has already finished completed and failed runs; a cancelled run is still active at
    // its stopping point and is ended here.
    if (run.active()) finish(run, outcome, at);
    runs_.push_back(std::move(run));
  }
}

const Run& RunBook::start(const RunAgent& agent, const std::string& input, std::int64_t now_ms,
                          Notices& out) {
  return add(agent, input, now_ms, out);
}

Run& RunBook::add(const RunAgent& agent, const std::string& input, std::int64_t now_ms,
                  Notices& out) {
  // make_room runs before the new run is added, so the new run is never the one removed.
  make_room(out);
  Run run = make_run(agent, now_ms);
  add_log(run, "Queued on " + run.agent, nullptr);
  // No separate run.log: the first run.updated below carries these lines.
  if (!input.empty()) add_log(run, "Input: " + input, nullptr);
  out.push_back({"run.updated", run_json(run)});
  runs_.push_back(std::move(run));
  return runs_.back();
}

RunBook::Refusal RunBook::cancel(std::string_view id, std::int64_t now_ms, Notices& out) {
  const auto it =
      std::find_if(runs_.begin(), runs_.end(), [&](const Run& run) { return run.id == id; });
  if (it == runs_.end()) return Refusal::unknown;
  if (!it->active()) return Refusal::not_active;
  // The end is never earlier than the start, even if now_ms is behind started_ms.
  finish(*it, RunStatus::cancelled, std::max(now_ms, it->started_ms));
  // finish logs without notices, so its closing line is sent here.
  out.push_back({"run.log", {{"id", it->id}, {"line", it->logs.back()}}});
  out.push_back({"run.updated", run_json(*it)});
  return Refusal::none;
}

RunBook::Refusal RunBook::remove(std::string_view id, Notices& out) {
  const auto it =
      std::find_if(runs_.begin(), runs_.end(), [&](const Run& run) { return run.id == id; });
  if (it == runs_.end()) return Refusal::unknown;
  if (it->active()) return Refusal::active;
  out.push_back({"run.removed", {{"id", it->id}}});
  runs_.erase(it);
  return Refusal::none;
}

const Run* RunBook::find(std::string_view id) const {
  const auto it =
      std::find_if(runs_.begin(), runs_.end(), [&](const Run& run) { return run.id == id; });
  return it == runs_.end() ? nullptr : &*it;
}

// Pages newest first; with before, the page starts just past that id, among older runs, and an
// unknown id gives nullopt. e.g. five runs, before the fourth oldest, limit 2: the third and
// second oldest, with more true as one is left.
std::optional<RunBook::Page> RunBook::page(std::optional<std::size_t> limit,
                                           std::optional<std::string_view> before) const {
  auto first = runs_.rbegin();
  if (before) {
    first = std::find_if(runs_.rbegin(), runs_.rend(),
                         [&](const Run& run) { return run.id == *before; });
    if (first == runs_.rend()) return std::nullopt;
    ++first;
  }
  const auto left = static_cast<std::size_t>(runs_.rend() - first);
  const std::size_t count = std::min(limit.value_or(left), left);
  Page page{json::array(), count < left};
  for (auto it = first; it != first + static_cast<std::ptrdiff_t>(count); ++it)
    page.runs.push_back(run_json(*it));
  return page;
}

std::size_t RunBook::active() const {
  return static_cast<std::size_t>(
      std::count_if(runs_.begin(), runs_.end(), [](const Run& run) { return run.active(); }));
}

// Active runs step first; auto_start then steps each run it adds.
void RunBook::advance(std::int64_t now_ms, const std::vector<RunAgent>& agents, Notices& out) {
  for (Run& run : runs_)
    if (run.active()) step(run, now_ms, out);
  auto_start(now_ms, agents, out);
}

// Earliest time at which advance has work: the next auto start, a pending run's begin, or a
// running run's next step or log line; nullopt when nothing is scheduled.
std::optional<std::int64_t> RunBook::next_due() const {
  std::optional<std::int64_t> due = next_auto_ms_;
  for (const Run& run : runs_) {
    if (!run.active()) continue;
    const std::int64_t at = run.status == RunStatus::pending
                                ? run.plan.begins_ms
                                : std::min(run.plan.next_step_ms, run.plan.next_log_ms);
    due = due ? std::min(*due, at) : at;
  }
  return due;
}

// Plays the run's plan from where it stands up to now_ms: log lines and one-second steps in the
// order they fall, then one run.updated for all of it.
void RunBook::step(Run& run, std::int64_t now_ms, Notices& out) {
  RunPlan& plan = run.plan;
  bool changed = false;
  if (run.status == RunStatus::pending) {
    // A pending run does nothing before begins_ms.
    if (now_ms < plan.begins_ms) return;
    run.status = RunStatus::running;
    add_log(run, "Running on " + run.model, &out);
    changed = true;
  }
  while (run.active() && std::min(plan.next_step_ms, plan.next_log_ms) <= now_ms) {
    changed = true;
    // Strictly earlier log lines go first; on a tie the step goes first. e.g. next step 2500, next
    // log 3000: step at 2500, then the log at 3000 if now_ms reaches it.
    if (plan.next_log_ms < plan.next_step_ms) {
      add_log(run,
              "Step " + std::to_string(++plan.steps_logged) + ": " +
                  std::string(kSteps[index(kSteps.size())]) + " (" +
                  std::to_string(run.input_tokens) + " tokens in, " +
                  std::to_string(run.output_tokens) + " out)",
              &out);
      plan.next_log_ms += between(2'000, 5'000);
      continue;
    }
    // Updates at the step's own time, not now_ms, so a late advance still records each second and
    // a run ends on a step boundary.
    update(run, plan.next_step_ms);
    // finish logs without notices, so the final line is sent here.
    if (!run.active()) out.push_back({"run.log", {{"id", run.id}, {"line", run.logs.back()}}});
    plan.next_step_ms += kStepMs;
  }
  if (changed) out.push_back({"run.updated", run_json(run)});
}

// Sets progress, tokens and cost for the moment at_ms of a running run, and ends it when its
// plan says so.
void RunBook::update(Run& run, std::int64_t at_ms) {
  const RunPlan& plan = run.plan;
  double progress =
      std::clamp(static_cast<double>(at_ms - plan.begins_ms) / plan.length_ms, 0.0, 1.0);
  // Capped at the failure point, so a failed run reports exactly that progress.
  if (plan.fails_at) progress = std::min(progress, *plan.fails_at);
  run.progress = progress;
  run.input_tokens = static_cast<std::uint64_t>(std::llround(plan.input_tokens * progress));
  run.output_tokens = static_cast<std::uint64_t>(std::llround(plan.output_tokens * progress));
  run.cost = rounded_cost(
      (run.input_tokens * plan.price.input + run.output_tokens * plan.price.output) / 1e6);
  if (plan.fails_at && progress >= *plan.fails_at) return finish(run, RunStatus::failed, at_ms);
  if (progress >= 1.0) finish(run, RunStatus::completed, at_ms);
}

void RunBook::finish(Run& run, RunStatus status, std::int64_t at_ms) {
  run.status = status;
  run.ended_ms = at_ms;
  if (status == RunStatus::failed) {
    // Only a failure draws from random_ here, for its error text.
    run.error = std::string(kErrors[index(kErrors.size())]);
    add_log(run, "Failed: " + *run.error, nullptr);
  } else if (status == RunStatus::cancelled) {
    add_log(run, "Cancelled by the operator", nullptr);
  } else {
    // Measured from begins_ms, so the 500 ms pending time is not counted.
    add_log(run, "Completed in " + seconds_text(at_ms - run.plan.begins_ms), nullptr);
  }
}

// out is null while the run is not yet announced: its first run.updated carries the line.
void RunBook::add_log(Run& run, std::string line, Notices* out) {
  // Drops the oldest line once kMaxLogLines are kept.
  if (run.logs.size() == kMaxLogLines) run.logs.erase(run.logs.begin());
  run.logs.push_back(std::move(line));
  if (out != nullptr) out->push_back({"run.log", {{"id", run.id}, {"line", run.logs.back()}}});
}

// Keeps the book bounded: the oldest finished run goes to make room for a new one.
void RunBook::make_room(Notices& out) {
  // Under kMaxRuns nothing is removed; otherwise the oldest finished run in list order goes.
  if (runs_.size() < kMaxRuns) return;
  const auto oldest =
      std::find_if(runs_.begin(), runs_.end(), [](const Run& run) { return !run.active(); });
  if (oldest == runs_.end()) return;
  out.push_back({"run.removed", {{"id", oldest->id}}});
  runs_.erase(oldest);
}

void RunBook::auto_start(std::int64_t now_ms, const std::vector<RunAgent>& agents, Notices& out) {
  // After a long stall, start afresh instead of making up for every run missed.
  if (next_auto_ms_ && *next_auto_ms_ + 60'000 < now_ms) next_auto_ms_ = now_ms;
  // Each due start is made at its scheduled time, then stepped to now_ms, so a start due earlier
  // catches up at once.
  while (next_auto_ms_ && *next_auto_ms_ <= now_ms) {
    const std::int64_t at = *next_auto_ms_;
    next_auto_ms_ = at + auto_gap_ms();
    // With no agents the schedule still moves on, so missed starts do not pile up.
    if (agents.empty()) continue;
    const RunAgent& agent = agents[index(agents.size())];
    const std::string_view input = kAutoInputs[index(kAutoInputs.size())];
    step(add(agent, std::string(input), at, out), now_ms, out);
  }
}

// Spread around the mean gap so that runs do not tick like a metronome.
std::int64_t RunBook::auto_gap_ms() {
  // Called only when runs_per_minute_ is above 0. e.g. 4 a minute: mean 15 000 ms, gaps 7 500 to
  // 22 500 ms; 600 a minute: gaps 50 to 150 ms.
  const std::int64_t mean = 60'000 / runs_per_minute_;
  return between(mean / 2, mean * 3 / 2);
}

}  // namespace demo
