#include "engine/lookup.h"

#include <array>

#include "engine/catalogue.h"

namespace mix {

namespace {

// Every catalogued Part is below this; the rest take find_part's own path.
constexpr uint16_t kTableSize = kGroupTableSize;
static_assert(kCatalogueSize <= 127, "indexes are held in 8 bits");

struct Index {
  std::array<int8_t, kTableSize> at;
  std::array<uint16_t, kTableSize> group;
  Index() {
    at.fill(-1);
    group.fill(0);
    // The first entry of a number wins, as in the walk.
    for (int i = kCatalogueSize - 1; i >= 0; --i) {
      const PartInfo& e = catalogue[static_cast<size_t>(i)];
      if (e.part >= kTableSize) continue;
      at[e.part] = static_cast<int8_t>(i);
      group[e.part] = e.group;
    }
  }
};

const Index& index() {
  static const Index table;
  return table;
}

}  // namespace

const uint16_t* group_table() { return index().group.data(); }
const int8_t* index_table() { return index().at.data(); }

PartInfo find_part_fast(uint16_t part) {
  if (part < kTableSize) {
    int i = index().at[part];
    if (i >= 0) return catalogue[static_cast<size_t>(i)];
  }
  return find_part(part);
}

}  // namespace mix
