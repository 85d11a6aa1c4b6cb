// Randomized maps as a real engine plays them: every map of a patch WAD and
// of a WAD rewritten in place runs a short demo in dsda-doom, headless, for
// Freedoom's DOOM WAD and its DOOM II WAD.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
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

// The first 30 maps of a WAD file, read with nothing but the WAD layout.
std::vector<Map> maps_of(const std::string& path) {
  std::vector<uint8_t> w = mixtest::read_file(path);
  uint32_t n = le32(w, 4), dir = le32(w, 8);
  std::vector<Map> out;
  for (uint32_t i = 0; i < n && out.size() < 30; ++i) {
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

// Plays the demo of every map with the given IWAD and patch WADs; each map
// is warped to by its marker, ExMy or MAPnn.
void play_every_map(const mixtest::ScratchDir& dir, const std::string& iwad, const std::string& pwad,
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

class PlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kEngine)) GTEST_SKIP() << "dsda-doom is not installed";
  }
  // Randomizes the IWAD (as DOOM.WAD) into a patch WAD and in place, with
  // start-up and with busy options, and plays every map of both.
  void randomize_and_play(const std::string& wad) {
    iwad = wad;
    std::filesystem::copy_file(iwad, dir.file("DOOM.WAD"));
    ASSERT_EQ(mxl("init").status, 0);
    write_options("BUSY.MXL");
    for (const std::string& opts : {std::string(), std::string(" --options BUSY.MXL")}) {
      SCOPED_TRACE(opts.empty() ? "start-up options" : "busy options");
      std::filesystem::copy_file(iwad, dir.file("DOOM.WAD"), std::filesystem::copy_options::overwrite_existing);
      mixtest::RunResult patch = mxl("randomize --seed 2024 --pwad RANDOM.WAD" + opts);
      ASSERT_EQ(patch.status, 0) << patch.err;
      ASSERT_EQ(mixtest::read_file(dir.file("DOOM.WAD")), mixtest::read_file(iwad)) << "--pwad left the WAD alone";
      mixtest::RunResult inplace = mxl("randomize --seed 2024" + opts);
      ASSERT_EQ(inplace.status, 0) << inplace.err;

      // The patch holds exactly what the run in place wrote, and that differs
      // from the game's own maps.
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

      play_every_map(dir, iwad, dir.file("RANDOM.WAD"), original);
      play_every_map(dir, dir.file("DOOM.WAD"), "", original);
    }
  }
  mixtest::RunResult mxl(const std::string& args) { return mixtest::run_program(dir.path(), kMxl, args); }
  // A configuration with busy options: swaps of keys, starts and deathmatch
  // starts, the factor, promotion, retained decorations and a boss maximum.
  void write_options(const std::string& name) {
    std::vector<uint8_t> f = mixtest::read_file(dir.file("DEFAULT.MXL"));
    f.resize(882);
    const uint8_t opts[16] = {0x02, 0, 0, 0, 0x1F, 0, 0x04, 0, 0, 0, 2, 0, 0, 0, 50, 0};
    std::memcpy(f.data() + 206, opts, 16);
    mixtest::write_file(dir.file(name), f);
  }
  mixtest::ScratchDir dir;
  std::string iwad;
};

TEST_F(PlayTest, PatchAndInPlaceRunsPlayEveryMap) {
  if (mixtest::freedoom1_path().empty()) GTEST_SKIP() << "Freedoom's WAD is not installed";
  randomize_and_play(mixtest::freedoom1_path());
}

TEST_F(PlayTest, DoomTwoMapsPlayByTheirNames) {
  if (mixtest::freedoom2_path().empty()) GTEST_SKIP() << "Freedoom's DOOM II WAD is not installed";
  randomize_and_play(mixtest::freedoom2_path());
}

}  // namespace
