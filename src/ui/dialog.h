// The wait of every dialog box for its answer.
#pragma once
#include <cstdint>

#include "platform/input.h"
#include "ui/ui.h"

namespace mix {

// Waits for a key, or a mouse press handled with the pointer hidden and
// waited out, until one gives an answer other than none. on_key(k, scan)
// takes a key (k 0 and scan its code for an extended one), on_click(col, row)
// a left press at the cell under the pointer; a right press shows its cell.
template <typename Answer, typename Key, typename Click>
Answer dialog_answer(Answer none, Key on_key, Click on_click) {
  for (;;) {
    if (pc::key_waiting()) {
      const uint8_t k = pc::get_key();
      const Answer a = k == 0 ? on_key(uint8_t{0}, pc::get_key()) : on_key(k, uint8_t{0});
      if (a != none) return a;
    }
    pointer_read(mouse);
    if (mouse.buttons == 0) continue;
    const Cell at = pointer_cell();
    pointer_show(0);
    const Answer a = (mouse.buttons & 1) ? on_click(at.col, at.row) : none;
    if (mouse.buttons & 2) show_click_cell(at.col, at.row);
    wait_release();
    pointer_show(1);
    if (a != none) return a;
  }
}

}  // namespace mix
