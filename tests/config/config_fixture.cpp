/*
 * Puts the global configuration back to its start values around each test and supplies the bytes
 * the tests feed in or compare with. The builders write little-endian numbers byte by byte, and
 * parts_in_wad walks the WAD directory on its own, so expected values do not depend on the
 * engine's readers. default_list is different: it goes through the engine's accessors to show what
 * was loaded.
 */
#include "config_fixture.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "config/configfile.h"
#include "shell/memory.h"
#include "wad/wad.h"

namespace cfgtest {

// The mark is taken after the reset; taken before, it would include blocks left by an earlier
// test, and TearDown would then find fewer live bytes than it expects.
void ConfigTest::SetUp() {
  mix::close_wad();
  mix::reset_config();
  live_at_start = mix::mem_live_bytes();
}

void ConfigTest::TearDown() {
  mix::close_wad();
  mix::reset_config();
  EXPECT_EQ(mix::mem_live_bytes(), live_at_start);
}

// Low byte first: 3004 (0x0BBC) becomes BC 0B.
void put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}

static void put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

mix::StsEntry sts_entry(uint32_t location, uint32_t recsize) {
  mix::StsEntry e;
  e.location = location;
  e.recsize = recsize;
  // Copies six letters without a terminator; the last two bytes of the name keep what StsEntry
  // starts with.
  std::memcpy(e.name.data(), "THINGS", 6);
  return e;
}

std::vector<uint16_t> default_list() {
  std::vector<uint16_t> v;
  for (uint32_t i = 0; i < mix::defaultlist_count(); ++i) v.push_back(mix::defaultlist_at(i));
  return v;
}

std::vector<uint8_t> prefix(const char* magic, uint16_t model, uint8_t saved_flag,
                            const std::vector<mix::StsEntry>& sts) {
  std::vector<uint8_t> v(magic, magic + 4);
  put16(v, model);
  // The zeros leave the three descriptions empty and put the saved flag at offset 189.
  v.resize(189, 0);
  v.push_back(saved_flag);
  // Reserved bytes, options and custom list are all zero here, so each custom entry reads as off
  // with weight 0.
  v.resize(402, 0);
  for (const mix::StsEntry& e : sts) {
    put32(v, e.location);
    put32(v, e.recsize);
    v.insert(v.end(), e.name.begin(), e.name.end());
  }
  // Pads a short table, but also cuts a long one: entries past the thirtieth are dropped.
  v.resize(882, 0);
  return v;
}

// Maps have 1 to 7 things, and part numbers of neighbouring maps start 16 apart, so no number
// occurs in two maps. For k = 8 there are two things, 1128 and 1129.
mixtest::WadBuilder wad_of_maps(int n) {
  mixtest::WadBuilder b;
  for (int k = 0; k < n; ++k) {
    std::vector<mix::ThingRec> things;
    for (int r = 0; r < k % 7 + 1; ++r)
      things.push_back({static_cast<int16_t>(k), static_cast<int16_t>(-r), 90,
                        static_cast<uint16_t>(1000 + 16 * k + r), 7});
    b.map("MAP" + std::to_string(k + 1), things);
  }
  return b;
}

static uint32_t le32(const std::vector<uint8_t>& v, size_t at) {
  // Each byte is widened before the shift, since a byte of 0x80 or more shifted by 24 as an int
  // would reach the sign bit.
  return static_cast<uint32_t>(v[at]) | static_cast<uint32_t>(v[at + 1]) << 8 |
         static_cast<uint32_t>(v[at + 2]) << 16 | static_cast<uint32_t>(v[at + 3]) << 24;
}

std::vector<uint16_t> parts_in_wad(const std::string& path, uint64_t* lump_bytes, int max_maps) {
  std::vector<uint8_t> w = slurp(path);
  uint32_t n = le32(w, 4), dir = le32(w, 8);
  std::vector<uint16_t> parts;
  uint64_t bytes = 0;
  int maps = 0;
  for (uint32_t i = 0; i < n && maps < max_maps; ++i) {
    // Widened so that the offset into a big WAD is not computed in 32 bits.
    size_t e = dir + 16 * static_cast<size_t>(i);
    // One byte more than a lump name, because an eight-letter name has no terminator.
    char name[9] = {};
    std::memcpy(name, &w[e + 8], 8);
    if (std::strcmp(name, "THINGS") != 0) continue;
    ++maps;
    uint32_t pos = le32(w, e), size = le32(w, e + 4);
    bytes += size;
    // Things are 10 bytes with the part at offset 6. An incomplete record at the end is skipped,
    // though lump_bytes still counts it.
    for (uint32_t r = 0; r + 10 <= size; r += 10)
      parts.push_back(static_cast<uint16_t>(w[pos + r + 6] | w[pos + r + 7] << 8));
  }
  if (lump_bytes) *lump_bytes = bytes;
  return parts;
}

std::vector<uint8_t> slurp(const std::string& path) {
  // Opening at the end makes tellg() the file's size. A file that cannot be opened gives an empty
  // vector.
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  std::vector<uint8_t> v(f ? static_cast<size_t>(f.tellg()) : 0);
  f.seekg(0);
  f.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(v.size()));
  return v;
}

std::vector<std::string> files_here() {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(".")) names.push_back(e.path().filename().string());
  // The directory iterator promises no order, so the names are sorted to be comparable.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace cfgtest
