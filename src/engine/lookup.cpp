#include "engine/lookup.h"

#include <array>

#include "engine/catalogue.h"

namespace mix {

namespace {

// Every catalogued Part is below this; the rest take find_part's own path.
constexpr uint16_t kTableSize = 4096;
static_assert(kCatalogueSize <= 127, "indexes are held in 8 bits");

struct Index {
  std::array<int8_t, kTableSize> at;
  Index() {
    at.fill(-1);
    // The first entry of a number wins, as in the walk.
    for (int i = kCatalogueSize - 1; i >= 0; --i)
      if (catalogue[static_cast<size_t>(i)].part < kTableSize)
        at[catalogue[static_cast<size_t>(i)].part] = static_cast<int8_t>(i);
  }
};

const Index& index() {
  static const Index table;
  return table;
}

}  // namespace

void find_part_fast(uint16_t part) {
  if (part < kTableSize) {
    int i = index().at[part];
    if (i >= 0) {
      curpart = catalogue[static_cast<size_t>(i)];
      return;
    }
  }
  find_part(part);
}

}  // namespace mix
