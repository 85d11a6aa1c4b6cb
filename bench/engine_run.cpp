// What a run costs against the I/O it cannot avoid.
//
// In one process: a full randomizing run over 30 maps, against reading and
// writing back those 30 THINGS lumps with one call each; the target is a
// ratio of at most 1.5 at every map size. Argument 0 is freedoom1.wad, any
// other the number of records in each of 30 made-up maps. BM_RunAgainstIo is
// a run in place, all or nothing: its I/O-only side does the same durable
// I/O (the undo file of the lumps written and synced, the WAD synced, the
// undo file removed) through the same calls. BM_PlainRunAgainstIo leaves
// that out on both sides (as a run into a copy does), to show the engine's
// own share.
//
// As whole processes: `mxl randomize` in place against io_only (a small C
// program beside this one that reads DEFAULT.MXL whole, as the run takes
// its originals from it, opens the WAD, reads its directory, writes and
// syncs an undo file of the lumps, reads and writes back the lumps, syncs
// the WAD and removes the undo file), on freedoom1.wad, one map of 100 to
// 60,000 things and 30 maps of 1,000 and 10,000; the target is at most
// 1.3.
//
// Fit mode and mxl check are measured in fit_check.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/configfile.h"
#include "engine/option_bits.h"
#include "play.h"
#include "wad/journal.h"
#include "support/wad_builder.h"
#include "wad/wad.h"

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::full_run;
using bench::put_back_untimed;
using bench::seconds;
using bench::spawn;
using bench::ThingsAsFound;

const char* kFreedoom = "/usr/share/games/doom/freedoom1.wad";
constexpr int kMaps = 30;

// Made-up maps: monsters, items and decorations, one record in twelve a
// player start, key, deathmatch start or teleporter destination.
std::vector<mix::ThingRec> made_up_map(uint32_t seed, uint32_t n) {
  static const uint16_t plain[] = {3004, 9,    3001, 3002, 58,   3006, 3005, 3003, 2007, 2008, 2011, 2012,
                                   2014, 2015, 2018, 2035, 2001, 2002, 2048, 2049, 10,   12,   24,   48};
  static const uint16_t prot[] = {1, 2, 3, 4, 11, 14, 5, 6, 13};
  std::vector<mix::ThingRec> out(n);
  uint32_t s = seed;
  auto next = [&s] { return (s = s * 1103515245u + 12345u) >> 8; };
  for (mix::ThingRec& t : out) {
    t.x = static_cast<int16_t>(next());
    t.y = static_cast<int16_t>(next());
    t.rot = static_cast<uint16_t>(next() % 8 * 45);
    t.bits = 7;
    t.part = next() % 12 == 0 ? prot[next() % std::size(prot)] : plain[next() % std::size(plain)];
  }
  return out;
}

// A play directory: DOOM.WAD and its DEFAULT.MXL, made current and opened.
struct PlayDir {
  std::string path;
  bool ready = false;
  ThingsAsFound things;
  // maps made-up maps of records things each; records 0: freedoom1.wad.
  PlayDir(int maps, int records) {
    if (records == 0 && !fs::exists(kFreedoom)) return;
    path = (fs::temp_directory_path() / ("mixlot-bench-" + std::to_string(::getpid()) + "-" + std::to_string(maps) +
                                         "x" + std::to_string(records)))
               .string();
    fs::create_directories(path);
    if (records == 0) {
      fs::copy_file(kFreedoom, path + "/DOOM.WAD", fs::copy_options::overwrite_existing);
    } else {
      mixtest::WadBuilder b;
      for (int m = 0; m < maps; ++m)
        b.map("E" + std::to_string(m / 9 + 1) + "M" + std::to_string(m % 9 + 1),
              made_up_map(static_cast<uint32_t>(m + 1), static_cast<uint32_t>(records)));
      b.write(path + "/DOOM.WAD");
    }
    enter();
    mix::write_config_file("DEFAULT.MXL", mix::kSaveTiny);
    mix::fill_deflist("DEFAULT.MXL");
    things.take(path + "/DOOM.WAD");
    ready = true;
  }
  void enter() {
    bench::enter_play_dir(path);
  }
  ~PlayDir() {
    if (path.empty()) return;
    mix::close_wad();
    std::error_code ec;
    fs::current_path(fs::temp_directory_path(), ec);
    fs::remove_all(path, ec);
  }
};

// One directory at a time: the one of the size being measured.
PlayDir& play(int records, int maps = kMaps) {
  static std::unique_ptr<PlayDir> dir;
  static std::pair<int, int> have = {-1, -1};
  if (have != std::pair{maps, records}) {
    dir.reset();
    dir = std::make_unique<PlayDir>(maps, records);
    have = {maps, records};
  } else if (dir->ready) {
    dir->enter();
  }
  return *dir;
}

// Only the I/O of a run: every THINGS lump read and written back in place,
// one call each; durable, inside the run's own undo file and syncs.
void io_only(bool durable) {
  static std::vector<uint8_t> buf;
  std::string why, status;
  if (durable && !mix::begin_run_in_place(mix::kWorkRandomize, why, status)) std::abort();
  for (int i = 0; i < mix::run_map_count(); ++i) {
    const mix::WadEntry& e = mix::wad.things_sec[static_cast<size_t>(i)];
    if (buf.size() < e.size) buf.resize(e.size);
    if (::pread(mix::wad.handle, buf.data(), e.size, e.filepos) != static_cast<ssize_t>(e.size)) std::abort();
    if (::pwrite(mix::wad.handle, buf.data(), e.size, e.filepos) != static_cast<ssize_t>(e.size)) std::abort();
  }
  if (durable && !mix::finish_run_in_place(why)) std::abort();
}

