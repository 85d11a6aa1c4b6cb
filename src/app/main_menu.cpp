#include "engine/run.h"
#include "pages/pages.h"
#include "pages/run_screen.h"
#include "platform/console.h"
#include "shell/nav.h"
#include "shell/resources.h"
#include "app/startup.h"
#include "ui/ui.h"

namespace mix {

namespace {

void call_page() {
  switch (nav.page) {
    case kPageOptions: page1(); break;
    case kPageParts: page2(); break;
    case kPageFiles: page3(); break;
    case kPagePicture: page4(); break;
    case kPageSecondPicture: page5(); break;
    // No page sets another value; one that did would be called for ever.
    default: nav.page = kPageOptions; break;
  }
}

// Waits for the user to confirm the end of a run, then puts the bars back;
// the page repaints the rest when it is called.
void after_run() {
  wait_release();
  wait_any();
  draw_bars(false);
}

}  // namespace

void main_menu() {
  nav.page_done = false;
  nav.page = kPageOptions;
  pointer_show(0);
  pc::con_put_rect(1, 2, 80, 4, images.RANDOMBAR);
  pc::con_put_rect(1, shell.screen_rows - 6, 80, shell.screen_rows - 1, images.BUTTONBAR);
  pc::con_goto(27, 3);
  pc::con_printf("%4d", nav.seed);
  pointer_show(1);
  for (;;) {
    nav.page_done = false;
    while (!nav.page_done) call_page();
    if (carry_out(nav.action)) return;
  }
}

bool carry_out(uint8_t action) {
  switch (action) {
    case kActionQuit:
      pointer_show(0);
      viewbin(kViewGoodbye);
      pointer_show(1);
      wait_release();
      wait_any();
      return true;
    case kActionRandomize:
      nav.restore_run = false;
      pointer_show(0);
      viewbin(kViewRun);
      startmixlot(page_run_request());
      pointer_show(1);
      after_run();
      return false;
    case kActionRestore:
      nav.restore_run = true;
      pointer_show(0);
      viewbin(kViewRun);
      pc::con_put_rect(2, 24, 14, 26, images.RESDEF);
      pointer_show(1);
      startmixlot(page_run_request());
      after_run();
      return false;
    default:
      return false;
  }
}

}  // namespace mix
