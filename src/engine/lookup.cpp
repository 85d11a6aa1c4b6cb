#include "engine/lookup.h"

#include <array>

#include "engine/catalogue.h"

namespace mix {

namespace {

// Every catalogued Part is below this; the rest take find_part's own path.
constexpr uint16_t kTableSize = kGroupTableSize;
static_assert(kFullCatalogueSize <= 127, "indexes are held in 8 bits");

struct Index {
  std::array<int8_t, kTableSize> at;
  std::array<uint16_t, kTableSize> group;
  explicit Index(int entries) {
    at.fill(-1);
    group.fill(0);
    // The first entry of a number wins, as in the walk.
    for (int i = entries - 1; i >= 0; --i) {
      const PartInfo& e = catalogue_entry(i);
      if (e.part >= kTableSize) continue;
      at[e.part] = static_cast<int8_t>(i);
      group[e.part] = e.group;
    }
  }
};

// One table for each catalogue, the one in force taken at each call.
const Index& index() {
  static const Index doom(kCatalogueSize), doom2(kFullCatalogueSize);
  return doom2_parts() ? doom2 : doom;
}

}  // namespace

const uint16_t* group_table() { return index().group.data(); }
const int8_t* index_table() { return index().at.data(); }

PartInfo find_part_fast(uint16_t part) {
  if (part < kTableSize) {
    int i = index().at[part];
    if (i >= 0) return catalogue_entry(i);
  }
  return find_part(part);
}

}  // namespace mix
