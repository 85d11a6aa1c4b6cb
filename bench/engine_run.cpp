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
// program beside this one that opens the WAD, reads its directory, writes
// and syncs an undo file of the lumps, reads and writes back the lumps,
// syncs the WAD and removes the undo file); the target is again at most 1.5.
//
// Fit mode against a plain run, in one process and as processes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/config.h"
#include "config/configfile.h"
#include "engine/option_bits.h"
#include "engine/run.h"
#include "pages/run_screen.h"
#include "platform/files.h"
#include "shell/nav.h"
#include "wad/journal.h"
#include "support/wad_builder.h"
#include "wad/wad.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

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

// The THINGS lumps of an open WAD as they are now. A run writes nothing
// else in the WAD, so putting them back (untimed) before each timed run
// makes every iteration the same job: a WAD randomized again and again
// drifts (drawn keys are protected at the next run).
struct ThingsAsFound {
  std::string wad_path;
  std::vector<std::pair<long, std::vector<uint8_t>>> lumps;

  void take(const std::string& path) {
    wad_path = path;
    lumps.clear();
    for (int i = 0; i < mix::run_map_count(); ++i) {
      const mix::WadEntry& e = mix::wad.things_sec[static_cast<size_t>(i)];
      std::vector<uint8_t> bytes(e.size);
      if (::pread(mix::wad.handle, bytes.data(), e.size, e.filepos) != static_cast<ssize_t>(e.size)) std::abort();
      lumps.emplace_back(static_cast<long>(e.filepos), std::move(bytes));
    }
  }
  // Through the program's own handle while the WAD is open: closing a second
  // descriptor of the file would drop the program's lock on it.
  void put_back() const {
    const bool open = mix::wad.handle >= 0;
    int fd = open ? mix::wad.handle : ::open(wad_path.c_str(), O_WRONLY);
    if (fd < 0) std::abort();
    for (const auto& [at, bytes] : lumps)
      if (::pwrite(fd, bytes.data(), bytes.size(), at) != static_cast<ssize_t>(bytes.size())) std::abort();
    if (!open) ::close(fd);
  }
};

// Puts the WAD back outside the benchmark's clock.
void put_back_untimed(benchmark::State& state, const ThingsAsFound& things) {
  state.PauseTiming();
  things.put_back();
  state.ResumeTiming();
}

