/*
 * Holds the engine's part catalogue and its weight keywords to lists written out by hand. The
 * expected order, group bits, names and slots are repeated here as literals rather than computed
 * from the catalogue, so a change in the tables shows as a mismatch with the entry or part named.
 * Two numberings meet in these tests: an entry is a position in the catalogue, while a slot is a
 * position in the custom list, and slot s stands for entry s + kFirstSlotEntry. The tests share no
 * state of their own, so they need no particular order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/catalogue.h"

namespace {

// The name sits in a fixed-size array, so strnlen stops at the array's size even if no zero is
// found. The result is a std::string, which makes the comparisons below compare text and not
// addresses.
std::string name_of(const mix::PartInfo& p) { return std::string(p.name.data(), strnlen(p.name.data(), p.name.size())); }

// The Part of every entry in catalogue order; configuration files store the
// per-Part settings by slot, so this order is part of the file format.
const uint16_t kOrder[mix::kCatalogueSize] = {
    1, 2, 3, 4, 11, 14, 23, 13, 6, 5, 38, 39,
    40, 3004, 9, 3001, 3002, 58, 3006, 3005, 3003, 16, 7, 2001,
    2002, 2003, 2004, 2005, 2006, 2007, 2048, 2008, 2049, 2010, 2046, 2047,
    17, 8, 2011, 2012, 2014, 2015, 2018, 2019, 2023, 2026, 2022, 2045,
    2013, 2024, 2025, 10, 12, 15, 20, 18, 19, 21, 22, 24,
    25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36,
    37, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51,
    52, 53, 54, 55, 56, 57, 59, 60, 61, 62, 63, 2028,
    2035,
};

// Compares by position, so two swapped entries fail twice. An entry added to the catalogue but not
// to kOrder is compared with 0, because C++ fills the rest of a short initialiser with zeros.
TEST(Catalogue, OrderOfPartsIsFixed) {
  for (int i = 0; i < mix::kCatalogueSize; ++i) EXPECT_EQ(mix::catalogue[i].part, kOrder[i]) << "entry " << i;
}

TEST(Catalogue, PartsAreUniqueAndNamesFit) {
  std::set<uint16_t> seen;
  for (const mix::PartInfo& p : mix::catalogue) {
    // insert() reports false in second when the number is already in the set, so the later holder
    // of a repeated number is the one that fails.
    EXPECT_TRUE(seen.insert(p.part).second) << "Part " << p.part << " twice";
    // At most 29 characters, so the terminating zero always fits.
    EXPECT_LE(strnlen(p.name.data(), p.name.size()), 29u) << p.part;
    EXPECT_GT(strnlen(p.name.data(), p.name.size()), 0u) << p.part;
  }
}

// Each group bit with every Part that carries it.
struct BitCase {
  uint16_t bit;
  // Must be in ascending order, because the numbers collected from the catalogue are sorted before
  // the comparison.
  std::vector<uint16_t> parts;
};

// A part may stand in several rows, since its group is a mask: 2013 is listed under item, health
// and powerup. A part given a new bit must therefore be added to the row of that bit, or the row's
// comparison fails.
TEST(Catalogue, EachGroupBitIsCarriedByExactlyItsParts) {
  const BitCase cases[] = {
      {mix::GRP_MONSTER, {9, 58, 3001, 3002, 3004, 3006}},
      {mix::GRP_BIGMONSTER, {7, 16, 3003, 3005}},
      {mix::GRP_ITEM, {5,    6,    8,    10,   12,   13,   15,   17,   18,   19,   20,   21,
                       22,   23,   24,   38,   39,   40,   59,   61,   2001, 2002, 2003, 2004,
                       2005, 2006, 2007, 2008, 2010, 2011, 2012, 2013, 2014, 2015, 2018, 2019,
                       2022, 2023, 2024, 2025, 2026, 2035, 2045, 2046, 2047, 2048, 2049}},
      {mix::GRP_DECOR, {25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 41, 42, 43, 44,
                        45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 60, 62, 63, 2028}},
      {mix::GRP_HEALTH, {2011, 2012, 2013, 2014}},
      {mix::GRP_ARMOUR, {2015, 2018, 2019}},
      {mix::GRP_WEAPON, {2001, 2002, 2003, 2004, 2005, 2006}},
      {mix::GRP_AMMO, {8, 17, 2007, 2008, 2010, 2046, 2047, 2048, 2049}},
      {mix::GRP_MISC, {5, 6, 13, 23, 38, 39, 40, 2035}},
      {mix::GRP_PLAYER, {1, 2, 3, 4}},
      {mix::GRP_DMSTART, {11}},
      {mix::GRP_GORE, {10, 12, 15, 18, 19, 20, 21, 22, 24, 25, 26, 27,
                       28, 29, 49, 50, 51, 52, 53, 59, 60, 61, 62, 63}},
      {mix::GRP_POWERUP, {2013, 2014, 2015, 2018, 2022, 2023, 2024, 2025, 2026, 2045}},
      {mix::GRP_KEY, {5, 6, 13, 38, 39, 40}},
      {mix::GRP_BOSS, {7, 16, 3003}},
      {mix::GRP_TELEPORT, {14}},
  };
  uint16_t all = 0;
  for (const BitCase& c : cases) {
    all |= c.bit;
    std::vector<uint16_t> got;
    for (const mix::PartInfo& p : mix::catalogue)
      if (p.group & c.bit) got.push_back(p.part);
    std::sort(got.begin(), got.end());
    // Comparing whole lists catches both a part that lost the bit and one that gained it.
    EXPECT_EQ(got, c.parts) << "bit 0x" << std::hex << c.bit;
  }
  // With sixteen rows of one bit each, the union reaches 0xFFFF only if no bit of the 16-bit group
  // is left out or listed twice.
  EXPECT_EQ(all, 0xFFFF);
}

// Entries 60 and 61 share one name, as do 90 and 92, so a name cannot serve as a key; the part
// number does.
TEST(Catalogue, NamesAsShown) {
  // Misspellings, repeats and the two longest names are the catalogue's own.
  const struct {
    // Counts catalogue entries, not slots: "Backpak" is entry 37 here but slot 30 in the keyword
    // table below, 7 less.
    int index;
    const char* name;
  } cases[] = {
      {0, "Space Marine - Green"},
      {4, "<<DEATHMATCH Start Point>>"},
      {5, "<<TELEPORTER>>"},
      {6, "<<Unknown>> Red Explosion"},
      {7, "Red Keycard"},
      {20, "Barons of HELL"},
      {21, "Rocket Lauching Boss"},
      {37, "Backpak"},
      {44, "Beserk Box"},
      {48, "SuperCharge! (Blue Ball Face)"},
      {49, "Partial Inviso (Pulsing Ball)"},
      {60, "Spiked Tortured Body"},
      {61, "Spiked Tortured Body"},
      {70, "3 Candle Candleabra"},
      {80, "Black 8'tall Post"},
      {90, "Hanging,Mutilated Body"},
      {92, "Hanging,Mutilated Body"},
      {95, "Signal Light"},
      {96, "Barrel"},
  };
  for (const auto& c : cases) EXPECT_EQ(name_of(mix::catalogue[c.index]), c.name) << "entry " << c.index;
}

// Slots 0 to 89 cover entries 7 to 96, which is the whole rest of the 97-entry catalogue. Adding
// an entry before the red keycard would shift each slot's meaning, and with it the settings stored
// by slot.
TEST(Catalogue, CustomSlotsStartAtEntrySeven) {
  EXPECT_EQ(mix::kFirstSlotEntry, 7);
  const mix::PartInfo& first = mix::catalogue[0 + mix::kFirstSlotEntry];
  EXPECT_EQ(first.part, 13);
  EXPECT_EQ(name_of(first), "Red Keycard");
  const mix::PartInfo& last = mix::catalogue[89 + mix::kFirstSlotEntry];
  EXPECT_EQ(last.part, 2035);
  EXPECT_EQ(name_of(last), "Barrel");
  EXPECT_EQ(89 + mix::kFirstSlotEntry, mix::kCatalogueSize - 1);
  // The entries without a slot: player starts, deathmatch start, teleporter, red explosion.
  for (int i = 0; i < mix::kFirstSlotEntry; ++i) {
    uint16_t g = mix::catalogue[i].group;
    // Part 23, the red explosion, carries none of the three bits, so it has to be let through by
    // its number.
    EXPECT_TRUE((g & (mix::GRP_PLAYER | mix::GRP_DMSTART | mix::GRP_TELEPORT)) != 0 || mix::catalogue[i].part == 23)
        << "entry " << i;
  }
}

// The list is the union of the player, deathmatch start, key and teleporter rows above, so giving
// one of those bits to another part also protects that part.
TEST(Catalogue, ProtectedPartsAreStartsKeysAndTeleporter) {
  std::vector<uint16_t> prot;
  for (const mix::PartInfo& p : mix::catalogue)
    if (p.group & mix::kProtectedBits) prot.push_back(p.part);
  std::sort(prot.begin(), prot.end());
  EXPECT_EQ(prot, (std::vector<uint16_t>{1, 2, 3, 4, 5, 6, 11, 13, 14, 38, 39, 40}));
}

// Builds the name expected for a number the catalogue lacks. The hex digits are upper-case and
// have no leading zeros: 64 gives "40" and 3007 gives "BBF". The character after each \xB1 matters
// when editing, since a hex digit there would be taken into the escape.
std::string bug_name(const char* hex) { return std::string("\xDE\xB1-BUG-(0x") + hex + ")\xB1\xDD"; }

// An unknown number still yields a usable entry: it keeps the number asked for, takes a name
// showing that number in hex, and has group 0, so a test against any group mask is false.
TEST(FindPart, KnownAndUnknownParts) {
  const struct {
    uint16_t part;
    std::string name;
    // Written as plain numbers, so the values of the GRP_ constants are fixed too. For 2013,
    // 0x1014 has three bits set, matching its three rows in the group test.
    uint16_t group;
  } cases[] = {
      {3003, "Barons of HELL", 0x4002},
      {2035, "Barrel", 0x0104},
      {1, "Space Marine - Green", 0x0200},
      {14, "<<TELEPORTER>>", 0x8000},
      {2013, "SuperCharge! (Blue Ball Face)", 0x1014},
      {0, bug_name("0"), 0},
      {0x1234, bug_name("1234"), 0},
      {0xABCD, bug_name("ABCD"), 0},  // upper-case hex
      {0xFFFF, bug_name("FFFF"), 0},
      {64, bug_name("40"), 0},  // a gap between catalogue numbers
      {3007, bug_name("BBF"), 0},
  };
  for (const auto& c : cases) {
    const mix::PartInfo e = mix::find_part(c.part);
    EXPECT_EQ(e.part, c.part);
    EXPECT_EQ(name_of(e), c.name) << c.part;
    EXPECT_EQ(e.group, c.group) << c.part;
  }
}

// Index 0 is a real entry (part 1), so "not found" is -1 and a caller must test the sign, not for
// zero, before indexing.
TEST(FindPart, CatalogueIndex) {
  EXPECT_EQ(mix::catalogue_index(3003), 20);
  EXPECT_EQ(mix::catalogue_index(2035), 96);
  EXPECT_EQ(mix::catalogue_index(1), 0);
  EXPECT_EQ(mix::catalogue_index(0), -1);
  EXPECT_EQ(mix::catalogue_index(0x1234), -1);
}

// Follows each keyword through its slot to a catalogue entry: HUMAN has slot 6, which is entry 13,
// which is part 3004. Rows are matched by position, so the order of the keyword table is fixed as
// well, although it does not follow the slots (BARON with 13 comes before CACODEMN with 12).
TEST(WeightKeywords, EachKeywordReachesItsPart) {
  const struct {
    const char* keyword;
    int slot;
    uint16_t part;
  } cases[mix::kWeightKeywords] = {
      {"HUMAN", 6, 3004},     {"SERGEANT", 7, 9},     {"IMP", 8, 3001},       {"DEMON", 9, 3002},
      {"SPECTRE", 10, 58},    {"BARON", 13, 3003},    {"CACODEMN", 12, 3005}, {"SPIDER", 15, 7},
      {"CYBORG", 14, 16},     {"FLYSKULL", 11, 3006}, {"LAUNCHER", 18, 2003}, {"CHAINGUN", 17, 2002},
      {"SHOTGUN", 16, 2001},  {"CHAINSAW", 20, 2005}, {"PLASMA", 19, 2004},   {"BFG9000", 21, 2006},
      {"CLIP", 22, 2007},     {"BULLETS", 23, 2048},  {"SHELLS", 24, 2008},   {"SHELLBOX", 25, 2049},
      {"ROCKET", 26, 2010},   {"ROCKETS", 27, 2046},  {"CELLPACK", 28, 2047}, {"ENERCELL", 29, 17},
      {"HELMET", 34, 2015},   {"GARMOR", 35, 2018},   {"BARMOR", 36, 2019},   {"POTION", 33, 2014},
      {"STIMPAK", 31, 2011},  {"MEDIKIT", 32, 2012},  {"BLUEBALL", 41, 2013}, {"BACKPACK", 30, 8},
      {"INVISO", 42, 2024},   {"INVULN", 39, 2022},   {"BERSERK", 37, 2023},  {"RADSUIT", 43, 2025},
      {"LAVISOR", 40, 2045},  {"MAP", 38, 2026},      {"BARREL", 89, 2035},
  };
  for (int i = 0; i < mix::kWeightKeywords; ++i) {
    const mix::WeightKeyword& k = mix::weight_keywords[i];
    // NUL-padded to nine bytes, so the keyword always ends.
    EXPECT_EQ(k.keyword[8], 0) << i;
    // EXPECT_STREQ reads up to the first zero; for eight-letter words such as CACODEMN that is the
    // ninth byte, the one tested just above.
    EXPECT_STREQ(k.keyword.data(), cases[i].keyword) << i;
    EXPECT_EQ(k.slot, cases[i].slot) << cases[i].keyword;
    EXPECT_EQ(mix::catalogue[k.slot + mix::kFirstSlotEntry].part, cases[i].part) << cases[i].keyword;
  }
}

TEST(WeightKeywords, NoneReachesKeysGoreOrDecorations) {
  std::set<int> slots;
  for (const mix::WeightKeyword& k : mix::weight_keywords) {
    // Two keywords for one slot would set the same weight, so each slot may occur once. The cast
    // makes the message show a number even if the slot is held in a character type.
    EXPECT_TRUE(slots.insert(k.slot).second) << "slot " << int(k.slot) << " twice";
    // Stops the test instead of going on, because the next line indexes with the slot: 89 reaches
    // entry 96, the last one, and 90 would be one past the end.
    ASSERT_LT(k.slot, 90);
    uint16_t g = mix::catalogue[k.slot + mix::kFirstSlotEntry].group;
    EXPECT_EQ(g & (mix::GRP_KEY | mix::GRP_GORE | mix::GRP_DECOR), 0) << k.keyword.data();
  }
}

}  // namespace
