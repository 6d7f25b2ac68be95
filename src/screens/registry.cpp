/*
 * Expands the TARNEL_SCREENS list several times: it declares each module's make(), builds name and
 * layer tables, and constructs one module per screen. Each expansion follows the same order as the
 * ScreenId enumerators, so casting an id to an index picks that screen's entry in every table and
 * in modules_.
 */
#include "screens/registry.hpp"

#include "screens/screen.hpp"

namespace screens {

// This declares make() in each screen's namespace, so the constructor below can call
// folder::make() without including every module's header.
#define TARNEL_SCREEN_MAKE(id, folder, layer) \
  namespace folder {                          \
  std::unique_ptr<Screen> make();             \
  }
TARNEL_SCREENS(TARNEL_SCREEN_MAKE)
#undef TARNEL_SCREEN_MAKE

std::string_view debug_name(ScreenId id) {
  static constexpr std::array<std::string_view, SCREEN_COUNT> names = {
#define TARNEL_SCREEN_NAME(id, folder, layer) #id,
      TARNEL_SCREENS(TARNEL_SCREEN_NAME)
#undef TARNEL_SCREEN_NAME
  };
  // The index is the enumerator's position in TARNEL_SCREENS, which is also the position of its
  // name in this table.
  return names[static_cast<std::size_t>(id)];
}

Layer layer_of(ScreenId id) {
  static constexpr std::array<Layer, SCREEN_COUNT> layers = {
#define TARNEL_SCREEN_LAYER(id, folder, layer) Layer::layer,
      TARNEL_SCREENS(TARNEL_SCREEN_LAYER)
#undef TARNEL_SCREEN_LAYER
  };
  return layers[static_cast<std::size_t>(id)];
}

// Each module is made once, in list order, so modules_[id] holds that screen's module for the life
// of the Registry.
Registry::Registry()
    : modules_{
#define TARNEL_SCREEN_NEW(id, folder, layer) folder::make(),
          TARNEL_SCREENS(TARNEL_SCREEN_NEW)
#undef TARNEL_SCREEN_NEW
      } {
}

// These are defaulted here, where Screen is a complete type, because destroying a
// std::unique_ptr<Screen> needs the full type and the header only forward-declares Screen.
Registry::~Registry() = default;
Registry::Registry(Registry&&) noexcept = default;
Registry& Registry::operator=(Registry&&) noexcept = default;

}  // namespace screens
