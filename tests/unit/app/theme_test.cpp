// Theme names, and the theme a terminal's background colour asks for.
#include <gtest/gtest.h>

#include "app/app.hpp"
#include "screens/theme.hpp"

namespace {

using screens::ThemeName;

// Each name is written with theme_name_text and read back with parse_theme_name, and must come
// back as itself. The second loop shows that parsing is exact: an empty string, a capital letter,
// a space inside, a missing space or a trailing space all give nullopt.
TEST(Theme, NamesReadBackAsWritten) {
  for (const auto name : {ThemeName::Dark, ThemeName::Light, ThemeName::HighContrast}) {
    EXPECT_EQ(screens::parse_theme_name(screens::theme_name_text(name)), name);
  }
  for (const char* wrong : {"", "Dark", "high contrast", "highcontrast", "light "}) {
    EXPECT_EQ(screens::parse_theme_name(wrong), std::nullopt) << wrong;
  }
}

// The cases sit on both sides of a luminance threshold. Grey 118 has relative luminance 0.181 and
// asks for Light, while grey 117 has 0.178 and asks for Dark, so the cut lies between them. Pure
// blue stays Dark and pure green turns Light, because luminance weights green far above blue.
TEST(Theme, LightBackgroundsAskForTheLightTheme) {
  const struct {
    tui::Rgb background;
    ThemeName theme;
  } cases[] = {
      {{0, 0, 0}, ThemeName::Dark},        {{255, 255, 255}, ThemeName::Light},
      {{229, 229, 229}, ThemeName::Light},                                       // xterm's default white
      {{40, 42, 54}, ThemeName::Dark},     {{253, 246, 227}, ThemeName::Light},  // a cream paper colour
      {{118, 118, 118}, ThemeName::Light},  // relative luminance 0.181, just above mid-grey
      {{117, 117, 117}, ThemeName::Dark},   // 0.178, just below
      {{0, 0, 255}, ThemeName::Dark},       // bright, but blue carries little luminance
      {{0, 255, 0}, ThemeName::Light},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(screens::theme_for_background(c.background), c.theme)
        << int{c.background.r} << "," << int{c.background.g} << "," << int{c.background.b};
  }
}

// A new App starts on the dark palette. The Light panel is expected to match the TrueColor Light
// panel even at Palette256, while HighContrast text at Ansi16 becomes palette index 15.
TEST(Theme, UsingAThemeChangesTheColoursTheAppDrawsWith) {
  app::App a{std::nullopt};
  EXPECT_EQ(a.theme().text, tui::Color::rgb(230, 230, 240)) << "dark is the designed palette";
  EXPECT_EQ(a.theme().panel, tui::Color::rgb(18, 18, 25));
  // color_depth is set before each use_theme call, because the colours expected afterwards depend
  // on both the theme and the depth.
  a.state.color_depth = tui::ColorDepth::Palette256;
  a.use_theme(ThemeName::Light);
  EXPECT_EQ(a.state.theme_name, ThemeName::Light);
  EXPECT_EQ(a.theme().panel, screens::theme_colours(ThemeName::Light, tui::ColorDepth::TrueColor).panel);
  a.state.color_depth = tui::ColorDepth::Ansi16;
  a.use_theme(ThemeName::HighContrast);
  EXPECT_EQ(a.theme().text, tui::Color::indexed(15));
  a.state.color_depth = tui::ColorDepth::TrueColor;
  a.use_theme(ThemeName::Dark);
  EXPECT_EQ(a.theme(), screens::theme_colours(ThemeName::Dark, tui::ColorDepth::TrueColor));
}

}  // namespace
