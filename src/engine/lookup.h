// find_part by a table instead of a walk: the passes look up every record
// several times, so the walk dominated a run.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/catalogue.h"

namespace mix {

// The entry find_part returns.
PartInfo find_part_fast(uint16_t part);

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

}  // namespace mix
