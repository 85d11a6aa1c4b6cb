// Balance mode against a plain run, same seed, from the same maps, in one
// process and as mxl processes. Things 0 is freedoom1.wad itself: the target
// is a ratio of at most 2, in place (a user's run: in_place 1, and the
// processes) and shown without the durable I/O too (the engine's share). Any other number is one map of that many
// things (100 to 60,000) on E1M1's lines: the target is a cost that grows with the map,
// extra_ns_per_thing staying level across the sizes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/configfile.h"
#include "engine/option_bits.h"
#include "play.h"
#include "support/wad_builder.h"
#include "wad/wad.h"

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::seconds;

// n things over E1M1's box, most on every skill, some on one or two.
std::vector<mix::ThingRec> made_up_map(int n, const bench::RealMap& real) {
  static const uint16_t bits[] = {7, 7, 7, 7, 7, 7, 1, 3, 6, 4};
  std::vector<mix::ThingRec> out = bench::things_in(1, n, real);
  for (size_t i = 0; i < out.size(); ++i) out[i].bits = bits[i % std::size(bits)];
  return out;
}

struct BalanceDir {
  std::string path;
  bool ready = false;
  bench::ThingsAsFound things;
  uint64_t records = 0;

  explicit BalanceDir(int per_map) {
    path = (fs::temp_directory_path() / ("mixlot-bench-balance-" + std::to_string(::getpid()))).string();
    if (!bench::write_play_wad(path, 1, per_map,
                               [&](int, const bench::RealMap& real) { return made_up_map(per_map, real); }))
      return;
    bench::enter_play_dir(path);
    mix::write_config_file("DEFAULT.MXL", mix::kSaveTiny);
    mix::fill_deflist("DEFAULT.MXL");
    things.take(path + "/DOOM.WAD");
    for (int i = 0; i < mix::run_map_count(); ++i) records += mix::wad.things_sec[static_cast<size_t>(i)].size / mix::kThingSize;
    ready = true;
  }
  ~BalanceDir() {
    mix::close_wad();
    std::error_code ec;
    fs::current_path(fs::temp_directory_path(), ec);
    fs::remove_all(path, ec);
  }
};

BalanceDir& play(int per_map) {
  static std::unique_ptr<BalanceDir> dir;
  static int have = -1;
  if (have != per_map) {
    dir.reset();
    dir = std::make_unique<BalanceDir>(per_map);
    have = per_map;
  } else if (dir->ready) {
    bench::enter_play_dir(dir->path);
  }
  return *dir;
}

void report(benchmark::State& state, Clock::duration plain, Clock::duration balanced, uint64_t records) {
  const double n = static_cast<double>(state.iterations());
  state.counters["plain_us"] = seconds(plain) / n * 1e6;
  state.counters["balanced_us"] = seconds(balanced) / n * 1e6;
  state.counters["ratio"] = seconds(balanced) / seconds(plain);
  state.counters["extra_ns_per_thing"] = (seconds(balanced) - seconds(plain)) / n * 1e9 / static_cast<double>(records);
}

void BM_BalancedAgainstPlain(benchmark::State& state) {
  const int per_map = static_cast<int>(state.range(0));
  const bool durable = state.range(1) != 0;
  BalanceDir& dir = play(per_map);
  if (!dir.ready) {
    state.SkipWithError("freedoom1.wad is not installed");
    return;
  }
  Clock::duration plain{}, balanced{};
  // The balanced run starts from the same maps as the plain one.
  bench::paired_runs(state, dir.things, mix::kBalanceMode, durable, 0, plain, balanced);
  report(state, plain, balanced, dir.records);
}
BENCHMARK(BM_BalancedAgainstPlain)
    ->ArgNames({"things", "in_place"})
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({100, 0})
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({30000, 0})
    ->Args({60000, 0})
    ->Unit(benchmark::kMicrosecond);

// The same pair as a user runs it: mxl, in place, one process each, from
// the same maps put back untimed.
void BM_BalancedAgainstPlainProcesses(benchmark::State& state) {
  const int per_map = static_cast<int>(state.range(0));
  BalanceDir& dir = play(per_map);
  if (!dir.ready) {
    state.SkipWithError("freedoom1.wad is not installed");
    return;
  }
  const std::string mxl = bench::mxl_path();
  if (!fs::exists(mxl)) {
    state.SkipWithError("mxl is not built");
    return;
  }
  mix::close_wad();  // the processes lock the WAD themselves
  Clock::duration plain{}, balanced{};
  int seed = 0;
  for (auto _ : state) {
    const std::string s = std::to_string(seed++ % 10000);
    put_back_untimed(state, dir.things);
    auto t0 = Clock::now();
    bool ok = bench::spawn({mxl, "randomize", "--seed", s});
    auto t1 = Clock::now();
    put_back_untimed(state, dir.things);
    auto t1b = Clock::now();
    ok = bench::spawn({mxl, "randomize", "--seed", s, "--balance"}) && ok;
    auto t2 = Clock::now();
    if (!ok) {
      state.SkipWithError("a process failed");
      return;
    }
    plain += t1 - t0;
    balanced += t2 - t1b;
  }
  report(state, plain, balanced, dir.records);
  // The next benchmark finds the WAD open, as the play directory left it.
  bench::enter_play_dir(dir.path);
}
BENCHMARK(BM_BalancedAgainstPlainProcesses)
    ->ArgNames({"things"})
    ->Arg(0)
    ->Arg(10000)
    ->Arg(60000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
