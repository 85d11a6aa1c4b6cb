// Decoding a map's lines, sectors, node tree and blockmap: freedoom1's
// maps, from lumps already in memory (the decode alone), and read from the
// WAD map after map as mxl check does (reads and decode).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "support/wad_builder.h"
#include "wad/geometry.h"
#include "wad/wad.h"

namespace {

// Every map's lumps, copied out of the reader's buffers.
struct KeptMap {
  // Owns the memory that the views in lumps point into, so a copied KeptMap would still refer to
  // the original's bytes.
  std::vector<std::vector<uint8_t>> bytes;
  mix::MapLumps lumps;
};

// Returns an empty list when the WAD is not installed; lines counts only the maps kept, as one
// whose read reports a problem is skipped.
std::vector<KeptMap> freedoom_maps(size_t& lines) {
  std::vector<KeptMap> maps;
  lines = 0;
  if (mixtest::freedoom1_path().empty()) return maps;
  mix::open_wad(mixtest::freedoom1_path(), mix::WadAccess::ReadOnly);
  mix::find_sections();
  mix::MapLumpReader reader;
  for (int k = 0; k < mix::wad.map_count; ++k) {
    mix::MapLumps l;
    bool same = false;
    if (!reader.read(k, l, same).empty()) continue;
    KeptMap& m = maps.emplace_back();
    m.bytes.reserve(8);
    for (mix::MapLumps::View* v : {&l.vertexes, &l.linedefs, &l.sidedefs, &l.sectors, &l.nodes, &l.ssectors, &l.segs,
                                   &l.blockmap}) {
      // The view is turned to the copy here, so the kept lumps outlive both the reader and the
      // open WAD.
      const std::vector<uint8_t>& b = m.bytes.emplace_back(v->data, v->data + v->size);
      *v = mix::MapLumps::View{b.data(), b.size(), v->present};
    }
    m.lumps = l;
    // A LINEDEFS record takes 14 bytes, so a lump of 14,000 bytes adds 1,000 lines.
    lines += l.linedefs.size / 14;
  }
  mix::close_wad();
  return maps;
}

void BM_DecodeFreedoom1(benchmark::State& state) {
  size_t lines = 0;
  const std::vector<KeptMap> maps = freedoom_maps(lines);
  if (maps.empty()) {
    state.SkipWithError("freedoom1.wad is not installed");
    return;
  }
  mix::MapGeometry g;
  for (auto _ : state)
    for (const KeptMap& m : maps) benchmark::DoNotOptimize(mix::decode_geometry(m.lumps, g));
  // The inverted rate is time over lines decoded: 1,000 lines over 100 iterations in 5 ms give 50
  // ns a line.
  state.counters["ns_per_line"] =
      benchmark::Counter(static_cast<double>(lines) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DecodeFreedoom1)->Unit(benchmark::kMicrosecond);

void BM_ReadAndDecodeFreedoom1(benchmark::State& state) {
  if (mixtest::freedoom1_path().empty()) {
    state.SkipWithError("freedoom1.wad is not installed");
    return;
  }
  mix::open_wad(mixtest::freedoom1_path(), mix::WadAccess::ReadOnly);
  mix::find_sections();
  mix::MapLumpReader reader;
  mix::MapGeometry g;
  // With 0 the loop only reads, so the difference between the two cases is what decoding adds.
  const bool decode = state.range(0) != 0;
  for (auto _ : state)
    for (int k = 0; k < mix::wad.map_count; ++k) {
      mix::MapLumps l;
      bool same = false;
      // The read comes first in the condition, so it runs in both cases, and a map that fails to
      // read is not decoded.
      if (reader.read(k, l, same).empty() && decode) benchmark::DoNotOptimize(mix::decode_geometry(l, g));
    }
  mix::close_wad();
}
BENCHMARK(BM_ReadAndDecodeFreedoom1)->ArgName("decode")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
