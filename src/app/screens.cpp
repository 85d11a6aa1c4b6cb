#include "platform/console.h"
#include "shell/nav.h"
#include "shell/random.h"
#include "shell/resources.h"
#include "app/startup.h"
#include "app/version.h"
#include "ui/ui.h"

namespace mix {

namespace {

// Clears a row cell by cell: writing the last column through the cursor
// would scroll the screen.
void clear_row(int row, uint8_t attr) {
  for (int col = 1; col <= pc::kCols; ++col) {
    pc::con_set_char(col, row, ' ');
    pc::con_set_attr(col, row, attr);
  }
}

}  // namespace

void title_frame() {
  clear_row(1, 0x4F);
  pc::con_attr(0x4F);
  pc::con_goto(1, 1);
  pc::con_printf(" MIXLOT %s - DOOM Item Mixloter", kVersion);
  int bottom = shell.screen_rows;
  clear_row(bottom, 0x4E);
  pc::con_attr(0x4E);
  pc::con_goto(1, bottom);
  pc::con_puts(" Tab pages \xFA F1 randomize \xFA F8 keys and mouse \xFA F9 new seed \xFA Esc quit");
}

void splash() {
  // The box with its shadow (37 x 16 cells) always ends by column 79, row 49.
  int left = static_cast<int>(rng_below(43) + 1);
  int top = static_cast<int>(rng_below(34) + 1);
  pointer_show(0);
  pc::con_get_rect(left, top, left + 36, top + 15, images.bgbuf);
  pc::con_put_rect(left, top, left + 35, top + 14, images.NOAFFIL);
  draw_shadow(left, top, left + 35, top + 14);
  pointer_show(1);
  wait_any();
  pointer_show(0);
  cursor_show(0);
  pc::con_put_rect(left, top, left + 36, top + 15, images.bgbuf);
}

}  // namespace mix
