// Keys an operator's fingers expect on every screen: help, q to close, j/k/g/G in lists.
#include <utility>

#include "app/app.hpp"
#include "screens/screen.hpp"

namespace app {
namespace {

using tui::KeyCode;

bool is_char(const tui::KeyEvent& key, char32_t c) { return key.code == KeyCode::Char && key.ch == c; }

tui::KeyEvent as(const tui::KeyEvent& key, KeyCode code) {
  tui::KeyEvent out = key;
  out.code = code;
  out.ch = 0;
  out.modifiers = tui::MOD_NONE;
  return out;
}

}  // namespace

bool App::top_ticks() const { return top_screen().ticks(); }

bool App::top_is_list() const { return top_screen().is_list(); }

bool App::screen_takes_text() const { return top_screen().takes_text(view()); }

bool App::handle_help_keys(const tui::KeyEvent& key, CommandSender& client) {
  // Closing the help with an Esc press must not let its release close the screen beneath.
  if (key.kind == tui::KeyKind::Release && key.code == KeyCode::Esc) {
    return std::exchange(state.swallow_esc_release, false) || state.navigation.top() == Screen::Help;
  }
  state.swallow_esc_release = false;
  if (state.navigation.top() == Screen::Help) return false;  // its own keys close it
  if (key.code == KeyCode::F1 || (is_char(key, U'?') && !screen_takes_text())) {
    open_help(client);
    return true;
  }
  return false;
}

tui::KeyEvent App::usual_key(const tui::KeyEvent& key) const {
  const Screen top = state.navigation.top();
  if (key.code != KeyCode::Char || screen_takes_text()) return key;
  if (key.ch == U'q' && is_overlay(top)) return as(key, KeyCode::Esc);
  if (!top_is_list()) return key;
  switch (key.ch) {
    case U'j': return as(key, KeyCode::Down);
    case U'k': return as(key, KeyCode::Up);
    case U'g': return as(key, KeyCode::Home);
    case U'G': return as(key, KeyCode::End);
    default: return key;
  }
}

}  // namespace app
