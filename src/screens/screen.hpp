#pragma once
// What every screen is: its drawing, its keys, its mouse, its paste and its help behind one
// interface. A screen sees a read-only View and returns an Outcome; it never reaches into the
// application.
#include <cstddef>
#include <span>
#include <string_view>

#include "screens/outcome.hpp"
#include "screens/too_small.hpp"
#include "screens/view.hpp"
#include "tui/input.hpp"
#include "tui/renderer.hpp"

namespace screens {

class Screen {
 public:
  virtual ~Screen() = default;

  /// Draws over the whole frame; records in the frame what keys and clicks need of the layout.
  virtual void render(tui::Frame& frame, const View& view) const = 0;
  /// One key pressed (or an Esc released) while this screen is on top.
  virtual Outcome on_key(const tui::KeyEvent& key, const View& view) = 0;
  virtual Outcome on_mouse(const tui::MouseEvent& /*mouse*/, const View& /*view*/) { return {}; }
  /// Pasted text, already one line; only called while `takes_paste`.
  virtual Outcome on_paste(std::string_view /*text*/, const View& /*view*/) { return {}; }
  /// True while every character key goes into a field or answers a question.
  virtual bool takes_text(const View& /*view*/) const { return false; }
  virtual bool takes_paste(const View& /*view*/) const { return false; }
  /// The application's prompt takes typed text, Tab, Enter and its control keys first; the
  /// screen gets the keys it leaves, and a paste goes to the prompt.
  virtual bool hosts_prompt() const { return false; }
  /// j, k, g and G move a highlight here, as the arrows, Home and End do.
  virtual bool is_list() const { return false; }
  /// Below this size the screen shows the too-small message, and keys (but the quit keys),
  /// clicks and pastes go nowhere.
  virtual MinSize min_size() const { return {}; }
  /// The timers (spinner, run times, metrics) tick while this screen is on top.
  virtual bool ticks() const { return true; }
  /// The rows the help shows for this screen, its title row first.
  virtual std::span<const HelpRow> help() const = 0;
  /// Brings up to date what drawing reads but keys only mark stale (filtered or sorted rows);
  /// called once before each frame while this screen is on top.
  virtual void prepare(const View& /*view*/) {}
  /// The screen was pushed or made the base.
  virtual Outcome on_open(const View& /*view*/) { return {}; }
};

}  // namespace screens
