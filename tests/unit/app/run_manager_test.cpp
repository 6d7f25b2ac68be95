/*
 * Tests the run manager: RunView's filtering, sorting and selection over a Runs collection, the
 * screen's keys through App::handle_input, and its drawing at fixed terminal sizes. Helpers render
 * the screen into a buffer and read rows back as text, so assertions compare cells, colours and
 * columns. The fixture opens the run manager over the dashboard with boot done. Runs hold three
 * demo runs unless a test replaces them, and live runs get start times against a fixed NOW. Most
 * checks assume the 120 x 40 layout: list rows 4 to 27, summary from 29 and key hints on row 38.
 */
#include "screens/run_manager/run_view.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "fake_sender.hpp"
#include "keys.hpp"
#include "numbered.hpp"
#include "overlay_fixture.hpp"
#include "screen_test_util.hpp"
#include "screens/palette.hpp"
#include "tui/buffer.hpp"
#include "tui/renderer.hpp"

namespace {

using app::App;
using app::Screen;
using model::RunInfo;
using model::Runs;
using model::RunStatus;
using screens::run_manager::RunFilter;
using screens::run_manager::RunSort;
using screens::run_manager::RunView;
using tui::KeyCode;
using tui::KeyEvent;

KeyEvent letter(char32_t c) { return ch(c); }

// view.at returns a pointer into `runs` by view position, so the view must have been synced with
// this same Runs.
std::vector<std::string> ids(const Runs& runs, const RunView& view) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < view.size(); ++i) out.push_back(view.at(runs, i)->id);
  return out;
}

// A view of `runs` with `filter` and `sort`, as the keys cycle to them.
RunView view_of(const Runs& runs, RunFilter filter, RunSort sort) {
  // Reaches the wanted filter and sort by cycling, as the F and S keys do. sync() then computes
  // the order, since cycling alone does not reorder.
  RunView view;
  while (view.filter() != filter) view.next_filter();
  while (view.sort() != sort) view.next_sort();
  view.sync(runs);
  return view;
}

std::string labels(RunFilter filter, RunSort sort) {
  return std::string(screens::run_manager::label(filter)) + " / " + screens::run_manager::label(sort);
}

// Only id, name ("Run " + id), agent, status and a literal started text are set. There is no start
// time, progress or logs.
RunInfo bare_run(std::string id, std::string agent, RunStatus status) {
  RunInfo run;
  run.id = id;
  run.name = "Run " + id;
  run.agent = std::move(agent);
  run.status = status;
  run.started = "now";
  return run;
}

struct RunManagerFixture : OpenedOverDashboard<Screen::RunManager> {
  RunManagerFixture() { app.state.boot_complete = app.state.boot_dismissed = true; }
  Runs& runs() { return app.state.runs; }
  // Every key in these tests is expected to make handle_input return false.
  void press(const KeyEvent& k) { EXPECT_FALSE(app.handle_input(k, sender)); }
  // Copies the run, changes its status and upserts it back, the same path a Gateway update takes.
  void set_status(const std::string& id, RunStatus status) {
    RunInfo run = *runs().find(id);
    run.status = status;
    runs().upsert(std::move(run));
  }
  // Down `count` times from the first row.
  void highlight(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) press(key(KeyCode::Down));
  }
  FakeSender sender;
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Column where `needle` (ending in a narrow character) starts in row y.
std::optional<std::uint16_t> column_of(const tui::Buffer& buf, std::uint16_t y, const std::string& needle) {
  // Concatenates cell symbols from column 0. When the text ends with the needle, its start is x +
  // 1 minus the needle's display width, so wide cells count by columns, not bytes. For example, a
  // two-column needle completed at x 5 starts at column 4.
  std::string text;
  for (std::uint16_t x = 0; x < buf.area().width; ++x) {
    text += buf.at(x, y).symbol;
    if (text.ends_with(needle)) return static_cast<std::uint16_t>(x + 1 - tui::display_width(needle));
  }
  return std::nullopt;
}

// Renders only the RunManager module, 120 x 40 unless given.
tui::Buffer draw(App& app, std::uint16_t width = 120, std::uint16_t height = 40) {
  return render_screen(render_module<Screen::RunManager>, app, width, height).buffer;
}

// The list's rows from the top at 120 x 40, "▶" marking the highlighted one.
std::vector<std::string> list_rows(App& app) {
  const tui::Buffer buf = draw(app);
  std::vector<std::string> rows;
  // Reads rows from y 4 while below 28, stopping at the first row that is empty between columns 1
  // and 118.
  for (std::uint16_t y = 4; y < 28 && !cells(buf, 1, y, 118).empty(); ++y) rows.push_back(cells(buf, 1, y, 118));
  return rows;
}

// The row of the list that is highlighted at 120 x 40, counted from the first shown.
std::optional<std::size_t> highlighted_row(App& app) {
  const auto rows = list_rows(app);
  const auto at = std::find_if(rows.begin(), rows.end(), [](const std::string& row) { return row.starts_with("▶ "); });
  return at == rows.end() ? std::nullopt : std::optional<std::size_t>(at - rows.begin());
}

std::string title(App& app) { return draw(app).row_text(0); }

// The expected bar text: 20 cells, with `filled` full blocks then light shade, in brackets.
// bar(13) is 13 full and 7 light.
std::string bar(int filled) {
  std::string text = "[";
  for (int i = 0; i < 20; ++i) text += i < filled ? "█" : "░";
  return text + "]";
}

// Run list rows start at x 1, y 4 at 120 x 40; the bar's first cell is column 67.
constexpr std::uint16_t BAR_X = 67;

// A default Runs holds the three demo runs. Each filter keeps one of them, and every sort keeps a
// one-run view unchanged.
TEST(RunViewTest, DemoViewsForEveryFilterAndSort) {
  struct Case {
    RunFilter filter;
    RunSort sort;
    std::vector<std::string> ids;
  };
  const std::vector<std::string> only1{"run-001"}, only2{"run-002"}, only3{"run-003"};
  const Case cases[] = {
      {RunFilter::All, RunSort::DateDesc, {"run-001", "run-002", "run-003"}},
      {RunFilter::All, RunSort::DateAsc, {"run-003", "run-002", "run-001"}},
      {RunFilter::All, RunSort::Status, {"run-002", "run-003", "run-001"}},
      {RunFilter::All, RunSort::Agent, {"run-002", "run-001", "run-003"}},
      {RunFilter::Active, RunSort::DateDesc, only1},
      {RunFilter::Active, RunSort::Agent, only1},
      {RunFilter::Completed, RunSort::DateAsc, only2},
      {RunFilter::Completed, RunSort::Status, only2},
      {RunFilter::Failed, RunSort::DateDesc, only3},
      {RunFilter::Failed, RunSort::Agent, only3},
  };
  const Runs runs;
  for (const Case& c : cases) {
    EXPECT_EQ(ids(runs, view_of(runs, c.filter, c.sort)), c.ids) << labels(c.filter, c.sort);
  }
}

