#pragma once
// The agent list's agents, highlight and open details popup.
#include <cstddef>
#include <optional>
#include <vector>

#include "app/records.hpp"

namespace screens {

struct AgentListState {
  std::vector<app::AgentInfo> agents;
  std::size_t selected = 0;
  std::optional<std::size_t> detail_index;
};

}  // namespace screens
