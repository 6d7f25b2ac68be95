#pragma once
// Every screen the console has, and the one place that maps a screen to its module.
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

// One line a screen: its id, the folder (and namespace) under src/screens/ of its module, which
// defines `std::unique_ptr<Screen> make()`, and its layer: a base screen replaces the one below
// it, an overlay opens over the screen on top. Adding a screen is its folder and one line here.
#define TARNEL_SCREENS(X)                      \
  X(Boot, boot, Base)                          \
  X(Main, dashboard, Base)                     \
  X(AgentBuilder, agent_builder, Overlay)      \
  X(RunManager, run_manager, Overlay)          \
  X(Settings, settings, Overlay)               \
  X(AgentList, agent_list, Overlay)            \
  X(ConnectionPortal, connection_portal, Base) \
  X(SetupPortal, setup_portal, Base)           \
  X(Help, help, Overlay)

namespace screens {

class Screen;

enum class Layer : std::uint8_t { Base, Overlay };

enum class ScreenId : std::uint8_t {
#define TARNEL_SCREEN_ID(id, folder, layer) id,
  TARNEL_SCREENS(TARNEL_SCREEN_ID)
#undef TARNEL_SCREEN_ID
};

#define TARNEL_SCREEN_COUNT(id, folder, layer) +1
inline constexpr std::size_t SCREEN_COUNT = 0 TARNEL_SCREENS(TARNEL_SCREEN_COUNT);
#undef TARNEL_SCREEN_COUNT

/// The id's name, e.g. "AgentList", as the debug log writes it.
std::string_view debug_name(ScreenId id);
Layer layer_of(ScreenId id);

/// One module per screen, made once and kept for the whole run, so that a screen's state
/// (a filter, a scroll position) survives closing and reopening it.
class Registry {
 public:
  Registry();
  ~Registry();
  Registry(Registry&&) noexcept;
  Registry& operator=(Registry&&) noexcept;

  Screen& at(ScreenId id) { return *modules_[static_cast<std::size_t>(id)]; }
  const Screen& at(ScreenId id) const { return *modules_[static_cast<std::size_t>(id)]; }

 private:
  std::array<std::unique_ptr<Screen>, SCREEN_COUNT> modules_;
};

}  // namespace screens
