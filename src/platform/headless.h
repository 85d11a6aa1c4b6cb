// A console without a terminal, for tests: input comes from a script, time
// is virtual (waits cost nothing), tones are recorded, and the screen can be
// read back as text and attributes.
#pragma once
#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend.h"
#include "platform/tone_wave.h"

namespace pc {

// Thrown when the program waits for input after the script has run out,
// so that a test fails instead of hanging.
struct ScriptExhausted : std::runtime_error {
  ScriptExhausted() : std::runtime_error("the input script has run out while the program waits") {}
};

class HeadlessBackend final : public Backend {
 public:
  HeadlessBackend();

  // Script. Each step is delivered by one poll, in order; a press or a
  // release that changes the buttons comes no sooner than kHoldMs after
  // the change before it, as on the terminal.
  static constexpr uint64_t kHoldMs = 30;
  HeadlessBackend& key(uint8_t byte);
  HeadlessBackend& keys(std::string_view bytes);  // one step per byte
  HeadlessBackend& scan(uint8_t code);            // 0, then the scan code
  HeadlessBackend& move(int col, int row);        // pointer onto a cell
  HeadlessBackend& press(int col, int row, uint16_t button = 1);
  HeadlessBackend& release(int col, int row, uint16_t button = 1);
  HeadlessBackend& click(int col, int row, uint16_t button = 1);  // press and release
  HeadlessBackend& pause(int ms);  // polls see nothing for this long
  bool script_done() const { return script_.empty(); }
  // Ends the script here: the next wait for input runs out.
  void drop_script() {
    script_.clear();
    pausing_ = false;
  }
  size_t steps_left() const { return script_.size(); }

  // How long the program may go on waiting after the script has run out
  // before ScriptExhausted is thrown (virtual time; small waits such as a
  // check for keys that are still queued must not end a test).
  void set_idle_limit_ms(uint64_t ms) { idle_limit_ms_ = ms; }
  void set_mouse(bool present) { mouse_present_ = present; }
  void set_rows(int rows, bool can_switch) {
    rows_ = rows;
    can_switch_ = can_switch;
  }

  // Results.
  const std::vector<Tone>& tones() const { return tones_; }
  void clear_tones() { tones_.clear(); }
  int presents() const { return presents_; }
  int polls() const { return polls_; }
  // The last frame shown; its cells are the shown ones, pointer included.
  Frame last_frame() const {
    Frame f = last_;
    f.cells = shown_.data();
    return f;
  }
  // The cells as the last frame showed them, pointer included.
  uint8_t shown_char(int col, int row) const;
  uint8_t shown_attr(int col, int row) const;

  // Backend.
  void begin() override { begun_ = true; }
  void end() override { begun_ = false; }
  bool begun() const { return begun_; }
  int rows() override { return rows_; }
  bool switch_to_50() override;
  void switch_to_25() override;
  void present(const Frame& frame) override;
  void poll(int wait_ms, std::deque<uint8_t>& keys, MouseState& mouse) override;
  bool has_mouse() override { return mouse_present_; }
  void tone(int hz) override;
  void delay(int ms) override;
  uint64_t now_ms() override { return now_; }
  // The virtual clock here too, so that a scripted session draws alike.
  uint64_t time_of_day_seconds() override { return now_ / 1000; }

 private:
  enum class Kind { Key, Move, Press, Release, Pause };
  struct Step {
    Kind kind;
    int a = 0, b = 0;     // key byte; or cell; or pause length
    uint16_t button = 0;
  };
  void tone_end();

  std::deque<Step> script_;
  uint64_t now_ = 0;
  uint64_t pause_end_ = 0;
  bool pausing_ = false;
  uint64_t idle_ms_ = 0;
  uint64_t idle_polls_ = 0;
  uint64_t idle_limit_ms_ = 5000;
  bool changed_ = false;
  uint64_t change_at_ = 0;
  bool mouse_present_ = true;
  int rows_ = 50;
  bool can_switch_ = true;
  bool begun_ = false;
  int tone_hz_ = 0;
  uint64_t tone_start_ = 0;
  std::vector<Tone> tones_;
  int presents_ = 0;
  int polls_ = 0;
  std::vector<uint8_t> shown_;
  Frame last_{};
};

// The screen as text: one UTF-8 line per row of the rectangle (corners
// included), each cell its CP437 glyph.
std::vector<std::string> screen_text(int left, int top, int right, int bottom);
// The attributes of the same cells, two hex digits a cell.
std::vector<std::string> screen_attrs(int left, int top, int right, int bottom);
// Both, as one picture for comparing in tests: the text lines, then the
// attribute lines.
std::string screen_picture(int left, int top, int right, int bottom);

}  // namespace pc
