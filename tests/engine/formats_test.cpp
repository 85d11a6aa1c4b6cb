// Maps of the formats that today's ports read, and the things a run must
// leave where they stand: Hexen-format maps change only in the type of
// things without a tid or a special, UDMF maps stay byte for byte and are
// named, a DOOM II WAD keeps the parts the catalogue does not know, and
// every player start stays on every WAD.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/configfile.h"
#include "engine/mixlot.h"
#include "engine/option_bits.h"
#include "engine/run.h"
#include "engine_fixture.h"
#include "platform/console.h"
#include "platform/headless.h"
#include "support/fatal_catcher.h"
#include "shell/log.h"
#include "shell/nav.h"

namespace engtest {
namespace {

using mixtest::HexenThing;

// A lump's bytes as the file holds them now.
std::vector<uint8_t> lump_bytes(const std::string& path, uint32_t pos, uint32_t size) {
  // The file is read again at each call, so the bytes are what a run has written to disk, not what
  // the program holds in memory. pos + size must lie within the file: the iterators are not
  // checked.
  std::vector<uint8_t> f = whole_file(path);
  return std::vector<uint8_t>(f.begin() + pos, f.begin() + pos + size);
}

// A test calls use() to build and open a WAD with a HUGE configuration recorded from it, then
// run() for a randomizing run, then compares map_lump() or map_things() with what it read before.
class FormatsTest : public EngineTest {
 protected:
  void use(const mixtest::WadBuilder& b, bool classic = false) {
    use_wad(b);
    // The WAD must be open by now, since the file records its maps as they stand. The HUGE model
    // stores whole THINGS lumps, which SavedBlock restores and from_original runs need.
    mix::write_config_file("DEFAULT.MXL", mix::kSaveHuge, nullptr, mix::kWorkSave, classic);
    ASSERT_EQ(mix::fill_deflist("DEFAULT.MXL"), 1);
    mix::config_path = "DEFAULT.MXL";
  }
  void run(uint16_t seed) {
    mix::nav.seed = seed;
    // The flag outlives a run, so a test that has just restored would restore again here instead
    // of randomizing.
    mix::nav.restore_run = false;
    ASSERT_EQ(start_run(), mix::RunOutcome::Done);
  }
  std::vector<uint8_t> map_lump(int k) const {
    // k counts maps from 0 in WAD order, so MAP02 is 1. Position and size come from the open WAD's
    // directory, the bytes from disk.
    const mix::WadEntry& e = mix::wad.things_sec[static_cast<size_t>(k)];
    return lump_bytes(dir.file("DOOM.WAD"), e.filepos, e.size);
  }
};

// Sixteen things, 320 bytes as a lump: 0 to 11 are free to change, 12 to 15 are a player start, a
// thing with a tid, one with a special and a teleporter destination with a tid.
std::vector<HexenThing> hexen_things() {
  std::vector<HexenThing> t;
  // Free things of parts a run replaces, each with its own z, flags and args.
  for (int i = 0; i < 12; ++i) {
    // The fields differ from thing to thing, so bytes written to the wrong record show up. For i =
    // 3: x 192, y -96, z 24, type 3004, flags 0x070A and a last arg of 3.
    HexenThing h;
    h.x = static_cast<int16_t>(64 * i);
    h.y = static_cast<int16_t>(-32 * i);
    h.z = static_cast<int16_t>(8 * i);
    h.angle = 90;
    h.type = i % 2 ? 3004 : 2011;
    h.flags = static_cast<uint16_t>(0x0707 + i);
    h.args = {0, 0, 0, 0, static_cast<uint8_t>(i)};  // args without a special mean nothing to the engine
    t.push_back(h);
  }
  HexenThing start;
  start.type = 1;
  start.flags = 7;
  t.push_back(start);
  // A copy of a free 2011: the tid is the one thing that sets it apart from t[0], so it alone must
  // keep the type. The next copy does the same for a special on a 3004.
  HexenThing named = t[0];
  named.tid = 5;  // a script names it
  t.push_back(named);
  HexenThing special = t[1];
  special.special = 80;  // runs a script when it dies
  special.args = {1, 0, 0, 0, 0};
  t.push_back(special);
  HexenThing teleport;
  teleport.type = 14;
  teleport.tid = 9;
  t.push_back(teleport);
  return t;
}

TEST_F(FormatsTest, AHexenMapChangesOnlyInTheTypeOfThingsWithoutTidOrSpecial) {
  const std::vector<HexenThing> hexen = hexen_things();
  mixtest::WadBuilder b;
  b.map("MAP01", things({3004, 2011, 1})).lump("LINEDEFS", {}).hexen_map("MAP02", hexen).map("MAP03", things({3004, 9}));
  use(b);
  ASSERT_EQ(mix::wad.format[1], mix::MapFormat::Hexen);
  const std::vector<uint8_t> before = map_lump(1);
  // Neither part occurs in hexen_things(), so a type drawn from this list differs from the one it
  // replaces.
  only_parts({{3001, 1}, {2012, 1}});
  // The second pass can compare with the same 'before', because the first one ends with a HUGE
  // restore of the Hexen map.
  for (bool busy : {false, true}) {
    SCOPED_TRACE(busy ? "swaps, fit mode and factor on" : "start-up options");
    if (busy) {
      mix::cfg.options_edit.special_bits = 0x07 | 0x08 | mix::kFitMode.bit;
      mix::cfg.options_edit.factor = 50;
    }
    run(busy ? 77 : 12);
    const std::vector<uint8_t> after = map_lump(1);
    ASSERT_EQ(after.size(), before.size());
    int changed = 0;
    for (size_t t = 0; t < hexen.size(); ++t) {
      // Hexen things are 20 bytes long with the type at offset 10: thing 3 starts at byte 60 and
      // has its type in bytes 70 and 71. Before it stand tid, x, y, z and angle, after it flags,
      // special and args.
      const uint8_t* was = before.data() + 20 * t;
      const uint8_t* now = after.data() + 20 * t;
      // Every byte but the type's stays.
      EXPECT_EQ(std::memcmp(was, now, 10), 0) << t;
      EXPECT_EQ(std::memcmp(was + 12, now + 12, 8), 0) << t;
      // The start has neither tid nor special, so its type has to be named here.
      const bool pinned = hexen[t].tid != 0 || hexen[t].special != 0 || hexen[t].type == 1;
      if (pinned) {
        EXPECT_EQ(std::memcmp(was + 10, now + 10, 2), 0) << t;
      }
      changed += std::memcmp(was + 10, now + 10, 2) != 0;
    }
    // A run that skipped the map would pass the byte checks above; this shows that free things
    // were drawn.
    EXPECT_GT(changed, 0);
    // The maps on either side are randomized as DOOM maps.
    EXPECT_NE(parts_of(map_things(2)), (std::vector<uint16_t>{3004, 9}));
    // A restore from the list puts MAP03 back (the list stays aligned past
    // the Hexen map) and leaves the Hexen map, whose types it lacks.
    mix::restore_mode = mix::RestoreMode::DefaultList;
    // start_run() is called directly from here on, because run() would clear this flag. It stays
    // set for the second restore below, where just the mode changes.
    mix::nav.restore_run = true;
    ASSERT_EQ(start_run(), mix::RunOutcome::Done);
    EXPECT_EQ(parts_of(map_things(2)), (std::vector<uint16_t>{3004, 9}));
    EXPECT_EQ(map_lump(1), after);
    EXPECT_EQ(last_run.notes,
              (std::vector<std::string>{"MAP02: Hexen-format map, which a TINY file holds no types of, left as it is"}));
    // A HUGE restore gives it back byte for byte.
    mix::restore_mode = mix::RestoreMode::SavedBlock;
    ASSERT_EQ(start_run(), mix::RunOutcome::Done);
    EXPECT_EQ(map_lump(1), before);
    mix::restore_mode = mix::RestoreMode::DefaultList;
  }
}

TEST_F(FormatsTest, AHexenMapStartsFromItsSavedBlock) {
  mixtest::WadBuilder b;
  b.map("MAP01", things({3004, 2011, 1})).lump("LINEDEFS", {}).hexen_map("MAP02", hexen_things());
  use(b);
  only_parts({{3001, 1}, {2012, 1}, {3004, 1}});
  // Each run now begins from the maps in the HUGE file, not from what the previous run left in the
  // WAD.
  mix::cfg.choices.from_original = true;
  run(12);
  const std::vector<uint8_t> first = map_lump(1);
  run(13);
  ASSERT_NE(map_lump(1), first);
  // The WAD holds the result of seed 13 here. Getting the lump of the first run back shows that
  // seed 13 left no trace, and changed[1] is true because the lump on disk differed.
  run(12);
  EXPECT_EQ(map_lump(1), first);
  EXPECT_TRUE(last_run.changed[1]);
  run(12);
  EXPECT_FALSE(last_run.changed[1]) << "the same lump written again changes nothing";
  // Both maps held drawn parts when the run began, so both went back to their recorded state
  // first, although the bytes written in the end were the same.
  EXPECT_EQ(last_run.maps_taken_back, 2u);
}

TEST_F(FormatsTest, AHexenMapWhoseThingsFitNoRecordIsNeverWritten) {
  mixtest::WadBuilder b;
  std::vector<uint8_t> odd = mixtest::hexen_things_bytes(hexen_things());
  // 16 things of 20 bytes make 320; without the last 10 the lump has 310, which would pass as 31
  // DOOM things but ends halfway through a Hexen one.
  odd.resize(odd.size() - 10);  // a multiple of 10, not of 20
  // The map is put together lump by lump to get the odd THINGS in. BEHAVIOR is the lump that marks
  // a map as Hexen-format.
  b.map("MAP01", things({3004})).lump("MAP02", {}).lump("THINGS", odd).lump("BEHAVIOR", {1});
  use(b);
  ASSERT_EQ(mix::wad.format[1], mix::MapFormat::Hexen);
  const std::vector<uint8_t> file_before = whole_file(dir.file("DOOM.WAD"));
  only_parts({{3001, 1}});
  ASSERT_TRUE(mix::log_open());
  run(3);
  std::vector<uint8_t> file_after = whole_file(dir.file("DOOM.WAD"));
  // MAP01 is randomized in the same run, so the comparison is limited to MAP02's lump. One entry
  // serves for both files, as a run rewrites lumps in place.
  const mix::WadEntry& e = mix::wad.things_sec[1];
  EXPECT_TRUE(std::equal(file_before.begin() + e.filepos, file_before.begin() + e.filepos + e.size,
                         file_after.begin() + e.filepos));
  // ASSERT, because notes[0] below must exist.
  ASSERT_EQ(last_run.notes.size(), 1u);
  EXPECT_EQ(last_run.notes[0],
            "MAP02: Hexen-format map whose THINGS lump (310 bytes) holds no whole number of 20-byte things, left as "
            "it is");
  // The log is closed before its text is read back, so that what the run wrote is in the file.
  mix::log_close();
  EXPECT_NE(log_text().find(last_run.notes[0]), std::string::npos);
}

TEST_F(FormatsTest, AUdmfMapIsNamedAndLeftByteForByte) {
  mixtest::WadBuilder b;
  b.map("E1M1", things({3004, 2011})).udmf_map("E1M2", "namespace = \"doom\";\nthing { type = 3004; }\n").map("E1M3", things({3004, 9}));
  use(b);
  // The UDMF map counts as a map and takes index 1, which leaves E1M3 at index 2.
  ASSERT_EQ(mix::wad.map_count, 3);
  const std::vector<uint8_t> file_before = whole_file(dir.file("DOOM.WAD"));
  only_parts({{3001, 1}});
  ASSERT_TRUE(mix::log_open());
  run(5);
  const std::vector<uint8_t> file_after = whole_file(dir.file("DOOM.WAD"));
  // Only the two DOOM maps' THINGS lumps differ.
  const mix::WadEntry& m1 = mix::wad.things_sec[0];
  const mix::WadEntry& m3 = mix::wad.things_sec[2];
  for (size_t i = 0; i < file_before.size(); ++i) {
    // Both ranges leave out their end: a lump of two things at position 12 covers bytes 12 to 31.
    // The local name hides the helper things() inside this loop.
    const bool things = (i >= m1.filepos && i < m1.filepos + m1.size) || (i >= m3.filepos && i < m3.filepos + m3.size);
    if (!things) {
      ASSERT_EQ(file_before[i], file_after[i]) << "byte " << i;
    }
  }
  EXPECT_EQ(parts_of(map_things(2)), (std::vector<uint16_t>{3001, 3001}));
  ASSERT_EQ(last_run.notes, (std::vector<std::string>{"E1M2: UDMF map, left as it is"}));
  // The status line said so for that map; the last map's status is there now.
  mix::log_close();
  EXPECT_NE(log_text().find("E1M2: UDMF map, left as it is\n"), std::string::npos);
  EXPECT_NE(log_text().find("E1M3"), std::string::npos) << "the map after it keeps its name by order";
}

TEST_F(FormatsTest, TheUdmfStatusLineNamesTheMap) {
  mixtest::WadBuilder b;
  // With a single map in the WAD no later map overwrites its status, so the line can still be read
  // after the run.
  b.udmf_map("MAP01", "namespace = \"zdoom\";\n");
  use(b);
  only_parts({{3001, 1}});
  run(1);
  // The expected text is 30 characters long; whatever follows it on the status line is cut off.
  EXPECT_EQ(status_line().substr(0, 30), "MAP01: UDMF map, left as it is");
}

TEST_F(FormatsTest, ADoomTwoMapKeepsThePartsTheCatalogueDoesNotKnow) {
  mixtest::WadBuilder b;
  b.map("MAP01", things({5001, 3004, 5002, 2011, 9300, 3004, 32000})).lump("LINEDEFS", {});
  use(b);
  only_parts({{3001, 1}});
  // Runs follow one another without a restore. With one part in the list the result is the same
  // for any seed, so the whole map can be compared exactly.
  for (uint16_t seed = 0; seed < 20; ++seed) {
    run(seed);
    const std::vector<uint16_t> got = parts_of(map_things(0));
    EXPECT_EQ(got, (std::vector<uint16_t>{5001, 3001, 5002, 3001, 9300, 3001, 32000})) << seed;
  }
}

TEST_F(FormatsTest, AnExMyWadStillRandomizesUnknownParts) {
  mixtest::WadBuilder b;
  // The unknown numbers 5001 and 32000 are also in the DOOM II test above. Here the ExMy marker
  // makes the WAD a DOOM one, and they are replaced like the 3004.
  b.map("E1M1", things({5001, 3004, 32000})).lump("LINEDEFS", {});
  use(b);
  only_parts({{3001, 1}});
  run(0);
  EXPECT_EQ(parts_of(map_things(0)), (std::vector<uint16_t>{3001, 3001, 3001}));
}

TEST_F(FormatsTest, EveryPlayerStartStaysOnEveryWadAndSeed) {
  // One marker for each kind of WAD, since unknown parts are treated differently in the two.
  for (const char* marker : {"E1M1", "MAP20"}) {
    SCOPED_TRACE(marker);
    mixtest::WadBuilder b;
    // Two starts of player 1, the doll first (as freedoom2's MAP20 has
    // them), and two of player 3.
    b.map(marker, things({1, 3004, 2, 1, 3, 3, 4, 2011})).lump("LINEDEFS", {});
    use(b);
    only_parts({{3001, 1}, {2012, 1}});
    for (bool maxima : {false, true}) {
      mix::cfg.options_edit.maximum_bits = maxima ? 0x01 : 0;
      for (uint16_t seed = 0; seed < 20; ++seed) {
        run(seed);
        const std::vector<uint16_t> got = parts_of(map_things(0));
        // The starts are at 0 and 2 to 6. got[1] stands in the expected list to match itself, as
        // that thing may become anything, and the last thing is left out by taking seven.
        EXPECT_EQ(std::vector<uint16_t>(got.begin(), got.begin() + 7),
                  (std::vector<uint16_t>{1, got[1], 2, 1, 3, 3, 4}))
            << seed;
      }
    }
    // The WAD is closed before the next marker's use() puts another file in its place.
    mix::close_wad();
    mix::reset_config();
  }
}

TEST_F(FormatsTest, ADehackedLumpIsNoted) {
  mixtest::WadBuilder b;
  // The bytes are no working patch. The lump's presence brings the note, and the run still
  // completes.
  b.map("MAP01", things({3004})).lump("DEHACKED", {'P', 'a', 't', 'c', 'h'});
  use(b);
  only_parts({{3001, 1}});
  run(0);
  EXPECT_EQ(last_run.notes,
            (std::vector<std::string>{"The WAD holds a DEHACKED lump: its parts may mean something else there"}));
}

TEST_F(FormatsTest, TheRunScreenSaysWhenTheConfigurationCoversFewerMaps) {
  mixtest::WadBuilder b;
  // The digit padding gives MAP09 for 9 and MAP10 for 10.
  for (int m = 1; m <= 32; ++m) b.map((m < 10 ? "MAP0" : "MAP") + std::to_string(m), things({3004}));
  // The classic configuration covers 30 maps, so MAP31 and MAP32 are left over.
  use(b, true);
  only_parts({{3001, 1}});
  run(4);
  // Columns 10 to 71 are the 62 characters of the sentence, and 10 to 38 below are the 29 of the
  // second, so both compare without padding.
  EXPECT_EQ(pc::screen_text(10, 41, 71, 41)[0], "DOOM.WAD holds 32 maps; the configuration covers the first 30:");
  EXPECT_EQ(pc::screen_text(10, 42, 38, 42)[0], "the other 2 stay as they are.");
  EXPECT_EQ(parts_of(map_things(31)), (std::vector<uint16_t>{3004})) << "MAP32 is not covered";
  mixtest::WadBuilder fewer;
  fewer.map("MAP01", things({3004}));
  mix::close_wad();
  use(fewer);
  // Clears the first run's screen, whose two lines could otherwise still be found below.
  pc::con_reset();
  run(4);
  EXPECT_EQ(pc::screen_text(10, 41, 71, 41)[0].find("DOOM.WAD holds"), std::string::npos)
      << "no word when every map is covered";
}

TEST_F(FormatsTest, MxlNamesTheMapsItLeavesAndTellsTheFormats) {
  mixtest::WadBuilder b;
  b.map("MAP01", things({3004, 1})).lump("LINEDEFS", {}).udmf_map("MAP02", "namespace = \"doom\";\n")
      .hexen_map("MAP03", hexen_things()).lump("DEHACKED", {'x'});
  // The WAD is only written, not opened here: the program runs as its own process in this
  // directory and opens it itself.
  b.write(dir.file("DOOM.WAD"));
  // init comes first, since it makes the configuration that randomize works from.
  mixtest::RunResult init = mixtest::run_program(dir.path(), MXL_PROGRAM, "init");
  ASSERT_EQ(init.status, 0) << init.err;
  mixtest::RunResult info = mixtest::run_program(dir.path(), MXL_PROGRAM, "info DOOM.WAD");
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("Maps:         1 DOOM, 1 Hexen-format, 1 UDMF\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("MAP02: UDMF, left as it is by every run"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("a run uses the first 3 of them\n"), std::string::npos) << info.out;
  // Taken after init and info, so the difference at the end is the work of randomize alone.
  const std::vector<uint8_t> before = whole_file(dir.file("DOOM.WAD"));
  mixtest::RunResult run = mixtest::run_program(dir.path(), MXL_PROGRAM, "randomize --seed 3");
  ASSERT_EQ(run.status, 0) << run.err;
  // The leading line break makes sure that the note starts a line of its own.
  EXPECT_NE(run.out.find("\nMAP02: UDMF map, left as it is\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\nThe WAD holds a DEHACKED lump: its parts may mean something else there\n"), std::string::npos)
      << run.out;
  EXPECT_NE(whole_file(dir.file("DOOM.WAD")), before);
}

}  // namespace
}  // namespace engtest
