// Fit mode and mxl check at every map size, on maps as they were built and
// on maps a user has randomized 100 times.
//
// The maps are E1M1's real lines and sectors with 100 to 60,000 things in
// one map, or 30 maps of 10,000; things 0 is freedoom1.wad itself. A WAD
// randomized again and again is another job: drawn keys are protected at
// the next run and monsters stand where they do not fit, so the maps are
// randomized 100 times (plain runs, untimed) before the clock starts, and
// put back, untimed, before every timed run.
//
// BM_FitAgainstPlain: a run in fit mode against one without it, same seed,
// from the same maps, in one process (not in place: the engine's share);
// the target is a ratio of at most 1.5. BM_CheckAgainstReads: the check of
// every map against reading the lumps it needs, one call each; the target
// is at most 2. The Mxl ones are the same as whole processes: mxl randomize
// --fit against mxl randomize, in place; mxl check against map_reads (a
// small C program beside this one).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/configfile.h"
#include "engine/fitscan.h"
#include "engine/option_bits.h"
#include "play.h"
#include "support/wad_builder.h"
#include "wad/wad.h"

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::seconds;

constexpr int kRandomized = 100;

// Where a map lump lies in the WAD.
struct Span {
  uint32_t pos = 0, size = 0;
};

// A play directory of one size and state: DOOM.WAD and its DEFAULT.MXL,
// made current and opened; the things as the timed runs start from them.
struct FitDir {
  std::string path;
  bool ready = false;
  bench::ThingsAsFound things;
  std::vector<Span> reads;  // what mxl check must read: each map's THINGS and the lumps of its lines
  uint32_t misfits = 0, records = 0;

  FitDir(int maps, int per_map, bool randomized) {
    path = (fs::temp_directory_path() / ("mixlot-bench-fit-" + std::to_string(::getpid()))).string();
    if (!bench::write_play_wad(path, maps, per_map, [&](int m, const bench::RealMap& real) {
          return bench::things_in(static_cast<uint32_t>(m + 1), per_map, real);
        }))
      return;
    enter();
    mix::write_config_file("DEFAULT.MXL", mix::kSaveTiny);
    mix::fill_deflist("DEFAULT.MXL");
    for (int s = 1; randomized && s <= kRandomized; ++s) bench::full_run(static_cast<uint16_t>(s), false);
    things.take(path + "/DOOM.WAD");
    find_reads();
    std::vector<mix::MisfitThing> out;
    std::string problem;
    for (int k = 0; k < mix::wad.map_count; ++k) {
      uint32_t n = 0;
      if (!mix::map_misfits(k, out, problem, n)) return;
      misfits += static_cast<uint32_t>(out.size());
      records += n;
    }
    ready = true;
  }
  void enter() {
    bench::enter_play_dir(path);
  }
  void find_reads() {
    static const char* const kWanted[] = {"THINGS", "VERTEXES", "LINEDEFS", "SIDEDEFS", "SECTORS",
                                          "NODES",  "SSECTORS", "SEGS",     "BLOCKMAP"};
    std::vector<uint8_t> w = mixtest::read_file(path + "/DOOM.WAD");
    const uint32_t count = bench::le32(w, 4), at = bench::le32(w, 8);
    for (int k = 0; k < mix::wad.map_count; ++k)
      for (uint32_t i = mix::wad.things_index[static_cast<size_t>(k)]; i < count; ++i) {
        const size_t e = at + 16 * size_t{i};
        const char* raw = reinterpret_cast<const char*>(&w[e + 8]);
        const std::string name(raw, strnlen(raw, 8));
        bool want = false;
        for (const char* n : kWanted) want |= name == n;
        if (name == "REJECT") continue;
        if (!want || (name == "THINGS" && i != mix::wad.things_index[static_cast<size_t>(k)])) break;
        reads.push_back(Span{bench::le32(w, e), bench::le32(w, e + 4)});
      }
  }
  ~FitDir() {
    mix::close_wad();
    std::error_code ec;
    fs::current_path(fs::temp_directory_path(), ec);
    fs::remove_all(path, ec);
  }
};

// One directory at a time: the one of the case being measured.
FitDir& play(benchmark::State& state) {
  static std::unique_ptr<FitDir> dir;
  static std::vector<int64_t> have;
  const std::vector<int64_t> want = {state.range(0), state.range(1), state.range(2)};
  if (have != want) {
    dir.reset();
    dir = std::make_unique<FitDir>(static_cast<int>(want[0]), static_cast<int>(want[1]), want[2] != 0);
    have = want;
  } else if (dir->ready) {
    dir->enter();
  }
  return *dir;
}

bool usable(benchmark::State& state, FitDir& dir) {
  if (dir.ready) return true;
  state.SkipWithError("freedoom1.wad is not installed or its maps cannot be checked");
  return false;
}

