#include "pages/parse_weights.h"

#include <string>
#include <vector>

#include "config/config.h"
#include "engine/weights.h"
#include "platform/console.h"
#include "platform/input.h"
#include "shell/log.h"
#include "shell/resources.h"
#include "ui/ui.h"

namespace mix {

namespace {

// The box covers columns 24 to 57, rows 3 to 48; the listing uses the
// inner rows from 9 on.
constexpr int kFirstRow = 9, kLastRow = 47, kInnerLeft = 25, kInnerRight = 56;

// A file of more keyword lines than the box has rows keeps its last ones in
// view: the listing moves up inside the box.
void scroll_listing() {
  constexpr int w = kInnerRight - kInnerLeft + 1, h = kLastRow - kFirstRow;
  uint8_t cells[w * h * 2];
  pc::con_get_rect(kInnerLeft, kFirstRow + 1, kInnerRight, kLastRow, cells);
  pc::con_put_rect(kInnerLeft, kFirstRow, kInnerRight, kLastRow - 1, cells);
  for (int c = kInnerLeft; c <= kInnerRight; ++c) pc::con_set_char(c, kLastRow, ' ');
}

void list_lines(const std::vector<WeightLine>& lines) {
  int row = kFirstRow;
  for (const WeightLine& l : lines) {
    if (l.slot < 0) continue;
    if (row > kLastRow) {
      scroll_listing();
      row = kLastRow;
    }
    pc::con_attr(0x1E);
    pc::con_goto(27, row);
    pc::con_printf("%-8s   %4s", l.name.c_str(), l.value.c_str());
    if (!l.on) {
      pc::con_goto(48, row);
      pc::con_puts("off");
    } else {
      pc::con_goto(47, row);
      pc::con_printf("%4u", static_cast<unsigned>(l.weight));
    }
    ++row;
  }
}

void say_unreadable(int error) {
  pc::con_attr(0x1E);
  pc::con_goto(27, kFirstRow);
  pc::con_puts("Cannot read this weight file:");
  pc::con_goto(27, kFirstRow + 1);
  pc::con_printf("%.30s", error_text(error).c_str());
  pc::con_goto(27, kFirstRow + 3);
  pc::con_puts("The part list stays as it was.");
}

// A key (both bytes of an extended one) or a left click; a right click
// shows its cell and the wait goes on.
void wait_key_or_click() {
  for (;;) {
    if (pc::key_waiting()) {
      if (pc::get_key() == 0 && pc::key_waiting()) pc::get_key();
      return;
    }
    pointer_read(mouse);
    if (mouse.buttons == 0) continue;
    bool left = (mouse.buttons & 1) != 0;
    if (mouse.buttons & 2) {
      pointer_show(0);
      show_click_cell(mouse.x / 8 + 1, mouse.y / 8 + 1);
      pointer_show(1);
    }
    wait_release();
    if (left) return;
  }
}

}  // namespace

bool parse_weights(const std::string& path) {
  get_centred(35, 47, images.bgbuf);
  put_centred(33, 45, images.MXLRANDM, 1);
  pc::con_attr(0x9E);
  pc::con_goto(27, 6);
  pc::con_puts("Parsing Varisel file...");

  std::array<CustomEntry, kCustomSlots> custom = cfg.custom_edit;
  std::vector<WeightLine> lines;
  int error = 0;
  bool ok = import_weight_file(path, custom, &lines, error);
  if (ok) {
    cfg.custom_edit = custom;
    list_lines(lines);
  } else {
    say_unreadable(error);
  }

  pointer_show(1);
  pc::con_attr(0x1B);
  pc::con_goto(27, 6);
  pc::con_puts("SMASH Any Key to continue.");
  wait_key_or_click();
  pointer_show(0);
  put_centred(35, 47, images.bgbuf, 0);
  return ok;
}

}  // namespace mix
