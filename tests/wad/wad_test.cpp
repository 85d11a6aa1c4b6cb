/*
 * Checks how a WAD's directory becomes the map table in the shared mix::wad, along with the name
 * match, checksum and THINGS record codec beneath it. A fixture test builds a WAD in memory,
 * writes it as DOOM.WAD, then runs open_wad and find_sections under fatal_output, which hands back
 * the fatal text or "<no fatal error>". The test then reads mix::wad and the functions that depend
 * on it. That state outlives a load, so close_wad has to run before another file is loaded, and
 * TearDown does it after the last one.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/fatal_catcher.h"
#include "support/wad_builder.h"
#include "wad/checksum.h"
#include "wad/wad.h"

namespace {

using mix::wad;

class WadTest : public ::testing::Test {
 protected:
  mixtest::ScratchDir dir;
  // Runs after a failed ASSERT as well, so a test that returns early leaves no WAD open for the
  // next one. Some tests have closed theirs by then, so close_wad must bear a second call.
  void TearDown() override { mix::close_wad(); }

  // The fatal text is returned, not asserted here: an ASSERT in a helper would leave only the
  // helper, while the caller's own ASSERT_EQ ends the test before it indexes tables that a refused
  // file left empty.
  std::string load(const mixtest::WadBuilder& b) {
    b.write("DOOM.WAD");
    return mixtest::fatal_output([] {
      mix::open_wad("DOOM.WAD");
      mix::find_sections();
    });
  }
  // Takes bytes altered after building, such as a cut directory or a patched name, which the
  // builder has no call for.
  void load_raw(const std::vector<uint8_t>& bytes, std::string& out) {
    mixtest::write_file("DOOM.WAD", bytes);
    out = mixtest::fatal_output([] {
      mix::open_wad("DOOM.WAD");
      mix::find_sections();
    });
  }
};

TEST(ThingsName, ExactWholeNameOnly) {
  // Copies by count, not as a C string, so zeros inside the literal and the bytes after them reach
  // the array. n must not exceed 8.
  auto name = [](const char* s, size_t n) {
    std::array<char, 8> a{};
    std::memcpy(a.data(), s, n);
    return a;
  };
  EXPECT_TRUE(mix::is_things_name(name("THINGS\0\0", 8)));
  EXPECT_FALSE(mix::is_things_name(name("THINGS2\0", 8)));
  EXPECT_FALSE(mix::is_things_name(name("THINGSXY", 8)));  // eight bytes used: no terminator
  EXPECT_FALSE(mix::is_things_name(name("things\0\0", 8)));
  EXPECT_FALSE(mix::is_things_name(name("THING\0\0\0", 8)));
  EXPECT_TRUE(mix::is_things_name(name("THINGS\0X", 8)));  // bytes after the zero do not count
}

// The undo file is summed in pieces as it is written and in others as it is
// read back: any cut gives what the whole gives, and the bytes count.
TEST(Checksum, PiecesOfAnySizeGiveTheWhole) {
  // A fixed seed of 1 gives the same 70000 bytes on each run, so a failure can be repeated. Bits
  // 16 to 23 of the generator's state are taken.
  std::vector<uint8_t> bytes(70000);
  uint32_t s = 1;
  for (uint8_t& b : bytes) b = static_cast<uint8_t>((s = s * 1103515245u + 12345u) >> 16);
  const uint64_t whole = mix::checksum(bytes.data(), bytes.size());
  // Offsets where the data is split, in rising order because c - at is unsigned. {68, 356} gives
  // pieces of 68, 288 and 69644 bytes; {0} starts with an empty piece and {69999} ends with a
  // single byte.
  const std::vector<std::vector<size_t>> cuts = {
      {}, {0}, {1}, {68}, {68, 356}, {255, 256, 257}, {1, 2, 3, 4, 5, 6, 7, 8}, {4096, 8192, 65536}, {69999}};
  for (const std::vector<size_t>& cut : cuts) {
    mix::Checksum sum;
    size_t at = 0;
    for (size_t c : cut) {
      sum.add(bytes.data() + at, c - at);
      at = c;
    }
    sum.add(bytes.data() + at, bytes.size() - at);
    EXPECT_EQ(sum.value(), whole) << cut.size() << " cuts";
  }
  // One flipped bit must change the sum, and so must leaving off the last byte. The second check
  // compares two sums of the already altered buffer.
  bytes[40000] ^= 1;
  EXPECT_NE(mix::checksum(bytes.data(), bytes.size()), whole);
  EXPECT_NE(mix::checksum(bytes.data(), bytes.size() - 1), mix::checksum(bytes.data(), bytes.size()));
}

TEST(ThingRec, LittleEndianFields) {
  // The low byte comes first: 00 FE is 0xFE00, which as a signed 16-bit value is 65024 - 65536 =
  // -512, and BC 0B is 0x0BBC = 3004.
  const uint8_t raw[10] = {0x00, 0xFE, 0x34, 0x12, 0x5A, 0x00, 0xBC, 0x0B, 0x07, 0x00};
  mix::ThingRec t = mix::thing_read(raw);
  EXPECT_EQ(t.x, -512);
  EXPECT_EQ(t.y, 0x1234);
  EXPECT_EQ(t.rot, 90);
  EXPECT_EQ(t.part, 3004);
  EXPECT_EQ(t.bits, 7);
  uint8_t back[10];
  mix::thing_write(t, back);
  // Writing the record back must give the same ten bytes, the negative coordinate included.
  EXPECT_EQ(std::memcmp(raw, back, 10), 0);
}

TEST_F(WadTest, MapTableInDirectoryOrderWhateverTheMarker) {
  mixtest::WadBuilder b("PWAD");  // the identification is never tested
  // A map() call adds two lumps, the marker and THINGS, so the entries are MAP07 0, THINGS 1,
  // THINGS2 2, E1M1 3, THINGS 4 and things 5. The two near misses must not become maps.
  b.map("MAP07", {{1, 2, 0, 1, 7}})
      .lump("THINGS2", {1, 2, 3})
      .map("E1M1", {{0, 0, 0, 3004, 7}, {5, 5, 90, 9, 7}})
      .lump("things", {0});
  ASSERT_EQ(load(b), "<no fatal error>");
  ASSERT_EQ(wad.map_count, 2);
  EXPECT_EQ(wad.things_sec[0].filepos, b.lump_pos(1));
  // A DOOM record takes 10 bytes: one thing gives 10, the two of the second map 20.
  EXPECT_EQ(wad.things_sec[0].size, 10u);
  EXPECT_EQ(wad.things_sec[1].filepos, b.lump_pos(4));
  EXPECT_EQ(wad.things_sec[1].size, 20u);
  EXPECT_EQ(wad.things_sec.size(), 2u);
  EXPECT_EQ(mix::maps_left_out(), 0);
  EXPECT_EQ(mix::run_map_count(), 2);
  // Each map's marker is the lump before its THINGS lump, whatever its name.
  EXPECT_EQ(std::string(wad.marker[0].data(), 8), std::string("MAP07\0\0\0", 8));
  EXPECT_EQ(std::string(wad.marker[1].data(), 8), std::string("E1M1\0\0\0\0", 8));
  EXPECT_EQ(wad.things_index[0], 1u);
  EXPECT_EQ(wad.things_index[1], 4u);
  EXPECT_EQ(wad.format, (std::vector<mix::MapFormat>{mix::MapFormat::Doom, mix::MapFormat::Doom}));
}

TEST_F(WadTest, MarkerAcrossTheDirectoryReadsAndAtItsStart) {
  mixtest::WadBuilder b;
  b.lump("THINGS", mixtest::things_bytes({{0, 0, 0, 1, 7}}));  // no lump before it
  // Fills entries 1 to 254, which puts the marker and its THINGS lump on either side of entry 256.
  // The marker must be carried over from one block to the next.
  for (int i = 1; i < 255; ++i) b.lump("FILL", {});
  b.map("MAP31", {{0, 0, 0, 1, 7}});  // marker at 255, THINGS at 256: the second block of the directory
  ASSERT_EQ(load(b), "<no fatal error>");
  ASSERT_EQ(wad.map_count, 2);
  EXPECT_EQ(wad.things_index[0], 0u);
  // With no lump before it, the map is still listed and its marker stays eight zero bytes.
  EXPECT_EQ(wad.marker[0], (std::array<char, 8>{}));
  EXPECT_EQ(wad.things_index[1], 256u);
  EXPECT_EQ(std::string(wad.marker[1].data()), "MAP31");
}

TEST_F(WadTest, DoomTwoOnlyWhenEveryMarkerIsMapNN) {
  const struct {
    std::vector<std::string> markers;
    bool doom2;
  } cases[] = {
      {{"MAP01", "MAP02", "MAP07"}, true},
      {{"MAP30", "MAP01"}, true},  // named as they are, in any order
      {{"MAP01", "E1M2", "MAP03"}, false},
      {{"E1M1", "E1M2"}, false},
      {{"MAP01", "MAP1"}, false},
      {{"MAP01", "MAP001"}, false},
      {{"MAP01", "map02"}, false},
      {{"MAP01", "MAPXY"}, false},
      {{"MAP01", "MAP02X"}, false},
      {{}, false},  // no maps
  };
  for (const auto& c : cases) {
    mixtest::WadBuilder b;
    for (const std::string& m : c.markers) b.map(m, {{0, 0, 0, 1, 7}});
    ASSERT_EQ(load(b), "<no fatal error>");
    std::string what = c.markers.empty() ? "none" : c.markers.back();
    EXPECT_EQ(mix::doom2_wad(), c.doom2) << what;
    // The next pass loads another file into the same global state, so this one is closed first.
    mix::close_wad();
  }
  // A THINGS lump that opens the directory has no marker.
  mixtest::WadBuilder first;
  // The second map's marker is well formed, yet the missing first one is enough to make the answer
  // false.
  first.lump("THINGS", {}).map("MAP02", {});
  ASSERT_EQ(load(first), "<no fatal error>");
  EXPECT_FALSE(mix::doom2_wad());
}

TEST_F(WadTest, NoThingsGivesNoMaps) {
  ASSERT_EQ(load(mixtest::WadBuilder().lump("PLAYPAL", {1, 2, 3})), "<no fatal error>");
  EXPECT_EQ(wad.map_count, 0);
}

TEST_F(WadTest, EveryMapIsListedAndRunsUseThoseTheConfigurationCovers) {
  mixtest::WadBuilder b;
  for (int i = 1; i <= 99; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "MAP%02d", i);
    // Map i gets i records, so a size tells which map a slot holds: slot 98 is MAP99 with 99 * 10
    // = 990 bytes.
    b.map(name, std::vector<mix::ThingRec>(static_cast<size_t>(i)));
  }
  ASSERT_EQ(load(b), "<no fatal error>");
  EXPECT_EQ(wad.map_count, 99);
  EXPECT_EQ(wad.things_sec[98].size, 990u);
  EXPECT_EQ(std::string(wad.marker[98].data()), "MAP99");
  EXPECT_TRUE(mix::doom2_wad());
  // The classic layout covers the first 30.
  EXPECT_EQ(mix::run_map_count(), 30);
  // The table lists 99 maps and a run takes 30, leaving 99 - 30 = 69. The cover changes these two
  // counts, not the table.
  EXPECT_EQ(mix::maps_left_out(), 69);
  mix::set_map_cover(99);
  EXPECT_EQ(mix::run_map_count(), 99);
  EXPECT_EQ(mix::maps_left_out(), 0);
  mix::set_map_cover(200);  // more than the WAD has: its own maps
  EXPECT_EQ(mix::run_map_count(), 99);
  // The cover is shared by the whole process. Later tests expect 36 maps to leave 6 out, so the
  // 200 must not stay in force.
  mix::set_map_cover(mix::kMaxMaps);
}

TEST_F(WadTest, MapFormatsAreToldByTheirLumps) {
  mixtest::WadBuilder b;
  // Slots follow the directory. MAP02 turns Hexen through a BEHAVIOR two lumps after its THINGS,
  // MAP03 is UDMF through TEXTMAP and has no THINGS lump, and MAP04 stays DOOM because DEHACKED
  // ends its lumps before BEHAVIOR comes.
  b.map("MAP01", {{0, 0, 0, 1, 7}})  // DOOM: the builder's map lumps, no BEHAVIOR
      .lump("MAP02", {})
      .lump("THINGS", std::vector<uint8_t>(40))
      .lump("LINEDEFS", std::vector<uint8_t>(16))
      .lump("SIDEDEFS", {})
      .lump("BEHAVIOR", {0, 1})
      .lump("MAP03", {})
      .lump("TEXTMAP", {'x'})
      .lump("ZNODES", {})
      .lump("ENDMAP", {})
      .lump("MAP04", {})
      .lump("THINGS", std::vector<uint8_t>(20))
      .lump("LINEDEFS", {})
      .lump("DEHACKED", {})
      .lump("BEHAVIOR", {});  // after a lump that is no map's: not this map's
  ASSERT_EQ(load(b), "<no fatal error>");
  ASSERT_EQ(wad.map_count, 4);
  EXPECT_EQ(wad.format, (std::vector<mix::MapFormat>{mix::MapFormat::Doom, mix::MapFormat::Hexen,
                                                     mix::MapFormat::Udmf, mix::MapFormat::Doom}));
  EXPECT_EQ(std::string(wad.marker[2].data()), "MAP03");
  // A UDMF map keeps its slot so that map numbers do not shift, but its section is empty:
  // position, size and record size are zero.
  EXPECT_EQ(wad.things_sec[2].size, 0u);
  EXPECT_EQ(wad.things_sec[2].filepos, 0u);
  EXPECT_EQ(mix::thing_size_of(0), 10u);
  EXPECT_EQ(mix::thing_size_of(1), 20u);
  EXPECT_EQ(mix::thing_size_of(2), 0u);
  // The marker names decide this, so Hexen and UDMF maps do not prevent it.
  EXPECT_TRUE(mix::doom2_wad());
}

// A lump's name is what comes before its first zero, the bytes after it
// are not looked at; a name of eight characters has no zero.
TEST_F(WadTest, LumpNamesEndAtTheirFirstZero) {
  mixtest::WadBuilder b;
  // Entries 0 to 9 in this order; the edits below address them by number, so a lump added in the
  // middle shifts those numbers.
  b.lump("MAP01", {})
      .lump("THINGS", std::vector<uint8_t>(20))
      .lump("LINEDEFS", {})
      .lump("BEHAVIOR", {})
      .lump("MAP02", {})
      .lump("TEXTMAP", {'x'})
      .lump("MAP03", {})
      .lump("THINGS", std::vector<uint8_t>(10))
      .lump("BEHAVIOX", {})
      .lump("DEHACKE", {});
  std::vector<uint8_t> bytes = b.bytes();
  // The directory offset is the little-endian word at byte 8 of the header. The top byte is cast
  // before the shift, since shifting it as a signed int could overflow.
  const uint32_t at = bytes[8] | bytes[9] << 8 | bytes[10] << 16 | static_cast<uint32_t>(bytes[11]) << 24;
  // An entry is 16 bytes: position, size, then the name at byte 8. The lambda refers to bytes
  // itself, so edits land in the file loaded next.
  auto name_of = [&](size_t entry) { return &bytes[at + 16 * entry + 8]; };
  // A byte after the first map's THINGS and its zero; the third map's
  // BEHAVIOX is no BEHAVIOR, nor DEHACKE a DEHACKED.
  name_of(1)[7] = 'Q';
  std::string out;
  load_raw(bytes, out);
  ASSERT_EQ(out, "<no fatal error>");
  ASSERT_EQ(wad.map_count, 3);
  EXPECT_EQ(wad.format, (std::vector<mix::MapFormat>{mix::MapFormat::Hexen, mix::MapFormat::Udmf, mix::MapFormat::Doom}));
  EXPECT_FALSE(wad.dehacked);
  // The second load starts from the same buffer with the first edit still in it. THINGS becomes
  // THINGSS, so the third map disappears, and DEHACKE becomes DEHACKED.
  mix::close_wad();
  // A byte in the place of THINGS's zero, and the eighth of DEHACKED.
  name_of(7)[6] = 'S';
  name_of(9)[7] = 'D';
  load_raw(bytes, out);
  ASSERT_EQ(out, "<no fatal error>");
  EXPECT_EQ(wad.map_count, 2);
  EXPECT_TRUE(wad.dehacked);
}

TEST_F(WadTest, CorruptFilesAreRefusedWithTheirFault) {
  mixtest::WadBuilder good;
  good.map("E1M1", {{0, 0, 0, 1, 7}});
  auto bytes = good.bytes();
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    const char* message;
  };
  std::vector<Case> cases;
  cases.push_back({"empty file", {}, "Error Reading _numinFAT ...\n Program Halted!\n"});
  // Ten bytes hold the identification and the entry count but only two of the four bytes of the
  // directory offset, so reading fails one field later than for the empty file.
  cases.push_back({"half a header", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 10),
                   "Error Reading _locFAT ...\n Program Halted!\n"});
  auto cut = bytes;
  cut.resize(cut.size() - 5);  // the directory ends early
  cases.push_back({"truncated directory", cut, "runs past the end of 'DOOM.WAD'"});
  // 4294967295 entries of 16 bytes do not fit in 32 bits, so the end of the directory has to be
  // worked out in a wider type for this to be refused.
  cases.push_back({"huge entry count", mixtest::WadBuilder().map("E1M1", {}).numinfat(0xFFFFFFFF).bytes(),
                   "(4294967295 entries at"});
  cases.push_back({"directory beyond the end", mixtest::WadBuilder().map("E1M1", {}).locfat(0xFFFFFFF0).bytes(),
                   "runs past the end"});
  auto lump_out = bytes;
  // THINGS entry (second of two) claims 4000 bytes.
  size_t dir_at = lump_out.size() - 32;
  lump_out[dir_at + 16 + 4] = 0xA0;
  lump_out[dir_at + 16 + 5] = 0x0F;
  cases.push_back({"lump past the end", lump_out, "Error: THINGS lump 1 (4000 bytes at 12) lies outside 'DOOM.WAD'"});
  for (const Case& c : cases) {
    std::string out;
    load_raw(c.file, out);
    EXPECT_NE(out.find(c.message), std::string::npos) << c.what << ": " << out;
    // A refused file must leave no maps behind, whichever step refused it.
    EXPECT_EQ(wad.map_count, 0) << c.what;
    mix::close_wad();
  }
}

TEST_F(WadTest, ADirectoryOfOneMebibyteIsReadInOnePass) {
  // 65536 entries, a THINGS lump of one record every 1800th.
  mixtest::WadBuilder b;
  int things = 0;
  for (int i = 0; i < 65536; ++i) {
    // Hits entries 1799, 3599 and so on up to 35 * 1800 + 1799 = 64799, which is 36 lumps. The
    // next would be 66599, past the end.
    if (i % 1800 == 1799) {
      b.lump("THINGS", mixtest::things_bytes({{0, 0, 0, static_cast<uint16_t>(things), 0}}));
      ++things;
    } else {
      b.lump("L" + std::to_string(i), {});
    }
  }
  ASSERT_EQ(things, 36);
  ASSERT_EQ(load(b), "<no fatal error>");
  EXPECT_EQ(wad.directory_entries, 65536u);
  EXPECT_EQ(wad.map_count, 36);
  // 36 maps less the 30 a run takes by default.
  EXPECT_EQ(mix::maps_left_out(), 6);
  EXPECT_EQ(wad.things_sec[35].filepos, b.lump_pos(35 * 1800 + 1799));
}

TEST_F(WadTest, ThingsLumpsThatShareBytesWithWhatARunMustNotWriteAreRefused) {
  mixtest::WadBuilder b;
  // Bytes 0 to 11 are the header, the THINGS lumps lie at 12 to 31 and 32 to 51, and the directory
  // starts at 52. The cases below are placed against these ranges.
  b.map("E1M1", {{1, 1, 0, 1, 7}, {2, 2, 0, 2, 7}}).map("E1M2", {{3, 3, 0, 3, 7}, {4, 4, 0, 4, 7}});
  const std::vector<uint8_t> bytes = b.bytes();
  // Four entries of 16 bytes end the file, hence the 64. Entry 1 is the first THINGS lump, right
  // after the header because its marker is empty.
  const uint32_t dir_at = static_cast<uint32_t>(bytes.size() - 64), first = b.lump_pos(1);
  // Puts (filepos, size) into the directory entry of map k's THINGS lump.
  auto with = [&](int k, uint32_t pos, uint32_t size) {
    std::vector<uint8_t> v = bytes;
    // A map takes two entries, 32 bytes, and its THINGS is the second: k = 0 reaches entry 1 and k
    // = 1 entry 3.
    size_t at = dir_at + 16 + 32 * static_cast<size_t>(k);
    for (int i = 0; i < 4; ++i) {
      v[at + static_cast<size_t>(i)] = static_cast<uint8_t>(pos >> (8 * i));
      v[at + 4 + static_cast<size_t>(i)] = static_cast<uint8_t>(size >> (8 * i));
    }
    return v;
  };
  // Ranges are half open. A lump at 32 of 20 bytes ends at 52 and may touch the directory there,
  // while one at 42 reaches 62 and is refused. An empty lump covers no byte, so even offset 0 is
  // accepted.
  const struct {
    const char* what;
    std::vector<uint8_t> file;
    const char* message;  // empty: accepted
  } cases[] = {
      {"at offset 0", with(0, 0, 20), "THINGS lump 1 (20 bytes at 0) overlaps the header of 'DOOM.WAD'"},
      {"last header byte", with(0, 11, 20), "THINGS lump 1 (20 bytes at 11) overlaps the header"},
      {"on the directory", with(1, dir_at, 20), "THINGS lump 2 (20 bytes at " },
      {"into the directory", with(1, dir_at - 10, 20), "overlaps the directory of 'DOOM.WAD'"},
      {"inside map 1", with(1, first + 10, 20), "THINGS lump 2 (20 bytes at 22) overlaps THINGS lump 1 of"},
      {"the same lump twice", with(1, first, 20), "THINGS lump 2 (20 bytes at 12) overlaps THINGS lump 1"},
      {"right after the header", with(0, 12, 20), ""},
      {"empty lump at offset 0", with(0, 0, 0), ""},
      {"ends where the directory starts", with(1, dir_at - 20, 20), ""},
  };
  for (const auto& c : cases) {
    std::string out;
    load_raw(c.file, out);
    if (*c.message == 0)
      EXPECT_EQ(out, "<no fatal error>") << c.what;
    else
      EXPECT_NE(out.find(c.message), std::string::npos) << c.what << ": " << out;
    mix::close_wad();
  }
  std::string out;
  load_raw(with(1, dir_at, 20), out);
  EXPECT_NE(out.find("overlaps the directory"), std::string::npos) << out;
  // rfind with position 0 matches only at the start, so the message must open with this text and
  // not merely contain it.
  EXPECT_EQ(out.rfind("find_sections();\nError: ", 0), 0u) << out;
  EXPECT_NE(out.find(" Program Halted!\n"), std::string::npos) << out;
}

TEST_F(WadTest, Freedoom) {
  std::string path = mixtest::freedoom1_path();
  if (path.empty()) GTEST_SKIP() << "freedoom1.wad is not installed";
  // The installed file is only read; the copy written here is what gets opened.
  mixtest::write_file("DOOM.WAD", mixtest::read_file(path));
  ASSERT_EQ(mixtest::fatal_output([&] {
              mix::open_wad("DOOM.WAD");
              mix::find_sections();
            }),
            "<no fatal error>");
  EXPECT_EQ(wad.map_count, 36);
  EXPECT_EQ(mix::run_map_count(), 30);
  EXPECT_EQ(mix::maps_left_out(), 6);
  EXPECT_EQ(std::string(wad.marker[35].data()), "E4M9");
  // An uncommon lump order in a real WAD would show up here as a wrong format, or as a size that
  // is no multiple of the 10-byte record.
  for (int i = 0; i < wad.map_count; ++i) {
    EXPECT_EQ(wad.format[static_cast<size_t>(i)], mix::MapFormat::Doom);
    EXPECT_TRUE(mix::is_things_name(wad.things_sec[static_cast<size_t>(i)].name));
    EXPECT_EQ(wad.things_sec[static_cast<size_t>(i)].size % 10, 0u);
  }
}

}  // namespace
