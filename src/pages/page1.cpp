// Page 1: the options. Check boxes with their clearing rules, the six
// per-map maxima, the randomization factor with its slider, and the
// controls of the bars and the tabs.
#include <cstdint>

#include "config/config.h"
#include "engine/option_bits.h"
#include "pages/controls.h"
#include "pages/pages.h"
#include "platform/console.h"
#include "platform/input.h"
#include "shell/nav.h"
#include "shell/resources.h"
#include "ui/fields.h"
#include "ui/ui.h"

namespace mix {

namespace {

constexpr uint8_t kTab = 9, kEsc = 27, kSpace = 32;
constexpr uint8_t kScanAltF = 0x21, kScanAltM = 0x32, kScanAltD = 0x20, kScanAltO = 0x18;
constexpr uint8_t kScanF8 = 0x42, kScanF9 = 0x43, kScanF10 = 0x44;

constexpr int kOptRows[23] = {11, 12, 13, 14, 15, 17, 19, 20, 21, 23, 24, 25,
                              26, 27, 28, 30, 31, 32, 33, 34, 35, 36, 40};
constexpr int kPromotionRow = 17, kRetainMonstersRow = 13, kFactorRow = 40;
// Fit mode has a box of its own below the slider, outside the cursor's
// round.
constexpr int kFitRow = 42;
// Balance mode has its own below fit mode, on the box's last row.
constexpr int kBalanceRow = 43;
// So has the start from the maps as recorded, above the others: it is about
// what a run starts from, not about what it draws.
constexpr int kOriginalRow = 9;

// The slider: the value at (9,40), step cells at columns 7 and 13, the
// track from column 16.
constexpr int kTrackLeft = 16, kTrackCells = 50;
constexpr int kMarkCol = 4;

struct Box {
  int row;
  OptionBit option;
  int clears[2];  // rows switched off when this one is switched on
};

constexpr Box kBoxes[] = {
    {11, kRetainDecorations, {34, 0}},
    {12, kRetainArmour, {31, 0}},
    {13, kRetainMonsters, {33, 32}},
    {14, kRetainHealth, {35, 0}},
    {15, kRetainPowerups, {36, 0}},
    {17, kMonsterPromotion, {0, 0}},
    {19, kRequestKeys, {0, 0}},
    {20, kRequestPlayerStarts, {0, 0}},
    {21, kRequestDmStarts, {0, 0}},
    {23, kMaximumAmmo, {30, 0}},
    {24, kMaximumArmour, {31, 0}},
    {25, kMaximumBosses, {32, 0}},
    {26, kMaximumMonsters, {33, 0}},
    {27, kMaximumHealth, {35, 0}},
    {28, kMaximumPowerups, {36, 0}},
    {30, kExcludeAmmo, {23, 0}},
    {31, kExcludeArmour, {24, 12}},
    {32, kExcludeBosses, {25, 0}},
    {33, kExcludeMonsters, {26, 13}},
    {34, kExcludeDecorations, {11, 0}},
    {35, kExcludeHealth, {27, 14}},
    {36, kExcludePowerups, {28, 15}},
    {40, kFactorInForce, {0, 0}},
    {kFitRow, kFitMode, {0, 0}},
    {kBalanceRow, kBalanceMode, {0, 0}},
};

// The maxima: Alt key, row (23 + index).
constexpr uint8_t kMaximumKeys[6] = {0x1E, 0x13, 0x30, 0x12, 0x23, 0x19};  // A R B E H P

Options& opts() { return cfg.options_edit; }

const Box* box_of(int row) {
  for (const Box& b : kBoxes)
    if (b.row == row) return &b;
  return nullptr;
}

bool is_set(const Box& b) { return option_on(opts(), b.option); }

void mark(int row, bool on) { pc::con_set_char(kMarkCol, row, on ? 'X' : ' '); }

void switch_off(const Box& b) {
  option_clear(opts(), b.option);
  mark(b.row, false);
  // Promotion works on kept monsters only: it goes with them.
  if (b.row == kRetainMonstersRow) switch_off(*box_of(kPromotionRow));
}

void toggle(const Box& b) {
  if (b.row == kPromotionRow) {
    if (is_set(b)) {
      switch_off(b);
    } else if (is_set(*box_of(kRetainMonstersRow))) {
      option_set(opts(), b.option);
      mark(b.row, true);
    } else {
      buzz_beep();
    }
    return;
  }
  if (is_set(b)) {
    switch_off(b);
    return;
  }
  option_set(opts(), b.option);
  mark(b.row, true);
  for (int row : b.clears)
    if (row != 0 && is_set(*box_of(row))) switch_off(*box_of(row));
}

bool from_original() { return cfg.choices.from_original.value_or(false); }

void toggle_from_original() {
  cfg.choices.from_original = !from_original();
  mark(kOriginalRow, from_original());
}

void slider_redraw() {
  pc::con_attr(0x70);
  pc::con_goto(9, kFactorRow);
  // A factor read from a file can be anything; three columns hold up to 999.
  int shown = opts().factor > 999 ? 999 : opts().factor;
  pc::con_printf("%3d", shown);
  pc::con_goto(kTrackLeft, kFactorRow);
  for (int i = 0; i < kTrackCells; ++i) pc::con_putc(0xB0);
  // Above 100 the bar would run past the track: it stops at its end.
  int bar = (opts().factor > 100 ? 100 : opts().factor) / 2;
  pc::con_goto(kTrackLeft, kFactorRow);
  for (int i = 0; i < bar; ++i) pc::con_putc(0xB2);
}

void factor_step(int by) {
  if (by < 0 && opts().factor > 1) --opts().factor;
  if (by > 0 && opts().factor < 100) ++opts().factor;
  slider_redraw();
}

void factor_set(int value) {
  opts().factor = static_cast<int16_t>(value);
  slider_redraw();
}

void maximum_field(int index) {
  int row = 23 + index;
  opts().maximum[static_cast<size_t>(index)] = static_cast<uint8_t>(input_number(36, row, 0x7F, 2, 0, 99));
  pc::con_attr(0x70);
  pc::con_goto(36, row);
  pc::con_printf("%2d", opts().maximum[static_cast<size_t>(index)]);
}

void cursor_bar() { hilite3(3, kOptRows[opt_cursor]); }

void draw_page() {
  hilite_mask = 0x60;
  pointer_show(0);
  pc::con_put_rect(1, 5, 80, shell.screen_rows - 7, images.sbufo);
  pc::con_attr(0x70);
  if (opts().factor < 1) opts().factor = 1;
  slider_redraw();
  cursor_bar();
  for (int i = 0; i < 6; ++i) {
    pc::con_goto(36, 23 + i);
    pc::con_printf("%2d", opts().maximum[static_cast<size_t>(i)]);
  }
  for (const Box& b : kBoxes)
    if (is_set(b)) mark(b.row, true);
  if (from_original()) mark(kOriginalRow, true);
  pointer_show(1);
}

void quit() {
  nav.page_done = true;
  nav.action = kActionQuit;
}

void run() {
  nav.page_done = true;
  nav.action = kActionRandomize;
}

// One key, the pointer hidden. True when the page is to be left; *space
// is set for Space, which the caller turns into a click on the box.
bool on_key(bool* space) {
  uint8_t k = pc::get_key();
  if (k == kTab) {
    nav.page = kPageFiles;
    return true;
  }
  if (k == kEsc) {
    quit();
    return true;
  }
  if (k == kSpace) {
    *space = true;
    return false;
  }
  if (k != 0) return false;
  uint8_t s = pc::get_key();
  for (int i = 0; i < 6; ++i)
    if (s == kMaximumKeys[i]) {
      maximum_field(i);
      return false;
    }
  switch (s) {
    case pc::kScanShiftTab:
      nav.page = kPageParts;
      return true;
    case pc::kScanUp:
      cursor_bar();
      opt_cursor = opt_cursor == 0 ? 22 : opt_cursor - 1;
      cursor_bar();
      return false;
    case pc::kScanDown:
      cursor_bar();
      opt_cursor = opt_cursor == 22 ? 0 : opt_cursor + 1;
      cursor_bar();
      return false;
    case pc::kScanLeft:
      factor_step(-1);
      return false;
    case pc::kScanRight:
      factor_step(1);
      return false;
    case pc::kScanHome:
      factor_set(1);
      return false;
    case pc::kScanEnd:
      factor_set(100);
      return false;
    case kScanAltF:
      factor_set(input_number(9, kFactorRow, 0x7F, 3, 1, 100));
      return false;
    case kScanAltM:
      toggle(*box_of(kFitRow));
      return false;
    case kScanAltD:
      toggle(*box_of(kBalanceRow));
      return false;
    case kScanAltO:
      toggle_from_original();
      return false;
    case pc::kScanF1:
      run();
      wait_release();
      return true;
    case kScanF8:
      nav.return_page = kPageOptions;
      nav.page = kPagePicture;
      wait_release();
      return true;
    case kScanF9:
      seed_draw();
      return false;
    case kScanF10:
      seed_field();
      wait_release();
      return false;
    default:
      return false;
  }
}

// A left click at (col, row), the pointer hidden; true when the page is
// to be left. The tests run one after the other on the same click.
bool on_click(int col, int row) {
  if (col >= 3 && col <= 5) {
    col = kMarkCol;
    if ((row >= 11 && row <= 36) || row == kFitRow || row == kBalanceRow)
      if (const Box* b = box_of(row)) toggle(*b);
    if (row == kOriginalRow) toggle_from_original();
    wait_release();
  }
  if (row == kFactorRow) {
    if (col >= 9 && col <= 11) {
      factor_set(input_number(9, kFactorRow, 0x7F, 3, 1, 100));
      wait_release();
    } else if (col >= kTrackLeft && col < kTrackLeft + kTrackCells) {
      factor_set((col - 15) * 2);
      wait_release();
    } else if (col == kMarkCol) {
      toggle(*box_of(kFactorRow));
      wait_release();
    } else if (col == 7) {
      factor_step(-1);  // no wait: a held button goes on stepping
    } else if (col == 13) {
      factor_step(1);
    }
  }
  if (col >= 36 && col <= 37 && row >= 23 && row <= 28) {
    maximum_field(row - 23);
    wait_release();
  }
  const BarControl c = bar_control(1, col, row);
  if (seed_control(c)) return false;
  switch (c) {
    case BarControl::Quit:
      quit();
      wait_release();
      return true;
    case BarControl::Run:
      run();
      wait_release();
      return true;
    case BarControl::Pictures:
      nav.return_page = kPageOptions;
      nav.page = kPagePicture;
      wait_release();
      return true;
    case BarControl::ToParts:
      nav.page = kPageParts;
      wait_release();
      return true;
    case BarControl::ToFiles:
      nav.page = kPageFiles;
      wait_release();
      return true;
    default:
      return false;
  }
}

}  // namespace

void page1() {
  draw_page();
  for (;;) {
    bool space = false;
    if (pc::key_waiting()) {
      pointer_show(0);
      bool leave = on_key(&space);
      pointer_show(1);
      if (leave) return;
    }
    int col, row;
    uint16_t buttons;
    if (space) {
      // Space is a click on the cursor row's box.
      col = kMarkCol;
      row = kOptRows[opt_cursor];
      buttons = 1;
    } else {
      pointer_read(mouse);
      const Cell at = pointer_cell();
      col = at.col;
      row = at.row;
      buttons = mouse.buttons;
    }
    if (buttons == 0) continue;
    pointer_show(0);
    if ((buttons & 1) && on_click(col, row)) {
      pointer_show(1);
      return;
    }
    if (buttons & 2) {
      show_click_cell(col, row);
      wait_release();
    }
    pointer_show(1);
  }
}

}  // namespace mix
