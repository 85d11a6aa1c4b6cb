// The extended configuration file (Mv31): written only when the WAD or the
// options need it, read by every reader, bounded however it is damaged.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/configfile.h"
#include "config_fixture.h"
#include "support/fatal_catcher.h"
#include "wad/wad.h"

namespace {

using cfgtest::ConfigTest;
// A pointer to the function, not a stored list: each list() call reads the default list as it is
// at that moment.
constexpr auto list = cfgtest::default_list;
using mix::cfg;

uint16_t at16(const std::vector<uint8_t>& v, size_t at) { return static_cast<uint16_t>(v[at] | v[at + 1] << 8); }

// An extension header after a classic prefix of this magic and model.
std::vector<uint8_t> extended(uint16_t model, uint16_t header, uint16_t maps, uint16_t slots,
                              const std::vector<mix::StsEntry>& sts = {}) {
  // The counts are written as given and nothing is added to back them up: slots, table entries and
  // sections are up to the caller. This lets a test claim more than the file holds.
  std::vector<uint8_t> f = cfgtest::prefix("Mv31", model, 1, sts);
  std::vector<uint8_t> h(64, 0);
  std::memcpy(h.data(), "MXLX", 4);
  h[4] = static_cast<uint8_t>(header);
  h[5] = static_cast<uint8_t>(header >> 8);
  h[6] = static_cast<uint8_t>(maps);
  h[7] = static_cast<uint8_t>(maps >> 8);
  h[8] = static_cast<uint8_t>(slots);
  h[9] = static_cast<uint8_t>(slots >> 8);
  f.insert(f.end(), h.begin(), h.end());
  // A header of 100 gets 36 more zero bytes. One that claims less than 64 still has 64 bytes in
  // the file, so what is wrong with it is the stated length alone.
  if (header > 64) f.resize(f.size() + header - 64, 0);
  return f;
}

// The extension's table uses the same 16 bytes as a WAD directory entry (location, size, name), so
// the WAD writer can produce it.
void put_entry(std::vector<uint8_t>& f, const mix::StsEntry& e) {
  uint8_t b[16];
  mix::WadEntry w{e.location, e.recsize, e.name};
  mix::wad_entry_write(w, b);
  f.insert(f.end(), b, b + 16);
}

class ExtendedTest : public ConfigTest {
 protected:
  // The steps build on each other: the file must exist before it is opened, and be open before its
  // sections are looked up. Tests that save a configuration call this first.
  void make_wad(int maps) {
    cfgtest::wad_of_maps(maps).write("DOOM.WAD");
    mix::open_wad("DOOM.WAD");
    mix::find_sections();
  }
  // A fatal error comes back as text instead of ending the run, and "<no fatal error>" stands for
  // success, so callers must compare the result or a failed save goes unnoticed. With classic set,
  // the old format is written whatever the options hold.
  std::string save(const std::string& path, int model, bool classic = false) {
    return mixtest::fatal_output([&] { mix::write_config_file(path, model, nullptr, mix::kWorkSave, classic); });
  }
};

// Saves the same WAD three times: with start values, with two changed slots, and with those
// changes but the classic format forced. The first and third must be equal byte for byte, so
// forcing the classic format drops the changes without a trace.
TEST_F(ExtendedTest, DoomTwoSlotsOffTheirStartValuesAskForTheExtendedFile) {
  make_wad(4);
  mix::set_option_defaults();
  ASSERT_EQ(save("PLAIN.MXL", mix::kSaveTiny), "<no fatal error>");
  // Slots 90 to 111 are DOOM II's 22, and this changes the first and the last of them, so a table
  // one entry short or shifted is noticed.
  cfg.custom_edit[90] = {0, 1};
  cfg.custom_edit[111] = {1, 30};
  ASSERT_EQ(save("EXT.MXL", mix::kSaveTiny), "<no fatal error>");
  ASSERT_EQ(save("FORCED.MXL", mix::kSaveTiny, true), "<no fatal error>");
  std::vector<uint8_t> plain = mixtest::read_file("PLAIN.MXL"), ext = mixtest::read_file("EXT.MXL"),
                       forced = mixtest::read_file("FORCED.MXL");
  // The classic file as it always was, with or without the slots asked.
  EXPECT_EQ(forced, plain);
  EXPECT_EQ(std::string(plain.begin(), plain.begin() + 4), "Mv30");
  // The extended one: the classic prefix under its own magic, the header,
  // DOOM II's 22 slots, then the same sections.
  ASSERT_EQ(ext.size(), plain.size() + 64 + 44);
  EXPECT_EQ(std::string(ext.begin(), ext.begin() + 4), "Mv31");
  // The comparison starts at 4 because the magic is the one part of the prefix that differs.
  EXPECT_TRUE(std::equal(ext.begin() + 4, ext.begin() + 882, plain.begin() + 4));
  EXPECT_EQ(std::string(ext.begin() + 882, ext.begin() + 886), "MXLX");
  // The header starts at 882: its length is at +4, the number of maps at +6 and the number of
  // slots at +8, each two bytes.
  EXPECT_EQ(at16(ext, 886), 64);
  EXPECT_EQ(at16(ext, 888), 4);
  EXPECT_EQ(at16(ext, 890), 22);
  for (size_t i = 892; i < 946; ++i) EXPECT_EQ(ext[i], 0) << "reserved byte " << i;
  EXPECT_EQ(ext[946], 0);
  // Slot 111 is the 22nd pair after the header, and its weight is the pair's second byte, at
  // offset 989.
  EXPECT_EQ(ext[946 + 2 * 21 + 1], 30);
  // The sections are the same bytes, moved from 882 to 990 by the 64-byte header and 44 bytes of
  // slots.
  EXPECT_TRUE(std::equal(ext.begin() + 882 + 64 + 44, ext.end(), plain.begin() + 882));

  // Read back: the same list, DOOM II's slots, four maps covered.
  ASSERT_EQ(mix::fill_deflist("PLAIN.MXL"), 1);
  std::vector<uint16_t> want = list();
  // A classic file has a fixed table of 30 entries and counts as covering 30 maps even for this
  // four-map WAD; the extended file states its own number, 4.
  EXPECT_EQ(mix::covered_maps(), 30u);
  ASSERT_EQ(mix::fill_deflist("EXT.MXL"), 1);
  EXPECT_EQ(list(), want);
  EXPECT_TRUE(cfg.extended);
  EXPECT_EQ(mix::covered_maps(), 4u);
  // Clears the changed slots from memory, so the values checked next can come only from the file.
  mix::set_option_defaults();
  mix::read_options("EXT.MXL");
  EXPECT_EQ(cfg.custom_edit[90].on, 0);
  EXPECT_EQ(cfg.custom_edit[111].weight, 30);
  // A classic file gives DOOM II's slots their start values.
  mix::read_options("FORCED.MXL");
  EXPECT_EQ(cfg.custom_edit[90].on, 1);
  EXPECT_EQ(cfg.custom_edit[111].weight, 1);
  mix::close_wad();
}

TEST_F(ExtendedTest, HugeExtendedFileOfThirtyThreeMapsIsReadWhole) {
  // Maps 31 to 33 in the extension's table; every section after it.
  std::vector<mix::StsEntry> first(30);
  std::vector<uint8_t> sections;
  std::vector<uint16_t> want;
  std::vector<mix::StsEntry> more;
  // Map m gets m % 3 + 1 records with parts 100 * m + r, so map 32 holds 3200, 3201 and 3202. A
  // section that is skipped or read twice changes the list.
  for (uint16_t m = 0; m < 33; ++m) {
    std::vector<uint8_t> s;
    for (uint16_t r = 0; r <= m % 3; ++r) {
      uint16_t part = static_cast<uint16_t>(100 * m + r);
      std::vector<uint8_t> rec(10, 0);
      rec[6] = static_cast<uint8_t>(part);
      rec[7] = static_cast<uint8_t>(part >> 8);
      s.insert(s.end(), rec.begin(), rec.end());
      want.push_back(part);
    }
    // The location is just a distinct value per map to recognise the entry by; map 32 is looked up
    // below by its 32000.
    mix::StsEntry e = cfgtest::sts_entry(1000u * m, static_cast<uint32_t>(s.size()));
    (m < 30 ? first[m] : more.emplace_back()) = e;
    sections.insert(sections.end(), s.begin(), s.end());
  }
  std::vector<uint8_t> f = extended(3, 64, 33, 22, first);
  // Slots come straight after the header: 22 pairs of on = 1 and weight 1. The three entries that
  // do not fit the prefix's table follow them, and then the sections.
  f.insert(f.end(), 44, 1);
  for (const mix::StsEntry& e : more) put_entry(f, e);
  // 882 + 64 + 44 + 3 * 16 = 1038, the place where the reader must find the first section.
  const size_t sections_at = f.size();
  f.insert(f.end(), sections.begin(), sections.end());
  mixtest::write_file("BIG.MXL", f);
  ASSERT_EQ(mix::fill_deflist("BIG.MXL"), 1);
  EXPECT_EQ(list(), want);
  EXPECT_EQ(mix::covered_maps(), 33u);
  EXPECT_EQ(mix::sections_at(), sections_at);
  EXPECT_EQ(mix::sts_of(32).location, 32000u);
  // Asking one past the last map gives an empty entry and not a neighbour's data.
  EXPECT_EQ(mix::sts_of(33).recsize, 0u);
  EXPECT_TRUE(mix::huge_file_fits("BIG.MXL"));
  EXPECT_EQ(mix::huge_bytes_needed(), f.size());
  // The size needed is exact, so a file one byte short must already be refused.
  f.pop_back();
  mixtest::write_file("CUT.MXL", f);
  EXPECT_FALSE(mix::huge_file_fits("CUT.MXL"));
}

// Each damaged file goes through three readers: loading the list, reading the options and the file
// check. The first two must stop with the same reason, while the check reports through the
// description line.
TEST_F(ExtendedTest, DamagedExtensionsAreRefusedWithTheirMessage) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* why;
  };
  std::vector<uint8_t> tag = extended(2, 64, 3, 22);
  // A single letter in the wrong case is enough, as the tag is compared exactly.
  tag[882] = 'm';
  // The largest counts the header can state, with 44 bytes behind them. The sizes have to be
  // worked out without 16-bit wrapping: the slots alone would take 131070 bytes.
  std::vector<uint8_t> counts = extended(2, 64, 0xFFFF, 0xFFFF);
  counts.insert(counts.end(), 44, 1);
  const Case cases[] = {
      {"no extension at all", cfgtest::prefix("Mv31", 2, 1), "its extension is cut short"},
      {"another tag", tag, "does not begin with \"MXLX\""},
      {"a header shorter than 64", extended(2, 63, 3, 22), "gives a length of 63"},
      {"a header longer than 4096", extended(2, 4097, 3, 22), "gives a length of 4097"},
      {"slots past the end", extended(2, 64, 3, 22), "runs past the end of the file"},
      {"counts past the end", counts, "(65535 maps, 65535 custom slots) runs past the end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mixtest::write_file("BAD.MXL", c.bytes);
    std::string out = mixtest::fatal_output([] { mix::fill_deflist("BAD.MXL"); });
    EXPECT_NE(out.find("Error: Reading _extension info from file 'BAD.MXL': "), std::string::npos) << out;
    EXPECT_NE(out.find(c.why), std::string::npos) << out;
    out = mixtest::fatal_output([] { mix::read_options("BAD.MXL"); });
    EXPECT_NE(out.find(c.why), std::string::npos) << out;
    // The file page and the load dialog show the invalid-file box.
    mix::set_description(1, "own");
    // The result is true even for these files; the damage shows in the second description line,
    // not in the return value.
    EXPECT_TRUE(mix::check_file_safe("BAD.MXL", mix::kCheckConfig));
    EXPECT_EQ(std::string(cfg.head.description[1].data()), "\xDD INVALID .MXL FILE - Delete it! \xDE");
    // Looking at a damaged file must leave it as it was on disk.
    EXPECT_EQ(mixtest::read_file("BAD.MXL"), c.bytes);
  }
  // A longer header of a later version is skipped: its slots follow it.
  std::vector<uint8_t> later = extended(2, 100, 0, 22);
  // The weights run from 1 to 22, which shows where reading began. Slots taken from 64 bytes after
  // the header's start, not 100, would give slot 111 the weight 4 and not 22.
  for (int s = 0; s < 22; ++s) later.insert(later.end(), {0, static_cast<uint8_t>(s + 1)});
  // With no maps stated, the two bytes left after the slots are a list of one number, 7.
  later.insert(later.end(), {7, 0});
  mixtest::write_file("LATER.MXL", later);
  ASSERT_EQ(mix::fill_deflist("LATER.MXL"), 1);
  EXPECT_EQ(list(), std::vector<uint16_t>{7});
  mix::read_options("LATER.MXL");
  EXPECT_EQ(cfg.custom_edit[90].on, 0);
  EXPECT_EQ(cfg.custom_edit[111].weight, 22);
}

}  // namespace

