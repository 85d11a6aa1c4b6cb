#include "pages/controls.h"

#include "platform/console.h"
#include "shell/nav.h"
#include "shell/random.h"
#include "ui/fields.h"
#include "ui/ui.h"

namespace mix {

uint8_t hilite_mask = 0x60;

void hilite3(int col, int row) {
  pointer_show(0);
  for (int c = col; c < col + 3; ++c) pc::con_set_attr(c, row, pc::con_attr_at(c, row) ^ hilite_mask);
  pointer_show(1);
}

void seed_redraw() {
  pc::con_attr(0x70);
  pc::con_goto(27, 3);
  pc::con_printf("%4d", nav.seed);
}

void seed_draw() {
  nav.seed = static_cast<uint16_t>(static_cast<uint32_t>(rng_next()) * 10000 / 32768);
  seed_redraw();
}

void seed_field() {
  nav.seed = input_number(27, 3, 0x7F, 4, 0, 9999);
  seed_redraw();
}

}  // namespace mix
