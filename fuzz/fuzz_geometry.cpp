// Any bytes as a map's lumps: the geometry decoded, and where it decodes
// the sector and the fit check of every thing at every size, and the fit
// pass over the things with each one changed.
// Input: nine sizes (2 bytes each) of VERTEXES, LINEDEFS, SIDEDEFS,
// SECTORS, NODES, SSECTORS, SEGS, BLOCKMAP and THINGS, then their bytes in
// that order (what is short is cut).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/fit.h"
#include "engine/fitscan.h"
#include "engine/thingsize.h"
#include "fuzz_common.h"
#include "shell/le.h"
#include "wad/geometry.h"
#include "wad/wad.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kLumps = 9, kHead = 2 * kLumps;
  if (size < kHead) return 0;
  // Each lump in a block of its own, so that a read past it is caught.
  std::vector<std::vector<uint8_t>> lump(kLumps);
  size_t at = kHead;
  for (size_t i = 0; i < kLumps; ++i) {
    const size_t n = std::min<size_t>(mix::le16(data + 2 * i), size - at);
    lump[i].assign(data + at, data + at + n);
    at += n;
  }
  mix::MapLumps l;
  mix::MapLumps::View* views[] = {&l.vertexes, &l.linedefs, &l.sidedefs, &l.sectors,
                                  &l.nodes,    &l.ssectors, &l.segs,     &l.blockmap};
  for (size_t i = 0; i < 8; ++i) *views[i] = {lump[i].data(), lump[i].size(), true};
  mix::MapGeometry g;
  if (!mix::decode_geometry(l, g).empty()) {
    FUZZ_CHECK(g.lines.empty() && g.sectors.empty() && g.nodes.empty() && g.blockmap.empty());
    return 0;
  }
  mix::FitMap map(g);
  std::vector<uint8_t>& things = lump[8];
  things.resize(things.size() / mix::kThingSize * mix::kThingSize);
  const uint32_t count = static_cast<uint32_t>(things.size() / mix::kThingSize);
  int n = 0;
  const mix::ThingSize* sizes = mix::thing_sizes(n);
  for (uint32_t i = 0; i < count; ++i) {
    const mix::ThingRec r = mix::thing_read(things.data() + size_t{i} * mix::kThingSize);
    // Twice: the second time through the point's block.
    for (int pass = 0; pass < 2; ++pass) {
      const int s = map.sector_at(r.x, r.y);
      FUZZ_CHECK(s >= -1 && s < static_cast<int>(g.sectors.size()));
    }
    for (int k = 0; k < n && i < 256; ++k) {
      const mix::Misfit m = mix::fit_check(map, sizes[k], r.x, r.y);
      FUZZ_CHECK(m == mix::fit_check(map, sizes[k], r.x, r.y, map.sector_at(r.x, r.y)));
    }
  }
  // Every record changed: the pass trades Parts or gives the original back.
  std::vector<uint16_t> originals(count);
  for (uint32_t i = 0; i < count; ++i) originals[i] = mix::part_at(things.data(), i) == 3001 ? 3004 : 3001;
  std::vector<uint16_t> before(count);
  for (uint32_t i = 0; i < count; ++i) before[i] = mix::part_at(things.data(), i);
  const mix::FitTally t = mix::fit_records(map, things.data(), originals, count);
  FUZZ_CHECK(t.exchanged + t.originals == t.misfits && t.misfits <= count);
  std::vector<uint16_t> after(count);
  for (uint32_t i = 0; i < count; ++i) after[i] = mix::part_at(things.data(), i);
  for (uint32_t i = 0; i < count; ++i)
    FUZZ_CHECK(after[i] == originals[i] || std::count(before.begin(), before.end(), after[i]) > 0);
  return 0;
}
