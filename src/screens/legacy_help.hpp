#pragma once
// The help rows of screens that still draw through the application.
#include <span>

#include "app/navigation.hpp"
#include "screens/help_row.hpp"

namespace screens {

/// The rows that list the keys of `topic`, for a screen without a module of its own.
std::span<const HelpRow> screen_keys(app::Screen topic);

}  // namespace screens