// The agent sort compares bytes: "B" (0x42) comes before "a" (0x61), "a" before "ab", and a
// leading byte 0xC3 after all ASCII. r2 and r5 share agent "a" and keep their list order. Without
// start times, Date ↓ keeps list order and Date ↑ reverses it.
TEST(RunViewTest, SortsAreStableAndCompareBytes) {
  Runs runs;
  runs.replace({bare_run("r1", "b", RunStatus::Running), bare_run("r2", "a", RunStatus::Cancelled),
                bare_run("r3", "B", RunStatus::Pending), bare_run("r4", "ab", RunStatus::Completed),
                bare_run("r5", "a", RunStatus::Running), bare_run("r6", "\xC3\xA9", RunStatus::Failed)});
  struct Case {
    RunFilter filter;
    RunSort sort;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {RunFilter::All, RunSort::Agent, {"r3", "r2", "r5", "r4", "r1", "r6"}},
      {RunFilter::All, RunSort::Status, {"r2", "r4", "r6", "r3", "r1", "r5"}},
      {RunFilter::All, RunSort::DateAsc, {"r6", "r5", "r4", "r3", "r2", "r1"}},
      {RunFilter::Active, RunSort::DateDesc, {"r1", "r3", "r5"}},
      {RunFilter::Active, RunSort::Status, {"r3", "r1", "r5"}},
      {RunFilter::Completed, RunSort::DateDesc, {"r4"}},
      {RunFilter::Failed, RunSort::DateDesc, {"r6"}},
      {RunFilter::Cancelled, RunSort::DateDesc, {"r2"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ids(runs, view_of(runs, c.filter, c.sort)), c.ids) << labels(c.filter, c.sort);
  }
}

// Five select_next calls over three runs stop at index 2.
TEST(RunViewTest, SelectionStaysInsideTheView) {
  const Runs runs;
  RunView view;
  view.sync(runs);
  for (int i = 0; i < 5; ++i) view.select_next(runs);
  EXPECT_EQ(view.selected_index(), 2u);
  ASSERT_NE(view.selected(runs), nullptr);
  EXPECT_EQ(view.selected(runs)->id, "run-003");

  view.next_sort();  // Date ↑: the index stays, so it now marks the oldest-first third entry
  view.sync(runs);
  EXPECT_EQ(view.selected_index(), 2u);
  EXPECT_EQ(view.selected(runs)->id, "run-001");

  // Moving to Active clamps the index into the one-run view.
  view.next_filter();  // Active
  view.sync(runs);
  EXPECT_EQ(view.selected_index(), 0u);
  view.select_next(runs);
  EXPECT_EQ(view.selected_index(), 0u) << "a one-run view cannot move down";

  // select stores 7 without clamping, so selected() is null. Nine select_previous calls bring it
  // down to 0, and one more stays there.
  view.select(runs, 7);
  EXPECT_EQ(view.selected(runs), nullptr);
  for (int i = 0; i < 9; ++i) view.select_previous(runs);
  EXPECT_EQ(view.selected_index(), 0u);
  view.select_previous(runs);
  EXPECT_EQ(view.selected_index(), 0u);
}

// With the third row highlighted, each f or F advances the filter and requests exactly one render.
// The title shows visible and total counts, and the highlight returns to row 0, or to none when
// the view is empty (Cancelled).
TEST_F(RunManagerFixture, FilterAndSortKeysCycleInEitherCase) {
  const std::vector<std::pair<RunFilter, std::size_t>> filters = {{RunFilter::Active, 1},
                                                                  {RunFilter::Completed, 1},
                                                                  {RunFilter::Failed, 1},
                                                                  {RunFilter::Cancelled, 0},
                                                                  {RunFilter::All, 3}};
  highlight(2);
  for (std::size_t i = 0; i < filters.size(); ++i) {
    const auto renders = app.render_scheduler.request_count;
    press(letter(i % 2 == 0 ? U'f' : U'F'));
    EXPECT_EQ(app.render_scheduler.request_count, renders + 1);
    const std::string header = std::string(" ⚡ Run Manager - ") + screens::run_manager::label(filters[i].first) + " (" +
                               std::to_string(filters[i].second) + "/3 runs)";
    EXPECT_TRUE(contains(title(app), header)) << title(app);
    EXPECT_EQ(highlighted_row(app), filters[i].second > 0 ? std::optional<std::size_t>(0) : std::nullopt);
  }
  // After Down, each S or s advances the sort and the highlight stays on row 1.
  const RunSort sorts[] = {RunSort::DateAsc, RunSort::Status, RunSort::Agent, RunSort::DateDesc};
  press(key(KeyCode::Down));
  for (std::size_t i = 0; i < 4; ++i) {
    press(letter(i % 2 == 0 ? U'S' : U's'));
    const tui::Buffer buf = draw(app);
    const std::string sort = std::string("(Sort: ") + screens::run_manager::label(sorts[i]) + ")";
    EXPECT_TRUE(contains(buf.row_text(3), sort)) << buf.row_text(3);
    EXPECT_EQ(highlighted_row(app), 1u);
  }
}

// Four Downs over three rows stop at row 2. All eight presses request a render, even when the
// highlight cannot move.
TEST_F(RunManagerFixture, ArrowsMoveWithinTheViewAndAlwaysRepaint) {
  const auto renders = app.render_scheduler.request_count;
  for (int i = 0; i < 4; ++i) press(key(KeyCode::Down));
  EXPECT_EQ(highlighted_row(app), 2u);
  for (int i = 0; i < 4; ++i) press(key(KeyCode::Up));
  EXPECT_EQ(highlighted_row(app), 0u);
  EXPECT_EQ(app.render_scheduler.request_count, renders + 8);
}

// For each status, c asks and y confirms. Pending and Running log "Cancelling" and send one
// run.cancel, and the other states log the refusal and send nothing. The local status is never
// changed by the key.
TEST_F(RunManagerFixture, CancelSendsForActiveRunsAndRefusesFinalOnes) {
  struct Case {
    RunStatus status;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {RunStatus::Pending, {"[RUN] Cancelling run: Data Analysis Task"}},
      {RunStatus::Running, {"[RUN] Cancelling run: Data Analysis Task"}},
      {RunStatus::Completed, {"[RUN] Cannot cancel completed/failed run"}},
      {RunStatus::Failed, {"[RUN] Cannot cancel completed/failed run"}},
      {RunStatus::Cancelled, {"[RUN] Cannot cancel completed/failed run"}},
  };
  for (const Case& c : cases) {
    set_status("run-001", c.status);
    const auto start = app.state.operations_log.size();
    const auto sent = sender.sent.size();
    press(letter(U'c'));
    press(letter(U'y'));
    EXPECT_EQ(log_since(start), c.log) << model::label(c.status);
    EXPECT_EQ(sender.sent.size(), sent + (model::is_active(c.status) ? 1 : 0)) << model::label(c.status);
    EXPECT_EQ(runs().find("run-001")->status, c.status) << "only the Gateway's answer changes the run";
  }
  EXPECT_EQ(sender.sent.back().command, "run.cancel");
  EXPECT_EQ(*sender.sent.back().data, (nlohmann::json{{"id", "run-001"}}));
  EXPECT_TRUE(awaits<gateway::RunCancel>(app, sender.sent.back().id));

  // With the channel closed, only the error line is logged, not the "Cancelling" line.
  set_status("run-001", RunStatus::Running);
  sender.closed = true;
  const auto start = app.state.operations_log.size();
  press(letter(U'C'));
  press(letter(U'Y'));
  EXPECT_EQ(log_since(start), std::vector<std::string>{"[ERROR] Failed to cancel run: channel closed"})
      << "a cancel that never left is not reported as under way";
}

// d on the running run-001 only logs a hint. After Down, D and y on the completed run-002 send
// run.delete, and the run stays in Runs until an answer arrives.
TEST_F(RunManagerFixture, DeleteSendsForFinalRunsAndKeepsTheRunUntilAnswered) {
  const auto start = app.state.operations_log.size();
  press(letter(U'd'));  // run-001 is running
  EXPECT_TRUE(sender.sent.empty());
  press(key(KeyCode::Down));
  press(letter(U'D'));
  press(letter(U'y'));
  EXPECT_EQ(log_since(start),
            (std::vector<std::string>{"[RUN] Cancel the run before deleting it", "[RUN] Deleting run: Code Review"}));
  ASSERT_EQ(sender.sent.size(), 1u);
  EXPECT_EQ(sender.sent[0].command, "run.delete");
  EXPECT_EQ(*sender.sent[0].data, (nlohmann::json{{"id", "run-002"}}));
  EXPECT_EQ(runs().all().size(), 3u);
  EXPECT_NE(runs().find("run-002"), nullptr);
}

TEST_F(RunManagerFixture, WithoutASelectedRunKeysOnlyRepaint) {
  // Three f presses then go from All through Active and Completed to Failed, which is now empty.
  runs().remove("run-003");  // no failed run left
  press(letter(U'f'));
  press(letter(U'f'));
  press(letter(U'f'));
  ASSERT_TRUE(contains(draw(app).row_text(30), "No run selected"));
  const auto start = app.state.operations_log.size();
  const auto renders = app.render_scheduler.request_count;
  // With no run selected, c, d and r log nothing but still request one render each. Enter logs "No
  // run selected" and stays on the list.
  press(letter(U'c'));
  press(letter(U'd'));
  press(letter(U'r'));
  EXPECT_EQ(app.state.operations_log.size(), start);
  EXPECT_EQ(app.render_scheduler.request_count, renders + 3);
  press(key(KeyCode::Enter));
  EXPECT_EQ(log_since(start), std::vector<std::string>{"[RUN] No run selected"});
  EXPECT_TRUE(contains(title(app), "Run Manager")) << "still the list";
}

// Enter opens the details of the highlighted run and Enter or Esc returns to the list. Esc on the
// list closes it to Main. Reopening keeps the highlighted row.
TEST_F(RunManagerFixture, EnterAndEscStepBetweenDetailListAndDashboard) {
  highlight(2);
  const auto start = app.state.operations_log.size();
  press(key(KeyCode::Enter));
  EXPECT_TRUE(contains(title(app), "Run Details - Document Generation"));
  press(key(KeyCode::Enter));
  EXPECT_TRUE(contains(title(app), "Run Manager"));
  press(key(KeyCode::Enter));
  press(key(KeyCode::Esc));
  EXPECT_TRUE(contains(title(app), "Run Manager"));
  EXPECT_EQ(app.state.navigation.top(), Screen::RunManager);
  press(key(KeyCode::Esc));
  EXPECT_EQ(app.state.navigation.top(), Screen::Main);
  EXPECT_EQ(log_since(start),
            (std::vector<std::string>{"[RUN] Viewing run: Document Generation", "[RUN] Closed detail view",
                                      "[RUN] Viewing run: Document Generation", "[RUN] Closed detail view"}));
  app.push_overlay(Screen::RunManager);
  EXPECT_EQ(highlighted_row(app), 2u) << "closing keeps the selection for the next opening";
}

// A Release-kind Esc acts as its own key. After the press has closed the details, the release
// closes the list.
TEST_F(RunManagerFixture, EscPressAndReleaseCloseDetailsThenTheScreen) {
  press(key(KeyCode::Enter));
  KeyEvent release = key(KeyCode::Esc);
  release.kind = tui::KeyKind::Release;
  press(key(KeyCode::Esc));
  EXPECT_TRUE(contains(title(app), "Run Manager"));
  EXPECT_EQ(app.state.navigation.top(), Screen::RunManager);
  press(release);
  EXPECT_EQ(app.state.navigation.top(), Screen::Main);
}

// Unbound keys request no render, log nothing and leave the highlight and title as they were.
TEST_F(RunManagerFixture, UnboundKeysAreIgnoredWithoutRepaint) {
  const auto renders = app.render_scheduler.request_count;
  const auto start = app.state.operations_log.size();
  for (const KeyEvent& k :
       {letter(U'x'), letter(U' '), letter(U'z'), key(KeyCode::Left), key(KeyCode::Tab), key(KeyCode::Backspace)}) {
    press(k);
  }
  EXPECT_EQ(app.render_scheduler.request_count, renders);
  EXPECT_EQ(app.state.operations_log.size(), start);
  EXPECT_EQ(highlighted_row(app), 0u);
  EXPECT_TRUE(contains(title(app), "Run Manager - All (3/3 runs)"));
}

// At 120 x 40: the title is on row 0, the list box title on row 3, and demo rows at 4 to 6 with
// columns split by │ and bars from BAR_X. The summary panel starts at 29 and the key hints are on
// row 38. Column 3 is the status word, 16 the name, 39 the agent and 60 the duration.
TEST_F(RunManagerFixture, InitialListShowsRowsBarsAndSummary) {
  const tui::Buffer buf = draw(app);
  EXPECT_TRUE(contains(buf.row_text(0), " ⚡ Run Manager - All (3/3 runs) · demo data ")) << buf.row_text(0);
  EXPECT_EQ(buf.at(0, 0).fg, DEFAULT_THEME.brand);
  EXPECT_TRUE(contains(buf.row_text(3), " 📋 Runs (Sort: Date ↓) ")) << buf.row_text(3);
  EXPECT_EQ(buf.at(0, 3).fg, DEFAULT_THEME.info);

  EXPECT_EQ(cells(buf, 1, 4, 118), "▶ RUNNING    │ Data Analysis Task   │ data-analyst    │   2m 15s " + bar(13));
  EXPECT_EQ(cells(buf, 1, 5, 118), "  COMPLETED  │ Code Review          │ code-reviewer   │   3m 42s " + bar(20));
  EXPECT_EQ(cells(buf, 1, 6, 118), "  FAILED     │ Document Generation  │ writer          │   1m 05s " + bar(5));
  EXPECT_EQ(cells(buf, 1, 7, 118), "");

  EXPECT_EQ(buf.at(1, 4).fg, DEFAULT_THEME.brand);
  EXPECT_EQ(buf.at(3, 4).fg, DEFAULT_THEME.info) << "RUNNING";
  EXPECT_EQ(buf.at(3, 5).fg, DEFAULT_THEME.success) << "COMPLETED";
  EXPECT_EQ(buf.at(3, 6).fg, DEFAULT_THEME.error) << "FAILED";
  EXPECT_EQ(buf.at(16, 4).fg, DEFAULT_THEME.info) << "selected name";
  EXPECT_EQ(buf.at(16, 5).fg, DEFAULT_THEME.text);
  EXPECT_EQ(buf.at(39, 5).fg, DEFAULT_THEME.text_muted) << "agent";
  EXPECT_EQ(buf.at(60, 5).fg, DEFAULT_THEME.text_dim) << "duration";
  EXPECT_EQ(buf.at(BAR_X, 4).fg, DEFAULT_THEME.success);
  EXPECT_EQ(buf.at(BAR_X, 5).fg, DEFAULT_THEME.success);
  EXPECT_EQ(buf.at(BAR_X, 6).fg, DEFAULT_THEME.error) << "a failed run's bar is not progress";

  EXPECT_EQ(buf.at(0, 29).fg, DEFAULT_THEME.success);
  EXPECT_TRUE(contains(buf.row_text(29), " 🔍 Run Details ")) << buf.row_text(29);
  const std::vector<std::string> summary = {"ID: run-001", "Name: Data Analysis Task", "Agent: data-analyst",
                                            "Status: RUNNING", "Started: 2m ago"};
  for (std::size_t i = 0; i < summary.size(); ++i) {
    EXPECT_EQ(cells(buf, 1, static_cast<std::uint16_t>(30 + i), 118), summary[i]);
  }
  EXPECT_EQ(buf.at(5, 30).fg, DEFAULT_THEME.warning) << "id";
  EXPECT_EQ(buf.at(1, 30).fg, DEFAULT_THEME.text_muted) << "label";
  EXPECT_EQ(buf.at(9, 33).fg, DEFAULT_THEME.info) << "status colour";
  EXPECT_EQ(buf.at(10, 34).fg, DEFAULT_THEME.text_dim) << "started";

  EXPECT_EQ(buf.at(0, 37).fg, DEFAULT_THEME.text_muted);
  const auto hints = column_of(buf, 38,
                               "↑/↓ Select  │  F Filter  │  S Sort  │  R Refresh  │  C Cancel  │  D Delete  │  "
                               "ESC Close");
  ASSERT_TRUE(hints.has_value()) << buf.row_text(38);
  // Column + 2 is inside the word after "C", drawn muted while the key letter is in the error
  // colour.
  const auto cancel = column_of(buf, 38, "C Cancel");
  EXPECT_EQ(buf.at(*cancel, 38).fg, DEFAULT_THEME.error);
  EXPECT_EQ(buf.at(*cancel + 2, 38).fg, DEFAULT_THEME.text_muted);
}

// Filled cells are progress × 20 in float, clamped to 0..20. NaN and negatives give 0, and values
// over 1 give 20. 0.65F is just below 0.65: times 20 in float it rounds to exactly 13, while in
// double it stays just under 13 and truncates to 12. The colour is warning up to 0.5 and success
// above.
TEST_F(RunManagerFixture, ProgressBarsUseSinglePrecisionAndClamp) {
  struct Case {
    std::optional<float> progress;
    int filled;
    tui::Color color;
  };
  const Case cases[] = {
      {std::nullopt, 0, DEFAULT_THEME.warning}, {0.0F, 0, DEFAULT_THEME.warning},
      {0.5F, 10, DEFAULT_THEME.warning},                                             // green only above one half
      {0.51F, 10, DEFAULT_THEME.success},       {0.65F, 13, DEFAULT_THEME.success},  // 12 in double precision
      {1.0F, 20, DEFAULT_THEME.success},        {1.7F, 20, DEFAULT_THEME.success},
      {-0.3F, 0, DEFAULT_THEME.warning},        {std::numeric_limits<float>::quiet_NaN(), 0, DEFAULT_THEME.warning},
  };
  std::vector<RunInfo> list;
  for (const Case& c : cases) {
    list.push_back(bare_run("p" + std::to_string(list.size()), "a", RunStatus::Running));
    list.back().progress = c.progress;
  }
  runs().replace(std::move(list));
  const tui::Buffer buf = draw(app);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto y = static_cast<std::uint16_t>(4 + i);
    // 22 columns are the two brackets and the 20 cells, so BAR_X - 1 is the "[".
    EXPECT_EQ(cells(buf, BAR_X - 1, y, 22), bar(cases[i].filled)) << "row " << i;
    EXPECT_EQ(buf.at(BAR_X, y).fg, cases[i].color) << "row " << i;
  }
  // Bare runs have no times, so the duration column shows "--".
  EXPECT_TRUE(contains(cells(buf, 1, 4, 118), "│       -- [")) << "missing duration";
}