void counters(benchmark::State& state, const FitDir& dir, const char* a, Clock::duration ta, const char* b,
              Clock::duration tb) {
  double n = static_cast<double>(state.iterations());
  state.counters[a] = seconds(ta) / n * 1e6;
  state.counters[b] = seconds(tb) / n * 1e6;
  state.counters["ratio"] = seconds(ta) / seconds(tb);
  state.counters["records"] = dir.records;
  state.counters["misfits"] = dir.misfits;
}

void BM_FitAgainstPlain(benchmark::State& state) {
  FitDir& dir = play(state);
  if (!usable(state, dir)) return;
  Clock::duration plain{}, fit{};
  bench::paired_runs(state, dir.things, mix::kFitMode, false, 1000, plain, fit);
  counters(state, dir, "fit_us", fit, "plain_us", plain);
}

void BM_CheckAgainstReads(benchmark::State& state) {
  FitDir& dir = play(state);
  if (!usable(state, dir)) return;
  std::vector<mix::MisfitThing> out;
  std::vector<uint8_t> buf;
  std::string problem;
  Clock::duration check{}, reads{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int k = 0; k < mix::wad.map_count; ++k) {
      uint32_t n = 0;
      if (!mix::map_misfits(k, out, problem, n)) std::abort();
      benchmark::DoNotOptimize(out.data());
    }
    auto t1 = Clock::now();
    for (const Span& r : dir.reads) {
      if (buf.size() < r.size) buf.resize(r.size);
      if (::pread(mix::wad.handle, buf.data(), r.size, r.pos) != static_cast<ssize_t>(r.size)) std::abort();
      benchmark::DoNotOptimize(buf.data());
    }
    auto t2 = Clock::now();
    check += t1 - t0;
    reads += t2 - t1;
  }
  counters(state, dir, "check_us", check, "reads_us", reads);
}

void BM_MxlFitAgainstPlain(benchmark::State& state) {
  FitDir& dir = play(state);
  if (!usable(state, dir)) return;
  mix::close_wad();  // the processes lock the WAD themselves
  const std::string mxl = bench::mxl_path();
  if (!fs::exists(mxl)) {
    state.SkipWithError("mxl is not built");
    return;
  }
  Clock::duration plain{}, fit{};
  for (auto _ : state) {
    bench::put_back_untimed(state, dir.things);
    auto t0 = Clock::now();
    bool ok = bench::spawn({mxl, "randomize", "--seed", "1234"});
    auto t1 = Clock::now();
    bench::put_back_untimed(state, dir.things);
    auto t1b = Clock::now();
    ok = bench::spawn({mxl, "randomize", "--seed", "1234", "--fit"}) && ok;
    auto t2 = Clock::now();
    if (!ok) {
      state.SkipWithError("mxl randomize failed");
      return;
    }
    plain += t1 - t0;
    fit += t2 - t1b;
  }
  counters(state, dir, "fit_us", fit, "plain_us", plain);
}

void BM_MxlCheckAgainstReads(benchmark::State& state) {
  FitDir& dir = play(state);
  if (!usable(state, dir)) return;
  mix::close_wad();
  const std::string mxl = bench::mxl_path(), reads_only = bench::sibling("map_reads");
  if (!fs::exists(mxl) || !fs::exists(reads_only)) {
    state.SkipWithError("mxl or map_reads is not built");
    return;
  }
  Clock::duration check{}, reads{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    // mxl check reports misfits with status 0; only a failure is not.
    bool ok = bench::spawn({mxl, "check"});
    auto t1 = Clock::now();
    ok = bench::spawn({reads_only, "DOOM.WAD"}) && ok;
    auto t2 = Clock::now();
    if (!ok) {
      state.SkipWithError("a process failed");
      return;
    }
    check += t1 - t0;
    reads += t2 - t1;
  }
  counters(state, dir, "check_us", check, "reads_us", reads);
}

// maps, things per map (0: freedoom1.wad as it is), randomized 100 times.
void cases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"maps", "things", "randomized"})->Unit(benchmark::kMillisecond);
  for (int randomized : {0, 1}) {
    b->Args({0, 0, randomized});
    for (int n : {100, 1000, 3000, 10000, 30000, 60000}) b->Args({1, n, randomized});
    b->Args({30, 10000, randomized});
  }
}
BENCHMARK(BM_FitAgainstPlain)->Apply(cases);
BENCHMARK(BM_CheckAgainstReads)->Apply(cases);
BENCHMARK(BM_MxlFitAgainstPlain)->Apply(cases);
BENCHMARK(BM_MxlCheckAgainstReads)->Apply(cases);

}  // namespace

BENCHMARK_MAIN();
