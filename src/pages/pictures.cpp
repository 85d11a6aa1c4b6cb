// Pages 4 and 5: two full-screen pictures, paged through with Enter, Esc
// and the mouse.
#include "pages/pages.h"
#include "platform/console.h"
#include "platform/input.h"
#include "shell/nav.h"
#include "shell/resources.h"
#include "ui/ui.h"

namespace mix {

namespace {

constexpr uint8_t kEnter = 13, kEsc = 27;

void show_picture(int n) {
  pointer_show(0);
  viewbin(n);
  pointer_show(1);
}

}  // namespace

void page4() {
  show_picture(kViewPage4);
  for (bool leave = false; !leave;) {
    if (pc::key_waiting()) {
      uint8_t k = pc::get_key();
      if (k == kEnter || k == kEsc) {
        nav.page = kPageSecondPicture;
        leave = true;
        continue;
      }
    }
    pointer_read(mouse);
    if (mouse.buttons == 0) continue;
    const auto [col, row] = pointer_cell();
    pointer_show(0);
    if (mouse.buttons & 1) {
      if (row >= 45 && row <= 48) {
        if (col >= 44 && col <= 78) {
          nav.page = kPageSecondPicture;
          leave = true;
        }
      } else {
        nav.page = nav.return_page;
        leave = true;
      }
    }
    if (mouse.buttons & 2) show_click_cell(col, row);
    wait_release();
    pointer_show(1);
  }
  // The picture covered both bars; whichever page comes next, they are back.
  draw_bars(true);
}

void page5() {
  show_picture(kViewPage5);
  for (bool leave = false; !leave;) {
    if (pc::key_waiting()) {
      uint8_t k = pc::get_key();
      if (k == kEnter || k == kEsc) {
        nav.page = nav.return_page;
        leave = true;
        continue;
      }
    }
    pointer_read(mouse);
    if (mouse.buttons == 0) continue;
    const auto [col, row] = pointer_cell();
    pointer_show(0);
    if (mouse.buttons & 1) {
      nav.page = kPagePicture;
      leave = true;
    }
    if (mouse.buttons & 2) show_click_cell(col, row);
    wait_release();
    pointer_show(1);
  }
  if (nav.page != kPagePicture) draw_bars(true);
}

}  // namespace mix
