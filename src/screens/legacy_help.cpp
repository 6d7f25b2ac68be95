// The help rows of screens that still draw through the application; each moves into its module.
#include <span>

#include "app/navigation.hpp"
#include "screens/help_row.hpp"
#include "screens/legacy_help.hpp"

namespace screens {
namespace {

// screen_keys returns these rows for app::Screen::AgentList. The keyless first row is their
// heading.
constexpr HelpRow AGENT_LIST_KEYS[] = {
    {"", "Agent List"},
    {"↑/↓  j/k", "Move the highlight"},
    {"PgUp/PgDn", "Move by a page"},
    {"Home/End  g/G", "First / last agent"},
    {"Enter", "Show or hide the agent's details"},
    {"wheel / click", "Scroll / select an agent; double click: details"},
    {"d / Delete", "Delete the agent (asks y/N first)"},
    {"r", "Start a run of the agent"},
    {"/", "Filter: type, Enter keeps it, Esc clears it"},
    {"Esc / q", "Close details, clear the filter, or close the list"},
};

// screen_keys returns these rows for app::Screen::AgentBuilder. The step numbers match the
// descriptions the builder's keys refer to.
constexpr HelpRow AGENT_BUILDER_KEYS[] = {
    {"", "Agent Builder"},
    {"Enter / →", "Next step (or why not); step 6 creates the agent"},
    {"←", "Previous step"},
    {"Tab/Shift+Tab  ↑/↓", "Move between fields"},
    {"type / Backspace", "Edit the focused field"},
    {"F3", "Remote or local model (step 2)"},
    {"Space", "Select or drop the focused tool (step 5)"},
    {"Esc / q", "Cancel (asks y/N once something was entered)"},
};




}  // namespace

// Any topic other than the two listed gets an empty span, so help_rows starts straight with the
// global keys and no blank row. The spans view static arrays and stay valid for the whole run.
std::span<const HelpRow> screen_keys(app::Screen topic) {
  switch (topic) {
    case app::Screen::AgentList: return AGENT_LIST_KEYS;
    case app::Screen::AgentBuilder: return AGENT_BUILDER_KEYS;
    default: break;
  }
  return {};
}

}  // namespace screens
