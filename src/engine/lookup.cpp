#include "engine/lookup.h"

#include <array>

#include "engine/catalogue.h"
#include "platform/console.h"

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

void put_text(int col, int row, const char* text, size_t n) {
  uint8_t cells[2 * pc::kCols];
  if (n == 0 || n > static_cast<size_t>(pc::kCols - col + 1)) return;
  uint8_t attr = pc::con_attr();
  for (size_t i = 0; i < n; ++i) {
    cells[2 * i] = static_cast<uint8_t>(text[i]);
    cells[2 * i + 1] = attr;
  }
  pc::con_put_rect(col, row, col + static_cast<int>(n) - 1, row, cells);
  pc::con_goto(col + static_cast<int>(n), row);
}

void put_number(int col, int row, uint32_t v, int width) {
  char text[16];
  int n = 0;
  do {
    text[15 - n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n < width && n < 16) text[15 - n++] = ' ';
  put_text(col, row, text + 16 - n, static_cast<size_t>(n));
}

void find_part_fast(uint16_t part) {
  if (part < kTableSize) {
    int i = index().at[part];
    if (i >= 0) {
      curpart = catalogue_entry(i);
      return;
    }
  }
  find_part(part);
}

}  // namespace mix