// Two s presses go Date ↓, Date ↑, Status. The highlight stays at index 0, which now holds Code
// Review, so the summary shows run-002.
TEST_F(RunManagerFixture, SortOrderShowsInTitleAndRows) {
  press(letter(U's'));
  press(letter(U's'));
  const tui::Buffer buf = draw(app);
  EXPECT_TRUE(contains(buf.row_text(3), " 📋 Runs (Sort: Status) ")) << buf.row_text(3);
  EXPECT_TRUE(cells(buf, 1, 4, 118).starts_with("▶ COMPLETED  │ Code Review"));
  EXPECT_TRUE(cells(buf, 1, 5, 118).starts_with("  FAILED"));
  EXPECT_TRUE(cells(buf, 1, 6, 118).starts_with("  RUNNING"));
  EXPECT_EQ(cells(buf, 1, 30, 118), "ID: run-002");
}

TEST_F(RunManagerFixture, EmptyFilterShowsPlaceholders) {
  runs().remove("run-003");
  press(letter(U'f'));
  press(letter(U'f'));
  press(letter(U'f'));
  const tui::Buffer buf = draw(app);
  EXPECT_TRUE(contains(buf.row_text(0), " ⚡ Run Manager - Failed (0/2 runs) ")) << buf.row_text(0);
  // Centred in the 118 inner columns that start at column 1.
  const auto centred = [](const std::string& text) { return static_cast<std::uint16_t>((118 - text.size()) / 2 + 1); };
  const std::string none = "No runs found";
  EXPECT_EQ(column_of(buf, 4, none), centred(none)) << buf.row_text(4);
  EXPECT_EQ(buf.at(centred(none), 4).fg, tui::named::dark_gray);
  const std::string no_run = "No run selected";
  EXPECT_EQ(column_of(buf, 30, no_run), centred(no_run)) << buf.row_text(30);
  EXPECT_EQ(buf.at(centred(no_run), 30).fg, DEFAULT_THEME.text_muted);
}

