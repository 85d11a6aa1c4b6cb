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
#include "play.h"
#include "support/wad_builder.h"
#include "wad/geometry.h"
#include "wad/wad.h"

namespace {

namespace fs = std::filesystem;

// A WAD of E1M1's own lumps from Freedoom with n things in place of its own.
struct BigMap {
  std::string dir, wad;
  bool ready = false;
  explicit BigMap(int n) {
    bench::RealMap real;
    if (!real.read()) return;
    mixtest::WadBuilder b;
    real.add_to(b, "E1M1", bench::things_in(12345, n, real));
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