void run_against_io(benchmark::State& state, bool durable) {
  int records = static_cast<int>(state.range(0));
  if (!play(records).ready) {
    state.SkipWithError("freedoom1.wad is not installed");
    return;
  }
  const ThingsAsFound& things = play(records).things;
  Clock::duration run{}, io{};
  uint16_t seed = 0;
  for (auto _ : state) {
    put_back_untimed(state, things);
    // Alternating, so that both see the same state of the machine.
    auto t0 = Clock::now();
    full_run(seed++ % 10000, durable);
    auto t1 = Clock::now();
    io_only(durable);
    auto t2 = Clock::now();
    run += t1 - t0;
    io += t2 - t1;
  }
  double n = static_cast<double>(state.iterations());
  state.counters["run_us"] = seconds(run) / n * 1e6;
  state.counters["io_us"] = seconds(io) / n * 1e6;
  state.counters["ratio"] = seconds(run) / seconds(io);
  state.counters["maps"] = mix::run_map_count();
}

void BM_RunAgainstIo(benchmark::State& state) { run_against_io(state, true); }
void BM_PlainRunAgainstIo(benchmark::State& state) { run_against_io(state, false); }

void sizes(benchmark::internal::Benchmark* b) {
  b->ArgName("records")->Unit(benchmark::kMicrosecond);
  for (int n : {0, 100, 1000, 3000, 10000, 30000, 60000}) b->Arg(n);
}
BENCHMARK(BM_RunAgainstIo)->Apply(sizes);
BENCHMARK(BM_PlainRunAgainstIo)->Apply(sizes);

// The requested-items swap on one map whose keys have no teleporter
// destination a draw can reach (here none at all): each request used to
// look through 32,768 records first.
void BM_SwapWithoutPartner(benchmark::State& state) {
  const auto records = static_cast<uint32_t>(state.range(0));
  PlayDir& dir = play(0);  // any play directory; its WAD is put aside
  if (!dir.ready) {
    state.SkipWithError("freedoom1.wad is not installed");
    return;
  }
  std::vector<mix::ThingRec> recs = made_up_map(99, records);
  for (uint32_t i = 0; i < records; ++i) {
    if (recs[i].part == 14) recs[i].part = 2035;
    if (i % 10 == 0) recs[i].part = 13;
  }
  mixtest::WadBuilder b;
  b.map("E1M1", recs);
  mix::close_wad();
  b.write("SWAP.WAD");
  mix::wad = mix::WadState{};
  mix::open_wad("SWAP.WAD");
  mix::find_sections();
  mix::write_config_file("SWAP.MXL", mix::kSaveTiny);
  mix::fill_deflist("SWAP.MXL");
  mix::config_path = "SWAP.MXL";
  mix::set_option_defaults();
  mix::cfg.options_edit.special_bits = mix::kRequestKeys.bit;
  ThingsAsFound things;
  things.take("SWAP.WAD");
  for (auto _ : state) {
    put_back_untimed(state, things);
    full_run(1, false);
  }
  state.counters["records"] = records;
  // The next benchmark finds the play directory as it was.
  mix::close_wad();
  mix::fill_deflist("DEFAULT.MXL");
  dir.enter();
}
BENCHMARK(BM_SwapWithoutPartner)->Arg(32000)->Arg(33000)->Arg(60000)->Unit(benchmark::kMillisecond);

// maps 0: freedoom1.wad.
void BM_MxlAgainstIoProcess(benchmark::State& state) {
  const int maps = state.range(0) == 0 ? kMaps : static_cast<int>(state.range(0));
  const int records = state.range(0) == 0 ? 0 : static_cast<int>(state.range(1));
  if (!play(records, maps).ready) {
    state.SkipWithError("freedoom1.wad is not installed");
    return;
  }
  mix::close_wad();  // the processes lock the WAD themselves
  std::string mxl = bench::mxl_path(), io = bench::sibling("io_only");
  if (!fs::exists(mxl) || !fs::exists(io)) {
    state.SkipWithError("mxl or io_only is not built");
    return;
  }
  const ThingsAsFound& things = play(records, maps).things;
  const std::vector<std::string> run = {mxl, "randomize", "--seed", "1234"}, floor = {io, "DOOM.WAD", "DEFAULT.MXL"};
  // Each from the maps put back, in turns of which goes first, so that
  // neither always meets the machine (its caches, the disk's queue) as the
  // other left it; medians, as a stall of the machine lands in one pair.
  std::vector<double> mxl_us, io_us, ratios;
  for (auto _ : state) {
    const bool mxl_first = mxl_us.size() % 2 == 0;
    double us[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
      const bool is_mxl = (k == 0) == mxl_first;
      put_back_untimed(state, things);
      auto t0 = Clock::now();
      if (!spawn(is_mxl ? run : floor)) {
        state.SkipWithError("a process failed");
        return;
      }
      us[is_mxl ? 0 : 1] = seconds(Clock::now() - t0) * 1e6;
    }
    mxl_us.push_back(us[0]);
    io_us.push_back(us[1]);
    ratios.push_back(us[0] / us[1]);
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  };
  state.counters["mxl_us"] = median(mxl_us);
  state.counters["io_us"] = median(io_us);
  state.counters["ratio"] = median(ratios);
  state.counters["pairs"] = static_cast<double>(ratios.size());
}
BENCHMARK(BM_MxlAgainstIoProcess)
    ->ArgNames({"maps", "records"})
    ->Args({0, 0})
    ->Args({1, 100})
    ->Args({1, 1000})
    ->Args({1, 10000})
    ->Args({1, 30000})
    ->Args({1, 60000})
    ->Args({30, 1000})
    ->Args({30, 10000})
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