TEST_F(RunManagerFixture, DetailViewOfFailedRunShowsUsageCostErrorAndLogs) {
  // Three F presses reach Failed, leaving only run-003, whose details Enter opens. The information
  // panel spans columns 1 to 46 and the log panel starts at 49.
  for (int i = 0; i < 3; ++i) press(letter(U'F'));
  press(key(KeyCode::Enter));
  const tui::Buffer buf = draw(app);
  EXPECT_TRUE(contains(buf.row_text(0), " 📊 Run Details - Document Generation ")) << buf.row_text(0);
  EXPECT_EQ(buf.at(0, 0).fg, DEFAULT_THEME.brand);
  EXPECT_TRUE(contains(buf.row_text(3), " ℹ️  Information ")) << buf.row_text(3);
  EXPECT_TRUE(contains(buf.row_text(3), " 📜 Execution Logs ")) << buf.row_text(3);
  EXPECT_EQ(buf.at(0, 3).fg, DEFAULT_THEME.info);
  EXPECT_EQ(buf.at(48, 3).fg, DEFAULT_THEME.success) << "right column starts at 40 percent";

  const std::vector<std::string> info = {"",
                                         "ID: run-003",
                                         "Agent: writer",
                                         "Status: FAILED",
                                         "",
                                         "Started: 1h ago",
                                         "Duration: 1m 05s",
                                         "",
                                         "Model: gpt-3.5-turbo",
                                         "",
                                         "Token Usage:",
                                         "  Input: 450",
                                         "  Output: 120",
                                         "  Total: 570",
                                         "",
                                         "Cost: $0.0086",
                                         "",
                                         "Error:",
                                         "  API rate limit exceeded",
                                         ""};
  for (std::size_t i = 0; i < info.size(); ++i) {
    EXPECT_EQ(cells(buf, 1, static_cast<std::uint16_t>(4 + i), 46), info[i]) << "information line " << i;
  }
  // The total 570 is input 450 plus output 120.
  EXPECT_EQ(buf.at(1, 14).fg, DEFAULT_THEME.success) << "Token Usage:";
  EXPECT_EQ(buf.at(10, 17).fg, DEFAULT_THEME.success) << "total";
  EXPECT_EQ(buf.at(7, 19).fg, DEFAULT_THEME.warning) << "cost";
  EXPECT_EQ(buf.at(1, 21).fg, DEFAULT_THEME.error);
  EXPECT_EQ(buf.at(3, 22).fg, DEFAULT_THEME.error);

  EXPECT_EQ(cells(buf, 49, 4, 70), "[00:00] Run started");
  EXPECT_EQ(cells(buf, 49, 5, 70), "[00:30] Loading template...");
  EXPECT_EQ(cells(buf, 49, 6, 70), "[01:05] ERROR: API rate limit exceeded");
  EXPECT_EQ(cells(buf, 49, 7, 70), "");
  EXPECT_EQ(buf.at(49, 4).fg, DEFAULT_THEME.text);

  const auto back = column_of(buf, 38, "ESC/Enter Back to List  │  R Refresh");
  ASSERT_TRUE(back.has_value()) << buf.row_text(38);
  EXPECT_EQ(buf.at(*back, 38).fg, DEFAULT_THEME.brand);
}

