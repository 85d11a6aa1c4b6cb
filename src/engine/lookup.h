// find_part by a table instead of a walk: the passes look up every record
// several times, so the walk dominated a run.
#pragma once
#include <cstdint>

namespace mix {

// Fills curpart exactly as find_part does.
void find_part_fast(uint16_t part);

}  // namespace mix
