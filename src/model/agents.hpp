#pragma once
// The agents the Gateway listed last, whole, for the screens that show more than their names.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/records.hpp"

namespace model {

struct AgentRecords {
  using List = std::shared_ptr<const std::vector<AgentInfo>>;

  /// The agents of the last list.
  const std::vector<AgentInfo>& list() const { return *list_; }
  /// The same, shared: a screen showing it keeps it until it takes the next one.
  const List& shared_list() const { return list_; }
  /// How many lists have been taken: a screen that keeps rows of them sees when they are stale.
  std::uint64_t lists_taken = 0;
  /// The agent just created, which the next list highlights.
  std::optional<std::string> created;
  /// The agent a list asked to highlight, and the count of lists taken when it did; a screen that
  /// missed that list (several came while it was not shown) still highlights it.
  std::optional<std::string> highlight;
  std::uint64_t highlight_since = 0;

  /// Takes a new list, which highlights the agent just created, if one was.
  void take(std::vector<AgentInfo> fresh) {
    list_ = std::make_shared<const std::vector<AgentInfo>>(std::move(fresh));
    ++lists_taken;
    if (!created) return;
    highlight = std::exchange(created, std::nullopt);
    highlight_since = lists_taken;
  }

 private:
  List list_ = std::make_shared<const std::vector<AgentInfo>>();
};

}  // namespace model
