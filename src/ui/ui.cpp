/*
 * Puts the pages' screen, pointer and sound needs on top of the platform layer. It keeps three
 * things between calls: the last mouse reading, whether the pointer is shown, and the text
 * cursor's saved shape. The waits poll into that one mouse reading, so a page's earlier buttons
 * and position are overwritten by them. Sounds hold the caller until they end.
 */
#include "ui/ui.h"

#include "platform/console.h"
#include "platform/speaker.h"

namespace mix {

pc::MouseState mouse;

namespace {

bool g_shown = false;
// The PC's default underline cursor until start-up saves the real one.
uint8_t g_cursor_start = 6, g_cursor_end = 7;

struct Note {
  int hz;
  int ms;
};

// The speaker goes off only after the last note, so the notes run together; refuse_beep takes 30 +
// 30 = 60 ms.
template <int N>
void play(const Note (&notes)[N]) {
  for (const Note& n : notes) {
    pc::tone_on(n.hz);
    pc::delay_ms(n.ms);
  }
  pc::tone_off();
}

// Only keys that have come already: waiting here, once the new screen is
// shown, would drop a key typed in answer to it.
void drain_keys() { pc::drop_waiting_keys(); }

}  // namespace

PointerStatus pointer_reset() {
  // Cleared before the reset, so that pointer_show(1) below sees a change and really shows the
  // pointer.
  g_shown = false;
  pc::mouse_visible(false);
  PointerStatus st;
  st.status = pc::mouse_reset(&st.buttons);
  if (st.status != 0) pointer_show(1);
  return st;
}

void pointer_show(int on) {
  if (on) {
    if (!g_shown) pc::mouse_visible(true);
    g_shown = true;
  } else {
    if (g_shown) pc::mouse_visible(false);
    g_shown = false;
  }
}

bool pointer_shown() { return g_shown; }

void pointer_read(pc::MouseState& state) { pc::mouse_read(state); }
void pointer_xrange(int min, int max) { pc::mouse_xrange(min, max); }
void pointer_yrange(int min, int max) { pc::mouse_yrange(min, max); }
void pointer_shape(int kind, uint16_t screen_mask, uint16_t cursor_mask) {
  pc::mouse_shape(kind, screen_mask, cursor_mask);
}

void wait_release() {
  // Each read sleeps on the input, keys queued or not, so a held button
  // costs no core.
  do pointer_read(mouse);
  while (mouse.buttons != 0);
}

void wait_any() {
  // A key typed before the call must not end the wait at once.
  drain_keys();
  for (;;) {
    pointer_read(mouse);
    if (mouse.buttons != 0) break;
    if (pc::key_waiting()) break;
  }
  // The press is waited out, or it would also answer whatever reads the mouse next.
  wait_release();
  drain_keys();
}

void cursor_save() { pc::con_get_cursor_shape(g_cursor_start, g_cursor_end); }

void cursor_saved(uint8_t& start, uint8_t& end) {
  start = g_cursor_start;
  end = g_cursor_end;
}

// Hiding sets a shape that starts after it ends and leaves the saved one alone.
void cursor_show(int on) {
  if (on)
    pc::con_cursor_shape(g_cursor_start, g_cursor_end);
  else
    pc::con_cursor_shape(1, 0);
}

// For w 40 and h 10 the box runs from (20, 20) to (60, 30) and the result is 5140. A w of 80 or
// more brings left to 0 or below.
uint16_t put_centred(int w, int h, const uint8_t* img, int shadow) {
  int left = 40 - w / 2;
  int top = 25 - h / 2;
  pc::con_put_rect(left, top, left + w, top + h, img);
  if (shadow == 1) draw_shadow(left, top, left + w, top + h);
  return static_cast<uint16_t>(top * 256 + left);
}

// Adding 2 to w moves both edges out by one: 40 covers columns 20 to 60, 42 covers 19 to 61, the
// shadow's column included.
void get_centred(int w, int h, uint8_t* buf) {
  int left = 40 - w / 2;
  int top = 25 - h / 2;
  pc::con_get_rect(left, top, left + w, top + h, buf);
}

// Both strips start one cell in and share the corner: a box (20, 20) to (60, 30) shades column 61
// and row 31, from 21 on.
void draw_shadow(int left, int top, int right, int bottom) {
  constexpr uint8_t kShade = 177, kShadeAttr = 0x08;
  for (int row = top + 1; row <= bottom + 1; ++row) {
    pc::con_set_char(right + 1, row, kShade);
    pc::con_set_attr(right + 1, row, kShadeAttr);
  }
  for (int col = left + 1; col <= right + 1; ++col) {
    pc::con_set_char(col, bottom + 1, kShade);
    pc::con_set_attr(col, bottom + 1, kShadeAttr);
  }
}

void refuse_beep() {
  static constexpr Note notes[] = {{700, 30}, {400, 30}};
  play(notes);
}

void buzz_beep() {
  static constexpr Note notes[] = {{100, 90}, {80, 90}};
  play(notes);
}

void drop_beep() {
  static constexpr Note notes[] = {{700, 30}, {300, 90}};
  play(notes);
}

void chirp_beep() {
  static constexpr Note notes[] = {{400, 10}, {700, 10}, {1000, 10}};
  play(notes);
}

void memory_alarm() {
  for (int i = 0; i < 6; ++i) {
    pc::tone_on(700);
    pc::delay_ms(60);
    pc::tone_off();
    pc::delay_ms(20);
  }
}

void ui_reset() {
  g_shown = false;
  g_cursor_start = 6;
  g_cursor_end = 7;
  mouse = pc::MouseState{};
}

void show_click_cell(int col, int row) {
  pc::con_attr(0x7F);
  pc::con_goto(2, 4);
  pc::con_printf("[X:%2d Y:%2d]", col, row);
}

}  // namespace mix
