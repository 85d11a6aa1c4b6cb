// find_part by a table instead of a walk: the passes look up every record
// several times, so the walk dominated a run.
#pragma once
#include <cstddef>
#include <cstdint>

namespace mix {

// Fills curpart exactly as find_part does.
void find_part_fast(uint16_t part);

// The group bits of every Part number below kGroupTableSize (0 for the Parts
// the catalogue lacks); every Part at or above it has group 0.
inline constexpr uint32_t kGroupTableSize = 4096;
const uint16_t* group_table();
// Catalogue indexes by Part number, -1 where the catalogue lacks it.
const int8_t* index_table();
inline uint16_t group_of(const uint16_t* table, uint16_t part) {
  return part < kGroupTableSize ? table[part] : 0;
}
inline int index_of(const int8_t* table, uint16_t part) { return part < kGroupTableSize ? table[part] : -1; }

// Text of the run screen, written often: the cells of one row at once, in
// the current attribute, leaving the cursor after it as con_puts does. The
// text must fit the row.
void put_text(int col, int row, const char* text, size_t n);
// v right-aligned in width cells at (col, row), as "%*u" prints it.
void put_number(int col, int row, uint32_t v, int width);

}  // namespace mix
