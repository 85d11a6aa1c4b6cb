// Pages 4 and 5: two full-screen pictures, paged through with Enter, Esc
// and the mouse.
#include "pages/pages.h"
#include "platform/console.h"
#include "platform/input.h"
#include "shell/nav.h"
#include "shell/resources.h"
#include "ui/dialog.h"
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
  dialog_answer(
      false,
      [](uint8_t k, uint8_t) {
        if (k != kEnter && k != kEsc) return false;
        nav.page = kPageSecondPicture;
        return true;
      },
      [](int col, int row) {
        // The bottom bar's picture button leads on; the rest of the bar
        // does nothing, and a click elsewhere goes back.
        if (row >= 45 && row <= 48) {
          if (col < 44 || col > 78) return false;
          nav.page = kPageSecondPicture;
        } else {
          nav.page = nav.return_page;
        }
        return true;
      });
  // The picture covered both bars; whichever page comes next, they are back.
  draw_bars(true);
}

void page5() {
  show_picture(kViewPage5);
  dialog_answer(
      false,
      [](uint8_t k, uint8_t) {
        if (k != kEnter && k != kEsc) return false;
        nav.page = nav.return_page;
        return true;
      },
      [](int, int) {
        nav.page = kPagePicture;
        return true;
      });
  if (nav.page != kPagePicture) draw_bars(true);
}

}  // namespace mix
