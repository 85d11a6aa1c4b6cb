#include "pages/controls.h"

#include "platform/console.h"
#include "shell/nav.h"
#include "shell/resources.h"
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
  nav.seed = static_cast<uint16_t>(rng_below(10000));
  seed_redraw();
}

void seed_field() {
  nav.seed = input_number(27, 3, 0x7F, 4, 0, 9999);
  seed_redraw();
}

namespace {

struct Span {
  int first = 0, last = -1;  // columns; none when last < first
};

struct BarRegion {
  BarControl control;
  int top, bottom;  // rows; in the bottom bar counted from its first row
  bool bottom_bar;
  Span on_page[3];  // the columns on pages 1, 2 and 3
};

// The bottom bar covers rows screen_rows - 6 to screen_rows - 1.
constexpr BarRegion kBarRegions[] = {
    //                                             page 1    page 2    page 3
    {BarControl::SeedDraw, 2, 4, false, {{33, 56}, {33, 56}, {33, 56}}},
    {BarControl::SeedField, 3, 3, false, {{27, 30}, {27, 30}, {27, 30}}},
    {BarControl::Quit, 2, 4, false, {{59, 78}, {62, 78}, {62, 78}}},
    {BarControl::ToParts, 5, 7, false, {{5, 21}, {}, {5, 21}}},
    {BarControl::ToOptions, 5, 7, false, {{}, {33, 48}, {33, 48}}},
    {BarControl::ToFiles, 5, 7, false, {{58, 76}, {58, 76}, {}}},
    {BarControl::Run, 0, 5, true, {{2, 20}, {2, 20}, {2, 20}}},
    {BarControl::Pictures, 0, 5, true, {{54, 79}, {54, 79}, {54, 79}}},
};

}  // namespace

BarControl bar_control(int page, int col, int row) {
  if (page < 1 || page > 3) return BarControl::None;
  const int bar = shell.screen_rows - 6;
  for (const BarRegion& r : kBarRegions) {
    const int top = r.bottom_bar ? bar + r.top : r.top, bottom = r.bottom_bar ? bar + r.bottom : r.bottom;
    const Span& s = r.on_page[page - 1];
    if (row >= top && row <= bottom && col >= s.first && col <= s.last) return r.control;
  }
  return BarControl::None;
}

bool seed_control(BarControl c) {
  if (c == BarControl::SeedDraw) {
    // A new seed for as long as the button is held.
    do {
      seed_draw();
      pointer_read(mouse);
    } while (mouse.buttons != 0);
  } else if (c == BarControl::SeedField) {
    seed_field();
    // A button still held after Enter would open the field again.
    wait_release();
  } else {
    return false;
  }
  return true;
}

}  // namespace mix
