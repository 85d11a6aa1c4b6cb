// Randomized maps as a real engine plays them: every map of a patch WAD and
// of a WAD rewritten in place runs a short demo in dsda-doom, headless, for
// Freedoom's DOOM WAD and its DOOM II WAD.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/fatal_catcher.h"
#include "support/wad_builder.h"

namespace {

const std::string kMxl = MXL_PROGRAM;
const std::string kEngine = "/usr/games/dsda-doom";
constexpr int kTics = 350;

uint32_t le32(const std::vector<uint8_t>& v, size_t at) {
  return static_cast<uint32_t>(v[at]) | static_cast<uint32_t>(v[at + 1]) << 8 |
         static_cast<uint32_t>(v[at + 2]) << 16 | static_cast<uint32_t>(v[at + 3]) << 24;
}

struct Map {
  std::string marker;
  std::vector<uint8_t> things;
};

// The first maps of a WAD file (30, or as many as asked), read with
// nothing but the WAD layout.
std::vector<Map> maps_of(const std::string& path, size_t most = 30) {
  std::vector<uint8_t> w = mixtest::read_file(path);
  uint32_t n = le32(w, 4), dir = le32(w, 8);
  std::vector<Map> out;
  for (uint32_t i = 0; i < n && out.size() < most; ++i) {
    const char* name = reinterpret_cast<const char*>(&w[dir + 16 * i + 8]);
    if (std::strncmp(name, "THINGS", 8) != 0) continue;
    Map m;
    if (i > 0) m.marker = std::string(reinterpret_cast<const char*>(&w[dir + 16 * (i - 1) + 8]), 8).c_str();
    uint32_t pos = le32(w, dir + 16 * i), size = le32(w, dir + 16 * i + 4);
    m.things.assign(w.begin() + pos, w.begin() + pos + size);
    out.push_back(m);
  }
  return out;
}

// A demo of the game's own format: header, then per tic forward and side
// moves, the turn and the buttons, then the end marker. The player runs,
// turns, fires and opens doors, so that the things of the map wake up. A
// DOOM II map MAPnn is episode 1, map nn.
void write_demo(const std::string& path, int episode, int map) {
  std::vector<uint8_t> d = {109, 3, static_cast<uint8_t>(episode), static_cast<uint8_t>(map), 0, 0, 0, 0, 0, 1,
                            0,   0, 0};
  for (int t = 0; t < kTics; ++t) {
    d.push_back(static_cast<uint8_t>((t / 50) % 2 ? -25 : 25));
    d.push_back(static_cast<uint8_t>(t % 70 < 35 ? 10 : -10));
    d.push_back(static_cast<uint8_t>(t % 3 == 0 ? 4 : 0));
    d.push_back(static_cast<uint8_t>((t % 10 == 0 ? 1 : 0) | (t % 35 == 0 ? 2 : 0)));
  }
  d.push_back(0x80);
  mixtest::write_file(path, d);
}

// Plays the demos of the given maps with the given IWAD and patch WAD; each
// map is warped to by its marker, ExMy or MAPnn.
void play_maps(const mixtest::ScratchDir& dir, const std::string& iwad, const std::string& pwad,
               const std::vector<Map>& maps) {
  for (const Map& m : maps) {
    int episode = 1, map = 0;
    if (m.marker.size() == 5 && m.marker.rfind("MAP", 0) == 0)
      map = std::stoi(m.marker.substr(3));
    else if (m.marker.size() == 4 && m.marker[0] == 'E' && m.marker[2] == 'M')
      episode = m.marker[1] - '0', map = m.marker[3] - '0';
    ASSERT_GT(map, 0) << "no map to warp to for marker '" << m.marker << "'";
    std::string demo = m.marker + ".LMP";
    write_demo(dir.file(demo), episode, map);
    std::string args = "SDL_VIDEODRIVER=dummy HOME='" + dir.path() + "' " + kEngine + " -iwad '" + iwad + "'" +
                       (pwad.empty() ? "" : " -file '" + pwad + "'") + " -fastdemo " + demo +
                       " -nodraw -nosound -nomusic";
    mixtest::RunResult r = mixtest::run_program(dir.path(), "env", args);
    std::string all = r.out + r.err;
    EXPECT_EQ(r.status, 0) << demo << " with " << (pwad.empty() ? iwad : pwad) << ":\n" << all;
    EXPECT_NE(all.find("Timed " + std::to_string(kTics) + " gametics"), std::string::npos) << demo << ":\n" << all;
  }
}

enum class Game { Doom, DoomTwo };

std::string iwad_of(Game g) { return g == Game::Doom ? mixtest::freedoom1_path() : mixtest::freedoom2_path(); }

class PlayTest : public ::testing::Test {
 protected:
  // DOOM.WAD is a copy of the game's IWAD, with DEFAULT.MXL and BUSY.MXL.
  void prepare(Game g) {
    if (!std::filesystem::exists(kEngine)) GTEST_SKIP() << "dsda-doom is not installed";
    iwad = iwad_of(g);
    if (iwad.empty()) GTEST_SKIP() << "Freedoom's " << (g == Game::Doom ? "DOOM" : "DOOM II") << " WAD is not installed";
    std::filesystem::copy_file(iwad, dir.file("DOOM.WAD"));
    ASSERT_EQ(mxl("init").status, 0);
    write_options("BUSY.MXL");
  }
  mixtest::RunResult mxl(const std::string& args) { return mixtest::run_program(dir.path(), kMxl, args); }
  // A configuration with busy options: swaps of keys, starts and deathmatch
  // starts, the factor, promotion, retained decorations and a boss maximum.
  void write_options(const std::string& name) {
    std::vector<uint8_t> f = mixtest::read_file(dir.file("DEFAULT.MXL"));
    f.resize(882);
    f[3] = '0';  // a classic options file, whatever the default's layout
    const uint8_t opts[16] = {0x02, 0, 0, 0, 0x1F, 0, 0x04, 0, 0, 0, 2, 0, 0, 0, 50, 0};
    std::memcpy(f.data() + 206, opts, 16);
    mixtest::write_file(dir.file(name), f);
  }
  static std::string options_arg(bool busy) { return busy ? " --options BUSY.MXL" : ""; }
  // Randomizes into a patch WAD and in place, with start-up and with busy
  // options: the patch holds exactly what the run in place wrote, and that
  // differs from the game's own maps.
  void patch_holds_what_the_run_in_place_wrote() {
    for (bool busy : {false, true}) {
      SCOPED_TRACE(busy ? "busy options" : "start-up options");
      std::filesystem::copy_file(iwad, dir.file("DOOM.WAD"), std::filesystem::copy_options::overwrite_existing);
      mixtest::RunResult patch = mxl("randomize --seed 2024 --pwad RANDOM.WAD" + options_arg(busy));
      ASSERT_EQ(patch.status, 0) << patch.err;
      ASSERT_EQ(mixtest::read_file(dir.file("DOOM.WAD")), mixtest::read_file(iwad)) << "--pwad left the WAD alone";
      mixtest::RunResult inplace = mxl("randomize --seed 2024" + options_arg(busy));
      ASSERT_EQ(inplace.status, 0) << inplace.err;
      std::vector<Map> original = maps_of(iwad), patched = maps_of(dir.file("RANDOM.WAD")),
                       rewritten = maps_of(dir.file("DOOM.WAD"));
      ASSERT_EQ(patched.size(), 30u);
      ASSERT_EQ(rewritten.size(), 30u);
      int changed = 0;
      for (size_t k = 0; k < 30; ++k) {
        EXPECT_EQ(patched[k].marker, original[k].marker) << k;
        EXPECT_EQ(patched[k].things, rewritten[k].things) << patched[k].marker;
        changed += patched[k].things != original[k].things;
      }
      EXPECT_EQ(changed, 30);
    }
  }
  mixtest::ScratchDir dir;
  std::string iwad;
};

TEST_F(PlayTest, PatchHoldsWhatTheRunInPlaceWrote) {
  prepare(Game::Doom);
  if (IsSkipped()) return;
  patch_holds_what_the_run_in_place_wrote();
}

TEST_F(PlayTest, DoomTwoPatchHoldsWhatTheRunInPlaceWrote) {
  prepare(Game::DoomTwo);
  if (IsSkipped()) return;
  patch_holds_what_the_run_in_place_wrote();
}

// Every map of the patch WAD and of the WAD rewritten in place, with both
// kinds of options, for both games, a few maps per test so that they run
// side by side.
struct PlaySlice {
  Game game;
  bool busy;
  bool patch;
  int first;
};
constexpr int kSliceMaps = 6;
void PrintTo(const PlaySlice& p, std::ostream* os) {
  *os << (p.game == Game::Doom ? "DOOM, " : "DOOM II, ") << (p.busy ? "busy" : "start-up") << " options, "
      << (p.patch ? "patch WAD" : "in place") << ", maps from " << p.first + 1;
}

class PlaySliceTest : public PlayTest, public ::testing::WithParamInterface<PlaySlice> {};

TEST_P(PlaySliceTest, MapsPlay) {
  const PlaySlice& p = GetParam();
  prepare(p.game);
  if (IsSkipped()) return;
  mixtest::RunResult run = mxl("randomize --seed 2024" + options_arg(p.busy) + (p.patch ? " --pwad RANDOM.WAD" : ""));
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<Map> all = maps_of(iwad);
  ASSERT_EQ(all.size(), 30u);
  std::vector<Map> slice(all.begin() + p.first, all.begin() + p.first + kSliceMaps);
  if (p.patch)
    play_maps(dir, iwad, dir.file("RANDOM.WAD"), slice);
  else
    play_maps(dir, dir.file("DOOM.WAD"), "", slice);
}

std::vector<PlaySlice> all_slices() {
  std::vector<PlaySlice> out;
  for (Game g : {Game::Doom, Game::DoomTwo})
    for (bool busy : {false, true})
      for (bool patch : {true, false})
        for (int first = 0; first < 30; first += kSliceMaps) out.push_back({g, busy, patch, first});
  return out;
}

INSTANTIATE_TEST_SUITE_P(EveryMap, PlaySliceTest, ::testing::ValuesIn(all_slices()),
                         [](const ::testing::TestParamInfo<PlaySlice>& slice) {
                           const PlaySlice& p = slice.param;
                           return std::string(p.game == Game::Doom ? "Doom" : "DoomTwo") +
                                  (p.busy ? "Busy" : "StartUp") + (p.patch ? "Patch" : "InPlace") + "Maps" +
                                  std::to_string(p.first + 1) + "To" + std::to_string(p.first + kSliceMaps);
                         });

}  // namespace

