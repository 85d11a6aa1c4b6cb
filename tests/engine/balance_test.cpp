// Balance mode: the worth of each part, the totals per skill, and runs that
// bring each map back near the totals it was read with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config.h"
#include "config/configfile.h"
#include "engine/balance.h"
#include "engine/catalogue.h"
#include "engine/option_bits.h"
#include "engine/run.h"
#include "engine_fixture.h"
#include "platform/files.h"
#include "platform/headless.h"
#include "shell/log.h"
#include "shell/nav.h"
#include "shell/random.h"

namespace engtest {
namespace {

using mix::ThingRec;

// The index gives each record its own position. It must stay below 512, as 64 * 512 no longer fits
// the 16-bit x; the largest map built here ends at index 499, x 31936.
ThingRec rec(uint16_t part, uint16_t bits, int i) {
  ThingRec t;
  t.x = static_cast<int16_t>(64 * i);
  t.y = static_cast<int16_t>(-32 * i);
  t.rot = 90;
  t.part = part;
  t.bits = bits;
  return t;
}

std::vector<uint8_t> bytes_of(const std::vector<ThingRec>& recs) { return mixtest::things_bytes(recs); }

// Counts as for a WAD that is not DOOM II, which suits the E1M maps of these tests; a DOOM II part
// would add nothing.
mix::SkillTotals totals_of(const std::vector<ThingRec>& recs) {
  std::vector<uint8_t> b = bytes_of(recs);
  return mix::map_totals(b.data(), static_cast<uint32_t>(recs.size()), false);
}

// A worth lists monsters, health, armour and ammunition, in that order. One part may add to two
// totals, as 83 does with 200 health and 200 armour, and the same number may be worth something
// with doom2 set and nothing without it.
TEST(PartWorth, TheValuesOfEachTotal) {
  struct Case {
    uint16_t part;
    bool doom2;
    mix::Worth worth;
  };
  const Case cases[] = {
      {3004, false, {20, 0, 0, 0}},    {9, false, {30, 0, 0, 0}},      {3001, false, {60, 0, 0, 0}},
      {3002, false, {150, 0, 0, 0}},   {58, false, {150, 0, 0, 0}},    {3006, false, {100, 0, 0, 0}},
      {3005, false, {400, 0, 0, 0}},   {3003, false, {1000, 0, 0, 0}}, {16, false, {4000, 0, 0, 0}},
      {7, false, {3000, 0, 0, 0}},     {2011, false, {0, 10, 0, 0}},   {2012, false, {0, 25, 0, 0}},
      {2014, false, {0, 1, 0, 0}},     {2013, false, {0, 100, 0, 0}},  {2023, false, {0, 100, 0, 0}},
      {2018, false, {0, 0, 100, 0}},   {2019, false, {0, 0, 200, 0}},  {2015, false, {0, 0, 1, 0}},
      {2007, false, {0, 0, 0, 100}},   {2048, false, {0, 0, 0, 500}},  {2008, false, {0, 0, 0, 280}},
      {2049, false, {0, 0, 0, 1400}},  {2010, false, {0, 0, 0, 100}},  {2046, false, {0, 0, 0, 500}},
      {2047, false, {0, 0, 0, 440}},   {17, false, {0, 0, 0, 2200}},   {8, false, {0, 0, 0, 920}},
      {2001, false, {0, 0, 0, 560}},   {2002, false, {0, 0, 0, 200}},  {2003, false, {0, 0, 0, 200}},
      {2004, false, {0, 0, 0, 880}},   {2006, false, {0, 0, 0, 880}},  {2005, false, {0, 0, 0, 0}},
      {65, true, {70, 0, 0, 0}},       {84, true, {50, 0, 0, 0}},      {66, true, {300, 0, 0, 0}},
      {69, true, {500, 0, 0, 0}},      {71, true, {400, 0, 0, 0}},     {67, true, {600, 0, 0, 0}},
      {68, true, {500, 0, 0, 0}},      {64, true, {700, 0, 0, 0}},     {83, true, {0, 200, 200, 0}},
      {82, true, {0, 0, 0, 560}},
      // DOOM II's parts are worth nothing on another WAD; keys, starts and
      // decorations nowhere.
      {65, false, {0, 0, 0, 0}},       {83, false, {0, 0, 0, 0}},      {82, false, {0, 0, 0, 0}},
      {13, true, {0, 0, 0, 0}},        {1, false, {0, 0, 0, 0}},       {2035, false, {0, 0, 0, 0}},
      {48, true, {0, 0, 0, 0}},        {72, true, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(mix::part_worth(c.part, c.doom2), c.worth) << c.part << " doom2 " << c.doom2;
}

// Bits 0x01, 0x02 and 0x04 choose the easy, medium and hard groups, and a record counts in full in
// each group whose bit it has. Other bits must not matter.
TEST(MapTotals, EachSkillGroupCountsTheThingsOfItsBit) {
  const std::vector<ThingRec> recs = {
      rec(3001, 0x01, 0),         // easy only
      rec(3003, 0x06, 1),         // medium and hard
      rec(2011, 0x07, 2),         // all three
      rec(2007, 0x14, 3),         // hard, multiplayer bit besides
      rec(16, 0x00, 4),           // no skill: counts nowhere
      rec(2018, 0x0A, 5),         // medium, ambush bit besides
  };
  const mix::SkillTotals t = totals_of(recs);
  // Medium, for example, takes 1000 from 3003, 10 health from 2011 and 100 armour from 2018. Hard
  // takes the same 1000 and 10, with 100 ammunition from 2007 in place of the armour. The 4000 of
  // part 16 shows up nowhere.
  const mix::SkillTotals want = {{{60, 10, 0, 0}, {1000, 10, 100, 0}, {1000, 10, 0, 100}}};
  EXPECT_EQ(t, want);
}

// Both ends belong to the band: 90 and 110 pass for 100. Small targets leave no slack, since a
// tenth of 9 is less than 1 and so 8 fails, and a target of 0 is met by 0 alone.
TEST(WithinTenth, TheBandAroundTheTarget) {
  struct Case {
    uint64_t now, target;
    bool in;
  };
  const Case cases[] = {{100, 100, true}, {110, 100, true},  {111, 100, false}, {90, 100, true},
                        {89, 100, false}, {0, 0, true},      {1, 0, false},     {9, 9, true},
                        {8, 9, false},   {4400, 4000, true}, {6060, 4000, false}};
  for (const Case& c : cases) EXPECT_EQ(mix::within_tenth(c.now, c.target), c.in) << c.now << " for " << c.target;
}

// Builds small WADs whose records are known exactly and keeps them in original, the yardstick for
// totals and for undoing a run. A test calls build() first, then sets the options it needs, then
// runs, with put_back() before any further run that must start from the same maps.
class BalanceTest : public EngineTest {
 protected:
  // The maps as DOOM.WAD, and DEFAULT.MXL (TINY) made of them.
  void build(const std::vector<std::vector<ThingRec>>& maps) {
    // The maps are named E1M1, E1M2 and so on in the order given, so the index into maps is also
    // the index into the WAD's maps and the run's results.
    mixtest::WadBuilder b;
    for (size_t k = 0; k < maps.size(); ++k) b.map("E1M" + std::to_string(k + 1), maps[k]);
    use_wad(b);
    original = maps;
    // This resets the options, so a test that wants others must set them after build(), or they
    // are lost.
    mix::set_option_defaults();
    mix::write_config_file("DEFAULT.MXL", mix::kSaveTiny);
    ASSERT_EQ(mix::fill_deflist("DEFAULT.MXL"), 1);
    mix::config_path = "DEFAULT.MXL";
  }
  // Every map's records as built, for the next run.
  void put_back() {
    for (size_t m = 0; m < original.size(); ++m) {
      const mix::WadEntry& e = mix::wad.things_sec[m];
      // The bytes are as long as what a run leaves there, because the number of records does not
      // change; they go over the section in place and the rest of the file stays.
      std::vector<uint8_t> bytes = bytes_of(original[m]);
      ASSERT_EQ(pc::f_write_at(mix::wad.handle, bytes.data(), bytes.size(), e.filepos), static_cast<long>(bytes.size()));
    }
  }
  // Switches only the balance bit and leaves the other options alone, so that a test can set
  // retained groups or a factor once and compare a plain run with a balanced one under the same
  // settings. The bit is cleared explicitly because it would otherwise stay on from an earlier
  // run.
  void run(uint16_t seed, bool balance) {
    if (balance)
      mix::option_set(mix::cfg.options_edit, mix::kBalanceMode);
    else
      mix::option_clear(mix::cfg.options_edit, mix::kBalanceMode);
    mix::nav.seed = seed;
    mix::nav.restore_run = false;
    ASSERT_EQ(start_run(), mix::RunOutcome::Done);
  }
  // Reads the map from the WAD again, so it counts what the last run wrote and not what was built.
  int count_of(int map, uint16_t part) const {
    int n = 0;
    for (const ThingRec& t : map_things(map)) n += t.part == part ? 1 : 0;
    return n;
  }
  std::vector<std::vector<ThingRec>> original;
};

// A map with a bit of everything, most things on every skill, some on
// one or two.
std::vector<ThingRec> mixed_map(uint32_t seed, int n) {
  // 3001 stands in the list twice and comes up about twice as often as the others.
  static const uint16_t kParts[] = {3004, 9,    3001, 3002, 3005, 2011, 2012, 2014, 2015, 2018,
                                    2007, 2008, 2048, 2049, 2001, 30,   48,   2035, 10,   3001};
  // Six of the ten entries are 7, all three skills. The others put a thing on one or two skills,
  // so the totals of the groups differ and cannot all be met by the same amount of change.
  static const uint16_t kBits[] = {7, 7, 7, 7, 7, 7, 1, 3, 6, 4};
  std::vector<ThingRec> out;
  // These three are fixed. Part 13 is not among kParts, so a map holds exactly one, which the
  // count after a run depends on.
  out.push_back(rec(1, 7, 0));
  out.push_back(rec(13, 7, 1));
  out.push_back(rec(14, 7, 2));
  uint32_t s = seed;
  // The state is captured by reference so that each call moves it on. Unsigned arithmetic wraps by
  // rule, and the shift drops the lowest bits, which repeat after very few steps in a generator of
  // this kind.
  auto next = [&s] { return (s = s * 1103515245u + 12345u) >> 8; };
  for (int i = 3; i < n; ++i) out.push_back(rec(kParts[next() % std::size(kParts)], kBits[next() % std::size(kBits)], i));
  return out;
}

// Runs each seed plain and then balanced from the same maps. The plain runs show that the maps do
// drift away from their totals, without which the balanced results would prove little.
TEST_F(BalanceTest, EachMapComesWithinTenPercentOfTheMapAsReadOrSaysWhyNot) {
  build({mixed_map(1, 300), mixed_map(2, 500), mixed_map(3, 150)});
  int plain_off = 0, met = 0, maps = 0;
  for (uint16_t seed : {0, 1, 77, 1234, 9999}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    run(seed, false);
    for (int m = 0; m < 3; ++m)
      for (int g = 0; g < mix::kSkillGroups; ++g)
        for (int k = 0; k < mix::kBalanceTotals; ++k)
          plain_off += mix::within_tenth(totals_of(map_things(m))[g][k], totals_of(original[m])[g][k]) ? 0 : 1;
    put_back();
    run(seed, true);
    ASSERT_EQ(last_run.balance.size(), 3u);
    for (int m = 0; m < 3; ++m) {
      const mix::MapBalance& b = last_run.balance[static_cast<size_t>(m)];
      // Both totals are worked out afresh, one from the WAD as it is now and one from the records
      // as built, so the figures the run reports are checked against something other than
      // themselves.
      const mix::SkillTotals now = totals_of(map_things(m)), was = totals_of(original[m]);
      EXPECT_EQ(b.map, "E1M" + std::to_string(m + 1));
      EXPECT_EQ(b.read, was);
      EXPECT_EQ(b.written, now) << "the result tells the map as written";
      ++maps;
      met += b.met() ? 1 : 0;
      // Every total out of its band is named, and only those.
      for (int g = 0; g < mix::kSkillGroups; ++g)
        for (int k = 0; k < mix::kBalanceTotals; ++k)
          EXPECT_EQ(mix::within_tenth(now[g][k], was[g][k]), b.why[static_cast<size_t>(g)][static_cast<size_t>(k)].empty())
              << "map " << m + 1 << " " << mix::skill_name(g) << " " << mix::total_name(k) << ": " << now[g][k]
              << " for " << was[g][k];
      EXPECT_EQ(count_of(m, 13), 1) << "the key stays, and no more of them";
    }
    put_back();
  }
  // Three maps, three skills, four totals and five seeds make 180 checks; more than 20 must be
  // off.
  EXPECT_GT(plain_off, 20) << "without the mode the maps are far from their totals";
  // At least four in five must be met on every total: of the 15 maps run, 12. The others may miss,
  // provided the reason was named above.
  EXPECT_GE(met * 5, maps * 4) << met << " of " << maps << " maps within 10% on every total";
}

TEST_F(BalanceTest, KeepsWhatTheRunKeepsAndLeavesTheMainGeneratorAlone) {
  // Retained decorations, the factor's last 30%, and the protected parts:
  // those records are the same with the mode as without it, and so is the
  // generator's state after the run.
  build({mixed_map(5, 200), mixed_map(6, 120)});
  // Set after build(), which resets the options, and left in force for both runs.
  mix::cfg.options_edit.retain_bits = mix::kRetainDecorations.bit;
  mix::option_set(mix::cfg.options_edit, mix::kFactorInForce);
  mix::cfg.options_edit.factor = 30;
  run(321, false);
  // Taken before the second run, which uses the same seed. Equal states afterwards mean that the
  // balance pass takes nothing from the main generator, so whatever is drawn from it later comes
  // out the same with the mode or without.
  const uint32_t plain_state = mix::rng_state();
  std::vector<std::vector<ThingRec>> plain = {map_things(0), map_things(1)};
  put_back();
  run(321, true);
  EXPECT_EQ(mix::rng_state(), plain_state);
  uint32_t differ = 0, redrawn = 0;
  for (int m = 0; m < 2; ++m) {
    const std::vector<ThingRec> now = map_things(m);
    // The kept part is rounded down and lies at the end: of 200 records the last 60 stay, from
    // index 140; of 120 the last 36, from index 84.
    const size_t factor_from = now.size() - now.size() * 30 / 100;
    redrawn += last_run.balance[static_cast<size_t>(m)].redrawn;
    for (size_t i = 0; i < now.size(); ++i) {
      const uint16_t was = original[static_cast<size_t>(m)][i].part;
      const int e = mix::catalogue_index(was);
      // A part outside the catalogue gets group 0, so only its position can make it a kept one.
      const uint16_t group = e >= 0 ? mix::catalogue_entry(e).group : 0;
      const bool kept = i >= factor_from || (group & (mix::kProtectedBits | mix::GRP_DECOR)) != 0;
      // The comparison is with the plain run and not with the map as built: what is asked is that
      // the balance pass adds no change of its own to these records.
      if (kept) {
        EXPECT_EQ(now[i].part, plain[static_cast<size_t>(m)][i].part) << "map " << m + 1 << " record " << i + 1;
      }
      differ += now[i].part != plain[static_cast<size_t>(m)][i].part ? 1 : 0;
    }
  }
  EXPECT_GT(differ, 0u) << "the mode changed something";
  // A record that differs must have been drawn again, but a new draw may give the same part once
  // more, so the count of differing records can be smaller than redrawn and never larger.
  EXPECT_LE(differ, redrawn);
}

// Part 13 is in the list but not in the map, so each one found after a run was drawn. The plain
// run has to find many first; otherwise the zero after the balanced run could come from a list
// that never offers it.
TEST_F(BalanceTest, NeverDrawsAKey) {
  // The list is mostly a key: the walk draws many, balance mode none.
  std::vector<ThingRec> map;
  // The three parts take turns, 20 of each, which gives the map monsters, health and ammunition to
  // be balanced.
  for (int i = 0; i < 60; ++i) map.push_back(rec(i % 3 == 0 ? 3004 : i % 3 == 1 ? 2011 : 2007, 7, i));
  map.push_back(rec(5, 7, 60));
  build({map});
  // Part 13 has 6 of the 9 shares, so a plain run over 60 records passes the mark of 10 by a wide
  // margin.
  only_parts({{13, 6}, {3004, 1}, {2011, 1}, {2007, 1}});
  run(42, false);
  EXPECT_GT(count_of(0, 13), 10) << "the walk draws keys";
  put_back();
  run(42, true);
  EXPECT_EQ(count_of(0, 13), 0);
  EXPECT_EQ(count_of(0, 5), 1) << "the map's own key stays";
}

// Covers a target missed from below and one missed from above, each with its own reason. The band
// around 4000 runs from 3600 to 4400. Four records turned into Imps give only 240, while 101 of
// them give 6060.
TEST_F(BalanceTest, ATargetTheListCannotReachIsNamedWithWhy) {
  struct Case {
    int decorations;
    uint64_t written;  // the monsters of every skill after the pass
    const char* why;
  };
  // Only Imps on, and the map had a Cyberdemon: with few records the Imps
  // cannot make up its 4000 hit points; with many, every draw adds more.
  const Case cases[] = {
      {3, 4 * 60, "too few records may be drawn again"},
      {100, 101 * 60, "every part of the list adds to it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<ThingRec> map = {rec(16, 7, 0)};
    // The decorations are worth nothing themselves and only supply records that can be drawn
    // again, which is how their number decides on which side of the band the map ends.
    for (int i = 1; i <= c.decorations; ++i) map.push_back(rec(48, 7, i));
    // The second case builds a new WAD, so the one still open from the case before is closed
    // first.
    mix::close_wad();
    build({map});
    only_parts({{3001, 1}});
    run(7, true);
    ASSERT_EQ(last_run.balance.size(), 1u);
    const mix::MapBalance& b = last_run.balance[0];
    EXPECT_FALSE(b.met());
    // Each record has bits 7 and so counts on all three skills, which is why one expected number
    // serves for every group.
    for (int g = 0; g < mix::kSkillGroups; ++g) {
      EXPECT_EQ(b.written[static_cast<size_t>(g)][mix::kTotalMonsters], c.written);
      EXPECT_EQ(b.why[static_cast<size_t>(g)][mix::kTotalMonsters], c.why);
      // Health, armour and ammunition were none and stay none.
      for (int k = mix::kTotalHealth; k < mix::kBalanceTotals; ++k)
        EXPECT_EQ(b.why[static_cast<size_t>(g)][static_cast<size_t>(k)], "");
    }
    // The line for the map must carry the same reason in brackets behind the skill and total it
    // belongs to; easy monsters come first in the list of those not met.
    EXPECT_NE(mix::balance_line(b).find("not met: easy monsters (" + std::string(c.why) + ")"), std::string::npos)
        << mix::balance_line(b);
  }
}

// Makes the same balanced run twice, once over the WAD as built and once over a WAD that a plain
// run has changed. With from_original set, both must read the same targets and write the same
// file.
TEST_F(BalanceTest, StartedFromTheRecordedMapsItsTargetsAreTheirs) {
  build({mixed_map(31, 200), mixed_map(32, 80)});
  // Takes the place of the smaller file from build(). It has to be written before the first run,
  // while the WAD still holds the maps as built, since those are the ones both later runs are
  // measured against.
  mix::write_config_file("DEFAULT.MXL", mix::kSaveHuge);
  ASSERT_EQ(mix::fill_deflist("DEFAULT.MXL"), 1);
  mix::cfg.choices.from_original = true;
  run(2, true);
  const std::vector<uint8_t> untouched_run = whole_file(dir.file("DOOM.WAD"));
  // A plain run as the WAD is leaves other maps; balanced from the recorded
  // ones, the result is the same as on the untouched WAD.
  put_back();
  mix::cfg.choices.from_original = false;
  // Seed 1 and no balance, so that the maps end up different from the result of seed 2. No
  // put_back() follows, because the next run must find the WAD changed.
  run(1, false);
  const mix::SkillTotals changed = totals_of(map_things(0));
  // If the plain run had left the totals as they were, the checks below would pass even with the
  // targets taken from the WAD, so the test stops here in that case.
  ASSERT_NE(changed, totals_of(original[0]));
  mix::cfg.choices.from_original = true;
  run(2, true);
  EXPECT_TRUE(last_run.from_original);
  // The targets are those of the maps as built, although the WAD held the plain run's maps when
  // this run began.
  EXPECT_EQ(last_run.balance[0].read, totals_of(original[0]));
  EXPECT_EQ(whole_file(dir.file("DOOM.WAD")), untouched_run);
}

TEST_F(BalanceTest, SameSeedSameBytesAndTheRunScreenSaysHowClose) {
  build({mixed_map(11, 250), mixed_map(12, 90)});
  run(555, true);
  const std::vector<uint8_t> first = whole_file(dir.file("DOOM.WAD"));
  // Read before the second run draws over the screen. The results used further down are those of
  // the second run; they fit these rows because both runs are expected to give the same bytes.
  const std::vector<std::string> rows = pc::screen_text(3, 25, 72, 26);
  put_back();
  run(555, true);
  EXPECT_EQ(whole_file(dir.file("DOOM.WAD")), first);
  ASSERT_EQ(rows.size(), 2u);
  // The second row tells of the map done last, here index 1, E1M2.
  const bool met = last_run.balance[1].met();
  const uint32_t met_maps = (last_run.balance[0].met() ? 1u : 0u) + (met ? 1u : 0u);
  // Twelve characters of label, one digit and twenty of the rest make 33. The length holds while
  // the number of maps met has a single digit, here 0 to 2.
  EXPECT_EQ(rows[0].substr(0, 33), "Balance:    " + std::to_string(met_maps) + " of    2 maps within");
  // The name fills nine columns, then come the ten characters of "within 10%" or the eight of "not
  // met:". What follows "not met:" depends on the totals missed and is left out of the comparison.
  EXPECT_EQ(rows[1].substr(0, 9 + (met ? 10 : 8)), met ? "E1M2     within 10%" : "E1M2     not met:");
}

// The log is opened before the run so that the run's lines reach it, and closed before the file is
// read back.
TEST_F(BalanceTest, OneLogLinePerMapWithEachTotalAsReadAndAsWritten) {
  build({mixed_map(21, 120)});
  ASSERT_TRUE(mix::log_open());
  run(3, true);
  mix::log_close();
  const mix::MapBalance& b = last_run.balance[0];
  const std::string log = log_text();
  const std::string line = mix::balance_line(b);
  // The line break is part of what is looked for, so nothing may follow the text on its line,
  // though something may stand before it.
  EXPECT_NE(log.find(line + "\n"), std::string::npos);
  // Index 2 is the hard group and 0 the monsters. Each total appears as read, then ">", then as
  // written, so 4000 that became 4100 would show as "hard monsters 4000>4100".
  const std::string hard = "| hard monsters " + std::to_string(b.read[2][0]) + ">" + std::to_string(b.written[2][0]);
  EXPECT_NE(line.find(hard), std::string::npos) << line;
  // Searching backwards from position 0 can match only at the very start, so this asks that the
  // line begins with the map's name and the easy monsters.
  EXPECT_EQ(line.rfind("E1M1 balance: easy monsters ", 0), 0u) << line;
}

}  // namespace
}  // namespace engtest
