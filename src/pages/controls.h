// What the option pages share: the highlight of three cells and the seed
// on the top bar.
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

}  // namespace mix
