// What a console backend supplies. The layer above owns the cell array, the
// key queue and the mouse state; a backend shows cells and gathers input.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "platform/input.h"

namespace pc {

struct PointerView {
  bool shown = false;
  int col = 1, row = 1;  // cell under the pointer
  uint16_t screen_mask = 0xFFFF, cursor_mask = 0x4F00;
};

// Cells of a rectangle (corners included) moved by dx columns and dy rows
// by the console's scroll since the frame before.
struct CellMove {
  int left, top, right, bottom, dx, dy;
};

struct Frame {
  const uint8_t* cells;  // kMaxRows * kCols * 2
  int rows;
  int cursor_col, cursor_row;
  bool cursor_visible;
  // The cursor's scan lines, 0 to 7 from the top of the cell (start above end).
  uint8_t cursor_start = 6, cursor_end = 7;
  PointerView pointer;
  // The scrolls since the frame before, in order. A backend may move what
  // it shows the same way before it draws what still differs, or ignore
  // them: the cells are what counts.
  const CellMove* moves = nullptr;
  int move_count = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Full-screen mode begins / ends. end() is idempotent and gives the
  // terminal back exactly as it was.
  virtual void begin() {}
  virtual void end() {}
  // Rows the backend can show, and the switches of the console mode.
  virtual int rows() { return 50; }
  virtual bool switch_to_50() { return true; }
  virtual void switch_to_25() {}
  // Show the frame (only what changed since the last one).
  virtual void present(const Frame&) {}
  // Gather input into keys and mouse; when none is ready, wait up to
  // wait_ms for some.
  virtual void poll(int wait_ms, std::deque<uint8_t>& keys, MouseState& mouse) = 0;
  virtual bool has_mouse() { return false; }
  virtual void tone(int /*hz*/) {}
  // One line for the debug log on how tones are sounded; empty if there
  // is nothing to say.
  virtual std::string sound_note() { return {}; }
  // Told the new note when the sound chosen at start-up gives way later.
  void on_sound_note(std::function<void(const std::string&)> told) { sound_note_told_ = std::move(told); }
  virtual void delay(int ms) = 0;
  virtual uint64_t now_ms() = 0;
  // Seconds of the time of day (since the epoch), for the start-up seed.
  virtual uint64_t time_of_day_seconds();

 protected:
  std::function<void(const std::string&)> sound_note_told_;
};

// The real consoles' clock and sleep: milliseconds of the monotonic clock,
// and a sleep that a signal does not cut short.
uint64_t monotonic_ms();
void sleep_ms(int ms);

// The backend in use; a quiet one (no screen, no input) until set.
void use_backend(Backend* backend);
Backend& backend();

// Gives the terminal back; safe to call more than once and from exit paths.
void restore_terminal();

}  // namespace pc
