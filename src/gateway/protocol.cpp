/*
 * Turns the link's JSON frames into messages and back. FrameReader walks a frame once through
 * nlohmann's SAX interface, keeping the first value of each known field and counting repeats.
 * Members checks those values and builds a command, response or event, and any fault gives
 * kParseError. A response's data.runs is decoded into Run records element by element during that
 * walk. The rest decodes run, log and metric data with range checks, and makes request ids,
 * timestamps and command text.
 */
#include "gateway/protocol.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

namespace gateway {
namespace {

using nlohmann::json;

// Shared by all threads; each new_uuid_v4 takes a distinct value, so two ids made in the same
// second still differ.
std::atomic<std::uint64_t> uuid_counter{0};

// Containers nested deeper than this are rejected: copying, comparing and writing
// a json value recurse once per level.
constexpr std::size_t kMaxDepth = 512;

// 9999-12-31T23:59:59Z, the last second with a four-digit year.
constexpr std::int64_t kLastFourDigitYearSecond = 253402300799;

std::int64_t unix_seconds() {
  using namespace std::chrono;
  const auto now = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
  // Clamped at 0, so a clock before the epoch cannot wrap when new_uuid_v4 casts it to unsigned.
  return std::max<std::int64_t>(now, 0);
}

std::int64_t unix_millis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string quoted(const std::string& text) { return json(text).dump(); }

// One table serves both run_status_from_wire and encode_run, so the names read and the names
// written are the same.
constexpr std::array<std::pair<std::string_view, RunStatus>, 5> kRunStatusNames{{{"pending", RunStatus::Pending},
                                                                                 {"running", RunStatus::Running},
                                                                                 {"completed", RunStatus::Completed},
                                                                                 {"failed", RunStatus::Failed},
                                                                                 {"cancelled", RunStatus::Cancelled}}};

// The members that records read: four of the top level, then five of "payload". Each may
// occur once in its object; others are ignored and may repeat freely.
enum class Field : std::uint8_t { type, id, timestamp, payload, command, data, success, error, event };
// Kept in Field's order, since a Field cast to size_t indexes both this and FrameMembers; the
// first kTopFields are top-level fields, the rest belong to payload.
constexpr std::array<std::string_view, 9> kFields{"type", "id",      "timestamp", "payload", "command",
                                                  "data", "success", "error",     "event"};
constexpr std::size_t kTopFields = 4;

struct Member {
  json value;
  int count = 0;
};
using FrameMembers = std::array<Member, kFields.size()>;

// Reads a frame in one pass: rejects a frame that is not an object or nests past kMaxDepth,
// counts each field, and builds a value only for the first occurrence of a field other than
// "payload" (whose members are fields themselves). What nothing reads is parsed, never built.
class FrameReader {
 public:
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  bool null() {
    return scalar([&](Builder& b) { return b.null(); });
  }
  bool boolean(bool value) {
    return scalar([&](Builder& b) { return b.boolean(value); });
  }
  bool number_integer(number_integer_t value) {
    return scalar([&](Builder& b) { return b.number_integer(value); });
  }
  bool number_unsigned(number_unsigned_t value) {
    return scalar([&](Builder& b) { return b.number_unsigned(value); });
  }
  bool number_float(number_float_t value, const string_t& text) {
    return scalar([&](Builder& b) { return b.number_float(value, text); });
  }
  bool string(string_t& value) {
    return scalar([&](Builder& b) { return b.string(value); });
  }
  bool binary(binary_t& value) {
    return scalar([&](Builder& b) { return b.binary(value); });
  }

  bool start_object(std::size_t size) {
    // The frame's own object is never built, only its members. A scalar or array at the root
    // reaches begin_value at depth 0, which stops the parse.
    if (depth_ == 0) {  // the frame itself
      depth_ = 1;
      return true;
    }
    // The first "payload" key's object: its keys are matched against the payload fields.
    if (depth_ == 1 && payload_next_) in_payload_ = true;
    return open([&](Builder& b) { return b.start_object(size); });
  }
  bool end_object() {
    if (depth_ == 2) in_payload_ = false;
    return close([&](Builder& b) { return b.end_object(); });
  }
  bool start_array(std::size_t size) {
    return open([&](Builder& b) { return b.start_array(size); }, /*array=*/true);
  }
  bool end_array() {
    return close([&](Builder& b) { return b.end_array(); });
  }

