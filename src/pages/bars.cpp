/*
 * Paints the top and bottom bars from their images, then the seed over the top one.
 */
#include "platform/console.h"
#include "pages/pages.h"
#include "shell/nav.h"
#include "shell/resources.h"
#include "ui/ui.h"

namespace mix {

int opt_cursor = 0;
int parts_cursor = 0;

void draw_bars(bool left_aligned) {
  pointer_show(0);
  pc::con_put_rect(1, 2, 80, 4, images.RANDOMBAR);
  pc::con_put_rect(1, shell.screen_rows - 6, 80, shell.screen_rows - 1, images.BUTTONBAR);
  pc::con_attr(0x70);
  pc::con_goto(27, 3);
  // Either form pads to four columns: seed 42 gets two blanks after it or before it.
  if (left_aligned)
    pc::con_printf("%-4d", nav.seed);
  else
    pc::con_printf("%4d", nav.seed);
  pointer_show(1);
}

}  // namespace mix
