// Pictures of large maps: mxl show on E1M1's real lines with 100 to 60,000
// things, as a whole process (it must stay well under a second at 60,000),
// and the SVG writer alone.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../tools/mxl/picture.h"
#include "support/wad_builder.h"
#include "wad/geometry.h"
#include "wad/wad.h"

namespace {

namespace fs = std::filesystem;
const char* kFreedoom = "/usr/share/games/doom/freedoom1.wad";

uint32_t le32(const std::vector<uint8_t>& v, size_t at) {
  return static_cast<uint32_t>(v[at]) | static_cast<uint32_t>(v[at + 1]) << 8 |
         static_cast<uint32_t>(v[at + 2]) << 16 | static_cast<uint32_t>(v[at + 3]) << 24;
}

// Things spread over the map's box: monsters, pickups, decorations.
std::vector<mix::ThingRec> things_in(int n, int x0, int y0, int x1, int y1) {
  static const uint16_t parts[] = {3004, 9, 3001, 3002, 3005, 3003, 2007, 2011, 2012, 2015, 2001, 2035, 48, 24, 1, 5};
  std::vector<mix::ThingRec> out(static_cast<size_t>(n));
  uint32_t s = 12345;
  auto next = [&s] { return (s = s * 1103515245u + 12345u) >> 8; };
  for (mix::ThingRec& t : out) {
    t.x = static_cast<int16_t>(x0 + static_cast<int>(next() % static_cast<uint32_t>(x1 - x0 + 1)));
    t.y = static_cast<int16_t>(y0 + static_cast<int>(next() % static_cast<uint32_t>(y1 - y0 + 1)));
    t.rot = static_cast<uint16_t>(next() % 8 * 45);
    t.bits = 7;
    t.part = parts[next() % std::size(parts)];
  }
  return out;
}

// A WAD of E1M1's own lumps from Freedoom with n things in place of its own.
struct BigMap {
  std::string dir, wad;
  bool ready = false;
  explicit BigMap(int n) {
    if (!fs::exists(kFreedoom)) return;
    std::vector<uint8_t> w = mixtest::read_file(kFreedoom);
    const uint32_t count = le32(w, 4), at = le32(w, 8);
    static const char* const kLumps[] = {"THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS",
                                        "SSECTORS", "NODES",   "SECTORS",  "REJECT",   "BLOCKMAP"};
    // E1M1's marker and the map lumps after it, as they are.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> lumps;
    for (uint32_t i = 0; i < count; ++i) {
      const size_t e = at + 16 * size_t{i};
      const char* raw = reinterpret_cast<const char*>(&w[e + 8]);
      std::string name(raw, strnlen(raw, 8));
      bool map_lump = false;
      for (const char* l : kLumps) map_lump |= name == l;
      if (lumps.empty() ? name != "E1M1" : !map_lump) {
        if (!lumps.empty()) break;
        continue;
      }
      const uint32_t pos = le32(w, e), size = le32(w, e + 4);
      lumps.emplace_back(name, std::vector<uint8_t>(w.begin() + pos, w.begin() + pos + size));
    }
    // The made-up things spread over the box of the map's vertexes.
    int minx = 32767, miny = 32767, maxx = -32768, maxy = -32768;
    for (const auto& [name, data] : lumps)
      if (name == "VERTEXES")
        for (size_t v = 0; v + 4 <= data.size(); v += 4) {
          int x = static_cast<int16_t>(data[v] | data[v + 1] << 8), y = static_cast<int16_t>(data[v + 2] | data[v + 3] << 8);
          minx = std::min(minx, x), maxx = std::max(maxx, x), miny = std::min(miny, y), maxy = std::max(maxy, y);
        }
    if (minx > maxx) return;
    mixtest::WadBuilder b;
    for (auto& [name, data] : lumps)
      b.lump(name, name == "THINGS" ? mixtest::things_bytes(things_in(n, minx, miny, maxx, maxy)) : data);
    dir = (fs::temp_directory_path() / ("mixlot-bench-pictures-" + std::to_string(::getpid()) + "-" + std::to_string(n)))
              .string();
    fs::create_directories(dir);
    wad = dir + "/DOOM.WAD";
    b.write(wad);
    ready = true;
  }
  ~BigMap() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

// The whole process: mxl show of one map of n things.
void BM_MxlShow(benchmark::State& state) {
  BigMap map(static_cast<int>(state.range(0)));
  if (!map.ready) {
    state.SkipWithError("Freedoom's WAD is missing");
    return;
  }
  const std::string cmd = "cd '" + map.dir + "' && '" MIXLOT_BUILD_DIR "/mxl' show --map E1M1 --out map.svg >/dev/null";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("mxl show failed");
      return;
    }
  }
  state.counters["svg_bytes"] = static_cast<double>(fs::file_size(map.dir + "/map.svg"));
}
BENCHMARK(BM_MxlShow)->ArgName("things")->Arg(100)->Arg(3000)->Arg(30000)->Arg(60000)->Unit(benchmark::kMillisecond);

// The writer alone, on the same lines, before and after side by side.
void BM_MapSvg(benchmark::State& state) {
  BigMap map(static_cast<int>(state.range(0)));
  if (!map.ready) {
    state.SkipWithError("Freedoom's WAD is missing");
    return;
  }
  mix::open_wad(map.wad, mix::WadAccess::ReadOnly);
  mix::find_sections();
  mix::GeometryBuffers buffers;
  mix::MapGeometry g;
  if (!mix::read_map_geometry(0, buffers, g).empty()) {
    state.SkipWithError("E1M1's lines cannot be read");
    mix::close_wad();
    return;
  }
  std::vector<uint8_t> lump(mix::wad.things_sec[0].size);
  ::pread(mix::wad.handle, lump.data(), lump.size(), mix::wad.things_sec[0].filepos);
  mix::close_wad();
  mxl::Drawing d;
  d.geometry = &g;
  for (size_t at = 0; at + mix::kThingSize <= lump.size(); at += mix::kThingSize)
    d.things.push_back(mix::thing_read(lump.data() + at));
  std::vector<mxl::Drawing> two = {d, d};
  for (auto _ : state) benchmark::DoNotOptimize(mxl::map_svg({"DOOM.WAD", "E1M1", "1234"}, two, true));
}
BENCHMARK(BM_MapSvg)->ArgName("things")->Arg(100)->Arg(60000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
