/*
 * Checks how the weighted draw list is built from the part settings and exclusion bits, and how
 * pick_part then draws from it. The list is a global that holds what the last build_ranlst left,
 * so a test that changes the configuration builds again before it reads the list or draws.
 * ranlsttot is the index of the last entry, one less than ranlst_count. The draw tests compare
 * rng_state with lcg_after to prove how many random numbers a call used up.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "config/config.h"
#include "engine/catalogue.h"
#include "engine/ranlst.h"
#include "engine_fixture.h"
#include "platform/console.h"
#include "shell/log.h"
#include "shell/random.h"

namespace engtest {
namespace {

using RanlstTest = EngineTest;

// Bounded by ranlst_count rather than ranlsttot, so an empty list gives an empty vector although
// ranlsttot then reads 0xFFFF.
std::vector<uint16_t> listed_parts() {
  std::vector<uint16_t> out;
  for (uint32_t i = 0; i < mix::ranlst_count(); ++i) out.push_back(mix::ranlst[i].part);
  return out;
}

TEST_F(RanlstTest, EverySlotOnceInCatalogueOrder) {
  mix::build_ranlst();
  EXPECT_EQ(mix::ranlsttot, 89);
  ASSERT_EQ(mix::ranlst_count(), 90u);
  for (int s = 0; s < 90; ++s) {
    // The 90 slots stand at catalogue entries 7 to 96, so slot s is entry s + 7.
    EXPECT_EQ(mix::ranlst[static_cast<size_t>(s)].part, mix::catalogue[static_cast<size_t>(s + 7)].part) << s;
    EXPECT_EQ(mix::ranlst[static_cast<size_t>(s)].group, mix::catalogue[static_cast<size_t>(s + 7)].group) << s;
  }
  EXPECT_EQ(mix::ranlst[0].part, 13);
  EXPECT_EQ(mix::ranlst[89].part, 2035);
}

TEST_F(RanlstTest, WeightsGiveCopiesTogether) {
  only_parts({{3001, 3}, {3002, 1}});
  mix::build_ranlst();
  // A weight of 3 becomes three neighbouring copies, which is what makes a uniform draw over the
  // indexes a weighted draw over the parts.
  EXPECT_EQ(listed_parts(), (std::vector<uint16_t>{3001, 3001, 3001, 3002}));
  EXPECT_EQ(mix::ranlsttot, 3);
}

TEST_F(RanlstTest, WeightsAboveThirtyAreTakenAsStored) {
  for (auto& c : mix::cfg.custom_edit) c = mix::CustomEntry{1, 255};
  mix::build_ranlst();
  // 90 slots of 255 copies make 22950 entries. The first slot fills indexes 0 to 254, so the
  // second slot's part starts at 255.
  EXPECT_EQ(mix::ranlst_count(), 90u * 255u);
  EXPECT_EQ(mix::ranlst[254].part, 13);
  EXPECT_EQ(mix::ranlst[255].part, 6);
  EXPECT_EQ(mix::ranlst[90 * 255 - 1].part, 2035);
}

TEST_F(RanlstTest, OnByteMustBeOneAndWeightZeroAddsNothing) {
  only_parts({{3001, 2}});
  // The on byte counts only when it is exactly 1: the values 2 here and 255 below are nonzero and
  // still leave the part out. Part 3004 is on, but its weight of 0 yields no copies.
  mix::cfg.custom_edit[static_cast<size_t>(slot_of(3002))] = mix::CustomEntry{2, 5};
  mix::cfg.custom_edit[static_cast<size_t>(slot_of(3004))] = mix::CustomEntry{1, 0};
  mix::cfg.custom_edit[static_cast<size_t>(slot_of(9))] = mix::CustomEntry{255, 3};
  mix::build_ranlst();
  EXPECT_EQ(listed_parts(), (std::vector<uint16_t>{3001, 3001}));
}

TEST_F(RanlstTest, ExclusionRules) {
  // One part can fall under several bits: 2014 is gone under 0x10 and under 0x40, yet kept under
  // 0x02.
  struct Case {
    uint16_t bits;
    std::vector<uint16_t> gone, kept;
  };
  const Case cases[] = {
      {0x01, {2007, 2048, 2008, 2049, 2010, 2046, 2047, 17, 8}, {2001, 2011}},
      {0x02, {2015, 2018, 2019}, {2014, 2007}},
      {0x04, {3003, 16, 7}, {3005, 3001, 3004}},
      {0x08, {3004, 9, 3001, 3002, 58, 3006, 3005, 3003, 16, 7}, {2001, 30}},
      {0x10, {2011, 2012, 2014, 2013}, {2015, 2023}},
      {0x20, {30, 25, 49, 2028}, {10, 2035}},
      {0x40, {2014, 2015, 2018, 2023, 2026, 2022, 2045, 2013, 2024, 2025}, {2019, 2011, 2012}},
  };
  for (const Case& c : cases) {
    mix::cfg.options_edit.exclude_bits = c.bits;
    mix::build_ranlst();
    std::vector<uint16_t> got = listed_parts();
    auto has = [&](uint16_t p) { return std::find(got.begin(), got.end(), p) != got.end(); };
    for (uint16_t p : c.gone) EXPECT_FALSE(has(p)) << "bits " << c.bits << " part " << p;
    for (uint16_t p : c.kept) EXPECT_TRUE(has(p)) << "bits " << c.bits << " part " << p;
    // Nothing else is left out.
    size_t left_out = 0;
    // With one entry per slot, each excluded slot must shorten the list by exactly one, which
    // catches a part missing from both sample lists.
    for (int s = 0; s < 90; ++s)
      if (mix::excluded_by(c.bits, mix::catalogue[static_cast<size_t>(s + 7)].group)) ++left_out;
    EXPECT_EQ(got.size(), 90 - left_out) << c.bits;
  }
}

TEST_F(RanlstTest, EmptyListDrawsNothing) {
  only_parts({});
  mix::build_ranlst();
  EXPECT_EQ(mix::ranlsttot, 0xFFFF);
  EXPECT_EQ(mix::ranlst_count(), 0u);
  mix::rng_seed(42);
  EXPECT_EQ(mix::pick_part(0, 0), 0);
  EXPECT_EQ(mix::pick_part(1, 0x0080), 0);
  // The seed is still in place, so an empty list returns 0 before any number is drawn, even when a
  // mask is to be avoided.
  EXPECT_EQ(mix::rng_state(), 42u);
}

TEST_F(RanlstTest, EverythingExcludedIsEmpty) {
  for (auto& c : mix::cfg.custom_edit) c = mix::CustomEntry{1, 1};
  only_parts({{3001, 4}, {2001, 1}});
  // Bit 0x08 takes out all four copies of 3001; switching 2001 off afterwards removes the last
  // entry, so both filters apply together.
  mix::cfg.options_edit.exclude_bits = 0x08;
  mix::build_ranlst();
  EXPECT_EQ(listed_parts(), (std::vector<uint16_t>{2001}));
  mix::cfg.custom_edit[static_cast<size_t>(slot_of(2001))].on = 0;
  mix::build_ranlst();
  EXPECT_EQ(mix::ranlst_count(), 0u);
}

TEST_F(RanlstTest, DrawIsTheIndexOfTheNextNumber) {
  // Index (entries * r) / 32768 for each draw r.
  only_parts({{3001, 3}, {3002, 1}, {2001, 2}});
  mix::build_ranlst();
  mix::rng_seed(1234);
  uint32_t s = 1234;
  for (int k = 0; k < 200; ++k) {
    s = lcg_after(s, 1);
    // Bits 16 to 30 of the state give r from 0 to 32767. With 6 entries, r = 16384 gives index 3
    // and r = 32767 gives 196602 / 32768 = 5, so the index stays inside the list.
    uint32_t r = (s >> 16) & 0x7FFF;
    uint16_t want = mix::ranlst[(6 * r) / 32768].part;
    ASSERT_EQ(mix::pick_part(0, 0), want) << k;
  }
}

TEST_F(RanlstTest, ImpThreeTimesAsOftenAsDemon) {
  only_parts({{3001, 3}, {3002, 1}});
  mix::build_ranlst();
  mix::rng_seed(7);
  std::map<uint16_t, int> seen;
  for (int k = 0; k < 40000; ++k) ++seen[mix::pick_part(0, 0)];
  EXPECT_EQ(seen.size(), 2u);
  double ratio = static_cast<double>(seen[3001]) / seen[3002];
  // About 30000 against 10000 draws are expected. The fixed seed makes the result repeatable, so
  // the tolerance cannot fail at random.
  EXPECT_NEAR(ratio, 3.0, 0.15);
}

TEST_F(RanlstTest, AvoidRedrawsUntilTheMaskIsMissed) {
  only_parts({{2007, 1}, {2001, 1}});
  mix::build_ranlst();
  for (uint16_t seed : {1, 2, 3, 500, 9999}) {
    mix::rng_seed(seed);
    for (int k = 0; k < 50; ++k) EXPECT_EQ(mix::pick_part(1, mix::GRP_AMMO), 2001);
  }
  // A blank status line shows that the redraws ended by finding 2001 and not by the override.
  EXPECT_EQ(status_line(), std::string(38, ' '));
}

TEST_F(RanlstTest, FiveHundredRefusalsOverride) {
  only_parts({{2007, 1}, {2008, 2}});
  mix::build_ranlst();
  pc::con_attr(0x1E);
  mix::rng_seed(321);
  uint16_t p = mix::pick_part(1, 0x0080);
  EXPECT_TRUE(p == 2007 || p == 2008);
  // Both parts match the mask, so all draws are refused. Exactly 500 numbers are used: the
  // override does not draw a 501st.
  EXPECT_EQ(mix::rng_state(), lcg_after(321, 500));
  EXPECT_EQ(status_line().substr(0, 35), "<Conflicting Settings> OVERRIDING! ");
  EXPECT_EQ(pc::con_attr_at(15, 21), 0x1E);
  // avoid 0 takes any entry at once.
  mix::rng_seed(321);
  mix::pick_part(0, 0x0080);
  EXPECT_EQ(mix::rng_state(), lcg_after(321, 1));
}

TEST_F(RanlstTest, DebugListing) {
  // The listing is written during build_ranlst, so the log has to be open before the build and
  // closed before its text is read.
  ASSERT_TRUE(mix::log_open());
  only_parts({{13, 1}, {3001, 2}});
  mix::build_ranlst();
  mix::log_close();
  EXPECT_EQ(log_text(),
            "──────── Randomize-from List ─────────────────────\n"
            " 0 ■ 0x000D - Red Keycard\n"
            " 1 ■ 0x0BB9 - Imp\n"
            " 2 ■ 0x0BB9 - Imp\n"
            "ranlsttot 2 \n");
}

TEST_F(RanlstTest, DebugListingOfTheFullListAndOfAnEmptyOne) {
  ASSERT_TRUE(mix::log_open());
  mix::build_ranlst();
  mix::log_close();
  std::string log = log_text();
  // The leading line break pins the index to the start of a line, where it is padded to two
  // columns.
  EXPECT_NE(log.find("\n 0 ■ 0x000D - Red Keycard\n"), std::string::npos);
  EXPECT_NE(log.find("\n89 ■ 0x07F3 - Barrel\nranlsttot 89 \n"), std::string::npos);

  ASSERT_TRUE(mix::log_open());
  only_parts({});
  mix::build_ranlst();
  mix::log_close();
  // Compared with the whole text, so the listing of the first build must be gone after the log is
  // opened again.
  EXPECT_EQ(log_text(), "──────── Randomize-from List ─────────────────────\nranlsttot 65535 \n");
}

TEST_F(RanlstTest, NothingIsLoggedWithTheLogOff) {
  mix::build_ranlst();
  EXPECT_FALSE(mix::file_exists("TEXT.@@@"));
}

}  // namespace
}  // namespace engtest
