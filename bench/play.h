// What the benchmarks that run the program share: a WAD put back between
// timed runs, a whole run in process, mxl and its sibling programs as
// processes, and E1M1's real lines to build large maps on.
#pragma once
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "config/config.h"
#include "engine/option_bits.h"
#include "engine/run.h"
#include "pages/run_screen.h"
#include "shell/nav.h"
#include "support/wad_builder.h"
#include "wad/wad.h"

extern char** environ;

namespace bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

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
inline void put_back_untimed(benchmark::State& state, const ThingsAsFound& things) {
  state.PauseTiming();
  things.put_back();
  state.ResumeTiming();
}

// A randomizing run over every map of the open WAD, as the run screen
// starts one; durable: in place, all or nothing.
inline void full_run(uint16_t seed, bool durable) {
  mix::wad.in_place = durable;
  mix::nav.seed = seed;
  mix::nav.restore_run = false;
  if (mix::startmixlot(mix::page_run_request()).outcome != mix::RunOutcome::Done) std::abort();
}

// Times a plain run and a run with one option set, each from the same
// maps put back untimed; the seeds go on from seed.
inline void paired_runs(benchmark::State& state, const ThingsAsFound& things, const mix::OptionBit& option,
                        bool durable, uint16_t seed, Clock::duration& plain, Clock::duration& with) {
  for (auto _ : state) {
    const uint16_t s = seed++ % 10000;
    put_back_untimed(state, things);
    auto t0 = Clock::now();
    full_run(s, durable);
    auto t1 = Clock::now();
    put_back_untimed(state, things);
    auto t1b = Clock::now();
    mix::option_set(mix::cfg.options_edit, option);
    full_run(s, durable);
    mix::option_clear(mix::cfg.options_edit, option);
    auto t2 = Clock::now();
    plain += t1 - t0;
    with += t2 - t1b;
  }
}

// Makes a play directory (DOOM.WAD, DEFAULT.MXL) current and opens its WAD
// with the options as they are at start.
inline void enter_play_dir(const std::string& path) {
  fs::current_path(path);
  mix::close_wad();
  mix::wad = mix::WadState{};
  mix::open_wad("DOOM.WAD");
  mix::find_sections();
  mix::config_path = "DEFAULT.MXL";
  mix::set_option_defaults();
}

inline std::string self_dir() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  buf[n] = 0;
  return fs::path(buf).parent_path().string();
}

inline std::string mxl_path() {
  if (const char* p = std::getenv("MIXLOT_MXL")) return p;
  return (fs::path(self_dir()) / ".." / "mxl").lexically_normal().string();
}

// A program built beside this one (io_only, map_reads).
inline std::string sibling(const char* name) { return (fs::path(self_dir()) / name).string(); }

// Runs a program with its output thrown away; false when it fails.
inline bool spawn(const std::vector<std::string>& args) {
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

inline uint32_t le32(const std::vector<uint8_t>& v, size_t at) {
  return static_cast<uint32_t>(v[at]) | static_cast<uint32_t>(v[at + 1]) << 8 |
         static_cast<uint32_t>(v[at + 2]) << 16 | static_cast<uint32_t>(v[at + 3]) << 24;
}

// E1M1 of Freedoom's first WAD: its lumps after the marker, as they are,
// and the box of its vertexes.
struct RealMap {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> lumps;
  int minx = 32767, miny = 32767, maxx = -32768, maxy = -32768;

  // False when Freedoom's WAD is missing or has no such map.
  bool read() {
    const std::string path = mixtest::freedoom1_path();
    if (path.empty()) return false;
    std::vector<uint8_t> w = mixtest::read_file(path);
    const uint32_t count = le32(w, 4), at = le32(w, 8);
    static const char* const kLumps[] = {"THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS",
                                        "SSECTORS", "NODES",   "SECTORS",  "REJECT",   "BLOCKMAP"};
    bool in_map = false;
    for (uint32_t i = 0; i < count; ++i) {
      const size_t e = at + 16 * size_t{i};
      const char* raw = reinterpret_cast<const char*>(&w[e + 8]);
      std::string name(raw, strnlen(raw, 8));
      if (!in_map) {
        in_map = name == "E1M1";
        continue;
      }
      bool map_lump = false;
      for (const char* l : kLumps) map_lump |= name == l;
      if (!map_lump) break;
      const uint32_t pos = le32(w, e), size = le32(w, e + 4);
      lumps.emplace_back(name, std::vector<uint8_t>(w.begin() + pos, w.begin() + pos + size));
    }
    for (const auto& [name, data] : lumps)
      if (name == "VERTEXES")
        for (size_t v = 0; v + 4 <= data.size(); v += 4) {
          int x = static_cast<int16_t>(data[v] | data[v + 1] << 8), y = static_cast<int16_t>(data[v + 2] | data[v + 3] << 8);
          minx = std::min(minx, x), maxx = std::max(maxx, x), miny = std::min(miny, y), maxy = std::max(maxy, y);
        }
    return minx <= maxx;
  }

  // The map under marker, with these things in place of its own.
  void add_to(mixtest::WadBuilder& b, const std::string& marker, const std::vector<mix::ThingRec>& things) const {
    b.lump(marker, {});
    for (const auto& [name, data] : lumps) b.lump(name, name == "THINGS" ? mixtest::things_bytes(things) : data);
  }
};

// Writes path/DOOM.WAD: freedoom1 itself when per_map is 0, else `maps`
// maps of E1M1's real geometry, map m holding things(m, real). False when
// freedoom1 is not installed.
template <class Things>
inline bool write_play_wad(const std::string& path, int maps, int per_map, Things things) {
  fs::create_directories(path);
  if (per_map == 0) {
    if (mixtest::freedoom1_path().empty()) return false;
    fs::copy_file(mixtest::freedoom1_path(), path + "/DOOM.WAD", fs::copy_options::overwrite_existing);
    return true;
  }
  RealMap real;
  if (!real.read()) return false;
  mixtest::WadBuilder b;
  for (int m = 0; m < maps; ++m)
    real.add_to(b, "E" + std::to_string(m / 9 + 1) + "M" + std::to_string(m % 9 + 1), things(m, real));
  b.write(path + "/DOOM.WAD");
  return true;
}

// n things spread over the box: monsters, pickups, decorations, and now and
// then a player start, key or teleporter destination.
inline std::vector<mix::ThingRec> things_in(uint32_t seed, int n, const RealMap& m) {
  static const uint16_t parts[] = {3004, 9, 3001, 3002, 3005, 3003, 2007, 2011, 2012, 2015, 2001, 2035, 48, 24, 1, 5};
  std::vector<mix::ThingRec> out(static_cast<size_t>(n));
  uint32_t s = seed;
  auto next = [&s] { return (s = s * 1103515245u + 12345u) >> 8; };
  for (mix::ThingRec& t : out) {
    t.x = static_cast<int16_t>(m.minx + static_cast<int>(next() % static_cast<uint32_t>(m.maxx - m.minx + 1)));
    t.y = static_cast<int16_t>(m.miny + static_cast<int>(next() % static_cast<uint32_t>(m.maxy - m.miny + 1)));
    t.rot = static_cast<uint16_t>(next() % 8 * 45);
    t.bits = 7;
    t.part = parts[next() % std::size(parts)];
  }
  return out;
}

}  // namespace bench