// A pending run with no times, model, usage, cost or error shows "Duration: --" and stops there.
// An empty log shows its placeholder on row 5 in muted colour.
TEST_F(RunManagerFixture, DetailViewOfSparseRunShowsDashesAndNoLogs) {
  runs().replace({bare_run("r9", "solo", RunStatus::Pending)});
  press(key(KeyCode::Enter));
  const tui::Buffer buf = draw(app);
  EXPECT_EQ(cells(buf, 1, 10, 46), "Duration: --");
  EXPECT_EQ(cells(buf, 1, 11, 46), "");
  EXPECT_EQ(cells(buf, 1, 12, 46), "") << "no model, usage, cost or error lines";
  EXPECT_EQ(cells(buf, 49, 4, 70), "");
  EXPECT_EQ(cells(buf, 49, 5, 70), "No logs available");
  EXPECT_EQ(buf.at(49, 5).fg, DEFAULT_THEME.text_muted);
  EXPECT_EQ(buf.at(9, 7).fg, DEFAULT_THEME.warning) << "PENDING";
}

// Drawing does not change state that affects the next frame: two draws in a row give an empty
// diff.
TEST_F(RunManagerFixture, SecondDrawIsIdentical) {
  const tui::Buffer first = draw(app);
  const tui::Buffer second = draw(app);
  EXPECT_TRUE(first.diff(second).empty());
}

// A Gateway's runs: times from "startedAt", counted from the app's clock.
RunInfo live_run(std::string id, RunStatus status, std::int64_t started_at, std::string agent = "text-analysis") {
  RunInfo run = bare_run(std::move(id), std::move(agent), status);
  // The literal started text is cleared so the displayed times come from started_at.
  run.started = {};
  run.started_at = started_at;
  return run;
}

// A fixed "now" in milliseconds for the app's clock and the expected times.
constexpr std::int64_t NOW = 1'700'000'000'000;

// Completed runs r0, r1, ..., each started 1 s before the previous one, so Date ↓ keeps list order
// with r0 on top.
std::vector<RunInfo> many_runs(std::size_t count) {
  std::vector<RunInfo> list;
  for (std::size_t i = 0; i < count; ++i) {
    list.push_back(live_run(numbered("r", i), RunStatus::Completed, NOW - static_cast<std::int64_t>(i) * 1000));
  }
  return list;
}