  bool key(string_t& name) {
    if (capture_ != nullptr) {
      // While a value is being built, keys belong to it. The only one noticed is "runs" directly
      // in data's object, one level below the depth where data's value began.
      runs_key_ = decode_runs_ && capture_ == &members_[static_cast<std::size_t>(Field::data)] &&
                  depth_ == capture_depth_ + 1 && name == "runs";
      return sink().key(name);
    }
    // Outside a captured value, only keys at the top level or directly in the payload object can
    // aim at a field; all other keys are skipped.
    if (depth_ == 1) {
      target(name, 0, kTopFields);
    } else if (depth_ == 2 && in_payload_) {
      target(name, kTopFields, kFields.size());
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  explicit FrameReader(bool decode_runs) : decode_runs_(decode_runs) {}

  FrameMembers& members() { return members_; }
  std::optional<std::vector<Run>>& runs() { return runs_; }
  bool is_response() const {
    const Member& type = members_[static_cast<std::size_t>(Field::type)];
    return type.count == 1 && type.value == "response";
  }
  bool payload_is_object() const { return payload_is_object_; }

 private:
  using Builder = nlohmann::detail::json_sax_dom_parser<json>;

  // Aims the next value at a field's member, or at nothing.
  void target(std::string_view name, std::size_t first, std::size_t last) {
    // Cleared first, so a key that names no field, or a repeated one, leaves the next value
    // uncaptured.
    target_ = nullptr;
    const auto* end = kFields.begin() + last;
    const auto* it = std::find(kFields.begin() + first, end, name);
    if (it == end) return;
    Member& member = members_[static_cast<std::size_t>(it - kFields.begin())];
    // Every occurrence is counted, so Members can reject a repeat, but only the first is captured.
    // For payload, only the first occurrence sets payload_next_, so only its object is entered.
    const bool first_time = ++member.count == 1;
    if (&member == &members_[static_cast<std::size_t>(Field::payload)]) {
      payload_next_ = first_time;
    } else if (first_time) {
      target_ = &member;
    }
  }

  // A value starts: the member aimed at, if any, collects it.
  bool begin_value() {
    if (depth_ == 0) return false;
    if (capture_ == nullptr) {
      // A value that starts inside a captured one does not replace it. capture_depth_ records the
      // depth of the value's key, so end_value knows where the value ends.
      capture_ = std::exchange(target_, nullptr);
      capture_depth_ = depth_;
    }
    if (depth_ == 1) {
      // A top-level member's value starts here. in_payload_ is already true only for the first
      // payload's object, since start_object sets it before this, so payload_is_object_ learns
      // whether payload was an object; payload_next_ is spent either way.
      payload_is_object_ = payload_is_object_ || in_payload_;
      payload_next_ = false;
    }
    return true;
  }

  // A value ends when the depth is back where it started.
  void end_value() {
    if (capture_ == nullptr || depth_ != capture_depth_) return;
    capture_->value = std::move(built_);
    capture_ = nullptr;
  }

  template <typename Build>
  bool scalar(Build build) {
    if (!begin_value()) return false;
    // A run is an object: anything else in the list is skipped, as decode_runs skips it.
    if (capture_ == nullptr || depth_ == runs_depth_) return true;
    if (!build(sink())) return false;
    end_value();
    return true;
  }

  template <typename Build>
  bool open(Build build, bool array = false) {
    if (!begin_value()) return false;
    // Data's runs list is an array right after data's "runs" key, opening one level below data's
    // starting depth. For an array, std::exchange clears the flag, so no later array is taken for
    // the list.
    const bool runs_list = array && std::exchange(runs_key_, false) && capture_depth_ + 1 == depth_;
    // A container starting as an element of the runs list gets its own builder, so it is built
    // into run_ and not into data.
    if (depth_ == runs_depth_) begin_run();
    // The check follows the increment: a container that would reach depth 513 aborts the parse.
    if (++depth_ > kMaxDepth) return false;
    if (runs_list) {
      runs_.emplace();
      // In a response shaped {"payload":{"data":{"runs":[{...}]}}}, the frame sits at depth 1,
      // payload's keys at 2 and data's keys at 3. The list's elements open at depth 4, which
      // runs_depth_ keeps.
      runs_depth_ = depth_;
    }
    return capture_ == nullptr || build(sink());
  }

  template <typename Build>
  bool close(Build build) {
    if (capture_ != nullptr && !build(sink())) return false;
    // Back at runs_depth_ after closing means an element has ended and is decoded. Closing a
    // container nested inside an element leaves the depth above runs_depth_.
    if (--depth_ == runs_depth_ && run_builder_) end_run();
    if (depth_ < runs_depth_) runs_depth_ = 0;
    end_value();
    return true;
  }

  Builder& sink() { return run_builder_ ? *run_builder_ : builder_; }

  void begin_run() {
    run_ = json();
    run_builder_.emplace(run_, /*allow_exceptions=*/false);
  }

  void end_run() {
    run_builder_.reset();
    if (auto run = decode_run(run_)) runs_->push_back(std::move(*run));
    run_ = json();
  }

  json built_;
  Builder builder_{built_, /*allow_exceptions=*/false};
  // A "runs" list in "data" (when decode_runs_ says so): each element is built alone, decoded
  // and dropped, and the list in data stays empty.
  bool decode_runs_;
  bool runs_key_ = false;            // the key just read was data's "runs"
  std::size_t runs_depth_ = 0;       // the depth of the list's elements while in it, else 0
  std::optional<std::vector<Run>> runs_;
  json run_;
  std::optional<Builder> run_builder_;
  FrameMembers members_;
  Member* target_ = nullptr;
  Member* capture_ = nullptr;
  std::size_t capture_depth_ = 0;
  std::size_t depth_ = 0;
  bool payload_next_ = false;
  bool in_payload_ = false;
  bool payload_is_object_ = false;
};

// Reads the fields of a frame; any fault makes ok() false. Values are moved out.
class Members {
 public:
  Members(FrameMembers& members, bool payload_is_object) : members_(members), payload_is_object_(payload_is_object) {}

  bool ok() const { return ok_; }

  std::string text(Field field) {
    json* value = find(field);
    if (value == nullptr || !value->is_string()) return fail<std::string>();
    // A missing or non-string field fails. A repeated one fails in find, but the first value is
    // still returned.
    return std::move(value->get_ref<std::string&>());
  }

  std::optional<std::string> optional_text(Field field) {
    json* value = find(field);
    if (value == nullptr || value->is_null()) return std::nullopt;
    if (!value->is_string()) return fail<std::optional<std::string>>();
    return std::move(value->get_ref<std::string&>());
  }

  bool boolean(Field field) {
    json* value = find(field);
    if (value == nullptr || !value->is_boolean()) return fail<bool>();
    return value->get<bool>();
  }

  json any(Field field) {
    json* value = find(field);
    if (value == nullptr) return fail<json>();
    return std::move(*value);
  }

  std::optional<json> optional_any(Field field) {
    json* value = find(field);
    if (value == nullptr || value->is_null()) return std::nullopt;
    return std::move(*value);
  }

  // False when "payload" is missing, repeated or not an object.
  bool payload() {
    // The payload's fields are read only after this check. payload_is_object_ comes from the
    // reader, since payload's own value is never built.
    if (members_[static_cast<std::size_t>(Field::payload)].count != 1 || !payload_is_object_) ok_ = false;
    return ok_;
  }

 private:
  template <typename T>
  T fail() {
    ok_ = false;
    return T{};
  }

  json* find(Field field) {
    Member& member = members_[static_cast<std::size_t>(field)];
    // A field is rejected as repeated only when some reader asks for it. A repeat of a field the
    // message type never reads passes, so an event with two "id" members is still accepted.
    if (member.count > 1) ok_ = false;
    return member.count == 0 ? nullptr : &member.value;
  }

  FrameMembers& members_;
  bool payload_is_object_;
  bool ok_ = true;
};

std::optional<Message> read_command(Members& m) {
  CommandMessage message{m.text(Field::id), m.text(Field::timestamp), {}};
  if (!m.payload()) return std::nullopt;
  message.payload = {m.text(Field::command), m.optional_any(Field::data)};
  if (!m.ok()) return std::nullopt;
  return message;
}

std::optional<Message> read_response(Members& m) {
  ResponseMessage message{m.text(Field::id), m.text(Field::timestamp), {}};
  if (!m.payload()) return std::nullopt;
  message.payload.success = m.boolean(Field::success);
  message.payload.data = m.optional_any(Field::data);
  message.payload.error = m.optional_text(Field::error);
  if (!m.ok()) return std::nullopt;
  return message;
}

std::optional<Message> read_event(Members& m) {
  // Events carry no id; their data is required but may be null.
  EventMessage message{m.text(Field::timestamp), {}};
  if (!m.payload()) return std::nullopt;
  message.payload.event = m.text(Field::event);
  message.payload.data = m.any(Field::data);
  if (!m.ok()) return std::nullopt;
  return message;
}

// The outermost object's "id" when it is a string, read as far as that member and no further.
class LeadingId final : public nlohmann::json_sax<json> {
 public:
  std::optional<std::string> id;

  // Any value other than a string right after the top-level id key clears id_next_. A numeric id
  // therefore leaves id empty, and the parse goes on.
  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool string(string_t& text) override {
    if (!id_next_) return true;
    id = std::move(text);
    // Returning false stops the parse at the first top-level string id, so nothing after it is
    // read, not even a truncated tail.
    return false;
  }
  bool start_object(std::size_t) override { return open(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    // Depth 1 is the outermost object. An "id" nested deeper is ignored, and "type" is never
    // looked at.
    id_next_ = depth_ == 1 && name == "id";
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool value() {
    id_next_ = false;
    return true;
  }
  bool open() {
    ++depth_;
    return value();
  }
  bool close() {
    --depth_;
    return true;
  }

  std::size_t depth_ = 0;
  bool id_next_ = false;
};

std::optional<Message> read_message(FrameReader& frame) {
  Members m(frame.members(), frame.payload_is_object());
  const std::string type = m.text(Field::type);
  if (!m.ok()) return std::nullopt;
  if (type == "command") return read_command(m);
  if (type == "response") return read_response(m);
  if (type == "event") return read_event(m);
  return std::nullopt;
}

std::optional<std::int64_t> integer_member(const json& object, const char* key) {
  const json* value = member(object, key);
  if (value == nullptr || !value->is_number_integer()) return std::nullopt;
  // Only integer JSON numbers count, so 1.0 is rejected. An unsigned value above the int64
  // maximum, such as 9223372036854775808, gives nothing rather than a wrapped negative.
  if (value->is_number_unsigned() && value->get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max()) {
    return std::nullopt;
  }
  return value->get<std::int64_t>();
}

std::optional<double> number_member(const json& object, const char* key) {
  const json* value = member(object, key);
  if (value == nullptr || !value->is_number()) return std::nullopt;
  const auto number = value->get<double>();
  return std::isfinite(number) ? std::optional(number) : std::nullopt;
}

// A whole number from 0 up, whichever integer kind the writer chose.
std::optional<std::uint64_t> count_member(const json& object, const char* key) {
  const json* value = member(object, key);
  if (value == nullptr || !value->is_number_integer()) return std::nullopt;
  // An integer stored as signed must not be negative, so -1 gives nothing; one stored as unsigned
  // is already at least 0.
  if (!value->is_number_unsigned() && value->get<std::int64_t>() < 0) return std::nullopt;
  return value->get<std::uint64_t>();
}

std::optional<std::uint32_t> token_member(const json& object, const char* key) {
  const auto count = count_member(object, key);
  // Beyond 32 bits the count is missing rather than truncated: 4294967296 gives nothing.
  if (!count || *count > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*count);
}

std::optional<double> fraction_member(const json& object, const char* key) {
  const auto value = number_member(object, key);
  // A value outside [0, 1] is dropped, not clamped: a cpu of 1.2 gives nothing.
  return value && *value >= 0.0 && *value <= 1.0 ? value : std::nullopt;
}

std::vector<std::string> log_member(const json& object) {
  std::vector<std::string> lines;
  const json* logs = member(object, "logs");
  if (logs == nullptr || !logs->is_array()) return lines;
  // Only the last MAX_RUN_LOG_LINES elements are looked at, counted before non-strings are
  // dropped. Fewer lines can come back even when earlier elements were strings.
  const std::size_t skip = logs->size() > MAX_RUN_LOG_LINES ? logs->size() - MAX_RUN_LOG_LINES : 0;
  for (auto it = logs->begin() + static_cast<std::ptrdiff_t>(skip); it != logs->end(); ++it) {
    if (it->is_string()) lines.push_back(it->get<std::string>());
  }
  return lines;
}

// Only a response's run list is decoded as the frame is read; any other message keeps its data
// whole, so its frame is read again without that.
DecodeResult decode_frame(std::string_view text, bool decode_runs) {
  FrameReader frame(decode_runs);
  if (!json::sax_parse(text, &frame)) return std::string(kParseError);
  // The first pass left data's runs list empty, so a frame that is not a response is read again
  // with decode_runs false and its data keeps the list. That second pass never fills runs(), so
  // this recurses at most once.
  if (frame.runs() && !frame.is_response()) return decode_frame(text, false);
  std::optional<Message> message = read_message(frame);
  if (!message) return std::string(kParseError);
  // runs stays nullopt for a response with no runs list in data. When there is a list, it holds
  // only the elements decode_run accepted.
  if (auto* response = std::get_if<ResponseMessage>(&*message)) response->payload.runs = std::move(frame.runs());
  return std::move(*message);
}

}  // namespace

const json* member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> string_member(const json& object, const char* key) {
  const json* value = member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<RunStatus> run_status_from_wire(std::string_view text) {
  for (const auto& [name, status] : kRunStatusNames) {
    if (name == text) return status;
  }
  return std::nullopt;
}

// Within kRunTimeSpanMs of now, so that differences of such times (and of now) cannot overflow.
bool plausible_time(std::int64_t unix_ms, std::int64_t now_ms) {
  return unix_ms >= now_ms - kRunTimeSpanMs && unix_ms <= now_ms + kRunTimeSpanMs;
}

std::optional<Run> decode_run(const json& value) {
  auto id = string_member(value, "id");
  auto name = string_member(value, "name");
  auto agent = string_member(value, "agent");
  const auto status = run_status_from_wire(string_member(value, "status").value_or(""));
  const auto started_at = integer_member(value, "startedAt");
  // id, name, agent, a known status and an integer startedAt are required; if any one is missing,
  // the run is rejected.
  if (!id || !name || !agent || !status || !started_at) return std::nullopt;
  const auto ended_at = integer_member(value, "endedAt");
  const std::int64_t now_ms = unix_millis();
  // An endedAt that is absent or not an integer is treated as absent and does not reject the run.
  // One that is present must be plausible, like startedAt.
  if (!plausible_time(*started_at, now_ms) || (ended_at && !plausible_time(*ended_at, now_ms))) return std::nullopt;
  Run run{.id = std::move(*id),
          .name = std::move(*name),
          .agent = std::move(*agent),
          .status = *status,
          .started_at = *started_at};
  run.ended_at = ended_at;
  run.model = string_member(value, "model");
  if (const auto progress = number_member(value, "progress")) {
    // Unlike fraction_member, this clamps progress outside [0, 1]; for example, 1.5 becomes 1.
    run.progress = static_cast<float>(std::clamp(*progress, 0.0, 1.0));
  }
  run.input_tokens = token_member(value, "inputTokens");
  run.output_tokens = token_member(value, "outputTokens");
  // A negative cost is dropped, and token_member drops token counts that are negative or above 32
  // bits.
  if (const auto cost = number_member(value, "cost"); cost && *cost >= 0.0) run.cost = cost;
  run.error = string_member(value, "error");
  run.logs = log_member(value);
  return run;
}

std::vector<Run> decode_runs(const json& array) {
  std::vector<Run> runs;
  if (!array.is_array()) return runs;
  runs.reserve(array.size());
  for (const json& item : array) {
    if (auto run = decode_run(item)) runs.push_back(std::move(*run));
  }
  return runs;
}

json encode_run(const Run& run) {
  // Writes the keys decode_run reads, under the same names. Optional keys appear only when set,
  // and logs only when non-empty.
  json value{{"id", run.id}, {"name", run.name}, {"agent", run.agent}, {"startedAt", run.started_at}};
  for (const auto& [name, status] : kRunStatusNames) {
    if (status == run.status) value["status"] = name;
  }
  if (run.ended_at) value["endedAt"] = *run.ended_at;
  if (run.model) value["model"] = *run.model;
  if (run.progress) value["progress"] = *run.progress;
  if (run.input_tokens) value["inputTokens"] = *run.input_tokens;
  if (run.output_tokens) value["outputTokens"] = *run.output_tokens;
  if (run.cost) value["cost"] = *run.cost;
  if (run.error) value["error"] = *run.error;
  if (!run.logs.empty()) value["logs"] = run.logs;
  return value;
}

std::optional<RunLogLine> decode_run_log(const json& data) {
  auto id = string_member(data, "id");
  auto line = string_member(data, "line");
  if (!id || !line) return std::nullopt;
  return RunLogLine{std::move(*id), std::move(*line)};
}

std::optional<std::string> decode_run_id(const json& data) { return string_member(data, "id"); }

SystemMetrics decode_system_metrics(const json& data) {
  return {fraction_member(data, "cpu"), fraction_member(data, "memory"), count_member(data, "activeRuns")};
}

std::string new_uuid_v4() {
  const std::uint64_t count = uuid_counter.fetch_add(1);
  const auto seconds = static_cast<std::uint64_t>(unix_seconds());
  std::array<char, 33> text{};
  // 16 hex digits of seconds then 16 of the counter fill 32 characters plus the terminator. For
  // example, seconds 1 and count 2 give 0000000000000001 followed by 0000000000000002.
  std::snprintf(text.data(), text.size(), "%016" PRIx64 "%016" PRIx64, seconds, count);
  return text.data();
}

std::string new_request_id() { return "req-" + new_uuid_v4(); }

std::string to_rfc3339() { return to_rfc3339(unix_seconds()); }

std::string to_rfc3339(std::int64_t unix_seconds) {
  using namespace std::chrono;
  // The clamp keeps the year at four digits and never negative, so the text is always 20
  // characters. For example, -5 gives 1970-01-01T00:00:00Z and 86399 gives 1970-01-01T23:59:59Z.
  const sys_seconds time{seconds{std::clamp<std::int64_t>(unix_seconds, 0, kLastFourDigitYearSecond)}};
  const sys_days day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss clock{time - day};
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text.data();
}

CommandMessage make_command(std::string command, std::optional<nlohmann::json> data) {
  return {new_request_id(), to_rfc3339(), {std::move(command), std::move(data)}};
}

std::string encode_command(const CommandMessage& message) {
  // Keys are written in a fixed order (type, id, timestamp, payload), with strings escaped by
  // quoted. data is left out when absent, but a data holding JSON null is written as null.
  std::string text = R"({"type":"command","id":)" + quoted(message.id);
  text += R"(,"timestamp":)" + quoted(message.timestamp);
  text += R"(,"payload":{"command":)" + quoted(message.payload.command);
  if (message.payload.data) text += R"(,"data":)" + message.payload.data->dump();
  text += "}}";
  return text;
}

std::optional<std::string> leading_response_id(std::string_view head) {
  LeadingId found;
  // The parse's result is ignored: finding the id stops the parse and reports false, and so does a
  // head cut off before any id.
  json::sax_parse(head, &found);
  return std::move(found.id);
}

DecodeResult decode_message(std::string_view text) { return decode_frame(text, /*decode_runs=*/true); }

}  // namespace gateway
