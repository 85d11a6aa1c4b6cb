// What the pages share: the highlight of three cells, the seed on the top
// bar, and the cells of the bars and tabs.
#pragma once
#include <cstdint>

namespace mix {

// The byte highlighting XORs attribute bytes with: page 1 sets 0x60, page 2
// 0x20.
extern uint8_t hilite_mask;
// XORs the attributes of (col..col+2, row) with hilite_mask, the pointer
// hidden meanwhile; twice gives the cells back.
void hilite3(int col, int row);

// "%4d" of the seed at (27,3) in attribute 0x70.
void seed_redraw();
// One draw of the program's generator as the seed, shown at once.
void seed_draw();
// The seed field on the top bar, then its redraw.
void seed_field();

// What a left click on the top bar, the page tabs or the bottom bar of
// page 1, 2 or 3 reaches (controls.cpp holds their cells, page by page).
enum class BarControl { None, SeedDraw, SeedField, Quit, Run, Pictures, ToOptions, ToParts, ToFiles };
BarControl bar_control(int page, int col, int row);
// Carries out the two seed controls; false for any other.
bool seed_control(BarControl c);

}  // namespace mix
