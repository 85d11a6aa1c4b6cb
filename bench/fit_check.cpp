// Fit mode against a plain run, and mxl check against reading its lumps, on
// maps with the real geometry of Freedoom's E1M1 and as many things as asked
// (placed near that map's own things), or on freedoom1.wad itself (records
// 0). Each size on untouched maps and on maps randomized 100 times first: a
// WAD randomized again and again holds more misfits and protected things.
// Every iteration starts from the same THINGS lumps (put back untimed).
// Targets: fit at most 1.5x a plain run, check at most 2x its reads, at
// every size.
#include <benchmark/benchmark.h>
#include <fcntl.h>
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
#include "shell/le.h"
#include "shell/nav.h"
#include "support/wad_builder.h"
#include "../tools/mxl/verbs.h"
#include "wad/wad.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* kFreedoom = "/usr/share/games/doom/freedoom1.wad";

struct Lump {
  std::string name;
  std::vector<uint8_t> data;
};

// E1M1's lumps from its marker on, in their order; empty when the WAD is missing.
std::vector<Lump> first_map_lumps() {
  std::vector<uint8_t> w;
  if (fs::exists(kFreedoom)) w = mixtest::read_file(kFreedoom);
  std::vector<Lump> out;
  if (w.size() < 12) return out;
  const uint32_t n = mix::le32(w.data() + 4), dir = mix::le32(w.data() + 8);
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* e = w.data() + dir + 16 * i;
    char name[9] = {};
    std::memcpy(name, e + 8, 8);
    if (out.empty() && std::strcmp(name, "E1M1") != 0) continue;
    if (!out.empty() && name[0] == 'E' && name[2] == 'M') break;
    const uint32_t at = mix::le32(e), size = mix::le32(e + 4);
    out.push_back({name, std::vector<uint8_t>(w.begin() + at, w.begin() + at + size)});
  }
  return out;
}

// n things near E1M1's own: monsters, items and decorations, one in twelve
// a player start, key or teleporter destination.
std::vector<mix::ThingRec> things_near(const std::vector<uint8_t>& things, uint32_t seed, uint32_t n) {
  static const uint16_t plain[] = {3004, 9,    3001, 3002, 58,   3006, 3005, 3003, 16,   2007, 2008, 2011,
                                   2012, 2014, 2015, 2018, 2035, 2001, 2002, 2048, 2049, 10,   48,   30};
  static const uint16_t prot[] = {1, 2, 3, 4, 11, 14, 5, 6, 13};
  const size_t have = things.size() / mix::kThingSize;
  std::vector<mix::ThingRec> out(n);
  uint32_t s = seed;
  auto next = [&s] { return (s = s * 1103515245u + 12345u) >> 8; };
  for (uint32_t i = 0; i < n; ++i) {
    mix::ThingRec t = mix::thing_read(things.data() + (i % have) * mix::kThingSize);
    t.x = static_cast<int16_t>(t.x + static_cast<int>(next() % 97) - 48);
    t.y = static_cast<int16_t>(t.y + static_cast<int>(next() % 97) - 48);
    t.bits = 7;
    t.part = next() % 12 == 0 ? prot[next() % std::size(prot)] : plain[next() % std::size(plain)];
    out[i] = t;
  }
  return out;
}

// A play directory whose DOOM.WAD holds `maps` maps of `records` things
// (freedoom1.wad for records 0), randomized `runs` times before it is taken.
struct Play {
  std::string path;
  bool ready = false;
  std::vector<std::pair<long, std::vector<uint8_t>>> things;  // every THINGS lump as taken

