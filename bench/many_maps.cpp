// Runs over many maps: mxl randomize (to a copy, so that every iteration
// does the same job on the same WAD) over 30 and 99 DOOM II maps of the same
// size, with the cost per map as a counter: a WAD of 99 maps should cost per
// map what one of 30 does.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/wad_builder.h"

namespace {

namespace fs = std::filesystem;

std::vector<mix::ThingRec> made_up(uint32_t seed, int n) {
  static const uint16_t parts[] = {3004, 9, 3001, 3002, 3005, 2007, 2011, 2012, 2015, 2001, 2035, 48, 65, 66, 1, 5};
  std::vector<mix::ThingRec> out(static_cast<size_t>(n));
  uint32_t s = seed;
  auto next = [&s] { return (s = s * 1103515245u + 12345u) >> 8; };
  for (mix::ThingRec& t : out) {
    t.x = static_cast<int16_t>(next());
    t.y = static_cast<int16_t>(next());
    t.bits = 7;
    t.part = parts[next() % std::size(parts)];
  }
  return out;
}

void BM_MxlRandomizeMaps(benchmark::State& state) {
  const int maps = static_cast<int>(state.range(0)), things = static_cast<int>(state.range(1));
  const std::string dir =
      (fs::temp_directory_path() / ("mixlot-bench-maps-" + std::to_string(::getpid()) + "-" + std::to_string(maps)))
          .string();
  fs::create_directories(dir);
  mixtest::WadBuilder b;
  for (int m = 1; m <= maps; ++m) {
    std::string name = std::string("MAP") + (m < 10 ? "0" : "") + std::to_string(m);
    b.map(name, made_up(static_cast<uint32_t>(m), things));
  }
  b.write(dir + "/DOOM.WAD");
  const std::string mxl = std::string("cd '") + dir + "' && '" MIXLOT_BUILD_DIR "/mxl' ";
  if (std::system((mxl + "init --out DEFAULT.MXL >/dev/null 2>&1").c_str()) != 0) {
    state.SkipWithError("mxl init failed");
    return;
  }
  const std::string run = mxl + "randomize --seed 1234 --out OUT.WAD >/dev/null 2>&1";
  for (auto _ : state)
    if (std::system(run.c_str()) != 0) {
      state.SkipWithError("mxl randomize failed");
      break;
    }
  state.counters["per_map"] =
      benchmark::Counter(static_cast<double>(maps), benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_MxlRandomizeMaps)
    ->ArgNames({"maps", "things"})
    ->Args({30, 1000})
    ->Args({99, 1000})
    ->Args({30, 5000})
    ->Args({99, 5000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
