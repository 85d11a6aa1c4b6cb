// A small program of the console layer for the tmux test: it draws a known
// picture (every colour, the CP437 control glyphs, box and block
// characters, a blinking cell, a box with its shadow), then writes every
// key byte and every change of the mouse buttons to a log and to the
// screen. 'q' ends it normally, 'f' through the fatal path; 'v' scrolls
// the rows of a list up one, 'h' its columns left by 14, each told to the
// console as a scroll.
//
//   term_demo LOG
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/backend.h"
#include "platform/console.h"
#include "platform/input.h"
#include "platform/terminal.h"
#include "shell/fatal.h"
#include "ui/ui.h"

namespace {

std::FILE* g_log = nullptr;

__attribute__((format(printf, 1, 2))) void note(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(g_log, fmt, ap);
  va_end(ap);
  std::fputc('\n', g_log);
  std::fflush(g_log);
}

void draw_picture() {
  pc::con_attr(0x07);
  pc::con_clear();
  pc::con_attr(0x4F);
  pc::con_goto(1, 1);
  for (int i = 0; i < 80; ++i) pc::con_putc(' ');
  pc::con_goto(1, 1);
  pc::con_puts(" MIXLOT console test");
  // Row 3: the 16 foreground colours on black; row 4: the 8 backgrounds.
  for (int fg = 0; fg < 16; ++fg) {
    pc::con_set_char(2 + fg, 3, static_cast<uint8_t>("0123456789ABCDEF"[fg]));
    pc::con_set_attr(2 + fg, 3, static_cast<uint8_t>(fg == 0 ? 0x70 : fg));
  }
  for (int bg = 0; bg < 8; ++bg) {
    pc::con_set_char(2 + bg, 4, static_cast<uint8_t>('0' + bg));
    pc::con_set_attr(2 + bg, 4, static_cast<uint8_t>(bg << 4 | 0x0F));
  }
  // Row 6: codes 0x01..0x1F; row 7: 0xB0..0xDF; row 8 blinks.
  for (int c = 1; c < 0x20; ++c) pc::con_set_char(1 + c, 6, static_cast<uint8_t>(c));
  for (int c = 0xB0; c <= 0xDF; ++c) pc::con_set_char(2 + c - 0xB0, 7, static_cast<uint8_t>(c));
  pc::con_attr(0x8E);
  pc::con_goto(2, 8);
  pc::con_puts("BLINK");
  // A 10 x 4 box with its shadow, centred.
  std::vector<uint8_t> img(11 * 5 * 2);
  for (size_t i = 0; i < img.size(); i += 2) {
    img[i] = ' ';
    img[i + 1] = 0x1F;
  }
  uint16_t corner = mix::put_centred(10, 4, img.data(), 1);
  pc::con_attr(0x1F);
  pc::con_goto((corner & 0xFF) + 2, (corner >> 8) + 2);
  pc::con_puts("BOX");
  pc::con_attr(0x07);
  pc::con_goto(2, 10);
  pc::con_puts("keys:");
  pc::con_goto(2, 11);
  pc::con_puts("mouse:");
}

// The list on rows 30 to 49: text that differs from cell to cell, the
// columns 1 to 6 and 77 to 80 a frame that differs from row to row.
constexpr int kListTop = 30, kListBottom = 49;
int g_scrolled_rows = 0, g_scrolled_cols = 0;

void list_cell(int col, int row) {
  const int line = row + g_scrolled_rows, column = col + 14 * g_scrolled_cols;
  pc::con_set_char(col, row, static_cast<uint8_t>('A' + (line * 7 + column * 3) % 26));
  pc::con_set_attr(col, row, static_cast<uint8_t>(0x10 | ((line + column / 14) % 7 + 1)));
}

void list_frame(int row) {
  for (int col : {1, 2, 3, 4, 5, 6, 77, 78, 79, 80}) {
    pc::con_set_char(col, row, static_cast<uint8_t>('0' + (row + col) % 10));
    pc::con_set_attr(col, row, 0x70);
  }
}

void draw_list() {
  for (int row = kListTop; row <= kListBottom; ++row) {
    list_frame(row);
    for (int col = 7; col <= 76; ++col) list_cell(col, row);
  }
}

// Up one row: the whole rows move, the last is drawn anew.
void scroll_rows() {
  std::vector<uint8_t> rows(80 * (kListBottom - kListTop) * 2);
  pc::con_get_rect(1, kListTop + 1, 80, kListBottom, rows.data());
  pc::con_put_rect(1, kListTop, 80, kListBottom - 1, rows.data());
  ++g_scrolled_rows;
  list_frame(kListBottom);
  for (int col = 7; col <= 76; ++col) list_cell(col, kListBottom);
  pc::con_scrolled(1, kListTop, 80, kListBottom, 0, -1);
}

// Left by 14 columns: the frame beside the list stays.
void scroll_cols() {
  std::vector<uint8_t> cells(56 * 2);
  for (int row = kListTop; row <= kListBottom; ++row) {
    pc::con_get_rect(21, row, 76, row, cells.data());
    pc::con_put_rect(7, row, 62, row, cells.data());
  }
  ++g_scrolled_cols;
  for (int row = kListTop; row <= kListBottom; ++row)
    for (int col = 63; col <= 76; ++col) list_cell(col, row);
  pc::con_scrolled(7, kListTop, 76, kListBottom, -14, 0);
}

int run(int argc, char** argv, pc::TerminalBackend& tb) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: term_demo LOG\n");
    return 2;
  }
  g_log = std::fopen(argv[1], "w");
  if (!g_log) return 2;
  pc::use_backend(&tb);
  tb.begin();

  int start_rows = pc::con_rows();
  if (start_rows < 44) pc::con_set_50_rows();
  if (pc::con_rows() < 50) {
    if (start_rows <= 25) pc::con_set_25_rows();
    note("REFUSED");
    mix::fatal_text(mix::Before::Nothing,
                    "Sorry this program will only RUN with VGA cards capable of 50 line text mode.\n");
  }

  mix::cursor_save();
  mix::pointer_reset();
  mix::pointer_shape(0, 0xFFFF, 0x4F00);
  mix::pointer_xrange(1, 639);
  mix::pointer_yrange(1, 399);
  mix::pointer_show(0);
  mix::cursor_show(0);
  draw_picture();
  draw_list();
  mix::pointer_show(1);
  pc::key_waiting();  // shows the picture
  note("READY %d", static_cast<int>(getpid()));

  uint16_t buttons = 0;
  int key_col = 8;
  bool scan = false;
  for (;;) {
    mix::pointer_read();
    if (mix::mouse.buttons != buttons) {
      buttons = mix::mouse.buttons;
      note("MOUSE %d %d %d", buttons, mix::mouse.x, mix::mouse.y);
      mix::pointer_show(0);
      pc::con_attr(0x07);
      pc::con_goto(9, 11);
      pc::con_printf("%u %3u %3u  ", buttons, mix::mouse.x, mix::mouse.y);
      mix::pointer_show(1);
    }
    if (!pc::key_waiting()) continue;
    uint8_t k = pc::get_key();
    note("KEY %02X", k);
    mix::pointer_show(0);
    pc::con_attr(0x07);
    if (key_col > 76) key_col = 8;
    pc::con_goto(key_col, 10);
    pc::con_printf("%02X ", k);
    key_col += 3;
    mix::pointer_show(1);
    if (!scan && k == 'q') break;
    if (!scan && (k == 'v' || k == 'h')) {
      mix::pointer_show(0);
      if (k == 'v')
        scroll_rows();
      else
        scroll_cols();
      mix::pointer_show(1);
    }
    if (!scan && k == 'f')
      mix::fatal_text(mix::Before::ClearScreen, "Error: term_demo was asked to fail.\n     : File not found\n");
    scan = !scan && k == 0;
  }
  note("BYE");
  pc::restore_terminal();
  std::printf("term_demo: the end\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The console outlives the run, so that a fatal error finds it to give back.
  static pc::TerminalBackend tb;
  try {
    return run(argc, argv, tb);
  } catch (const mix::FatalError& e) {
    return mix::end_with_fatal(e);
  }
}