  Play(int maps, int records, int runs) {
    path = (fs::temp_directory_path() / ("mixlot-bench-fit-" + std::to_string(::getpid()))).string();
    fs::create_directories(path);
    if (records == 0) {
      if (!fs::exists(kFreedoom)) return;
      fs::copy_file(kFreedoom, path + "/DOOM.WAD", fs::copy_options::overwrite_existing);
    } else {
      std::vector<Lump> e1m1 = first_map_lumps();
      if (e1m1.size() < 2) return;
      mixtest::WadBuilder b;
      for (int m = 0; m < maps; ++m) {
        b.lump("E" + std::to_string(m / 9 + 1) + "M" + std::to_string(m % 9 + 1), {});
        for (size_t l = 1; l < e1m1.size(); ++l)
          b.lump(e1m1[l].name, e1m1[l].name == "THINGS"
                                   ? mixtest::things_bytes(things_near(e1m1[l].data, static_cast<uint32_t>(m + 1),
                                                                       static_cast<uint32_t>(records)))
                                   : e1m1[l].data);
      }
      b.write(path + "/DOOM.WAD");
    }
    enter();
    mix::write_config_file("DEFAULT.MXL", mix::kSaveTiny);
    mix::fill_deflist("DEFAULT.MXL");
    for (int r = 0; r < runs; ++r) run(static_cast<uint16_t>(r + 1), false);
    for (int i = 0; i < mix::run_map_count(); ++i) {
      const mix::WadEntry& e = mix::wad.things_sec[static_cast<size_t>(i)];
      std::vector<uint8_t> bytes(e.size);
      if (::pread(mix::wad.handle, bytes.data(), e.size, e.filepos) != static_cast<ssize_t>(e.size)) std::abort();
      things.emplace_back(static_cast<long>(e.filepos), std::move(bytes));
    }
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
  // Through the program's own handle: closing another descriptor of the
  // file would drop the program's lock on it.
  void put_back(benchmark::State& state) const {
    state.PauseTiming();
    for (const auto& [at, bytes] : things)
      if (::pwrite(mix::wad.handle, bytes.data(), bytes.size(), at) != static_cast<ssize_t>(bytes.size())) std::abort();
    state.ResumeTiming();
  }
  static void run(uint16_t seed, bool fit) {
    mix::wad.in_place = false;
    mix::nav.seed = seed;
    mix::nav.restore_run = false;
    if (fit) mix::option_set(mix::cfg.options_edit, mix::kFitMode);
    const bool done = mix::startmixlot(mix::page_run_request()).outcome == mix::RunOutcome::Done;
    mix::option_clear(mix::cfg.options_edit, mix::kFitMode);
    if (!done) std::abort();
  }
  ~Play() {
    mix::close_wad();
    std::error_code ec;
    fs::current_path(fs::temp_directory_path(), ec);
    fs::remove_all(path, ec);
  }
};

Play* play(benchmark::State& state) {
  static std::unique_ptr<Play> p;
  static std::vector<int64_t> have;
  const std::vector<int64_t> want = {state.range(0), state.range(1), state.range(2)};
  if (have != want) {
    p.reset();
    p = std::make_unique<Play>(static_cast<int>(want[0]), static_cast<int>(want[1]), static_cast<int>(want[2]));
    have = want;
  } else if (p->ready) {
    p->enter();
  }
  if (!p->ready) {
    state.SkipWithError("freedoom1.wad is not installed");
    return nullptr;
  }
  return p.get();
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Each seed's run without fit mode and then with it, from the same maps.
void BM_FitAgainstPlain(benchmark::State& state) {
  Play* p = play(state);
  if (p == nullptr) return;
  Clock::duration plain{}, fit{};
  uint16_t seed = 1000;
  for (auto _ : state) {
    const uint16_t s = seed++;
    p->put_back(state);
    auto t0 = Clock::now();
    Play::run(s, false);
    auto t1 = Clock::now();
    p->put_back(state);
    auto t2 = Clock::now();
    Play::run(s, true);
    auto t3 = Clock::now();
    plain += t1 - t0;
    fit += t3 - t2;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["plain_us"] = seconds(plain) / n * 1e6;
  state.counters["fit_us"] = seconds(fit) / n * 1e6;
  state.counters["ratio"] = seconds(fit) / seconds(plain);
}

// What check cannot do without: the directory, then every map's THINGS
// and geometry lumps, one read each.
void read_map_lumps() {
  const int fd = ::open("DOOM.WAD", O_RDONLY);
  if (fd < 0) std::abort();
  uint8_t head[12];
  if (::pread(fd, head, 12, 0) != 12) std::abort();
  const uint32_t n = mix::le32(head + 4), at = mix::le32(head + 8);
  std::vector<uint8_t> dir(size_t{n} * 16);
  if (::pread(fd, dir.data(), dir.size(), at) != static_cast<ssize_t>(dir.size())) std::abort();
  static std::vector<uint8_t> buf;
  static const char* const kRead[] = {"THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS",
                                      "SSECTORS", "NODES", "SECTORS", "BLOCKMAP"};
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* e = dir.data() + 16 * i;
    bool wanted = false;
    for (const char* r : kRead) wanted |= std::strncmp(reinterpret_cast<const char*>(e + 8), r, 8) == 0;
    if (!wanted) continue;
    const uint32_t pos = mix::le32(e), size = mix::le32(e + 4);
    if (buf.size() < size) buf.resize(size);
    if (::pread(fd, buf.data(), size, pos) != static_cast<ssize_t>(size)) std::abort();
  }
  ::close(fd);
}

// mxl check in this process, its report thrown away.
void check() {
  std::fflush(stdout);
  const int out = ::dup(1), null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, 1);
  char verb[] = "check", wad[] = "--wad", path[] = "DOOM.WAD";
  char* argv[] = {verb, wad, path, nullptr};
  const int status = mxl::run_check(3, argv);
  std::fflush(stdout);
  ::dup2(out, 1);
  ::close(out);
  ::close(null);
  if (status != 0) std::abort();
}

void BM_CheckAgainstReads(benchmark::State& state) {
  Play* p = play(state);
  if (p == nullptr) return;
  mix::close_wad();  // check opens the WAD itself
  Clock::duration run{}, io{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    check();
    auto t1 = Clock::now();
    read_map_lumps();
    auto t2 = Clock::now();
    run += t1 - t0;
    io += t2 - t1;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["check_us"] = seconds(run) / n * 1e6;
  state.counters["io_us"] = seconds(io) / n * 1e6;
  state.counters["ratio"] = seconds(run) / seconds(io);
}

void sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"maps", "records", "runs"})->Unit(benchmark::kMicrosecond);
  for (int runs : {0, 100}) {
    b->Args({0, 0, runs});
    for (int n : {100, 1000, 10000, 30000, 60000}) b->Args({1, n, runs});
    b->Args({30, 10000, runs});
  }
}
BENCHMARK(BM_FitAgainstPlain)->Apply(sizes);
BENCHMARK(BM_CheckAgainstReads)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
