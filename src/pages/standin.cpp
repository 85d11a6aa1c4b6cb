// Pages 1 to 3 until their own routines are built: each shows its backdrop
// and serves the bars and the tabs, the controls every page shares.
#include <cstdint>

#include "pages/pages.h"
#include "platform/console.h"
#include "platform/input.h"
#include "shell/nav.h"
#include "shell/random.h"
#include "shell/resources.h"
#include "ui/ui.h"

namespace mix {

namespace {

constexpr uint8_t kTab = 9, kEsc = 27;

struct Tab {
  int left, right;
  uint8_t page;
};

struct StandIn {
  uint8_t self;
  const uint8_t* backdrop;
  uint8_t tab, shift_tab;  // where Tab and Shift+Tab lead
  int quit_left;           // the quit button ends at column 78
  Tab tabs[2];             // the tabs on rows 5 to 7
};

void new_seed() {
  nav.seed = static_cast<uint16_t>(static_cast<uint32_t>(rng_next()) * 10000 / 32768);
  pc::con_attr(0x70);
  pc::con_goto(27, 3);
  pc::con_printf("%4d", nav.seed);
}

void quit() {
  nav.page_done = true;
  nav.action = 1;
}

void run() {
  nav.page_done = true;
  nav.action = 2;
}

// One key; true when the page is to be left.
bool on_key(const StandIn& p) {
  uint8_t k = pc::get_key();
  if (k == kTab) {
    nav.page = p.tab;
    return true;
  }
  if (k == kEsc) {
    quit();
    return true;
  }
  if (k != 0) return false;
  switch (pc::get_key()) {
    case pc::kScanShiftTab:
      nav.page = p.shift_tab;
      return true;
    case pc::kScanF1:
      run();
      wait_release();
      return true;
    case pc::kScanF1 + 7:  // F8
      nav.return_page = 1;
      nav.page = 4;
      wait_release();
      return true;
    case pc::kScanF1 + 8:  // F9
      new_seed();
      return false;
    default:
      return false;
  }
}

// A left click at (col, row); true when the page is to be left.
bool on_click(const StandIn& p, int col, int row) {
  if (row >= 2 && row <= 4) {
    if (col >= 33 && col <= 56) {
      // A new seed for as long as the button is held.
      do {
        new_seed();
        pointer_read(mouse);
      } while (mouse.buttons != 0);
      return false;
    }
    if (col >= p.quit_left && col <= 78) {
      quit();
      return true;
    }
  }
  int bar = shell.screen_rows - 6;
  if (row >= bar && row <= bar + 5) {
    if (col >= 2 && col <= 20) {
      run();
      return true;
    }
    if (col >= 54 && col <= 79) {
      nav.return_page = p.self;
      nav.page = 4;
      return true;
    }
  }
  if (row >= 5 && row <= 7)
    for (const Tab& t : p.tabs)
      if (col >= t.left && col <= t.right) {
        nav.page = t.page;
        return true;
      }
  return false;
}

void stand_in(const StandIn& p) {
  pointer_show(0);
  pc::con_put_rect(1, 5, 80, shell.screen_rows - 7, p.backdrop);
  pointer_show(1);
  for (;;) {
    if (pc::key_waiting()) {
      pointer_show(0);
      bool leave = on_key(p);
      pointer_show(1);
      if (leave) return;
    }
    pointer_read(mouse);
    if (mouse.buttons == 0) continue;
    int col = mouse.x / 8 + 1, row = mouse.y / 8 + 1;
    pointer_show(0);
    bool leave = (mouse.buttons & 1) && on_click(p, col, row);
    if (mouse.buttons & 2) show_click_cell(col, row);
    wait_release();
    pointer_show(1);
    if (leave) return;
  }
}

}  // namespace

void page3() { stand_in({3, images.sbufp, 2, 1, 62, {{5, 21, 2}, {33, 48, 1}}}); }

}  // namespace mix
