// Page 2: the custom part list. 90 entries (112 on a DOOM II WAD, its parts
// below DOOM's), 31 on the screen, each ON or OFF with a weight; a cursor
// bar, a scroll thumb and the groups of the entry under the cursor, all
// drawn as XOR toggles.
#include <cstdint>

#include "config/config.h"
#include "engine/catalogue.h"
#include "pages/controls.h"
#include "pages/pages.h"
#include "platform/console.h"
#include "platform/input.h"
#include "shell/nav.h"
#include "shell/random.h"
#include "shell/resources.h"
#include "ui/ui.h"

namespace mix {

namespace {

constexpr uint8_t kTab = 9, kEsc = 27, kSpace = 32, kQuery = '?';
constexpr uint8_t kScanAltN = 0x31, kScanAltF = 0x21;
constexpr uint8_t kScanF5 = 0x3F, kScanF8 = 0x42, kScanF9 = 0x43, kScanF10 = 0x44;

constexpr int kRows = 31, kLastRow = kRows - 1;   // cursor rows 0..30
constexpr int kListTop = 11, kListCol = 6, kListWidth = 42;
constexpr int kBarCol = 49;

struct GroupRow {
  int row;
  uint16_t bit;
};
constexpr GroupRow kGroups[9] = {{33, GRP_DECOR},   {34, GRP_AMMO},    {35, GRP_ARMOUR},
                                 {36, GRP_GORE},    {37, GRP_MONSTER}, {38, GRP_BOSS},
                                 {39, GRP_HEALTH},  {40, GRP_POWERUP}, {41, GRP_WEAPON}};

// The entry on the list's first row; parts_cursor counts from it.
int parts_top = 0;
// What the highlights were drawn with, so that they are taken off exactly.
int drawn_cursor = 0, drawn_sel = 0;

int selected() { return parts_cursor + parts_top; }
// The entries listed: DOOM II's slots on a DOOM II WAD only.
int entries() { return slot_count(); }
int top_max() { return entries() - kRows; }
CustomEntry& entry(int i) { return cfg.custom_edit[static_cast<size_t>(i)]; }

void draw_list() {
  pc::con_attr(0x5F);
  for (int r = 0; r < kRows; ++r) {
    const CustomEntry& e = entry(parts_top + r);
    pc::con_goto(kListCol, kListTop + r);
    pc::con_printf("%-3s \xB3 %3d \xB3 %-30s", e.on == 1 ? "ON" : "OFF", e.weight,
                   slot_entry(parts_top + r).name.data());
  }
}

void toggle_bar(int row_index) {
  int row = kListTop + row_index;
  for (int c = 5; c <= 48; ++c) pc::con_set_attr(c, row, pc::con_attr_at(c, row) ^ hilite_mask);
  pc::con_set_char(4, row, pc::con_char_at(4, row) ^ 0xA2);
  pc::con_set_attr(4, row, pc::con_attr_at(4, row) ^ 0x01);
  pc::con_set_char(50, row, pc::con_char_at(50, row) ^ 0xA3);
  pc::con_set_attr(50, row, pc::con_attr_at(50, row) ^ 0x01);
}

void toggle_thumb(int sel) {
  int row = 12 + ((sel * 100 / entries()) * 29 / 100);
  pc::con_set_char(kBarCol, row, pc::con_char_at(kBarCol, row) ^ 0x02);
}

void toggle_groups(int sel) {
  uint16_t g = slot_entry(sel).group;
  for (const GroupRow& gr : kGroups) hilite3((g & gr.bit) ? 66 : 72, gr.row);
}

void bar_on() {
  drawn_cursor = parts_cursor;
  toggle_bar(drawn_cursor);
}
void bar_off() { toggle_bar(drawn_cursor); }

void highlights_on() {
  bar_on();
  drawn_sel = selected();
  toggle_thumb(drawn_sel);
  toggle_groups(drawn_sel);
}
void highlights_off() {
  bar_off();
  toggle_thumb(drawn_sel);
  toggle_groups(drawn_sel);
}

// Moves of the cursor: the highlights come off, the list is redrawn when
// its top moved, the highlights go on again.
template <typename F>
void move(F&& f) {
  highlights_off();
  int top = parts_top;
  f();
  if (parts_top != top) {
    pc::con_scrolled(kListCol, kListTop, kListCol + kListWidth - 1, kListTop + kLastRow, 0, top - parts_top);
    draw_list();
  }
  highlights_on();
}

void up() {
  move([] {
    if (parts_cursor > 0) {
      --parts_cursor;
    } else if (parts_top >= 1) {
      --parts_top;
    } else {
      parts_cursor = kLastRow;
      parts_top = top_max();
    }
  });
}

void down() {
  move([] {
    if (parts_cursor < kLastRow) {
      ++parts_cursor;
    } else if (parts_top <= top_max() - 1) {
      ++parts_top;
    } else {
      parts_cursor = 0;
      parts_top = 0;
    }
  });
}

void page_up() {
  if (selected() == 0) {
    drop_beep();
    return;
  }
  move([] {
    if (parts_top > 30) {
      parts_top -= 30;
    } else {
      parts_cursor = 0;
      parts_top = 0;
    }
  });
}

void page_down() {
  if (selected() == entries() - 1) {
    drop_beep();
    return;
  }
  move([] {
    if (parts_cursor + parts_top < top_max() - 29) {
      parts_top += 30;
    } else {
      parts_cursor = kLastRow;
      parts_top = top_max();
    }
  });
}

void jump(int row) {
  move([row] {
    int t = ((row - 12) * 100 / 28) * entries() / 100;
    parts_top = t > top_max() ? top_max() : t;
  });
}

void to_row(int row_index) {
  move([row_index] { parts_cursor = row_index; });
}

// Changes of entries: the bar comes off, the list is redrawn, the bar goes
// on again (the redraw rewrites the attributes under it).
template <typename F>
void change(F&& f) {
  bar_off();
  f();
  draw_list();
  bar_on();
}

void toggle_selected() {
  change([] {
    CustomEntry& e = entry(selected());
    e.on = e.on == 0 ? 1 : 0;
  });
}

void weight_up() {
  change([] {
    CustomEntry& e = entry(selected());
    if (e.weight < 30) ++e.weight;
  });
}

void weight_down() {
  change([] {
    CustomEntry& e = entry(selected());
    if (e.weight > 1) --e.weight;
  });
}

void all_on(uint8_t on) {
  change([on] {
    for (int i = 0; i < entries(); ++i) entry(i).on = on;
  });
}

void random_fill() {
  for (int i = 0; i < entries(); ++i) {
    CustomEntry& e = entry(i);
    e.on = static_cast<uint8_t>(rng_below(2));
    e.weight = static_cast<uint8_t>(rng_below(30) + 1);
  }
  draw_list();
}

void draw_page() {
  hilite_mask = 0x20;
  pointer_show(0);
  pc::con_put_rect(1, 5, 80, shell.screen_rows - 7, images.sbufc);
  parts_top = 0;
  draw_list();
  pointer_show(1);
  highlights_on();
}

void quit() {
  nav.page_done = true;
  nav.action = kActionQuit;
}

// One key, the pointer hidden; true when the page is to be left.
bool on_key() {
  uint8_t k = pc::get_key();
  switch (k) {
    case kTab:
      nav.page = kPageOptions;
      return true;
    case kEsc:
      quit();
      return true;
    case kSpace:
      toggle_selected();
      return false;
    case kQuery:
      pc::con_goto(6, 9);
      pc::con_printf("cstop[%d],tval[%d],%s", parts_cursor, parts_top,
                     slot_entry(selected()).name.data());
      return false;
    case 0:
      break;
    default:
      return false;
  }
  switch (pc::get_key()) {
    case pc::kScanShiftTab:
      nav.page = kPageFiles;
      return true;
    case pc::kScanUp:
      up();
      return false;
    case pc::kScanDown:
      down();
      return false;
    case pc::kScanPgUp:
      page_up();
      return false;
    case pc::kScanPgDn:
      page_down();
      return false;
    case pc::kScanLeft:
      weight_down();
      return false;
    case pc::kScanRight:
      weight_up();
      return false;
    case kScanAltN:
      all_on(1);
      return false;
    case kScanAltF:
      all_on(0);
      return false;
    case kScanF5:
      change(random_fill);
      return false;
    case pc::kScanF1:
      nav.page_done = true;
      nav.action = kActionRandomize;
      wait_release();
      return true;
    case kScanF8:
      // Back to page 1 after the pictures; the bottom bar's button comes
      // back here.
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

// A left click, the pointer hidden; true when the page is to be left. The
// tests run one after the other on the same click.
bool on_click(int col, int row) {
  const int at = row - kListTop;  // list row under the click
  if (col >= 5 && col <= 48 && row >= kListTop && row < kListTop + kRows) {
    if (at == parts_cursor)
      toggle_selected();
    else
      to_row(at);
    wait_release();
  }
  if (col == kBarCol) {
    // The arrows repeat while held; a jump waits for the release.
    if (row == kListTop) {
      up();
    } else if (row == kListTop + kLastRow) {
      down();
    } else if (row >= 12 && row <= 40) {
      jump(row);
      wait_release();
    }
  }
  if (col == 50 && at == parts_cursor) {
    weight_up();
    wait_release();
  }
  if (col == 4 && at == parts_cursor) {
    weight_down();
    wait_release();
  }
  if (row >= 26 && row <= 28) {
    if (col >= 54 && col <= 62) {
      all_on(1);
      wait_release();
    } else if (col >= 67 && col <= 75) {
      all_on(0);
      wait_release();
    }
  }
  if (row >= 10 && row <= 14 && col >= 59 && col <= 70) {
    bar_off();
    do {
      random_fill();
      pointer_read(mouse);
    } while (mouse.buttons != 0);
    bar_on();
  }
  const BarControl c = bar_control(2, col, row);
  if (seed_control(c)) return false;
  switch (c) {
    case BarControl::Quit:
      quit();
      wait_release();
      return true;
    case BarControl::Run:
      nav.page_done = true;
      nav.action = kActionRandomize;
      return true;
    case BarControl::Pictures:
      nav.return_page = kPageParts;
      nav.page = kPagePicture;
      wait_release();
      return true;
    case BarControl::ToOptions:
      nav.page = kPageOptions;
      return true;
    case BarControl::ToFiles:
      nav.page = kPageFiles;
      return true;
    default:
      return false;
  }
}

}  // namespace

void page2() {
  draw_page();
  for (;;) {
    if (pc::key_waiting()) {
      pointer_show(0);
      bool leave = on_key();
      pointer_show(1);
      if (leave) return;
    }
    pointer_read(mouse);
    if (mouse.buttons == 0) continue;
    const auto [col, row] = pointer_cell();
    uint16_t buttons = mouse.buttons;
    pointer_show(0);
    bool leave = (buttons & 1) && on_click(col, row);
    // No wait: the report follows a held button.
    if (!leave && (buttons & 2)) show_click_cell(col, row);
    pointer_show(1);
    if (leave) return;
  }
}

}  // namespace mix
