/*
 * Runs the engine over small WAD files built for each test and checks the WAD's bytes, the run
 * screen, the log and the counters it leaves. Control passes through the globals: cfg,
 * config_path, nav and restore_mode steer start_run, and runstate holds its progress and counters.
 * The WAD is opened first and the configuration written from it, so that the file records the
 * state a later restore must bring back. Many tests then do a randomizing run, set nav.restore_run
 * and run again. A few call restore_map or the run screen directly.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/configfile.h"
#include "engine/catalogue.h"
#include "engine/lookup.h"
#include "engine/mixlot.h"
#include "engine/ranlst.h"
#include "engine/run.h"
#include "pages/run_screen.h"
#include "engine_fixture.h"
#include "platform/console.h"
#include "platform/files.h"
#include "shell/log.h"
#include "shell/nav.h"
#include "shell/random.h"
#include "support/fatal_catcher.h"

namespace engtest {
namespace {

using mix::ThingRec;

// Fixture for the run tests. A saved configuration describes the WAD at the moment of writing, so
// call use_wad before load_default, and load_default before the first run.
class RunTest : public EngineTest {
 protected:
  // Three maps of different sizes, each with a player start and a
  // teleporter destination.
  const std::vector<std::vector<uint16_t>> kMaps = {
      {1, 3001, 3004, 2007, 14, 13, 30}, {1, 9, 3005, 2011, 2012, 14, 2, 2035, 58}, {1, 14, 3001}};
  // The maps hold 7, 9 and 3 records, 19 in all. At 10 bytes a record their THINGS lumps are 70,
  // 90 and 30 bytes long; many expected values below rest on these sizes.
  mixtest::WadBuilder three_maps() {
    mixtest::WadBuilder b;
    for (size_t m = 0; m < kMaps.size(); ++m) b.map("E1M" + std::to_string(m + 1), things(kMaps[m]));
    return b;
  }
  // A configuration file of the WAD as it is now; DEFAULT.MXL is loaded.
  void write_config(const std::string& path, int model) { mix::write_config_file(path, model); }
  // Sets both the list in memory and config_path, because start_run reads the file again by that
  // path.
  void load_default() {
    write_config("DEFAULT.MXL", mix::kSaveTiny);
    ASSERT_EQ(mix::fill_deflist("DEFAULT.MXL"), 1);
    mix::config_path = "DEFAULT.MXL";
  }
  // Turns on several options together, so that the repeatability and full restore tests cover more
  // than plain replacement of parts.
  void busy_options() {
    mix::cfg.options_edit.retain_bits = 0x02;
    mix::cfg.options_edit.special_bits = 0x01 | 0x02 | 0x08 | 0x10;
    mix::cfg.options_edit.factor = 30;
    mix::cfg.options_edit.maximum_bits = 0x01;
    mix::cfg.options_edit.maximum[0] = 1;
  }
  std::vector<uint8_t> wad_bytes() const { return mixtest::read_file(dir.file("DOOM.WAD")); }
  // Columns and rows count from 1 and both end columns are included, so 1 to 80 is a whole row.
  // screen_text takes the column before the row, the reverse of this helper.
  std::string row_text(int row, int from, int to) const { return pc::screen_text(from, row, to, row)[0]; }
};

TEST(FindPartFast, SameEntryAsTheWalkForEveryNumber) {
  // The counter is wider than 16 bits because a uint16_t would wrap from 0xFFFF to 0 and the loop
  // would not end.
  for (uint32_t p = 0; p <= 0xFFFF; ++p) {
    // The plain search is the reference. Numbers without a catalogue entry are compared too, so
    // the fast lookup and both tables must agree with it on those as well.
    const mix::PartInfo walk = mix::find_part(static_cast<uint16_t>(p));
    const mix::PartInfo fast = mix::find_part_fast(static_cast<uint16_t>(p));
    ASSERT_EQ(fast.part, walk.part) << p;
    ASSERT_EQ(fast.group, walk.group) << p;
    ASSERT_EQ(fast.name, walk.name) << p;
    ASSERT_EQ(mix::group_of(mix::group_table(), static_cast<uint16_t>(p)), walk.group) << p;
    ASSERT_EQ(mix::index_of(mix::index_table(), static_cast<uint16_t>(p)), mix::catalogue_index(static_cast<uint16_t>(p)))
        << p;
  }
}

// The run screen as a run leaves it after maps 0 to last of total.
void maps_done(int last, int total, const mix::RunStats& stats = {}) {
  // Reports the earlier maps too, in order, as a run does, so a check sees the bar after the whole
  // sequence and not after a single call.
  for (int i = 0; i <= last; ++i) mix::run_screen().map_done(i, total, stats);
}

TEST_F(RunTest, ProgressBarLengths) {
  struct Case {
    int i, total, k;
  };
  // The length is 50 * (i + 1) / total, rounded down: map 13 of 27 gives 700 / 27 = 25. With 200
  // maps the first block appears only at i = 3, where 200 / 200 = 1.
  const Case cases[] = {{0, 27, 1}, {13, 27, 25}, {26, 27, 50}, {0, 1, 50}, {0, 30, 1},
                        {14, 30, 25}, {0, 3, 16}, {0, 200, 0}, {1, 200, 0}, {2, 200, 0}, {3, 200, 1}};
  for (const Case& c : cases) {
    // Clears the previous case's bar, which could be longer than the one now expected.
    pc::con_reset();
    maps_done(c.i, c.total);
    std::string want = std::string(2, ' ');
    // The block is one screen column but several bytes in UTF-8, so it is appended as a string and
    // not through the count constructor.
    for (int n = 0; n < c.k; ++n) want += "▒";
    want += std::string(static_cast<size_t>(78 - c.k), ' ');
    EXPECT_EQ(row_text(5, 1, 80), want) << c.i << " of " << c.total;
  }
}

TEST_F(RunTest, ShowStatsPlacesEveryCounter) {
  struct Place {
    int col, row;
    const char* text;
  };
  // Entry k is the place of counter k. Numbers are right-aligned in their field, and a zero is
  // printed, not left blank.
  const Place places[21] = {
      {18, 7, "12345"}, {18, 9, " 101"}, {18, 16, " 102"}, {5, 10, " 103"}, {5, 11, " 104"}, {5, 12, " 105"},
      {5, 13, " 106"},  {5, 14, " 107"}, {24, 10, " 108"}, {24, 11, " 109"}, {24, 12, " 110"}, {24, 13, " 111"},
      {24, 14, " 112"}, {5, 17, " 113"}, {5, 18, " 114"}, {5, 19, " 115"}, {5, 20, " 116"}, {24, 17, " 117"},
      {24, 18, " 118"}, {24, 19, "99999"}, {24, 20, "   0"},
  };
  mix::RunStats stats{};
  // Gives the counters different values, so two that trade places on the screen are noticed.
  for (size_t k = 0; k < 21; ++k) stats[k] = static_cast<uint32_t>(100 + k);
  stats[mix::kStatThings] = 12345;
  stats[mix::kStatGore] = 99999;  // wider than its field: shown whole
  stats[mix::kStatOther] = 0;
  pc::con_reset();
  maps_done(0, 1, stats);
  for (const Place& p : places) {
    int w = static_cast<int>(std::strlen(p.text));
    EXPECT_EQ(row_text(p.row, p.col, p.col + w - 1), p.text) << p.col << "," << p.row;
    EXPECT_EQ(pc::con_attr_at(p.col, p.row), 0x1E);
  }
}

TEST_F(RunTest, RandomizingRunFillsTheRunScreen) {
  use_wad(three_maps());
  load_default();
  mix::nav.seed = 12;
  EXPECT_EQ(start_run(), mix::RunOutcome::Done);
  std::string bar;
  for (int n = 0; n < 50; ++n) bar += "▒";
  // A finished run fills columns 3 to 52; the blank in column 53 shows that the bar stops there.
  EXPECT_EQ(row_text(5, 3, 53), bar + " ");
  EXPECT_EQ(row_text(7, 18, 22), "   19");
  EXPECT_EQ(pc::con_attr_at(18, 7), 0x1E);
  EXPECT_EQ(status_line().substr(0, 36), "E1M3 : Counting and Writing.        ");
  EXPECT_EQ(mix::runstate.episode, 1);
  // Both positions end one step past the work done: the next map would be 4, and the next record
  // has index 19, after 7 + 9 + 3 records.
  EXPECT_EQ(mix::runstate.mapnum, 4);
  EXPECT_EQ(mix::runstate.recbase, 19u);
  EXPECT_EQ(screen.tones(), (std::vector<pc::Tone>{{700, 30}, {400, 30}}));
}

TEST_F(RunTest, RunStatsAddUpOverTheRun) {
  use_wad(three_maps());
  load_default();
  mix::nav.seed = 3;
  start_run();
  // The counters agree with the records as the WAD holds them now.
  std::array<uint32_t, mix::kRunStats> want{};
  for (int m = 0; m < 3; ++m)
    for (const ThingRec& t : map_things(m)) {
      // Groups are looked up from the WAD after the run, so the counters must describe the parts
      // written and not those that were read.
      uint16_t g = mix::find_part(t.part).group;
      ++want[0];
      if (g & 0x0003) {
        ++want[1];
        const uint16_t kinds[] = {3004, 9, 3001, 3002, 58, 3006, 3005, 3003, 16, 7};
        // Counters 3 to 12 follow the order of kinds: part 3001 is at k = 2 and so adds to counter
        // 5.
        for (size_t k = 0; k < 10; ++k)
          if (t.part == kinds[k]) ++want[3 + k];
      } else if (g & (0x0004 | 0x0008 | 0x0200)) {
        ++want[2];
        // These bits are tested independently, so one record can raise several counters. The last
        // mask has two bits, but a record with both still adds one.
        const std::pair<uint16_t, size_t> bits[] = {{0x0008, 13}, {0x0010, 14}, {0x0080, 15}, {0x0040, 16},
                                                    {0x0020, 17}, {0x1000, 18}, {0x0800, 19}, {0x0300, 20}};
        for (auto [bit, k] : bits)
          if (g & bit) ++want[k];
      }
    }
  EXPECT_EQ(mix::runstate.runstats, want);
}

TEST_F(RunTest, EmptyMapTableTouchesNothing) {
  mixtest::WadBuilder b;
  // The map marker has no THINGS lump after it, so there is nothing to process. The run still ends
  // as Done and sounds its two tones.
  b.lump("E1M1", {}).lump("LINEDEFS", {1, 2, 3});
  use_wad(b);
  load_default();
  std::vector<uint8_t> before = wad_bytes();
  EXPECT_EQ(start_run(), mix::RunOutcome::Done);
  EXPECT_EQ(wad_bytes(), before);
  // Rows 5 to 21 take in the progress bar, the counters and the status line.
  for (int row = 5; row <= 21; ++row) EXPECT_EQ(row_text(row, 1, 80), std::string(80, ' ')) << row;
  EXPECT_EQ(screen.tones(), (std::vector<pc::Tone>{{700, 30}, {400, 30}}));
}

TEST_F(RunTest, MissingConfigurationFileEndsTheRunFirst) {
  use_wad(three_maps());
  load_default();
  std::vector<uint8_t> before = wad_bytes();
  // The list is already in memory, but the run opens the file itself and must stop before it
  // writes to the WAD.
  mix::config_path = "GONE.MXL";
  std::string out = mixtest::fatal_output([] { start_run(); });
  EXPECT_EQ(out, "Error: Cannot Read file 'GONE.MXL'. _startmixlot()\n     : File not found\n");
  EXPECT_EQ(wad_bytes(), before);
}

TEST_F(RunTest, EmptyListRefusesToStart) {
  use_wad(three_maps());
  load_default();
  only_parts({});
  std::vector<uint8_t> before = wad_bytes();
  EXPECT_EQ(start_run(), mix::RunOutcome::EmptyList);
  EXPECT_EQ(wad_bytes(), before);
  EXPECT_EQ(status_line(), mix::kEmptyListStatus);
  // 38 characters is the full width of the status field, so the message leaves nothing of an older
  // one beside it.
  EXPECT_EQ(std::strlen(mix::kEmptyListStatus), 38u);
  EXPECT_EQ(pc::con_attr_at(15, 21), 0x1E);
  EXPECT_EQ(row_text(5, 3, 4), "  ") << "no progress bar";
  EXPECT_EQ(screen.tones(), (std::vector<pc::Tone>{{700, 30}, {400, 30}}));
  // Everything excluded is as empty.
  pc::con_reset();
  only_parts({{3001, 2}});
  // Part 3001 has weight 2, but bit 0x08 excludes it, so the list built for the run has no
  // entries.
  mix::cfg.options_edit.exclude_bits = 0x08;
  EXPECT_EQ(start_run(), mix::RunOutcome::EmptyList);
  EXPECT_EQ(wad_bytes(), before);
}

TEST_F(RunTest, RestoringRunIgnoresAnEmptyList) {
  use_wad(three_maps());
  load_default();
  std::vector<uint8_t> before = wad_bytes();
  mix::nav.seed = 5;
  start_run();
  // Without this the final comparison would prove nothing, since an untouched WAD would pass it
  // too.
  ASSERT_NE(wad_bytes(), before);
  only_parts({});
  mix::nav.restore_run = true;
  mix::restore_mode = mix::RestoreMode::DefaultList;
  // A restoring run draws no parts, so the empty list that refuses a randomizing run must not stop
  // it.
  EXPECT_EQ(start_run(), mix::RunOutcome::Done);
  EXPECT_EQ(wad_bytes(), before);
}

}  // namespace
}  // namespace engtest

namespace engtest {
namespace {

TEST_F(RunTest, SameSeedSameBytes) {
  std::vector<uint8_t> first;
  for (int round = 0; round < 2; ++round) {
    SetUp();
    // Builds the WAD from kMaps again, so the second round does not start from the first round's
    // output.
    use_wad(three_maps());
    load_default();
    busy_options();
    mix::nav.seed = 4711;
    // The generator stands at 0 before one run and at 999 before the other; equal bytes then show
    // that nav.seed alone decides the result.
    mix::rng_seed(static_cast<uint16_t>(round * 999));  // the run seeds afresh
    start_run();
    if (round == 0)
      first = wad_bytes();
    else
      EXPECT_EQ(wad_bytes(), first);
    TearDown();
  }
}

TEST_F(RunTest, RunReadsHeadAndStsFromTheFile) {
  use_wad(three_maps());
  load_default();
  // Plants a wrong model and record size in memory. The run must replace both from the file: TINY,
  // and 70 bytes for the 7 records of the first map.
  mix::cfg.head.model = mix::kModelHuge;
  mix::cfg.sts[0].recsize = 12345;
  ASSERT_TRUE(mix::log_open());
  mix::nav.restore_run = true;
  start_run();
  mix::log_close();
  EXPECT_EQ(mix::cfg.head.model, mix::kModelTiny);
  EXPECT_EQ(mix::cfg.sts[0].recsize, 70u);
  EXPECT_EQ(log_text().find("loc:"), std::string::npos) << "a TINY file is not positioned";
}

TEST_F(RunTest, ModeTwoGivesPartsBackNotPlaces) {
  mixtest::WadBuilder b;
  b.map("E1M1", things({14, 13, 6}));
  use_wad(b);
  load_default();
  // This option moves whole records, positions included, which is what lets the test tell parts
  // from places.
  mix::cfg.options_edit.special_bits = 0x01;
  start_run();
  // The swap left K1, K2, T.
  ASSERT_EQ(parts_of(map_things(0)), (std::vector<uint16_t>{13, 6, 14}));
  // This mode writes the saved parts back by record number and leaves the other fields alone.
  // Record 0 gets part 14 again but keeps the coordinates it received from the old record 1.
  mix::nav.restore_run = true;
  mix::restore_mode = mix::RestoreMode::DefaultList;
  ASSERT_TRUE(mix::log_open());
  start_run();
  mix::log_close();
  std::vector<ThingRec> got = map_things(0), was = things({14, 13, 6});
  EXPECT_EQ(parts_of(got), (std::vector<uint16_t>{14, 13, 6}));
  // The destination stands where the first key stood, and so on.
  EXPECT_EQ(got[0].x, was[1].x);
  EXPECT_EQ(got[1].x, was[2].x);
  EXPECT_EQ(got[2].x, was[0].x);
  std::string log = log_text();
  EXPECT_NE(log.find("█▌E1M1▐█ 3d total records - Ch location - RESTORE\n"), std::string::npos);
  // The part before the restore comes first and the new one second, each name right-aligned to 30
  // characters: 19 spaces and 11 letters, then 16 and 14.
  EXPECT_NE(log.find("  1 :   40 FFE0   5A    D - 00000111 - " + std::string(19, ' ') + "Red Keycard - " +
                     std::string(16, ' ') + "<<TELEPORTER>>\n"),
            std::string::npos)
      << log;
}

TEST_F(RunTest, HugeRestoreGivesTheFileBackByteForByte) {
  use_wad(three_maps());
  // Saved before the first run, because the HUGE file carries the THINGS records themselves and
  // these must be the original ones.
  write_config("ORIG.MXL", mix::kSaveHuge);
  load_default();
  busy_options();
  std::vector<uint8_t> before = wad_bytes();
  mix::nav.seed = 99;
  start_run();
  ASSERT_NE(wad_bytes(), before);
  mix::config_path = "ORIG.MXL";
  // SavedBlock copies complete records, so the positions moved by the special options come back as
  // well, which DefaultList would not do.
  mix::restore_mode = mix::RestoreMode::SavedBlock;
  mix::nav.restore_run = true;
  ASSERT_TRUE(mix::log_open());
  start_run();
  mix::log_close();
  EXPECT_EQ(wad_bytes(), before);
  std::string log = log_text();
  // The blocks begin at byte 0x372, which is 882, and follow each other without gaps: 882 + 70 is
  // 0x3B8 and 952 + 90 is 0x412. floc is the offset within the blocks: 0, 70, then 160.
  EXPECT_NE(log.find("loc:372 - recsize:70 - floc:0x0\n"), std::string::npos);
  EXPECT_NE(log.find("loc:3B8 - recsize:90 - floc:0x46\n"), std::string::npos);
  EXPECT_NE(log.find("loc:412 - recsize:30 - floc:0xA0\n"), std::string::npos);
}

TEST_F(RunTest, CutHugeFileRestoresItsWholeRecordsAndLeavesTheRestOfTheLump) {
  use_wad(three_maps());
  write_config("ORIG.MXL", mix::kSaveHuge);
  load_default();
  std::vector<uint8_t> huge = mixtest::read_file("ORIG.MXL");
  // The last map's block loses 15 of its 30 bytes.
  huge.resize(huge.size() - 15);
  mixtest::write_file("ORIG.MXL", huge);
  // The lump as some run left it.
  const mix::WadEntry& e = mix::wad.things_sec[2];
  // 0xAB is neither zero nor the original content, so the test can tell bytes left alone from
  // bytes cleared or restored.
  std::vector<uint8_t> changed(e.size, 0xAB);
  ASSERT_TRUE(pc::f_seek(mix::wad.handle, e.filepos));
  ASSERT_EQ(pc::f_write(mix::wad.handle, changed.data(), changed.size()), static_cast<long>(changed.size()));
  std::vector<uint8_t> want = mixtest::things_bytes(things(kMaps[2]));
  mix::config_path = "ORIG.MXL";
  mix::restore_mode = mix::RestoreMode::SavedBlock;
  mix::nav.restore_run = true;
  start_run();
  std::vector<uint8_t> w = wad_bytes();
  std::vector<uint8_t> lump(w.begin() + e.filepos, w.begin() + e.filepos + e.size);
  // One whole record of the file; half a record would give a Part made of
  // two; the rest is what the lump held, never zeros.
  std::fill(want.begin() + 10, want.end(), 0xAB);
  EXPECT_EQ(lump, want);
  EXPECT_EQ(parts_of(map_things(0)), kMaps[0]);
  EXPECT_EQ(parts_of(map_things(1)), kMaps[1]);
}

TEST_F(RunTest, LongerHugeBlockGivesOnlyTheLumpsSize) {
  use_wad(three_maps());
  load_default();
  // A HUGE file whose first block is 20 bytes longer than the WAD's lump.
  std::vector<uint8_t> file(882, 0);
  std::memcpy(file.data(), "Mv30", 4);
  file[4] = 3;
  file[189] = 1;
  std::vector<std::vector<uint8_t>> blocks;
  for (size_t m = 0; m < 3; ++m) {
    // The first map gets 9 records instead of 7, so its block is 90 bytes for a lump of 70. Part
    // 3004 throughout makes restored records easy to recognise.
    std::vector<uint16_t> p(kMaps[m].size() + (m == 0 ? 2 : 0), 3004);
    blocks.push_back(mixtest::things_bytes(things(p)));
  }
  for (size_t m = 0; m < 3; ++m) {
    uint32_t size = static_cast<uint32_t>(blocks[m].size());
    // Each table entry takes 16 bytes from offset 402 on, with the size at offset 4, low byte
    // first, and the name at offset 8. A size of 90 is stored as 5A 00 00 00.
    for (int k = 0; k < 4; ++k) file[402 + 16 * m + 4 + k] = static_cast<uint8_t>(size >> (8 * k));
    std::memcpy(file.data() + 402 + 16 * m + 8, "THINGS", 6);
  }
  // The blocks follow the 882 header bytes in table order, since their places come from adding up
  // the sizes.
  for (const auto& bl : blocks) file.insert(file.end(), bl.begin(), bl.end());
  mixtest::write_file("OTHER.MXL", file);
  std::vector<uint8_t> before = wad_bytes();
  mix::config_path = "OTHER.MXL";
  mix::restore_mode = mix::RestoreMode::SavedBlock;
  mix::nav.restore_run = true;
  start_run();
  std::vector<uint8_t> after = wad_bytes();
  // Equal lengths are required first, as the loop below indexes both vectors with the same i.
  ASSERT_EQ(after.size(), before.size());
  for (int m = 0; m < 3; ++m)
    EXPECT_EQ(parts_of(map_things(m)), std::vector<uint16_t>(kMaps[static_cast<size_t>(m)].size(), 3004)) << m;
  // Nothing outside the three lumps changed.
  for (size_t i = 0; i < after.size(); ++i) {
    bool inside = false;
    for (int m = 0; m < 3; ++m) {
      const mix::WadEntry& e = mix::wad.things_sec[static_cast<size_t>(m)];
      // The end is exclusive. If all 90 bytes of the first block were written, the last 20 would
      // land past this range and be reported.
      inside = inside || (i >= e.filepos && i < e.filepos + e.size);
    }
    if (!inside) {
      ASSERT_EQ(after[i], before[i]) << "byte " << i;
    }
  }
}

TEST_F(RunTest, RestoreModeZeroWritesBackUnchanged) {
  use_wad(three_maps());
  load_default();
  mix::nav.seed = 2;
  start_run();
  std::vector<uint8_t> randomized = wad_bytes();
  mix::restore_mode = mix::RestoreMode::Unchanged;
  mix::nav.restore_run = true;
  start_run();
  EXPECT_EQ(wad_bytes(), randomized);
  // The records are written back as they were, yet all 19 are still counted.
  EXPECT_EQ(mix::runstate.runstats[0], 19u);
}

TEST_F(RunTest, RunStatsCountPerPart) {
  struct Case {
    uint16_t part;
    std::vector<size_t> counters;
  };
  // Counter 0 rises for any record, then 1 or 2 by kind, then the detailed ones: part 25 adds to
  // 13 and 19. Parts 14, 11, 0x1234 and 0 reach only the total.
  const Case cases[] = {
      {3004, {0, 1, 3}},       {9, {0, 1, 4}},          {3001, {0, 1, 5}},      {3002, {0, 1, 6}},
      {58, {0, 1, 7}},         {3006, {0, 1, 8}},       {3005, {0, 1, 9}},      {3003, {0, 1, 10}},
      {16, {0, 1, 11}},        {7, {0, 1, 12}},         {30, {0, 2, 13}},       {25, {0, 2, 13, 19}},
      {2014, {0, 2, 14, 18}},  {2011, {0, 2, 14}},      {2007, {0, 2, 15}},     {8, {0, 2, 15}},
      {2001, {0, 2, 16}},      {2018, {0, 2, 17, 18}},  {2019, {0, 2, 17}},     {2023, {0, 2, 18}},
      {10, {0, 2, 19}},        {2035, {0, 2, 20}},      {13, {0, 2, 20}},       {23, {0, 2, 20}},
      {1, {0, 2, 20}},         {4, {0, 2, 20}},         {14, {0}},              {11, {0}},
      {0x1234, {0}},           {0, {0}},
  };
  for (const Case& c : cases) {
    // The counters add up across calls, so the fixture is set up anew for each part and the
    // expected values can be plain ones.
    SetUp();
    mixtest::WadBuilder b;
    b.map("E1M1", things({c.part}));
    use_wad(b);
    // Unchanged takes nothing from a configuration file, so an empty StsEntry is enough here.
    mix::restore_map(mix::wad.things_sec[0], mix::StsEntry{}, mix::RestoreMode::Unchanged);
    std::array<uint32_t, mix::kRunStats> want{};
    for (size_t k : c.counters) want[k] = 1;
    EXPECT_EQ(mix::runstate.runstats, want) << c.part;
    TearDown();
  }
}

TEST_F(RunTest, RestoreReadErrorIsFatal) {
  use_wad(three_maps());
  // An invalid handle makes the read fail. The block size below equals the lump's, so there really
  // are bytes to be read.
  mix::runstate.config_handle = -1;
  std::vector<uint8_t> before = wad_bytes();
  mix::StsEntry block;
  block.recsize = mix::wad.things_sec[0].size;
  std::string out = mixtest::fatal_output([&] { mix::restore_map(mix::wad.things_sec[0], block, mix::RestoreMode::SavedBlock); });
  // Finding the text at position 0 tests only the start of the message; the system's own error
  // text after it is not fixed here.
  EXPECT_EQ(out.rfind("Error: reading from MXL file.\r\n     : ", 0), 0u) << out;
  EXPECT_EQ(wad_bytes(), before);
}

TEST_F(RunTest, ModeTwoPastTheListKeepsTheParts) {
  // Mode 2 over a list that is shorter than the maps: the rest keep their Parts.
  use_wad(three_maps());
  set_defaultlist({3003, 3003, 3003});
  // recbase is the list index of the current map's first record. restore_map is called directly
  // here, so the test sets the start itself; it then moves to 7, 16 and 19.
  mix::runstate.recbase = 0;
  for (int m = 0; m < 3; ++m)
    mix::restore_map(mix::wad.things_sec[static_cast<size_t>(m)], mix::cfg.sts[0], mix::RestoreMode::DefaultList);
  std::vector<uint16_t> want = kMaps[0];
  // Only list entries 0 to 2 exist, so three records of the first map change. The second map
  // starts at index 7, past the end, and keeps its parts.
  want[0] = want[1] = want[2] = 3003;
  EXPECT_EQ(parts_of(map_things(0)), want);
  EXPECT_EQ(parts_of(map_things(1)), kMaps[1]);
  // The index moves on by each map's record count even where the list has run out, so later maps
  // would still line up with their own entries.
  EXPECT_EQ(mix::runstate.recbase, 19u);
  EXPECT_EQ(mix::runstate.mapnum, 4);
}

}  // namespace
}  // namespace engtest
