#include "pages/parse_weights.h"

#include <string>
#include <vector>

#include "config/config.h"
#include "engine/weights.h"
#include "platform/console.h"
#include "platform/input.h"
#include "shell/log.h"
#include "shell/resources.h"
#include "ui/dialog.h"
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
  // Any key, or a left click; a right click shows its cell and the wait goes on.
  dialog_answer(
      false, [](uint8_t, uint8_t) { return true; }, [](int, int) { return true; });
  pointer_show(0);
  put_centred(35, 47, images.bgbuf, 0);
  return ok;
}

}  // namespace mix