namespace {

// The seed and the start from the recorded maps go into the extension
// header's room, and only there: a classic file stays as it always was.
TEST_F(ExtendedTest, SeedAndStartFromTheRecordedMapsTravelWithTheOptions) {
  struct Case {
    // Empty means that no seed is stored, which differs from seed 0. Both leave a zero in the
    // seed's own word, so the flag word has to tell them apart.
    std::optional<uint16_t> seed;
    std::optional<bool> from_original;
    uint16_t held;  // the header's word at +10
  };
  // Bit 0x01 says a seed is stored, 0x02 says a choice is stored, and 0x04 is that choice's value.
  // Seed 0 with true is 1 + 2 + 4 = 7; 1234 with false is 1 + 2 = 3.
  const Case cases[] = {{std::nullopt, std::nullopt, 0x00}, {0, true, 0x07},   {1234, false, 0x03},
                        {9999, std::nullopt, 0x01},          {std::nullopt, false, 0x02}, {std::nullopt, true, 0x06}};
  make_wad(4);
  mix::set_option_defaults();
  ASSERT_EQ(save("PLAIN.MXL", mix::kSaveTiny, true), "<no fatal error>");
  const std::vector<uint8_t> plain = mixtest::read_file("PLAIN.MXL");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.held);
    cfg.custom_edit[90] = {0, 1};  // asks for the extended file (a classic read gave it back)
    cfg.choices = mix::SavedChoices{c.seed, c.from_original};
    ASSERT_EQ(save("EXT.MXL", mix::kSaveTiny), "<no fatal error>");
    ASSERT_EQ(save("CLASSIC.MXL", mix::kSaveTiny, true), "<no fatal error>");
    const std::vector<uint8_t> ext = mixtest::read_file("EXT.MXL");
    // 892 is the header's +10, and the seed follows at +12.
    EXPECT_EQ(at16(ext, 892), c.held);
    EXPECT_EQ(at16(ext, 894), c.seed.value_or(0));
    for (size_t i = 896; i < 946; ++i) EXPECT_EQ(ext[i], 0) << "reserved byte " << i;
    EXPECT_EQ(mixtest::read_file("CLASSIC.MXL"), plain);

