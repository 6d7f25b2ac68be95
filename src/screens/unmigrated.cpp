// Screens that still draw and take keys through the application: no module yet.
#include <memory>

#include "screens/screen.hpp"

namespace screens {

namespace agent_builder {
std::unique_ptr<Screen> make() { return nullptr; }
}  // namespace agent_builder
namespace agent_list {
std::unique_ptr<Screen> make() { return nullptr; }
}  // namespace agent_list

}  // namespace screens
