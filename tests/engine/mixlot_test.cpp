/*
 * Runs the map randomizer over small WADs and compares the resulting Parts, places, number of
 * draws, log text and error texts with expected values. In the usual path build() or a WadBuilder
 * makes the WAD and its default list, only_parts() and mix::cfg set the options, run() randomizes
 * the maps in order, and parts() or map_things() read the result back. The WAD, options, generator
 * and run state are globals of mix, so tests that loop over cases call SetUp() and TearDown()
 * around each case. Options have to be set between build() and run().
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "config/config.h"
#include "engine/catalogue.h"
#include "engine/mixlot.h"
#include "engine/ranlst.h"
#include "engine_fixture.h"
#include "platform/console.h"
#include "platform/files.h"
#include "shell/log.h"
#include "shell/random.h"
#include "support/fatal_catcher.h"

namespace engtest {
namespace {

using mix::ThingRec;

// One map: the Parts the WAD holds and the originals of the default list
// (the WAD's own when empty).
struct MapSpec {
  std::vector<uint16_t> wad;
  std::vector<uint16_t> orig;
};

// gtest itself calls SetUp() before a test body and TearDown() after it. The bodies that loop call
// both again for each case, so SetUp() must bear running on a fixture already set up, and
// TearDown() running twice in a row.
class MixlotTest : public EngineTest {
 protected:
  void build(const std::vector<MapSpec>& maps) {
    mixtest::WadBuilder b;
    std::vector<uint16_t> list;
    for (size_t k = 0; k < maps.size(); ++k) {
      // The names carry no episode or map number. Those follow from the order in the WAD: the
      // tenth map is called M10 here and logged as E2M1.
      b.map("M" + std::to_string(k + 1), things(maps[k].wad));
      const auto& o = maps[k].orig.empty() ? maps[k].wad : maps[k].orig;
      // The default list is one flat run over all maps, matched to records by their running
      // number. A non-empty orig therefore needs one entry for each record of its map, or the
      // originals of later maps shift.
      list.insert(list.end(), o.begin(), o.end());
    }
    use_wad(b);
    set_defaultlist(list);
  }
  // Builds the list and randomizes every map from E1M1 with the seed.
  void run(uint16_t seed = 4321) {
    // The list is built before seeding, so the generator state after run() counts just the draws
    // made while randomizing. That is what the comparisons with lcg_after() rest on.
    mix::build_ranlst();
    mix::rng_seed(seed);
    // The argument is the index of the last map, not a count: ten maps give 9.
    randomize_maps(mix::wad.map_count - 1);
  }
  // The map index counts from 0 in WAD order, nine maps to an episode, so E1M8 is 7.
  std::vector<uint16_t> parts(int map) const { return parts_of(map_things(map)); }
};

// Compares everything but the Part, which is the one field that plain randomizing may change.
bool same_place(const ThingRec& a, const ThingRec& b) {
  return a.x == b.x && a.y == b.y && a.rot == b.rot && a.bits == b.bits;
}

TEST(BitsString, LowByteHighestBitFirst) {
  const std::pair<uint16_t, const char*> cases[] = {
      {0x0000, "00000000"}, {0x00FF, "11111111"}, {0x0007, "00000111"},
      {0x0080, "10000000"}, {0x1234, "00110100"}, {0xFF00, "00000000"},
  };
  for (const auto& [bits, text] : cases) EXPECT_STREQ(mix::bits_string(bits), text) << bits;
  // The pointer stays valid but its text does not: after the second call a reads as 2. A caller
  // that needs two results must copy the first.
  const char* a = mix::bits_string(1);
  mix::bits_string(2);
  EXPECT_STREQ(a, "00000010") << "one buffer, overwritten";
}

TEST_F(MixlotTest, CompleteRandomizationSparesProtectedRecords) {
  // Seven of the eleven records are protected: 1, 2, 13, 14, 11, 6 and 40. That leaves 3001, 2001,
  // 23 and 0x1234, a number that names no Part and is still randomized.
  const std::vector<uint16_t> map = {1, 2, 3001, 13, 14, 11, 2001, 0x1234, 23, 6, 40};
  struct Case {
    uint16_t listed;
  };
  // A drawn Part may itself be a key when a key slot is on.
  for (Case c : {Case{2002}, Case{13}}) {
    SCOPED_TRACE(c.listed);
    SetUp();
    build({{map, {}}});
    only_parts({{c.listed, 1}});
    run(99);
    std::vector<ThingRec> got = map_things(0);
    std::vector<ThingRec> was = things(map);
    ASSERT_EQ(got.size(), map.size());
    for (size_t i = 0; i < map.size(); ++i) {
      bool prot = map[i] <= 4 || map[i] == 13 || map[i] == 14 || map[i] == 11 || map[i] == 6 || map[i] == 40;
      EXPECT_EQ(got[i].part, prot ? map[i] : c.listed) << i;
      EXPECT_TRUE(same_place(got[i], was[i])) << i;
    }
    // One draw for each of the four unprotected records, none else.
    EXPECT_EQ(mix::rng_state(), lcg_after(99, 4));
    TearDown();
  }
}

TEST_F(MixlotTest, RetainKeepsTheCategoriesOfTheDefaultList) {
  // The WAD holds shotguns everywhere; the originals come from the list.
  const std::vector<uint16_t> orig = {30, 2019, 2011, 2023, 3001, 3005, 2007, 13};
  const uint16_t X = 2002;
  struct Case {
    uint16_t retain;
    std::vector<uint16_t> want;
  };
  // Each bit keeps one category of originals: 0x02 keeps 30, 0x04 keeps 2019, 0x08 the monsters,
  // 0x10 keeps 2011 and 0x20 keeps 2023. 0x3E is all five together, and 2007 belongs to none of
  // them.
  const Case cases[] = {
      {0x00, {X, X, X, X, X, X, X, X}},
      {0x02, {30, X, X, X, X, X, X, X}},
      {0x04, {X, 2019, X, X, X, X, X, X}},
      {0x10, {X, X, 2011, X, X, X, X, X}},
      {0x20, {X, X, X, 2023, X, X, X, X}},
      {0x08, {X, X, X, X, 3001, 3005, X, X}},
      {0x3E, {30, 2019, 2011, 2023, 3001, 3005, X, X}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.retain);
    SetUp();
    // With 2001 in every record of the WAD, an original in the result can only have come from the
    // default list.
    build({{std::vector<uint16_t>(orig.size(), 2001), orig}});
    only_parts({{X, 1}});
    mix::cfg.options_edit.retain_bits = c.retain;
    run();
    // Index 7 is a key only in the list, so the WAD's shotgun was randomized
    // and then, the original being protected, stored as the original.
    std::vector<uint16_t> want = c.want;
    want[7] = 13;
    EXPECT_EQ(parts(0), want);
    std::vector<ThingRec> got = map_things(0), was = things(std::vector<uint16_t>(orig.size(), 2001));
    for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(same_place(got[i], was[i])) << i;
    TearDown();
  }
}

TEST_F(MixlotTest, PromotionOfRetainedMonsters) {
  // The monsters stand in the order of promotion, so the promoted result is this list shifted by
  // one: 3004 becomes 9, 9 becomes 3001, and so on to 16, which becomes 7. At the top 7 stays 7.
  // The weapon 2001 and the key 13 are outside the chain.
  const std::vector<uint16_t> orig = {3004, 9, 3001, 3002, 58, 3006, 3005, 3003, 16, 7, 2001, 13};
  struct Case {
    uint16_t retain, special;
    std::vector<uint16_t> want;
  };
  const uint16_t X = 2002;
  // The third row shows that special bit 0x10 alone does nothing here: a monster has to be
  // retained by 0x08 before it can be promoted.
  const Case cases[] = {
      {0x08, 0x10, {9, 3001, 3002, 58, 3006, 3005, 3003, 16, 7, 7, X, 13}},
      {0x08, 0x00, {3004, 9, 3001, 3002, 58, 3006, 3005, 3003, 16, 7, X, 13}},
      {0x00, 0x10, {X, X, X, X, X, X, X, X, X, X, X, 13}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.retain << "/" << c.special);
    SetUp();
    build({{orig, {}}});
    only_parts({{X, 1}});
    mix::cfg.options_edit.retain_bits = c.retain;
    mix::cfg.options_edit.special_bits = c.special;
    run();
    EXPECT_EQ(parts(0), c.want);
    TearDown();
  }
}

TEST_F(MixlotTest, RecordsPastTheDefaultListUseThePartAsRead) {
  // Two maps; the list covers only the first two records of the first.
  mixtest::WadBuilder b;
  b.map("M1", things({3001, 3001, 3002, 2001}));
  b.map("M2", things({3006, 2008}));
  use_wad(b);
  // Records 0 and 1 are retained as the list's 3004, not the WAD's 3001. From record 2 on the list
  // has ended, so 3002 and, in the second map, 3006 are judged and kept as read, while 2001 and
  // 2008 are drawn anew.
  set_defaultlist({3004, 3004});
  only_parts({{2002, 1}});
  mix::cfg.options_edit.retain_bits = 0x08;
  run();
  EXPECT_EQ(parts(0), (std::vector<uint16_t>{3004, 3004, 3002, 2002}));
  EXPECT_EQ(parts(1), (std::vector<uint16_t>{3006, 2002}));
}

TEST_F(MixlotTest, FactorGivesOriginalsBackFromTheEnd) {
  struct Case {
    uint32_t count;
    int16_t factor;
    bool on;
    uint32_t n;
  };
  // n is count * factor / 100 rounded down, but at least 1 and at most count: 7 records at 50 give
  // 3, 3 at 10 give 1 instead of 0, -5 gives 1 and 150 gives all 40. A map without records gives 0
  // even so.
  const Case cases[] = {
      {40, 25, true, 10}, {40, 100, true, 40}, {3, 10, true, 1},  {40, 25, false, 0}, {40, 0, true, 1},
      {40, -5, true, 1},  {40, 150, true, 40}, {7, 50, true, 3},  {1, 1, true, 1},    {0, 50, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " records, factor " << c.factor);
    SetUp();
    // A key that the list calls an Imp stays a key: it is protected as it is now.
    std::vector<uint16_t> wad(c.count, 2001), orig(c.count, 3001);
    // The key is the last record but one, and maps of fewer than three records get none. It still
    // uses up one of the n places: with 40 records and n 10, records 30 to 39 are covered, 38
    // stays a key and nine originals come back.
    uint32_t key = c.count >= 3 ? c.count - 2 : c.count;
    if (key < c.count) wad[key] = 13;
    // E1M1 holds one record so that the map under test is E1M2.
    build({{{2001}, {}}, {wad, orig}});
    only_parts({{2002, 1}});
    mix::cfg.options_edit.special_bits = c.on ? 0x08 : 0;
    mix::cfg.options_edit.factor = c.factor;
    run();
    std::vector<uint16_t> got = parts(1);
    ASSERT_EQ(got.size(), c.count);
    for (uint32_t i = 0; i < c.count; ++i) {
      uint16_t want = i == key ? 13 : (i >= c.count - c.n ? 3001 : 2002);
      EXPECT_EQ(got[i], want) << i;
    }
    TearDown();
  }
}

TEST_F(MixlotTest, Maxima) {
  struct Case {
    const char* what;
    uint16_t bits;
    // Elements 0 to 3 are the allowances for ammunition, armour, bosses and monsters; 4 and 5
    // serve health (bit 0x10) and power-ups (bit 0x40).
    std::array<uint8_t, 6> maximum;
    std::vector<std::pair<uint16_t, uint8_t>> list;
    std::vector<uint16_t> orig, want;
  };
  // The first records of a category use up its allowance and later ones are replaced. In the first
  // row 2007 and 2008 fill the two places, and the three after them become 2001 although 2007 is
  // listed too, so the replacement is drawn from outside the full category. In the third row 2008
  // becomes 2011, which stays although no health is allowed. In the monster row 3005 passes
  // uncounted, so 3001 takes the one place and 3002 and the last 3001 go.
  const Case cases[] = {
      {"ammunition, two allowed", 0x01, {2, 0, 0, 0, 0, 0}, {{2007, 1}, {2001, 1}},
       {2007, 2008, 2010, 2046, 2047, 1}, {2007, 2008, 2001, 2001, 2001, 1}},
      {"a bottle counts as health, not as a power-up", 0x50, {0, 0, 0, 0, 1, 1}, {{2001, 1}, {2014, 1}},
       {2014, 2014, 2023, 2023}, {2014, 2001, 2023, 2001}},
      {"a replacement is not examined again", 0x11, {0, 0, 0, 0, 0, 0}, {{2011, 1}, {2007, 1}},
       {2008, 2012}, {2011, 2007}},
      {"bosses, none allowed", 0x04, {0, 0, 0, 0, 0, 0}, {{3001, 1}, {16, 1}},
       {16, 7, 3003, 3005}, {3001, 3001, 3001, 3005}},
      {"monsters: big ones are not counted", 0x08, {0, 0, 0, 1, 0, 0}, {{2001, 1}, {3001, 1}},
       {3001, 3005, 3002, 3001}, {3001, 3005, 2001, 2001}},
      {"armour", 0x02, {0, 1, 0, 0, 0, 0}, {{2001, 1}, {2015, 1}}, {2018, 2019, 2015}, {2018, 2001, 2001}},
      {"0x20 names no category", 0x20, {0, 0, 0, 0, 0, 0}, {{2001, 1}}, {2014, 2007, 3001}, {2014, 2007, 3001}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    // The same map twice: the second starts with the full allowance again.
    build({{c.orig, {}}, {c.orig, {}}});
    // Every slot is switched off first, so that only the Parts of the case, each with its weight,
    // can be drawn.
    for (auto& e : mix::cfg.custom_edit) e = mix::CustomEntry{0, 1};
    for (auto [part, w] : c.list) mix::cfg.custom_edit[static_cast<size_t>(slot_of(part))] = {1, w};
    mix::cfg.options_edit.special_bits = 0x08;  // factor 100: every original back first
    mix::cfg.options_edit.factor = 100;
    mix::cfg.options_edit.maximum_bits = c.bits;
    mix::cfg.options_edit.maximum = c.maximum;
    // The allowances are used up map by map, but the options must come out unchanged. Otherwise
    // the second map would start with what the first one left.
    mix::Options before = mix::cfg.options_edit;
    run();
    EXPECT_EQ(parts(0), c.want);
    EXPECT_EQ(parts(1), c.want);
    EXPECT_EQ(mix::cfg.options_edit.maximum, before.maximum);
    EXPECT_EQ(mix::cfg.options_edit.maximum_bits, before.maximum_bits);
    TearDown();
  }
}

TEST_F(MixlotTest, DuplicatePlayerStartsStayAndDrawNothing) {
  build({{{1, 1, 2, 3, 4, 4, 1, 3001, 2}, {}}});
  only_parts({{2002, 1}});
  run(5);
  EXPECT_EQ(parts(0), (std::vector<uint16_t>{1, 1, 2, 3, 4, 4, 1, 2002, 2}));
  // Eight of the nine records are player starts, so only the 3001 draws.
  EXPECT_EQ(mix::rng_state(), lcg_after(5, 1));
}

// Eight maps; E1M8 holds the records under test.
std::vector<MapSpec> to_e1m8(const std::vector<uint16_t>& e1m8) {
  // The seven maps in front hold one player start each, which draws nothing, so all draws counted
  // after run() belong to E1M8.
  std::vector<MapSpec> maps(7, MapSpec{{1}, {}});
  maps.push_back({e1m8, {}});
  return maps;
}

TEST_F(MixlotTest, E1M8PromotedBaronsAreToppedUp) {
  // The two Barons at 1 and 4 are retained and promoted to 16, which leaves no 3003 on the map.
  // Two new ones then go to drawn records among 2, 3, 5, 6 and 7; the start, the destination and
  // the promoted 16s are not overwritten.
  const std::vector<uint16_t> map = {1, 3003, 3001, 3001, 3003, 3001, 3001, 2001, 14};
  for (uint16_t seed : {1, 77, 4242, 9999}) {
    SCOPED_TRACE(seed);
    SetUp();
    build(to_e1m8(map));
    only_parts({{2002, 1}});
    mix::cfg.options_edit.special_bits = 0x10;
    run(seed);
    std::vector<uint16_t> got = parts(7);
    EXPECT_EQ(got[0], 1);
    EXPECT_EQ(got[1], 16);
    EXPECT_EQ(got[4], 16);
    EXPECT_EQ(got[8], 14);
    int barons = 0;
    // Where the Barons land depends on the seed, so their number is checked and not their places.
    for (size_t i : {2, 3, 5, 6, 7}) {
      EXPECT_TRUE(got[i] == 3003 || got[i] == 2002) << i;
      barons += got[i] == 3003;
    }
    EXPECT_EQ(barons, 2);
    TearDown();
  }
}

TEST_F(MixlotTest, E1M8BossRule) {
  struct Case {
    const char* what;
    std::vector<std::pair<uint16_t, uint8_t>> list;
    std::vector<uint16_t> map, want;
    uint64_t draws;
  };
  // The draw counts show that no top-up took place. In the first row seven draws fit nine records
  // less the start and the destination, so the Barons that stay cost a draw as well. In the last
  // three rows no record may be overwritten, and the rule has to give up without drawing instead
  // of searching on.
  const Case cases[] = {
      {"original Barons are retained, the deficit is met", {{2002, 1}},
       {1, 3003, 3001, 3001, 3003, 3001, 3001, 2001, 14}, {1, 3003, 2002, 2002, 3003, 2002, 2002, 2002, 14}, 7},
      {"three Barons after the scans: no top-up", {{3003, 1}}, {1, 3001, 3001, 3001}, {1, 3003, 3003, 3003}, 3},
      {"the list gives only Parts that are never overwritten", {{16, 1}}, {1, 14, 13, 11, 3001, 3001},
       {1, 14, 13, 11, 16, 16}, 2},
      {"keys are never overwritten", {{5, 1}}, {1, 3001, 3001}, {1, 5, 5}, 2},
      {"a map without records", {{2002, 1}}, {}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    build(to_e1m8(c.map));
    for (auto& e : mix::cfg.custom_edit) e = mix::CustomEntry{0, 1};
    for (auto [part, w] : c.list) mix::cfg.custom_edit[static_cast<size_t>(slot_of(part))] = {1, w};
    run(31);
    EXPECT_EQ(parts(7), c.want);
    EXPECT_EQ(mix::rng_state(), lcg_after(31, c.draws));
    TearDown();
  }
}

TEST_F(MixlotTest, BossesOfE2M8AndE3M8) {
  std::vector<MapSpec> maps(26, MapSpec{{1}, {}});
  // At nine maps to an episode, index 8 is E1M9, 16 is E2M8 (9 + 7) and 25 is E3M8 (18 + 7). E1M9
  // is the control: it gets no boss.
  for (int k : {8, 16, 25}) maps[static_cast<size_t>(k)] = {{1, 3001, 3001, 3001}, {}};
  build(maps);
  only_parts({{2002, 1}});
  run(8);
  struct Case {
    int map;
    uint16_t boss;
    int count;
  };
  for (Case c : {Case{8, 7, 0}, Case{16, 16, 1}, Case{25, 7, 1}}) {
    std::vector<uint16_t> got = parts(c.map);
    EXPECT_EQ(got[0], 1);
    EXPECT_EQ(std::count(got.begin(), got.end(), c.boss), c.count) << c.map;
    EXPECT_EQ(std::count(got.begin(), got.end(), 2002), 3 - c.count) << c.map;
  }
}

TEST_F(MixlotTest, KeysTakeTheTeleporterPlacesInTurn) {
  // T, K1, K2: K1 takes T's place, K2 takes K1's old one, T ends in K2's.
  build({{{14, 13, 6}, {}}});
  only_parts({{2002, 1}});
  mix::cfg.options_edit.special_bits = 0x01;
  run();
  // Whole records are exchanged, so position, rotation and bits travel with the Part. 14, 13, 6
  // becomes 13, 14, 6 when the scan reaches record 1, and 13, 6, 14 at record 2. Record 0 thus
  // holds Part 13 with the place that record 1 had.
  std::vector<ThingRec> was = things({14, 13, 6}), got = map_things(0);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].part, 13);
  EXPECT_TRUE(same_place(got[0], was[1]));
  EXPECT_EQ(got[1].part, 6);
  EXPECT_TRUE(same_place(got[1], was[2]));
  EXPECT_EQ(got[2].part, 14);
  EXPECT_TRUE(same_place(got[2], was[0]));
}

TEST_F(MixlotTest, KeyBeforeTheOnlyTeleporterSwapsBack) {
  // The scan goes forward and looks at what a record holds by then. At record 0 the key changes
  // with the destination; at record 1 it meets the same key again and changes it back.
  build({{{13, 14}, {}}});
  only_parts({{2002, 1}});
  mix::cfg.options_edit.special_bits = 0x01;
  run();
  std::vector<ThingRec> was = things({13, 14}), got = map_things(0);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(got[i].part, was[i].part);
    EXPECT_TRUE(same_place(got[i], was[i]));
  }
}

TEST_F(MixlotTest, RequestsWithoutTeleporterStayAndDrawNothing) {
  const std::vector<uint16_t> map = {13, 1, 11, 3001, 6};
  uint32_t plain = 0;
  // The pass with 0 must come first: it leaves the generator state that the pass with all three
  // requests has to match.
  for (uint16_t special : {0, 0x07}) {
    SetUp();
    build({{map, {}}});
    only_parts({{2002, 1}});
    mix::cfg.options_edit.special_bits = special;
    run(600);
    EXPECT_EQ(parts(0), (std::vector<uint16_t>{13, 1, 11, 2002, 6}));
    if (special == 0)
      plain = mix::rng_state();
    else
      EXPECT_EQ(mix::rng_state(), plain);
    TearDown();
  }
}

// Past 32768 records a draw reaches only some indices (40000 * r / 32768
// skips 5, for one): a partner or an open record there is none at all, and
// the draws must not wait for it.
TEST_F(MixlotTest, RecordsNoDrawReachesAreNoPartners) {
  // A draw r gives index 40000 * r / 32768: r = 4 gives 4 and r = 5 already gives 6, so 5 is never
  // hit. Looping until a draw finds record 5 would not end.
  std::vector<uint16_t> swap_map(40000, 2035);  // barrels
  swap_map[0] = 13;                             // a key
  swap_map[5] = 14;                             // the only teleporter destination
  std::vector<uint16_t> boss_map(40000, 14);    // teleporter destinations: never overwritten
  boss_map[5] = 2035;
  build({{swap_map, {}}, {boss_map, {}}});
  only_parts({{2002, 1}});
  mix::cfg.options_edit.special_bits = 0x01;
  mix::build_ranlst();
  mix::rng_seed(77);
  // mixlot() is called directly here, so the test sets the run state that randomize_maps() would
  // otherwise supply.
  mix::runstate.episode = 1;
  mix::runstate.mapnum = 1;
  mix::runstate.recbase = 0;
  mix::mixlot(mix::wad.things_sec[0]);
  std::vector<uint16_t> got = parts(0);
  EXPECT_EQ(got[0], 13);
  EXPECT_EQ(got[5], 14);
  // The same boss map as E1M8: only unreachable record 5 may take a Baron.
  mix::runstate.episode = 1;
  // This number turns on the Baron rule; by its order in the WAD the map would be E1M2.
  mix::runstate.mapnum = 8;
  mix::mixlot(mix::wad.things_sec[1]);
  got = parts(1);
  EXPECT_EQ(std::count(got.begin(), got.end(), uint16_t{3003}), 0);
}

TEST_F(MixlotTest, RequestKinds) {
  struct Case {
    uint16_t special;
    std::vector<size_t> may_move;  // indexes of records that may move
  };
  // Player start, deathmatch start, key, two destinations, an Imp.
  const std::vector<uint16_t> map = {1, 11, 5, 14, 14, 3001};
  // 0x01 moves keys, 0x02 player starts and 0x04 deathmatch starts. Destinations may move in each
  // of these cases, being the partners of the exchange.
  const Case cases[] = {
      {0x01, {2, 3, 4}}, {0x02, {0, 3, 4}}, {0x04, {1, 3, 4}}, {0x07, {0, 1, 2, 3, 4}}, {0x00, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.special);
    for (uint16_t seed : {3, 33, 333}) {
      SetUp();
      build({{map, {}}});
      // The list gives just the Imp, so the Imp's record comes out unchanged and can be found
      // again among the original records.
      only_parts({{3001, 1}});
      mix::cfg.options_edit.special_bits = c.special;
      run(seed);
      std::vector<ThingRec> was = things(map), got = map_things(0);
      std::vector<bool> seen(map.size(), false);
      for (size_t i = 0; i < got.size(); ++i) {
        bool movable = std::find(c.may_move.begin(), c.may_move.end(), i) != c.may_move.end();
        size_t from = map.size();
        // A record counts as found when Part and place both match, and seen lets each original be
        // used once. The two destinations can be told apart by place alone.
        for (size_t k = 0; k < was.size(); ++k)
          if (!seen[k] && was[k].part == got[i].part && same_place(was[k], got[i])) from = k;
        ASSERT_LT(from, map.size()) << "record " << i << " is no record of the map";
        seen[from] = true;
        // A record that may move can also stay where it is, so just the others are held to their
        // index.
        if (!movable) {
          EXPECT_EQ(from, i) << "record " << i << " moved";
        }
      }
      TearDown();
    }
  }
}

TEST_F(MixlotTest, TenthMapIsE2M1) {
  build(std::vector<MapSpec>(10, MapSpec{{3001}, {}}));
  only_parts({{2002, 1}});
  mix::build_ranlst();
  ASSERT_TRUE(mix::log_open());
  mix::rng_seed(1);
  randomize_maps(9);
  mix::log_close();
  // After the last map the run state already points to the next one: E2M2, with the ten records of
  // the ten maps behind it.
  EXPECT_EQ(mix::runstate.episode, 2);
  EXPECT_EQ(mix::runstate.mapnum, 2);
  EXPECT_EQ(mix::runstate.recbase, 10u);
  std::string log = log_text();
  EXPECT_NE(log.find("█▌E1M9▐█ 1d total records"), std::string::npos);
  EXPECT_NE(log.find("█▌E2M1▐█ 1d total records"), std::string::npos);
  EXPECT_EQ(log.find("E1M10"), std::string::npos);
  EXPECT_EQ(status_line().substr(0, 36), "E2M1 : Counting and Writing.        ");
}

TEST_F(MixlotTest, DebugTableIsExact) {
  mixtest::WadBuilder b;
  // The values are chosen for the hexadecimal columns: -512 prints as FE00 in 16 bits, 90 as 5A,
  // 270 as 10E and 3004 as BBC. Of the bits 0x1234 the low byte 0x34 is shown.
  std::vector<ThingRec> recs = {{-512, 256, 90, 3004, 0x1234}, {16, -16, 0, 0x1234, 0x00FF}, {0, 0, 270, 1, 7}};
  b.map("E1M1", recs);
  use_wad(b);
  set_defaultlist({3004, 0x1234, 1});
  only_parts({{3001, 1}});
  mix::build_ranlst();
  ASSERT_TRUE(mix::log_open());
  mix::rng_seed(2);
  randomize_maps(0);
  mix::log_close();
  // pad() puts n blanks in front; it does not fill to a width. The names are set right in 30
  // cells, so n is 30 less the cells of the name: 18 for the 12 of Former Human, 13 for the 17 of
  // the bug text, whose size in bytes is larger.
  auto pad = [](size_t n, const std::string& s) { return std::string(n, ' ') + s; };
  const std::string bug = "▐▒-BUG-(0x1234)▒▌";  // 17 cells
  std::string want =
      "Allocated mem :     46 - _trecbuf\n"
      "Allocated mem :     46 - _prebuf\n" +
      std::string() + "───────────────────────────────────────────────────────\n" +
      "█▌E1M1▐█ 3d total records - Ch location\n"
      "### : X··· Y··· Rot. Part - Bits···· - ·BEFORE······················· - ·AFTER························\n"
      "  1 : FE00  100   5A  BBC - 00110100 - " + pad(18, "Former Human") + " - " + pad(27, "Imp") + "\n" +
      "  2 :   10 FFF0    0 1234 - 11111111 - " + pad(13, bug) + " - " + pad(27, "Imp") + "\n" +
      "  3 :    0    0  10E    1 - 00000111 - " + pad(10, "Space Marine - Green") + " - " +
      pad(10, "Space Marine - Green") + "\n" +
      "     free mem : _trecbuf\n"
      "     free mem : _prebuf\n";
  EXPECT_EQ(log_text(), want);
}

TEST_F(MixlotTest, StatusLineAttributeAndText) {
  build({{{3001}, {}}});
  only_parts({{2002, 1}});
  pc::con_attr(0x1E);
  run();
  EXPECT_EQ(status_line().substr(0, 36), "E1M1 : Counting and Writing.        ");
  // The field starts at column 15 of row 21, and its trailing blanks must carry the attribute set
  // before the run as well.
  for (int col = 15; col < 15 + 36; ++col) EXPECT_EQ(pc::con_attr_at(col, 21), 0x1E) << col;
}

TEST_F(MixlotTest, BytesAfterTheLastWholeRecordStay) {
  mixtest::WadBuilder b;
  std::vector<uint8_t> lump = mixtest::things_bytes(things({3001, 3002}));
  // Three bytes after two records of ten make 23, so the lump counts as two records and the rest
  // must be written back or left alone.
  lump.insert(lump.end(), {0xAB, 0xCD, 0xEF});
  b.lump("E1M1", {}).lump("THINGS", lump).lump("LINEDEFS", {1, 2, 3, 4});
  use_wad(b);
  set_defaultlist({3001, 3002});
  only_parts({{2002, 1}});
  std::vector<uint8_t> before = mixtest::read_file("DOOM.WAD");
  run();
  std::vector<uint8_t> after = mixtest::read_file("DOOM.WAD");
  ASSERT_EQ(after.size(), before.size());
  uint32_t at = mix::wad.things_sec[0].filepos;
  for (size_t i = 0; i < after.size(); ++i) {
    // A record is five 16-bit fields with the Part at bytes 6 and 7. In the whole file only bytes
    // 6, 7, 16 and 17 of this lump may differ.
    bool part_field = i >= at && i < at + 20 && (i - at) % 10 >= 6 && (i - at) % 10 < 8;
    if (!part_field) {
      EXPECT_EQ(after[i], before[i]) << "byte " << i;
    }
  }
  EXPECT_EQ(parts(0), (std::vector<uint16_t>{2002, 2002}));
}

TEST_F(MixlotTest, ReadFailureIsFatal) {
  build({{{3001}, {}}});
  only_parts({{2002, 1}});
  mix::build_ranlst();
  mix::close_wad();  // a handle that no longer reads
  // A failed read halts the program, so the call runs inside fatal_output(), which returns the
  // text printed on the way out.
  std::string out = mixtest::fatal_output([] { mix::mixlot(mix::wad.things_sec[0]); });
  EXPECT_EQ(out, "mixlot();\nError Reading _trecbuf ...\n Program Halted!\n");
}

TEST_F(MixlotTest, WriteFailureIsFatal) {
  build({{{3001}, {}}});
  only_parts({{2002, 1}});
  mix::build_ranlst();
  // The WAD open for reading only: the write back is refused.
  mix::close_wad();
  // Only the handle is replaced; the section table from the first opening is still used. Reading
  // therefore works, and the write is the step that fails.
  mix::wad.handle = pc::f_open("DOOM.WAD", pc::OpenMode::Read);
  std::vector<uint8_t> before = mixtest::read_file("DOOM.WAD");
  std::string out = mixtest::fatal_output([] { mix::mixlot(mix::wad.things_sec[0]); });
  // The start and the line end are fixed; the text between them is left open.
  EXPECT_EQ(out.rfind("\r\nError: writing to the WAD file.\r\n     : ", 0), 0u) << out;
  EXPECT_EQ(out.substr(out.size() - 2), "\r\n");
  EXPECT_EQ(mixtest::read_file("DOOM.WAD"), before);
}

}  // namespace
}  // namespace engtest
