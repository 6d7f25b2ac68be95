#include "app/setup_input_log.hpp"

#include <string>

#include "storage/debug_log.hpp"

namespace app {
namespace {

// A character typed as text: no Ctrl or Alt chord (Shift only changes the character).
bool is_text(const tui::KeyEvent& key) { return key.code == tui::KeyCode::Char && !key.ctrl() && !key.alt(); }

}  // namespace

void SetupInputLog::note(const tui::Event& event) {
  if (const auto* key = std::get_if<tui::KeyEvent>(&event); key != nullptr && is_text(*key)) {
    // A release, where the terminal reports one, follows its press: counting it would double.
    if (key->kind != tui::KeyKind::Release) ++text_chars_;
    return;
  }
  flush();
  if (std::holds_alternative<tui::KeyEvent>(event)) {
    storage::debug_log::log_input("Key", tui::describe(event));
  } else if (std::holds_alternative<tui::MouseEvent>(event)) {
    storage::debug_log::log_input("Mouse", tui::describe(event));
  } else if (const auto* resize = std::get_if<tui::ResizeEvent>(&event)) {
    storage::debug_log::log_input("Resize", std::to_string(resize->width) + "x" + std::to_string(resize->height));
  }
}

void SetupInputLog::flush() {
  if (text_chars_ == 0) return;
  storage::debug_log::log_input("Key", "(text, " + std::to_string(text_chars_) + " characters)");
  text_chars_ = 0;
}

}  // namespace app
