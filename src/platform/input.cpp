#include "platform/input.h"

#include <deque>

#include "platform/backend.h"
#include "platform/console.h"

namespace pc {

namespace {

// How long one empty poll sleeps on the input.
constexpr int kPollWaitMs = 10;

struct InputState {
  std::deque<uint8_t> keys;
  MouseState mouse;
  bool visible = false;
  uint16_t screen_mask = 0xFFFF, cursor_mask = 0x4F00;
  int xmin = 0, xmax = kCols * 8 - 1, ymin = 0, ymax = kMaxRows * 8 - 1;
};

InputState& in() {
  static InputState s;
  return s;
}

uint16_t clamp(int v, int lo, int hi) {
  if (v < lo) v = lo;
  if (v > hi) v = hi;
  return static_cast<uint16_t>(v < 0 ? 0 : v);
}

}  // namespace

void show_screen() {
  InputState& s = in();
  Frame f;
  f.cells = con_cells();
  f.rows = con_rows();
  f.cursor_col = con_col();
  f.cursor_row = con_row();
  uint8_t start, end;
  con_get_cursor_shape(start, end);
  f.cursor_visible = start <= end;
  f.cursor_start = start;
  f.cursor_end = end;
  f.pointer.shown = s.visible;
  f.pointer.col = s.mouse.x / 8 + 1;
  f.pointer.row = s.mouse.y / 8 + 1;
  f.pointer.screen_mask = s.screen_mask;
  f.pointer.cursor_mask = s.cursor_mask;
  f.moves = con_moves(f.move_count);
  backend().present(f);
  con_moves_shown();
}

namespace {

void poll(int wait_ms, bool show = true) {
  InputState& s = in();
  if (show) show_screen();
  backend().poll(wait_ms, s.keys, s.mouse);
  s.mouse.x = clamp(s.mouse.x, s.xmin, s.xmax);
  s.mouse.y = clamp(s.mouse.y, s.ymin, s.ymax);
  s.mouse.zero = 0;
}

}  // namespace

bool key_waiting() {
  InputState& s = in();
  if (s.keys.empty()) poll(kPollWaitMs);
  return !s.keys.empty();
}

void drop_waiting_keys() {
  InputState& s = in();
  do {
    s.keys.clear();
    poll(0, false);
  } while (!s.keys.empty());
}

uint8_t get_key() {
  InputState& s = in();
  while (s.keys.empty()) poll(kPollWaitMs);
  uint8_t k = s.keys.front();
  s.keys.pop_front();
  return k;
}

int mouse_reset(int* buttons) {
  InputState& s = in();
  s.visible = false;
  s.mouse = MouseState{};
  s.mouse.x = static_cast<uint16_t>(kCols * 8 / 2);
  s.mouse.y = static_cast<uint16_t>(kMaxRows * 8 / 2);
  bool present_mouse = backend().has_mouse();
  if (buttons) *buttons = present_mouse ? 3 : 0;
  return present_mouse ? 0xFFFF : 0;
}

void mouse_visible(bool shown) { in().visible = shown; }
bool mouse_is_visible() { return in().visible; }

void mouse_read(MouseState& state) {
  // Reading the mouse is a poll too: a page's loop that only reads the
  // mouse must still sleep on the input.
  // It waits even with keys queued, so a loop waiting for a button to be
  // released does not spin while a key sits unread.
  poll(kPollWaitMs);
  state = in().mouse;
}

void mouse_xrange(int min, int max) {
  in().xmin = min;
  in().xmax = max;
}
void mouse_yrange(int min, int max) {
  in().ymin = min;
  in().ymax = max;
}

void mouse_shape(int /*kind*/, uint16_t screen_mask, uint16_t cursor_mask) {
  in().screen_mask = screen_mask;
  in().cursor_mask = cursor_mask;
}

}  // namespace pc
