// The console in a window of its own: the 80 x 50 cells as the 640 x 400
// pixels of VGA text mode, through SDL2's video (loaded at run time, as
// for the tones), scaled by a whole factor.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/backend.h"
#include "platform/console.h"

namespace pc {

inline constexpr int kCellPx = 8;
inline constexpr int kScreenW = kCols * kCellPx, kScreenH = kMaxRows * kCellPx;

// The VGA text palette, 0xRRGGBB.
extern const uint32_t kVgaPalette[16];

// Turns frames into the pixels of the text screen (0xRRGGBB, kScreenW a
// row): each cell its glyph of the built-in font in the attribute's colours;
// a blinking cell shows its background while blink is off; the cursor is its
// scan lines in the cell's foreground while the cursor's blink is on; the
// pointer is the cell under it, masked as the mouse driver does.
class WindowPainter {
 public:
  WindowPainter() : pixels_(static_cast<size_t>(kScreenW) * kScreenH, 0), shown_{} {}
  // Paints what changed since the last paint; returns the rows of cells
  // that changed (first, last; first > last when none did).
  std::pair<int, int> paint(const Frame& frame, bool blink_on, bool cursor_on);
  // The next paint draws every cell.
  void invalidate() { valid_ = false; }
  const uint32_t* pixels() const { return pixels_.data(); }
  // Whether the last frame had anything that blinks (blinking cells, or
  // the cursor), so that waits wake up when it is to change.
  bool blinks() const { return blinking_cells_ || cursor_shown_; }
  bool cursor_shown() const { return cursor_shown_; }

 private:
  void draw_cell(int col, int row, uint32_t key);

  std::vector<uint32_t> pixels_;
  // What each cell shows: character, attribute, blink phase, cursor lines.
  std::array<uint32_t, kMaxRows * kCols> shown_;
  bool valid_ = false;
  bool blinking_cells_ = false;
  bool cursor_shown_ = false;
};

// The PC key bytes of a key pressed in the window (an SDL key code and its
// modifiers), as the terminal gives them: 0 and the scan code for the keys
// without a character, Alt+letter and Alt+digit; the control character for
// Ctrl+letter; Enter, Esc, Tab, Backspace as their bytes. Keys that type a
// character otherwise come as text and give nothing here. False when the
// key gives nothing.
bool window_key(int32_t sym, uint16_t mod, std::deque<uint8_t>& keys);
// The CP437 bytes of text typed into the window (UTF-8); characters that
// CP437 lacks are dropped.
void window_text(const char* utf8, std::deque<uint8_t>& keys);

// The largest whole factor by which the screen fits a w x h area (at least 1),
// and where the scaled screen starts in it.
struct Placement {
  int scale = 1;
  int x = 0, y = 0;
};
Placement place_screen(int w, int h);

class WindowBackend final : public Backend {
 public:
  WindowBackend();
  ~WindowBackend() override;

  // Loads SDL and connects to the display (X11 or Wayland, as the session
  // has one; SDL_VIDEODRIVER, when set, decides); false and why when there
  // is none. The window itself opens in begin().
  bool open_display(std::string& why);
  // The SDL video driver in use.
  const std::string& driver() const { return driver_; }

  void begin() override;
  void end() override;
  int rows() override { return window_ ? kMaxRows : 25; }
  bool switch_to_50() override { return window_ != nullptr; }
  void switch_to_25() override {}
  void present(const Frame& frame) override;
  void poll(int wait_ms, std::deque<uint8_t>& keys, MouseState& mouse) override;
  bool has_mouse() override { return true; }
  void tone(int hz) override;
  void delay(int ms) override;
  uint64_t now_ms() override;
  std::string sound_note() override { return tones_.note(); }

  // A change of the buttons stands at least this long before the next, so
  // that the program's polls see a quick click pressed before released.
  static constexpr int kHoldMs = 30;
  // As on the terminal: after this long without input a waiting poll
  // sleeps kIdleWaitMs (input still wakes it at once).
  static constexpr int kIdleAfterMs = 1000;
  static constexpr int kIdleWaitMs = 100;
  // VGA's blink: characters change every 16 frames at 70 Hz, the cursor
  // every 8.
  static constexpr int kBlinkMs = 229;
  static constexpr int kCursorBlinkMs = 114;

 private:
  struct Sdl;
  void handle_window_events();
  void window_event(const void* event);
  // One input event; true when it changed the buttons.
  bool input_event(const void* event, std::deque<uint8_t>& keys, MouseState& mouse);
  void resized();
  void blit(int first_row, int last_row);
  void toggle_full_screen();
  int next_blink_in(uint64_t now) const;

  std::unique_ptr<Sdl> sdl_;
  bool video_ = false;
  std::string driver_;
  void* window_ = nullptr;
  void* screen_ = nullptr;  // the painter's pixels as an SDL surface
  WindowPainter painter_;
  Placement place_;
  std::array<uint8_t, kMaxRows * kCols * 2> last_cells_{};
  Frame last_{};
  bool have_last_ = false;
  bool blink_on_ = true, cursor_on_ = true;
  bool text_blocked_ = false;  // the key before the text was a combination
  uint64_t change_at_ = 0;
  bool holding_ = false;
  uint64_t input_at_ = 0;
  uint64_t start_ms_ = 0;
  ConsoleTones tones_{false};
};

}  // namespace pc
