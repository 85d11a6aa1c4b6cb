// Every map of a WAD of more than 30, with a default file that covers them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/fatal_catcher.h"
#include "support/wad_builder.h"

namespace {

// Reads four bytes, lowest first, so 01 02 00 00 gives 513. Each byte is widened before its shift
// to keep the top one out of the sign bit; at + 3 must lie inside v.
uint32_t le32(const std::vector<uint8_t>& v, size_t at) {
  return static_cast<uint32_t>(v[at]) | static_cast<uint32_t>(v[at + 1]) << 8 |
         static_cast<uint32_t>(v[at + 2]) << 16 | static_cast<uint32_t>(v[at + 3]) << 24;
}

// The THINGS lump of the map whose marker is name, as bytes.
std::vector<uint8_t> things_of(const std::vector<uint8_t>& wad, const std::string& name) {
  // The WAD header holds the lump count at 4 and the directory's offset at 8; each 16-byte entry
  // is position, size and an eight-character name.
  const uint32_t count = le32(wad, 4), dir = le32(wad, 8);
  bool after_marker = false;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t e = dir + 16 * size_t{i};
    const char* n = reinterpret_cast<const char*>(&wad[e + 8]);
    // Every map has a lump called THINGS, so only the one directly behind the wanted marker
    // counts. Comparing at most 8 characters matters because a full-length name has no terminating
    // zero.
    if (after_marker && std::strncmp(n, "THINGS", 8) == 0) {
      const uint32_t pos = le32(wad, e), size = le32(wad, e + 4);
      return std::vector<uint8_t>(wad.begin() + pos, wad.begin() + pos + size);
    }
    after_marker = std::strncmp(n, name.c_str(), 8) == 0;
  }
  return {};
}

// The three program runs share one directory, and each works on the files the one before left
// there.
TEST(EveryMap, FreedoomsFourthEpisodeChangesAndAHugeRestoreGivesTheWadBackWhole) {
  const std::string iwad = mixtest::freedoom1_path();
  ASSERT_FALSE(iwad.empty()) << "Freedoom's WAD is missing (scripts/setup installs it)";
  mixtest::ScratchDir dir;
  const std::vector<uint8_t> original = mixtest::read_file(iwad);
  mixtest::write_file(dir.file("DOOM.WAD"), original);
  mixtest::RunResult init = mixtest::run_program(dir.path(), MXL_PROGRAM, "init --out DEFAULT.MXL");
  ASSERT_EQ(init.status, 0) << init.err;
  std::vector<uint8_t> def = mixtest::read_file(dir.file("DEFAULT.MXL"));
  ASSERT_GE(def.size(), 4u);
  EXPECT_EQ(std::string(def.begin(), def.begin() + 4), "Mv31");  // 36 maps: the extended file
  mixtest::RunResult run = mixtest::run_program(dir.path(), MXL_PROGRAM, "randomize --seed 1234");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<uint8_t> mixed = mixtest::read_file(dir.file("DOOM.WAD"));
  // Three episodes of nine maps come first, so E4M4 is the 31st map and E4M9 the 36th.
  for (int m = 4; m <= 9; ++m) {
    const std::string name = "E4M" + std::to_string(m);
    SCOPED_TRACE(name);
    std::vector<uint8_t> before = things_of(original, name), after = things_of(mixed, name);
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(after.size(), before.size());
    EXPECT_NE(after, before);
  }
  mixtest::RunResult restore = mixtest::run_program(dir.path(), MXL_PROGRAM, "restore --config DEFAULT.MXL");
  ASSERT_EQ(restore.status, 0) << restore.err;
  // Comparing the whole file also catches a change outside the THINGS lumps, such as in the
  // directory.
  EXPECT_TRUE(mixtest::read_file(dir.file("DOOM.WAD")) == original);
}

}  // namespace
