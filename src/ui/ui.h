// Screen, mouse, keyboard and speaker operations that every page uses.
#pragma once
#include <cstdint>

#include "platform/input.h"

namespace mix {

// The one mouse state: pointer_read fills it, the waits and pages read it.
extern pc::MouseState mouse;

struct PointerStatus {
  int status = 0;  // non-zero when a mouse is there
  int buttons = 0;
};
// Hides the pointer, resets the driver, and shows the pointer when a mouse
// answers.
PointerStatus pointer_reset();
// 1 shows, 0 hides; calls do not nest.
void pointer_show(int on);
bool pointer_shown();
void pointer_read(pc::MouseState& state);
inline void pointer_read() { pointer_read(mouse); }
struct Cell {
  int col, row;
};
// The cell under the pointer as the last pointer_read left it.
inline Cell pointer_cell() { return {mouse.x / 8 + 1, mouse.y / 8 + 1}; }
void pointer_xrange(int min, int max);
void pointer_yrange(int min, int max);
// Kind 0 is the software text pointer: the cell under it shows as
// (attr * 256 + char) AND screen_mask XOR cursor_mask.
void pointer_shape(int kind, uint16_t screen_mask, uint16_t cursor_mask);

// Returns when no button is held.
void wait_release();
// Returns after a key or a click; the key, or keys typed during the
// click, are taken.
void wait_any();

// Remembers the text cursor's shape as it is now, for cursor_show(1).
void cursor_save();
void cursor_saved(uint8_t& start, uint8_t& end);
// 0 hides the text cursor, 1 shows it in the saved shape.
void cursor_show(int on);

// A box of (w + 1) x (h + 1) cells centred on (40, 25); returns
// top * 256 + left.
uint16_t put_centred(int w, int h, const uint8_t* img, int shadow);
// Saves the cells of the same box (w + 2, h + 2 take its shadow too).
void get_centred(int w, int h, uint8_t* buf);
// Shades the column right of a box and the row below it.
void draw_shadow(int left, int top, int right, int bottom);
// What every page and dialog does on a right click: "[X:%2d Y:%2d]" with
// the clicked cell at (2,4) in attribute 0x7F.
void show_click_cell(int col, int row);

void refuse_beep();
void buzz_beep();
void drop_beep();
void chirp_beep();
void memory_alarm();

// Back to the state at program start (tests).
void ui_reset();

}  // namespace mix