    // Read back into options that hold the other choice: a file that holds
    // none leaves it.
    for (bool before : {false, true}) {
      // Both starting values are tried, since with one of them a stored choice equal to it could
      // not be told from a choice left alone.
      cfg.choices = mix::SavedChoices{};
      cfg.choices.from_original = before;
      // The return value tells what the file itself holds, with empty for nothing stored, while
      // cfg.choices gets the merged result.
      const mix::SavedChoices got = mix::read_options("EXT.MXL");
      EXPECT_EQ(got.seed, c.seed);
      EXPECT_EQ(got.from_original, c.from_original);
      EXPECT_EQ(cfg.choices.from_original, c.from_original.value_or(before));
      const mix::SavedChoices classic = mix::read_options("CLASSIC.MXL");
      EXPECT_FALSE(classic.seed);
      EXPECT_FALSE(classic.from_original);
      // The classic file holds no choice, so the one left by reading EXT.MXL just before must
      // still be there.
      EXPECT_EQ(cfg.choices.from_original, c.from_original.value_or(before));
    }
  }
  mix::close_wad();
}

// Seeds run from 0 to 9999, and one outside that range counts as not stored and raises no error. A
// seed in range is ignored as well when bit 0x01 is not set, as with 1234 here.
TEST_F(ExtendedTest, SeedOutOfRangeOrNotMarkedIsNone) {
  struct Case {
    uint16_t held, seed;
    std::optional<uint16_t> want;
  };
  const Case cases[] = {{0x01, 9999, 9999}, {0x01, 10000, std::nullopt}, {0x01, 0xFFFF, std::nullopt},
                        {0x00, 1234, std::nullopt}, {0x04, 0, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed);
    // No maps and no slots, so the file ends with its 64-byte header and the two words set below
    // are all that varies.
    std::vector<uint8_t> f = extended(2, 64, 0, 0);
    f[892] = static_cast<uint8_t>(c.held);
    f[893] = static_cast<uint8_t>(c.held >> 8);
    f[894] = static_cast<uint8_t>(c.seed);
    f[895] = static_cast<uint8_t>(c.seed >> 8);
    mixtest::write_file("S.MXL", f);
    // Set to true so that a reader that took the missing choice for false would be noticed.
    cfg.choices.from_original = true;
    const mix::SavedChoices got = mix::read_options("S.MXL");
    EXPECT_EQ(got.seed, c.want);
    // 0x04 without 0x02 says nothing of the choice.
    EXPECT_FALSE(got.from_original);
    EXPECT_EQ(cfg.choices.from_original, true);
  }
}

}  // namespace