TEST(RunTimesTest, StartedAndDurationFromTheTimes) {
  struct Case {
    RunStatus status;
    std::int64_t started_ago_ms;
    std::optional<std::int64_t> ran_ms;
    std::string started;
    std::optional<std::string> duration;
  };
  // 135,000 ms is 2m 15s. An active run counts to NOW, and a start ahead of NOW is clamped to 0s.
  // Finished runs use ended_at: 65,000 ms is "1m 05s", and 3,725,000 ms (1h 2m 5s) drops the
  // seconds to give "1h 02m". 59,999 ms rounds down to 59s. A cancelled run without ended_at has
  // no duration.
  const Case cases[] = {
      {RunStatus::Running, 135'000, {}, "2m ago", "2m 15s"},
      {RunStatus::Pending, 400, {}, "0s ago", "0s"},
      {RunStatus::Running, -5'000, {}, "0s ago", "0s"},  // a Gateway clock ahead of ours
      {RunStatus::Completed, 2 * 3'600'000, 65'000, "2h ago", "1m 05s"},
      {RunStatus::Failed, 3 * 86'400'000, 3'725'000, "3d ago", "1h 02m"},
      {RunStatus::Cancelled, 59'999, {}, "59s ago", std::nullopt},
  };
  for (const Case& c : cases) {
    RunInfo run = live_run("r", c.status, NOW - c.started_ago_ms);
    if (c.ran_ms) run.ended_at = *run.started_at + *c.ran_ms;
    EXPECT_EQ(screens::run_manager::started_text(run, NOW), c.started) << c.started_ago_ms;
    EXPECT_EQ(screens::run_manager::duration_text(run, NOW), c.duration) << c.started_ago_ms;
  }
  // The demo run's literal texts are shown whatever NOW is.
  const RunInfo demo = model::demo_runs()[2];
  EXPECT_EQ(screens::run_manager::started_text(demo, NOW), "1h ago");
  EXPECT_EQ(screens::run_manager::duration_text(demo, NOW), "1m 05s");
}

// Date sorts order by started_at, 3000 being newest. Under Status, index 2 is "new". Once "new" is
// Completed and a Failed "newest" arrives, the Status order puts "new" first and the highlight
// follows it to index 0. Removing it leaves index 0 on "newest".
TEST(RunViewTest, DateSortsUseStartTimesAndUpdatesKeepTheHighlightOnItsRun) {
  Runs runs;
  runs.replace({live_run("old", RunStatus::Running, 1000), live_run("new", RunStatus::Running, 3000),
                live_run("mid", RunStatus::Pending, 2000)});
  RunView view;
  view.sync(runs);
  EXPECT_EQ(ids(runs, view), (std::vector<std::string>{"new", "mid", "old"}));
  view.next_sort();
  view.sync(runs);
  EXPECT_EQ(ids(runs, view), (std::vector<std::string>{"old", "mid", "new"}));
  view.next_sort();  // Status
  view.sync(runs);
  view.select(runs, 2);
  ASSERT_EQ(view.selected(runs)->id, "new");
  RunInfo done = *runs.find("new");
  done.status = RunStatus::Completed;
  runs.upsert(done);
  runs.upsert(live_run("newest", RunStatus::Failed, 4000));
  view.sync(runs);
  EXPECT_EQ(ids(runs, view), (std::vector<std::string>{"new", "newest", "mid", "old"}));
  EXPECT_EQ(view.selected(runs)->id, "new") << "the highlight follows its run";
  runs.remove("new");
  view.sync(runs);
  EXPECT_EQ(view.selected_index(), 0u);
  EXPECT_EQ(view.selected(runs)->id, "newest");
}

// replace() keeps the first run for a repeated id.
TEST(RunsTest, UpsertKeepsLogsWhenTheUpdateBringsNone) {
  Runs runs;
  RunInfo run = live_run("r", RunStatus::Running, 1);
  run.logs = {"one"};
  runs.replace({run, live_run("r", RunStatus::Failed, 2)});
  EXPECT_EQ(runs.all().size(), 1u) << "a repeated id keeps its first run";
  runs.append_log("r", "two");
  // An upsert with empty logs keeps the existing lines and still applies the other fields, such as
  // progress. Non-empty logs replace them, but `logged`, which counts the appended lines, stays at
  // 1.
  run.logs.clear();
  run.progress = 0.5F;
  EXPECT_EQ(runs.upsert(run), RunStatus::Running);
  EXPECT_EQ(runs.find("r")->logs, (model::LogLines{"one", "two"}));
  EXPECT_EQ(runs.find("r")->progress, 0.5F);
  run.logs = {"fresh"};
  runs.upsert(run);
  EXPECT_EQ(runs.find("r")->logs, model::LogLines{"fresh"});
  EXPECT_EQ(runs.find("r")->logged, 1u) << "an update does not undo what was appended";
}

// A live list drops the demo marker from the title. Duration and started text come from
// state.now_ms, so advancing it 60 s moves both.
TEST_F(RunManagerFixture, LiveRunsDropTheDemoMarkerAndTick) {
  runs().live = true;
  runs().replace({live_run("r1", RunStatus::Running, NOW - 135'000)});
  app.state.now_ms = NOW;
  tui::Buffer buf = draw(app);
  EXPECT_TRUE(contains(buf.row_text(0), " ⚡ Run Manager - All (1/1 runs) ─")) << buf.row_text(0);
  EXPECT_TRUE(contains(cells(buf, 1, 4, 118), "│   2m 15s [")) << buf.row_text(4);
  EXPECT_EQ(cells(buf, 1, 34, 118), "Started: 2m ago");
  app.state.now_ms = NOW + 60'000;
  buf = draw(app);
  EXPECT_TRUE(contains(cells(buf, 1, 4, 118), "│   3m 15s [")) << "an active run's duration keeps counting";
  EXPECT_EQ(cells(buf, 1, 34, 118), "Started: 3m ago");
}

TEST_F(RunManagerFixture, LongListScrollsWithPagesEndsAndViKeys) {
  // At 120 x 40 the list shows 24 rows. End goes to 9,999, PageUp moves up 24 to 9,975, and k
  // moves one. g and Home go to 0, PageDown moves down 24, j moves one, and G goes to the last.
  // After every step the highlighted row must be drawn.
  runs().replace(many_runs(10'000));
  const auto row_of = [&](const tui::Buffer& buf, std::size_t index) {
    for (std::uint16_t y = 4; y < 28; ++y) {
      if (contains(buf.row_text(y), "│ Run r" + std::to_string(index) + " ")) return std::optional<std::uint16_t>(y);
    }
    return std::optional<std::uint16_t>();
  };
  draw(app);  // the page size comes from the last frame: 24 rows at 120 x 40
  struct Step {
    KeyEvent key;
    std::size_t selected;
  };
  const Step steps[] = {{key(KeyCode::End), 9'999}, {key(KeyCode::PageUp), 9'975}, {letter(U'k'), 9'974},
                        {letter(U'g'), 0},          {key(KeyCode::PageDown), 24},  {letter(U'j'), 25},
                        {letter(U'G'), 9'999},      {key(KeyCode::Home), 0}};
  for (const Step& step : steps) {
    press(step.key);
    const tui::Buffer buf = draw(app);
    const auto y = row_of(buf, step.selected);
    ASSERT_TRUE(y.has_value()) << "highlight out of view at " << step.selected;
    EXPECT_TRUE(cells(buf, 1, *y, 118).starts_with("▶ ")) << buf.row_text(*y);
  }
  // At the last run the scrollbar thumb is drawn in the bottom track row (y 27, column 119), and
  // the top of the track stays a plain line.
  press(letter(U'G'));
  const tui::Buffer buf = draw(app);
  EXPECT_EQ(buf.at(119, 27).symbol, "█") << "the thumb sits at the bottom of the track";
  EXPECT_EQ(buf.at(119, 27).fg, DEFAULT_THEME.info);
  EXPECT_EQ(buf.at(119, 4).symbol, "│");
}

// The newest page comes first; the next older one is asked for once, as the highlight nears the
// end of what is loaded, and only while the Gateway said it has more.
TEST_F(RunManagerFixture, OlderRunsAreAskedForAsTheHighlightNearsTheEnd) {
  // 100 runs are loaded, and older_than names r99 as the cursor for the next older page.
  runs().live = true;
  runs().replace(many_runs(100));
  runs().older_than = "r99";
  draw(app);  // 24 rows a page at 120 x 40
  const auto run_lists = [&] {
    std::vector<gateway::RunList> asked;
    for (const auto& sent : sender.sent) {
      if (const auto* list = std::get_if<gateway::RunList>(&sent.request)) asked.push_back(*list);
    }
    return asked;
  };
  // Two PageDowns put the highlight at 48, still more than 24 rows from r99. After four it is at
  // 96, and one run.list has gone out for 100 runs before r99.
  press(key(KeyCode::PageDown));
  press(key(KeyCode::PageDown));
  EXPECT_TRUE(run_lists().empty()) << "the highlight is more than a page from the end";
  press(key(KeyCode::PageDown));
  press(key(KeyCode::PageDown));
  ASSERT_EQ(run_lists().size(), 1u);
  EXPECT_EQ(run_lists()[0].before, "r99");
  EXPECT_EQ(run_lists()[0].limit, 100u);
  // End then Up stay near the end, but the same cursor is not asked for twice.
  press(key(KeyCode::End));
  press(key(KeyCode::Up));
  EXPECT_EQ(run_lists().size(), 1u) << "asked once for the same page";

  std::vector<RunInfo> older = many_runs(150);
  // Dropping the first 100 of 150 leaves r100..r149, all older than r99.
  older.erase(older.begin(), older.begin() + 100);
  runs().append_older(std::move(older));
  runs().older_than.reset();
  press(key(KeyCode::End));
  EXPECT_EQ(run_lists().size(), 1u) << "the Gateway has no more";

  // A refresh asks for 100 runs with no cursor.
  press(letter(U'r'));
  ASSERT_EQ(run_lists().size(), 2u);
  EXPECT_EQ(run_lists()[1].limit, 100u);
  EXPECT_FALSE(run_lists()[1].before) << "a refresh asks for the newest page again";
}

TEST_F(RunManagerFixture, TheTitleSaysWhenTheListCouldNotBeLoaded) {
  // list_failed adds a note to the title. live only removes the demo marker, not the note.
  runs().list_failed = true;
  EXPECT_TRUE(contains(title(app), "(3/3 runs) · demo data · the list could not be loaded ─")) << title(app);
  runs().live = true;
  EXPECT_TRUE(contains(title(app), "(3/3 runs) · the list could not be loaded ─")) << title(app);
}

TEST_F(RunManagerFixture, DetailLogFollowsNewLinesAndPagesBack) {
  runs().live = true;
  RunInfo run = live_run("r1", RunStatus::Running, NOW);
  for (int i = 0; i < 100; ++i) run.logs.push_back("line " + std::to_string(i));
  runs().replace({run});
  press(key(KeyCode::Enter));
  using Rows = std::pair<std::string, std::string>;
  const auto log_rows = [&] {
    const tui::Buffer buf = draw(app);
    return std::pair(cells(buf, 49, 4, 70), cells(buf, 49, 35, 70));  // first and last of 32 rows
  };
  EXPECT_EQ(log_rows(), Rows("line 68", "line 99"));
  runs().append_log("r1", "line 100");
  EXPECT_EQ(log_rows(), Rows("line 69", "line 100")) << "newest in view";
  press(key(KeyCode::PageUp));
  EXPECT_EQ(log_rows(), Rows("line 37", "line 68"));
  runs().append_log("r1", "line 101");
  EXPECT_EQ(log_rows(), Rows("line 37", "line 68")) << "reading back holds still";
  press(key(KeyCode::Home));
  EXPECT_EQ(log_rows().first, "line 0");
  press(key(KeyCode::PageDown));
  press(key(KeyCode::End));
  EXPECT_EQ(log_rows().second, "line 101");
}

TEST_F(RunManagerFixture, HugeLogAndTextsDrawOnlyWhatFits) {
  runs().live = true;
  // Name, error and one log line are 1 MiB each, and the last log line wraps. The list row cuts
  // the name. In the details the view follows the end, so the last row is the wrapped tail of w's
  // and the top row falls inside the huge x line.
  RunInfo run = live_run("r1", RunStatus::Failed, NOW);
  run.name = std::string(1 << 20, 'n');
  run.error = std::string(1 << 20, 'e');
  run.logs = {"first", std::string(1 << 20, 'x'), "last words that wrap " + std::string(100, 'w')};
  runs().replace({run});
  const tui::Buffer list = draw(app);
  EXPECT_TRUE(cells(list, 1, 4, 118).starts_with("▶ FAILED     │ nnnn")) << list.row_text(4);
  press(key(KeyCode::Enter));
  const tui::Buffer detail = draw(app);
  const std::string last = cells(detail, 49, 35, 70);
  EXPECT_TRUE(!last.empty() && last.find_first_not_of('w') == std::string::npos)
      << "the newest line ends the log: " << last;
  EXPECT_EQ(cells(detail, 49, 4, 70), std::string(70, 'x'));
}

// What the Gateway changes between a frame and the next key is what that key acts on.
TEST_F(RunManagerFixture, KeysActOnRunsThatArrivedSinceTheLastFrame) {
  // Run-002 is highlighted and drawn, then a newer run arrives at the top without a frame. Down
  // moves on from run-002 to run-003, not to row 2 of the new order.
  highlight(1);
  draw(app);
  runs().upsert(live_run("new", RunStatus::Running, NOW));  // newest: the top row
  press(key(KeyCode::Down));
  EXPECT_EQ(cells(draw(app), 1, 30, 118), "ID: run-003") << "Down moves on from the run highlighted, not its old row";
}

TEST_F(RunManagerFixture, ReadingBackHoldsStillWhileTheHelpCoversTheLog) {
  runs().live = true;
  RunInfo run = live_run("r1", RunStatus::Running, NOW);
  for (int i = 0; i < 100; ++i) run.logs.push_back("line " + std::to_string(i));
  runs().replace({run});
  press(key(KeyCode::Enter));
  draw(app);
  press(key(KeyCode::PageUp));
  EXPECT_EQ(cells(draw(app), 49, 35, 70), "line 67");
  // F1 covers the log with help. Lines appended meanwhile do not move the view back to the end
  // once Esc closes the help.
  press(key(KeyCode::F1));
  for (const char* line : {"line 100", "line 101"}) runs().append_log("r1", line);
  press(key(KeyCode::Esc));
  EXPECT_EQ(cells(draw(app), 49, 35, 70), "line 67");
}

TEST_F(RunManagerFixture, HelpListsTheRunManagersKeys) {
  // ? opens help, rendered through the whole App at 100 x 60. It lists the run manager's keys and
  // a section for keys that work everywhere.
  press(ch(U'?'));
  const Rendered help = render_screen([](tui::Frame& f, const App& a) { a.render(f); }, app, 100, 60);
  EXPECT_TRUE(help.contains("c / d                   Cancel an active run / delete a finished one"));
  EXPECT_TRUE(help.contains("Everywhere"));
}

// The details of r0 showed r1's once r0 was removed, and c then cancelled r1.
TEST_F(RunManagerFixture, ARemovedRunsDetailsSaySoAndActOnNothingUntilTheOperatorMoves) {
  // With r0's details open, a run.removed event for r0 arrives. The details show the removal
  // notice instead of falling to r1, and c, d and y neither ask nor send. Up moves the highlight
  // to r1, whose details then allow c then y to cancel it.
  runs().live = true;
  runs().replace({live_run("r0", RunStatus::Running, NOW), live_run("r1", RunStatus::Running, NOW - 1000)});
  press(key(KeyCode::Enter));
  ASSERT_TRUE(contains(title(app), "Run Details - Run r0"));
  app.handle_gateway(gateway::Event{gateway::EventMessage{"t", {"run.removed", {{"id", "r0"}}}}}, sender);
  const tui::Buffer buf = draw(app);
  EXPECT_TRUE(contains(buf.row_text(0), "Run Details ")) << buf.row_text(0);
  EXPECT_FALSE(contains(buf.row_text(0), "r1"));
  EXPECT_TRUE((Rendered{buf, {}}.contains("Run removed by the Gateway")));
  EXPECT_FALSE((Rendered{buf, {}}.contains("ID: r1")));
  for (const char32_t c : {U'c', U'd', U'y'}) press(letter(c));
  EXPECT_TRUE(sender.sent.empty()) << "nothing acted on";
  EXPECT_TRUE(contains(draw(app).row_text(38), "Back to List")) << "and no question was asked";

  press(key(KeyCode::Up));  // the operator moves: the details show the highlighted run
  EXPECT_TRUE(contains(title(app), "Run Details - Run r1"));
  press(letter(U'c'));
  press(letter(U'y'));
  ASSERT_EQ(sender.sent.size(), 1u);
  EXPECT_EQ(*sender.sent[0].data, (nlohmann::json{{"id", "r1"}}));
}

// c and d ask on one line naming the run; only y answers yes, and an Esc that answers no does
// not also close the screen when it is released.
TEST_F(RunManagerFixture, CancelAndDeleteAskNamingTheRunAndOnlyYActs) {
  // Each case answers the c question. Only y and Y send. The Esc case includes its release, which
  // must not close the list. After each answer the key hints return and the highlight stays on row
  // 0.
  struct Case {
    const char* name;
    std::vector<KeyEvent> keys;
    std::size_t sent;
  };
  KeyEvent esc_release = key(KeyCode::Esc);
  esc_release.kind = tui::KeyKind::Release;
  const Case cases[] = {
      {"n", {letter(U'n')}, 0},
      {"N", {letter(U'N')}, 0},
      {"Enter", {key(KeyCode::Enter)}, 0},
      {"q", {letter(U'q')}, 0},
      {"Esc", {key(KeyCode::Esc), esc_release}, 0},
      {"j", {letter(U'j')}, 0},
      {"y", {letter(U'y')}, 1},
      {"Y", {letter(U'Y')}, 1},
  };
  for (const Case& c : cases) {
    sender.sent.clear();
    press(letter(U'c'));
    const tui::Buffer asked = draw(app);
    EXPECT_EQ(cells(asked, 1, 38, 118), centred("Cancel run 'Data Analysis Task'? y/N", 118)) << c.name;
    EXPECT_EQ(asked.at(60, 38).fg, DEFAULT_THEME.destructive) << c.name;
    EXPECT_TRUE(sender.sent.empty()) << c.name << ": nothing before the answer";
    for (const KeyEvent& k : c.keys) press(k);
    EXPECT_EQ(sender.sent.size(), c.sent) << c.name;
    EXPECT_EQ(app.state.navigation.top(), Screen::RunManager) << c.name;
    EXPECT_EQ(highlighted_row(app), 0u) << c.name << ": the answer moves nothing";
    EXPECT_TRUE(contains(cells(draw(app), 1, 38, 118), "Select")) << c.name << ": the keys are back";
  }
  highlight(1);
  press(letter(U'd'));
  EXPECT_TRUE(contains(cells(draw(app), 1, 38, 118), "Delete run 'Code Review'? y/N"));
}

// Runs that arrive while the question waits neither move it nor the highlight to another run.
TEST_F(RunManagerFixture, TheQuestionAndTheHighlightStayOnTheirRunWhileRunsArrive) {
  runs().live = true;
  // With "b" highlighted, c asks about it. Three newer runs arrive above it, so its row becomes 4
  // (y 8), and y still cancels "b".
  runs().replace({live_run("a", RunStatus::Running, NOW - 1000), live_run("b", RunStatus::Running, NOW - 2000)});
  highlight(1);
  press(letter(U'c'));
  for (int i = 0; i < 3; ++i) runs().upsert(live_run(numbered("new", i), RunStatus::Running, NOW + i));
  const tui::Buffer buf = draw(app);
  EXPECT_TRUE(contains(cells(buf, 1, 38, 118), "Cancel run 'Run b'? y/N"));
  EXPECT_EQ(highlighted_row(app), 4u) << "three newer runs above it";
  EXPECT_TRUE(contains(cells(buf, 1, 8, 118), "▶ RUNNING    │ Run b"));
  press(letter(U'y'));
  ASSERT_EQ(sender.sent.size(), 1u);
  EXPECT_EQ(*sender.sent[0].data, (nlohmann::json{{"id", "b"}}));
}

// A run that ended, or left, while the question waited is not acted on.
TEST_F(RunManagerFixture, AnAnswerActsOnTheRunAsItIsNow) {
  // Run-001 completes between c and y, so the answer logs the refusal. Run-002 is removed between
  // d and y, so that answer logs the removal. Nothing is sent.
  press(letter(U'c'));
  set_status("run-001", RunStatus::Completed);
  const auto start = app.state.operations_log.size();
  press(letter(U'y'));
  press(key(KeyCode::Down));
  press(letter(U'd'));
  runs().remove("run-002");
  press(letter(U'y'));
  EXPECT_TRUE(sender.sent.empty());
  EXPECT_EQ(log_since(start), (std::vector<std::string>{"[RUN] Cannot cancel completed/failed run",
                                                        "[RUN] Run 'Code Review' was removed meanwhile"}));
}

// At its minimum of 80 x 24 the list keeps eight rows, the highlight among them; rows are cut at
// the border.
TEST_F(RunManagerFixture, AtItsMinimumTheListScrollsTheHighlightIntoView) {
  // At 80 x 24 the list shows eight rows, y 4 to 11. With r12 highlighted on the last row, the top
  // row is r5 (12 - 7). The border is at y 12 and the summary's ID line at 14.
  runs().replace(many_runs(20));
  highlight(12);
  const tui::Buffer buf = draw(app, 80, 24);
  EXPECT_TRUE(cells(buf, 1, 11, 78).starts_with("▶ COMPLETED  │ Run r12 ")) << buf.row_text(11);
  EXPECT_TRUE(cells(buf, 1, 4, 78).starts_with("  COMPLETED  │ Run r5 ")) << buf.row_text(4);
  EXPECT_EQ(cells(buf, 0, 12, 80).substr(0, 3), "└");
  EXPECT_EQ(cells(buf, 1, 14, 78), "ID: r12");
  EXPECT_TRUE(buf.at(79, 8).symbol == "│" || buf.at(79, 8).symbol == "█") << "the row stops at the border";
}

// A failed or cancelled run's bar was drawn in the colours of progress, as if it were running.
TEST_F(RunManagerFixture, FinishedRunsDrawTheirBarInTheirStatusColour) {
  // A failed bar takes the error colour and a cancelled one the muted colour. Completed is
  // success. Running and Pending follow the progress rule: 0.3 is warning and 0.9 is success.
  const struct {
    RunStatus status;
    float progress;
    tui::Color color;
  } cases[] = {{RunStatus::Failed, 0.9F, DEFAULT_THEME.error},
               {RunStatus::Cancelled, 0.9F, DEFAULT_THEME.text_muted},
               {RunStatus::Completed, 1.0F, DEFAULT_THEME.success},
               {RunStatus::Running, 0.3F, DEFAULT_THEME.warning},
               {RunStatus::Pending, 0.9F, DEFAULT_THEME.success}};
  std::vector<RunInfo> list;
  for (const auto& c : cases) {
    list.push_back(bare_run(numbered("p", list.size()), "a", c.status));
    list.back().progress = c.progress;
  }
  runs().replace(std::move(list));
  const tui::Buffer buf = draw(app);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(buf.at(BAR_X, static_cast<std::uint16_t>(4 + i)).fg, cases[i].color) << model::label(cases[i].status);
  }
}

TEST_F(RunManagerFixture, TheErrorShowsUnderTheStatusWithoutOpeningTheDetails) {
  // The error line goes between Status and Started in the summary. A 300-character error is cut to
  // 110 characters plus "…", so Started stays on the next row.
  highlight(2);  // the failed demonstration run
  tui::Buffer buf = draw(app);
  EXPECT_EQ(cells(buf, 1, 33, 118), "Status: FAILED");
  EXPECT_EQ(cells(buf, 1, 34, 118), "Error: API rate limit exceeded");
  EXPECT_EQ(buf.at(8, 34).fg, DEFAULT_THEME.error);
  EXPECT_EQ(cells(buf, 1, 35, 118), "Started: 1h ago");

  RunInfo run = *runs().find("run-003");
  run.error = std::string(300, 'e');
  runs().upsert(run);
  buf = draw(app);
  EXPECT_EQ(cells(buf, 1, 34, 118), "Error: " + std::string(110, 'e') + "…") << "one line, cut to the panel";
  EXPECT_EQ(cells(buf, 1, 35, 118), "Started: 1h ago");
}

// A cost of 1e300 printed as a 300-digit figure; a 33-column name pushed the rest of its row out
// of line.
TEST_F(RunManagerFixture, HugeCostsAndLongNamesKeepToTheirColumns) {
  // A 33-character name is cut to 19 plus "…" and a 20-character agent to 14 plus "…", so the bar
  // keeps its column. Costs show four decimals below 1e6 (999999.5000) and switch to one-decimal
  // scientific form from 1e6 up.
  RunInfo run = bare_run("r1", std::string(20, 'a'), RunStatus::Completed);
  run.name = std::string(33, 'n');
  run.progress = 1.0F;
  run.cost = 1e300;
  runs().replace({run, bare_run("r2", "b", RunStatus::Completed)});
  tui::Buffer buf = draw(app);
  EXPECT_TRUE(cells(buf, 1, 4, 118)
                  .starts_with("▶ COMPLETED  │ " + std::string(19, 'n') + "… │ " + std::string(14, 'a') + "… │"))
      << buf.row_text(4);
  EXPECT_EQ(buf.at(BAR_X - 1, 4).symbol, "[") << "the bar stays in its column";
  press(key(KeyCode::Enter));
  EXPECT_TRUE((Rendered{draw(app), {}}.contains("Cost: $1.0e+300")));
  for (const auto& [cost, shown] : {std::pair<double, const char*>{999'999.5, "Cost: $999999.5000"},
                                    {1e6, "Cost: $1.0e+06"},
                                    {0.0315, "Cost: $0.0315"}}) {
    run.cost = cost;
    runs().upsert(run);
    EXPECT_TRUE((Rendered{draw(app), {}}.contains(shown))) << shown;
  }
}

}  // namespace
