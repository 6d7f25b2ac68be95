// Screens that still draw and take keys through the application: no module yet.
#include <memory>

#include "screens/screen.hpp"

namespace screens {

namespace dashboard {
std::unique_ptr<Screen> make() { return nullptr; }
}  // namespace dashboard
namespace run_manager {
std::unique_ptr<Screen> make() { return nullptr; }
}  // namespace run_manager
namespace settings {
std::unique_ptr<Screen> make() { return nullptr; }
}  // namespace settings
namespace connection_portal {
std::unique_ptr<Screen> make() { return nullptr; }
}  // namespace connection_portal
namespace setup_portal {
std::unique_ptr<Screen> make() { return nullptr; }
}  // namespace setup_portal
namespace help {
std::unique_ptr<Screen> make() { return nullptr; }
}  // namespace help

}  // namespace screens