// A play directory: DOOM.WAD and its DEFAULT.MXL, made current and opened.
struct PlayDir {
  std::string path;
  bool ready = false;
  ThingsAsFound things;
  explicit PlayDir(int records) {
    if (records == 0 && !fs::exists(kFreedoom)) return;
    path = (fs::temp_directory_path() / ("mixlot-bench-" + std::to_string(::getpid()) + "-" + std::to_string(records)))
               .string();
    fs::create_directories(path);
    if (records == 0) {
      fs::copy_file(kFreedoom, path + "/DOOM.WAD", fs::copy_options::overwrite_existing);
    } else {
      mixtest::WadBuilder b;
      for (int m = 0; m < kMaps; ++m)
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
    fs::current_path(path);
    mix::close_wad();
    mix::wad = mix::WadState{};
    mix::open_wad("DOOM.WAD");
    mix::find_sections();
    mix::config_path = "DEFAULT.MXL";
    mix::set_option_defaults();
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
PlayDir& play(int records) {
  static std::unique_ptr<PlayDir> dir;
  static int have = -1;
  if (have != records) {
    dir.reset();
    dir = std::make_unique<PlayDir>(records);
    have = records;
  } else if (dir->ready) {
    dir->enter();
  }
  return *dir;
}

void full_run(uint16_t seed, bool durable) {
  mix::wad.in_place = durable;
  mix::nav.seed = seed;
  mix::nav.restore_run = false;
  if (mix::startmixlot(mix::page_run_request()).outcome != mix::RunOutcome::Done) std::abort();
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

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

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

// Fit mode against a run without it, same seeds, on freedoom1.wad; the
// target is a ratio of at most 2. Argument 1: runs in place (all or nothing,
// as a user's run); 0: without the durable I/O, the engine's share alone.
void BM_FitRunAgainstPlainRun(benchmark::State& state) {
  const bool durable = state.range(0) != 0;
  if (!play(0).ready) {
    state.SkipWithError("freedoom1.wad is not installed");
    return;
  }
  const ThingsAsFound& things = play(0).things;
  Clock::duration plain{}, fit{};
  uint16_t seed = 0;
  for (auto _ : state) {
    uint16_t s = seed++ % 10000;
    put_back_untimed(state, things);
    auto t0 = Clock::now();
    full_run(s, durable);
    auto t1 = Clock::now();
    // The fit run starts from the same maps as the plain one.
    put_back_untimed(state, things);
    auto t1b = Clock::now();
    mix::option_set(mix::cfg.options_edit, mix::kFitMode);
    full_run(s, durable);
    mix::option_clear(mix::cfg.options_edit, mix::kFitMode);
    auto t2 = Clock::now();
    plain += t1 - t0;
    fit += t2 - t1b;
  }
  double n = static_cast<double>(state.iterations());
  state.counters["plain_us"] = seconds(plain) / n * 1e6;
  state.counters["fit_us"] = seconds(fit) / n * 1e6;
  state.counters["ratio"] = seconds(fit) / seconds(plain);
}
BENCHMARK(BM_FitRunAgainstPlainRun)->ArgName("in_place")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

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

std::string self_dir() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  buf[n] = 0;
  return fs::path(buf).parent_path().string();
}

std::string mxl_path() {
  if (const char* p = std::getenv("MIXLOT_MXL")) return p;
  return (fs::path(self_dir()) / ".." / "mxl").lexically_normal().string();
}

// Runs a program with its output thrown away; false when it fails.
bool spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_MxlAgainstIoProcess(benchmark::State& state) {
  int records = static_cast<int>(state.range(0));
  if (!play(records).ready) {
    state.SkipWithError("freedoom1.wad is not installed");
    return;
  }
  mix::close_wad();  // the processes lock the WAD themselves
  std::string mxl = mxl_path(), io = (fs::path(self_dir()) / "io_only").string();
  if (!fs::exists(mxl) || !fs::exists(io)) {
    state.SkipWithError("mxl or io_only is not built");
    return;
  }
  const ThingsAsFound& things = play(records).things;
  Clock::duration run{}, iot{};
  for (auto _ : state) {
    put_back_untimed(state, things);
    auto t0 = Clock::now();
    bool ok = spawn({mxl, "randomize", "--seed", "1234"});
    auto t1 = Clock::now();
    ok = spawn({io, "DOOM.WAD"}) && ok;
    auto t2 = Clock::now();
    if (!ok) {
      state.SkipWithError("a process failed");
      return;
    }
    run += t1 - t0;
    iot += t2 - t1;
  }
  double n = static_cast<double>(state.iterations());
  state.counters["mxl_us"] = seconds(run) / n * 1e6;
  state.counters["io_us"] = seconds(iot) / n * 1e6;
  state.counters["ratio"] = seconds(run) / seconds(iot);
}
BENCHMARK(BM_MxlAgainstIoProcess)->ArgName("records")->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond);

// The same as whole processes: mxl randomize --fit against mxl randomize.
void BM_MxlFitAgainstPlainProcess(benchmark::State& state) {
  if (!play(0).ready) {
    state.SkipWithError("freedoom1.wad is not installed");
    return;
  }
  mix::close_wad();  // the processes lock the WAD themselves
  std::string mxl = mxl_path();
  if (!fs::exists(mxl)) {
    state.SkipWithError("mxl is not built");
    return;
  }
  const ThingsAsFound& things = play(0).things;
  Clock::duration plain{}, fit{};
  for (auto _ : state) {
    put_back_untimed(state, things);
    auto t0 = Clock::now();
    bool ok = spawn({mxl, "randomize", "--seed", "1234"});
    auto t1 = Clock::now();
    put_back_untimed(state, things);
    auto t1b = Clock::now();
    ok = spawn({mxl, "randomize", "--seed", "1234", "--fit"}) && ok;
    auto t2 = Clock::now();
    if (!ok) {
      state.SkipWithError("a process failed");
      return;
    }
    plain += t1 - t0;
    fit += t2 - t1b;
  }
  double n = static_cast<double>(state.iterations());
  state.counters["plain_us"] = seconds(plain) / n * 1e6;
  state.counters["fit_us"] = seconds(fit) / n * 1e6;
  state.counters["ratio"] = seconds(fit) / seconds(plain);
}
BENCHMARK(BM_MxlFitAgainstPlainProcess)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
