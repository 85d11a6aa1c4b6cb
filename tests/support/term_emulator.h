// A real terminal emulator (libvterm) of 80 x 50, for the tests that check
// what the terminal painter sends by what a terminal then shows.
#pragma once
#include <cstdint>
#include <deque>
#include <string>

#include "platform/headless.h"
#include "platform/terminal.h"

struct VTerm;
struct VTermScreen;

namespace mixtest {

// The cells (80 x 50, character and attribute each) of the rectangle moved
// by the move's dx and dy within it, as a page draws a scrolled list; what
// the move uncovers is left as it was.
void move_cells(uint8_t* cells, const pc::CellMove& m);

class TermEmulator {
 public:
  TermEmulator();
  ~TermEmulator();
  TermEmulator(const TermEmulator&) = delete;
  TermEmulator& operator=(const TermEmulator&) = delete;

  void write(const std::string& bytes);
  // What the emulator has answered (its replies to questions).
  const std::string& replies() const { return replies_; }
  // The first cell that differs from the cells (80 x 50, character and PC
  // attribute each, shown in 16 colours), or "" when none does.
  std::string differs(const uint8_t* cells) const;

 private:
  static void reply(const char* s, size_t len, void* self);
  VTerm* vt_;
  VTermScreen* screen_;
  std::string replies_;
};

// A scripted console whose every frame is also painted, as the terminal
// backend paints it, into an emulator: the headless backend's script, time
// and tones, a real terminal's screen. With margins the painter is told the
// terminal has left and right margins.
class PaintedBackend final : public pc::Backend {
 public:
  PaintedBackend(pc::HeadlessBackend& scripted, bool margins) : hb_(scripted) { painter_.set_margins(margins); }
  TermEmulator& term() { return term_; }
  // Frames that moved what the terminal showed.
  int moved_frames() const { return moved_; }
  // Where the terminal first showed other than a frame's cells, or "".
  const std::string& first_difference() const { return first_difference_; }

  void begin() override { hb_.begin(); }
  void end() override { hb_.end(); }
  int rows() override { return hb_.rows(); }
  bool switch_to_50() override { return hb_.switch_to_50(); }
  void switch_to_25() override { hb_.switch_to_25(); }
  void present(const pc::Frame& frame) override;
  void poll(int wait_ms, std::deque<uint8_t>& keys, pc::MouseState& mouse) override { hb_.poll(wait_ms, keys, mouse); }
  bool has_mouse() override { return hb_.has_mouse(); }
  void tone(int hz) override { hb_.tone(hz); }
  void delay(int ms) override { hb_.delay(ms); }
  uint64_t now_ms() override { return hb_.now_ms(); }
  uint64_t time_of_day_seconds() override { return hb_.time_of_day_seconds(); }

 private:
  pc::HeadlessBackend& hb_;
  pc::TermPainter painter_;
  TermEmulator term_;
  int moved_ = 0;
  std::string first_difference_;
};

}  // namespace mixtest
