#pragma once
// A screen opened over the dashboard, as its command leaves it.
#include <gtest/gtest.h>

#include "screen_test_util.hpp"

template <app::Screen Overlay>
struct OpenedOverDashboard : ::testing::Test {
  app::App app{std::nullopt};
  OpenedOverDashboard() {
    app.state.navigation.navigate_to_base(app::Screen::Main);
    app.state.navigation.push_overlay(Overlay);
  }
  std::vector<std::string> log_since(std::size_t start) const { return log_lines_since(app, start); }
};