namespace {

// Fit-mode runs into a patch WAD, for both games: a check finds no changed
// thing that cannot stand where it is, and every map plays.
struct FitSlice {
  Game game;
  int first;
};
void PrintTo(const FitSlice& p, std::ostream* os) {
  *os << (p.game == Game::Doom ? "DOOM" : "DOOM II") << ", fit mode, maps from " << p.first + 1;
}

class FitPlayTest : public PlayTest, public ::testing::WithParamInterface<FitSlice> {};

TEST_P(FitPlayTest, MapsPlay) {
  const FitSlice& p = GetParam();
  prepare(p.game);
  if (IsSkipped()) return;
  mixtest::RunResult run = mxl("randomize --seed 2024 --fit --pwad FIT.WAD");
  ASSERT_EQ(run.status, 0) << run.err;
  mixtest::RunResult check = mxl("check --wad FIT.WAD --original DOOM.WAD");
  ASSERT_EQ(check.status, 0) << check.err;
  EXPECT_NE(check.out.find("In all:     0 of"), std::string::npos) << check.out;
  std::vector<Map> all = maps_of(iwad);
  ASSERT_EQ(all.size(), 30u);
  play_maps(dir, iwad, dir.file("FIT.WAD"), std::vector<Map>(all.begin() + p.first, all.begin() + p.first + kSliceMaps));
}

std::vector<FitSlice> fit_slices() {
  std::vector<FitSlice> out;
  for (Game g : {Game::Doom, Game::DoomTwo})
    for (int first = 0; first < 30; first += kSliceMaps) out.push_back({g, first});
  return out;
}

INSTANTIATE_TEST_SUITE_P(EveryMap, FitPlayTest, ::testing::ValuesIn(fit_slices()),
                         [](const ::testing::TestParamInfo<FitSlice>& slice) {
                           return std::string(slice.param.game == Game::Doom ? "Doom" : "DoomTwo") + "FitMaps" +
                                  std::to_string(slice.param.first + 1) + "To" +
                                  std::to_string(slice.param.first + kSliceMaps);
                         });

// Both engines, the strictest first: chocolate-doom ends at a thing type it
// does not know, dsda-doom plays what Boom and MBF added. Every map of the
// patch WADs of a few seeds on freedoom2 runs a 30-second demo of idle tics
// (a demo lump named apart from every map marker).
constexpr int kIdleTics = 30 * 35;

struct EngineRun {
  const char* name;
  std::string program;
  std::string args;  // after -iwad and -file
  std::string done;  // what the engine prints once the demo has played
};

std::vector<EngineRun> engines() {
  const std::string timed = "timed " + std::to_string(kIdleTics) + " gametics";
  return {{"chocolate-doom", "/usr/games/chocolate-doom", " -timedemo IDLE.LMP -nodraw -nosound -nomusic", timed},
          {"dsda-doom", kEngine, " -fastdemo IDLE.LMP -nodraw -nosound -nomusic", "Timed " + std::to_string(kIdleTics) + " gametics"}};
}

void write_idle_demo(const std::string& path, int map) {
  std::vector<uint8_t> d = {109, 3, 1, static_cast<uint8_t>(map), 0, 0, 0, 0, 0, 1, 0, 0, 0};
  d.resize(d.size() + 4 * size_t{kIdleTics}, 0);
  d.push_back(0x80);
  mixtest::write_file(path, d);
}

struct SeedSlice {
  uint16_t seed;
  int first;
};
constexpr int kSeedSliceMaps = 8;

class EnginePlayTest : public PlayTest, public ::testing::WithParamInterface<SeedSlice> {};

TEST_P(EnginePlayTest, EveryMapOfTheRunLoadsAndPlays) {
  const SeedSlice& p = GetParam();
  if (!std::filesystem::exists("/usr/games/chocolate-doom")) GTEST_SKIP() << "chocolate-doom is not installed";
  prepare(Game::DoomTwo);
  if (IsSkipped()) return;
  mixtest::RunResult run = mxl("randomize --seed " + std::to_string(p.seed) + " --pwad RANDOM.WAD");
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<Map> all = maps_of(dir.file("RANDOM.WAD"), 99);
  ASSERT_GE(all.size(), 30u);
  for (size_t k = static_cast<size_t>(p.first); k < all.size() && k < static_cast<size_t>(p.first + kSeedSliceMaps); ++k) {
    const Map& m = all[k];
    ASSERT_EQ(m.marker.rfind("MAP", 0), 0u) << m.marker;
    write_idle_demo(dir.file("IDLE.LMP"), std::stoi(m.marker.substr(3)));
    for (const EngineRun& e : engines()) {
      std::string args = "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOME='" + dir.path() + "' " + e.program +
                         " -iwad '" + iwad + "' -file '" + dir.file("RANDOM.WAD") + "'" + e.args;
      mixtest::RunResult r = mixtest::run_program(dir.path(), "env", args);
      std::string all_out = r.out + r.err;
      EXPECT_NE(all_out.find(e.done), std::string::npos) << e.name << " on " << m.marker << ":\n" << all_out;
      EXPECT_EQ(all_out.find("Unknown type"), std::string::npos) << e.name << " on " << m.marker << ":\n" << all_out;
    }
  }
}

std::vector<SeedSlice> seed_slices() {
  std::vector<SeedSlice> out;
  // Twenty seeds, every DOOM II part on in each: the results of all of them play.
  for (uint16_t seed : {1, 7, 42, 99, 123, 256, 500, 777, 1000, 1234, 2024, 2500, 3141, 4096, 5000, 6502, 7777,
                        8086, 9000, 9999})
    for (int first = 0; first < 32; first += kSeedSliceMaps) out.push_back({seed, first});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Freedoom2, EnginePlayTest, ::testing::ValuesIn(seed_slices()),
                         [](const ::testing::TestParamInfo<SeedSlice>& s) {
                           return "Seed" + std::to_string(s.param.seed) + "Maps" + std::to_string(s.param.first + 1) +
                                  "To" + std::to_string(s.param.first + kSeedSliceMaps);
                         });

}  // namespace
