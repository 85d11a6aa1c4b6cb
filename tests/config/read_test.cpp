#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/configfile.h"
#include "config_fixture.h"
#include "shell/memory.h"
#include "support/fatal_catcher.h"
#include "wad/wad.h"

namespace {

using cfgtest::ConfigTest;
using cfgtest::prefix;
using cfgtest::sts_entry;
using mix::cfg;

std::vector<uint16_t> list() {
  std::vector<uint16_t> v;
  for (uint32_t i = 0; i < mix::defaultlist_count(); ++i) v.push_back(mix::defaultlist_at(i));
  return v;
}

std::vector<uint8_t> tiny_file(const std::vector<uint16_t>& parts, const std::vector<mix::StsEntry>& sts = {}) {
  std::vector<uint8_t> f = prefix("Mv30", 2, 1, sts);
  for (uint16_t p : parts) cfgtest::put16(f, p);
  return f;
}

// One HUGE section: records with the given parts (other fields filled) and
// extra bytes after the last whole record.
std::vector<uint8_t> huge_section(const std::vector<uint16_t>& parts, size_t extra = 0) {
  std::vector<uint8_t> s;
  for (uint16_t p : parts) {
    for (int i = 0; i < 3; ++i) cfgtest::put16(s, static_cast<uint16_t>(0x1111 * (i + 1)));
    cfgtest::put16(s, p);
    cfgtest::put16(s, 7);
  }
  s.insert(s.end(), extra, 0xEE);
  return s;
}

void load_old_list() {
  mixtest::write_file("OLD.MXL", tiny_file({11, 22, 33}));
  ASSERT_EQ(mix::fill_deflist("OLD.MXL"), 1);
  ASSERT_EQ(list(), (std::vector<uint16_t>{11, 22, 33}));
}

TEST_F(ConfigTest, TinyFileGivesEveryNumberAfterThePrefix) {
  std::vector<mix::StsEntry> sts = {sts_entry(12, 20), sts_entry(40, 10)};
  mixtest::write_file("A.MXL", tiny_file({3004, 9, 0xFFFF}, sts));
  EXPECT_EQ(mix::fill_deflist("A.MXL"), 1);
  EXPECT_EQ(list(), (std::vector<uint16_t>{3004, 9, 0xFFFF}));
  EXPECT_EQ(cfg.defaultlist_bytes, 6u);
  EXPECT_EQ(std::memcmp(cfg.head.magic.data(), "Mv30", 4), 0);
  EXPECT_EQ(cfg.sts[1].location, 40u);
  EXPECT_EQ(cfg.sts[1].recsize, 10u);
  EXPECT_EQ(cfg.sts[2].recsize, 0u);
}

TEST_F(ConfigTest, TinyListLengthCases) {
  const struct {
    const char* what;
    size_t length;    // whole file
    uint32_t entries;
  } cases[] = {
      {"prefix only", 882, 0},
      {"odd last byte ignored", 882 + 7, 3},
      {"one byte after the prefix", 883, 0},
      // Past 64 KiB: the length is not cut to 16 bits.
      {"list longer than 65535 bytes", 882 + 2 * 40000, 40000},
      {"list of exactly 65536 bytes", 882 + 65536, 32768},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> f = prefix("Mv30", 2, 1);
    for (size_t i = 882; i < c.length; ++i) f.push_back(static_cast<uint8_t>(i * 7));
    mixtest::write_file("L.MXL", f);
    ASSERT_EQ(mix::fill_deflist("L.MXL"), 1) << c.what;
    EXPECT_EQ(mix::defaultlist_count(), c.entries) << c.what;
    if (c.entries > 0) {
      size_t last = 882 + 2 * (c.entries - 1);
      EXPECT_EQ(mix::defaultlist_at(c.entries - 1), f[last] | f[last + 1] << 8) << c.what;
    }
  }
}

TEST_F(ConfigTest, FileShorterThanThePrefixGivesEmptyListAndKeepsWhatWasNotRead) {
  cfg.sts[0] = sts_entry(99, 990);
  cfg.head.reserved[15] = 0x42;
  std::vector<uint8_t> f = prefix("Mv30", 2, 0);
  f.resize(195);  // into reserved
  mixtest::write_file("S.MXL", f);
  EXPECT_EQ(mix::fill_deflist("S.MXL"), 1);
  EXPECT_EQ(mix::defaultlist_count(), 0u);
  EXPECT_EQ(cfg.head.saved_flag, 0);  // saved_flag 0 is still accepted
  EXPECT_EQ(cfg.head.reserved[4], 0);  // read
  EXPECT_EQ(cfg.head.reserved[15], 0x42);  // beyond the end of the file
  EXPECT_EQ(cfg.sts[0].location, 99u);
  EXPECT_EQ(cfg.sts[0].recsize, 990u);
}

TEST_F(ConfigTest, WrongMagicKeepsTheOldListButTakesHeadAndSts) {
  load_old_list();
  const uint8_t* old_block = cfg.defaultlist;
  for (const char* magic : {"Mv32", "mv30", "MV30", "\0v30"}) {
    std::vector<uint8_t> f = tiny_file({1, 2, 3, 4}, {sts_entry(77, 30)});
    std::memcpy(f.data(), magic, 4);
    mixtest::write_file("BAD.MXL", f);
    EXPECT_EQ(mix::fill_deflist("BAD.MXL"), 0) << magic;
    EXPECT_EQ(cfg.defaultlist, old_block);
    EXPECT_EQ(list(), (std::vector<uint16_t>{11, 22, 33}));
    EXPECT_EQ(std::memcmp(cfg.head.magic.data(), magic, 4), 0);
    EXPECT_EQ(cfg.sts[0].location, 77u);
  }
}

TEST_F(ConfigTest, HugeFileGivesThePartOfEveryWholeRecordOfEverySection) {
  // Three sections laid out by the file's own sts; the first has four bytes
  // after its last record, the second is empty.
  std::vector<uint8_t> s0 = huge_section({3004, 9}, 4), s2 = huge_section({2035, 1, 0xBEEF});
  std::vector<mix::StsEntry> sts = {sts_entry(500, static_cast<uint32_t>(s0.size())), sts_entry(900, 0),
                                    sts_entry(1300, static_cast<uint32_t>(s2.size()))};
  std::vector<uint8_t> f = prefix("Mv30", 3, 1, sts);
  f.insert(f.end(), s0.begin(), s0.end());
  f.insert(f.end(), s2.begin(), s2.end());
  mixtest::write_file("H.MXL", f);
  EXPECT_EQ(mix::fill_deflist("H.MXL"), 1);
  EXPECT_EQ(list(), (std::vector<uint16_t>{3004, 9, 2035, 1, 0xBEEF}));
  EXPECT_EQ(mix::cursts.location, 500u);
  EXPECT_EQ(mix::cursts.recsize, 24u);

  // Cut inside the last section: only the records wholly in the file count.
  f.resize(f.size() - 15);
  mixtest::write_file("H.MXL", f);
  EXPECT_EQ(mix::fill_deflist("H.MXL"), 1);
  EXPECT_EQ(list(), (std::vector<uint16_t>{3004, 9, 2035}));
}

TEST_F(ConfigTest, HugeFileFitsOnlyWhenItHoldsEverySectionItsTableNames) {
  // Two sections of 30 and 20 bytes: the file must be 882 + 50 bytes long.
  std::vector<mix::StsEntry> sts = {sts_entry(12, 30), sts_entry(42, 20)};
  std::vector<uint8_t> whole = prefix("Mv30", 3, 1, sts);
  whole.resize(882 + 50, 0x5A);
  std::vector<uint8_t> tiny = prefix("Mv30", 2, 1, sts);  // TINY: never too short here
  std::vector<uint8_t> no_maps = prefix("Mv30", 3, 1);
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    bool fits;
  } cases[] = {
      {"exact length", whole, true},
      {"longer than asked", [&] { auto v = whole; v.push_back(1); return v; }(), true},
      {"one byte short", std::vector<uint8_t>(whole.begin(), whole.end() - 1), false},
      {"prefix only", std::vector<uint8_t>(whole.begin(), whole.begin() + 882), false},
      {"cut inside the section table", std::vector<uint8_t>(whole.begin(), whole.begin() + 500), false},
      {"model 5 is HUGE too", [&] { auto v = whole; v[4] = 5; v.pop_back(); return v; }(), false},
      {"TINY file", tiny, true},
      {"HUGE without maps", no_maps, true},
      {"too short for the model", {'M', 'v', '3'}, true},
  };
  for (const auto& c : cases) {
    mixtest::write_file("H.MXL", c.bytes);
    cfg.head.model = 77;
    cfg.sts[0].recsize = 99;
    EXPECT_EQ(mix::huge_file_fits("H.MXL"), c.fits) << c.what;
    EXPECT_EQ(cfg.head.model, 77) << c.what << ": changed head";
    EXPECT_EQ(cfg.sts[0].recsize, 99u) << c.what << ": changed sts";
  }
  EXPECT_EQ(mix::huge_file_bytes(cfg.sts), 882u + 99u);
}

TEST_F(ConfigTest, LargeHugeFileIsReadWhole) {
  // 30 sections of 4000 records each: 1.2 MB of records, read in one pass.
  std::vector<mix::StsEntry> sts;
  std::vector<uint8_t> body;
  std::vector<uint16_t> want;
  for (uint32_t m = 0; m < 30; ++m) {
    std::vector<uint16_t> parts(4000);
    for (size_t r = 0; r < parts.size(); ++r) parts[r] = static_cast<uint16_t>(m * 4000 + r);
    std::vector<uint8_t> sec = huge_section(parts);
    sts.push_back(sts_entry(12 + 40000 * m, static_cast<uint32_t>(sec.size())));
    body.insert(body.end(), sec.begin(), sec.end());
    want.insert(want.end(), parts.begin(), parts.end());
  }
  std::vector<uint8_t> f = prefix("Mv30", 3, 1, sts);
  f.insert(f.end(), body.begin(), body.end());
  mixtest::write_file("BIG.MXL", f);
  EXPECT_TRUE(mix::huge_file_fits("BIG.MXL"));
  ASSERT_EQ(mix::fill_deflist("BIG.MXL"), 1);
  EXPECT_EQ(list(), want);
}

TEST_F(ConfigTest, HugeFileFitsIsFalseForWhatCannotBeRead) {
  ASSERT_EQ(mkfifo("FIFO.MXL", 0600), 0);
  std::filesystem::create_directory("DIR.MXL");
  // The FIFO has no writer: a blocking open would never return.
  for (const char* path : {"NOSUCH.MXL", "FIFO.MXL", "DIR.MXL"}) EXPECT_FALSE(mix::huge_file_fits(path)) << path;
}

TEST_F(ConfigTest, ModelBitZeroAloneDecidesHuge) {
  // Model 5 has bit 0 set; model 4 does not: same bytes, two readings.
  std::vector<uint8_t> sec = huge_section({42});
  for (uint16_t model : {uint16_t{5}, uint16_t{4}}) {
    std::vector<uint8_t> f = prefix("Mv30", model, 1, {sts_entry(12, 10)});
    f.insert(f.end(), sec.begin(), sec.end());
    mixtest::write_file("M.MXL", f);
    ASSERT_EQ(mix::fill_deflist("M.MXL"), 1);
    if (model & 1)
      EXPECT_EQ(list(), (std::vector<uint16_t>{42}));
    else
      EXPECT_EQ(mix::defaultlist_count(), 5u);  // the raw record as numbers
  }
}

TEST_F(ConfigTest, ReplacingTheListGivesTheOldBlockBack) {
  uint64_t before = mix::mem_live_bytes();
  load_old_list();
  uint64_t with_one = mix::mem_live_bytes();
  for (int i = 0; i < 3; ++i) load_old_list();
  EXPECT_EQ(mix::mem_live_bytes(), with_one);
  EXPECT_GT(with_one, before);
}

TEST_F(ConfigTest, OpenFailuresAreFatalWithTheirMessages) {
  std::filesystem::create_directory("ADIR.MXL");
  const struct {
    std::string path, output;
  } cases[] = {
      {"NONE.MXL", "Error: Cannot open file 'NONE.MXL' for LIST information.\n     : File not found\n"},
      {"ADIR.MXL", "Error: Cannot open file 'ADIR.MXL' for LIST information.\n     : Permission denied\n"},
      {"NODIR/X.MXL", "Error: Cannot open file 'NODIR/X.MXL' for LIST information.\n     : File not found\n"},
      // A missing DEFAULT.MXL, any case, any directory, adds how to make one.
      {"DEFAULT.MXL",
       "Error: Cannot open file 'DEFAULT.MXL' for LIST information.\n     : File not found\n" +
           std::string(mix::kMakeDefaultHint)},
      {"sub/default.mxl",
       "Error: Cannot open file 'sub/default.mxl' for LIST information.\n     : File not found\n" +
           std::string(mix::kMakeDefaultHint)},
  };
  for (const auto& c : cases) EXPECT_EQ(mixtest::fatal_output([&] { mix::fill_deflist(c.path); }), c.output);
  EXPECT_NE(std::string(mix::kMakeDefaultHint).find("mxl init"), std::string::npos);
}

TEST_F(ConfigTest, ReadFailuresAreFatalWithTheirMessages) {
  // Reading this process's memory from offset 0 fails on the first byte; a
  // pipe, which could hold the head, is no regular file and never read.
  const std::string mem = "/proc/self/mem";
  int probe = open(mem.c_str(), O_RDONLY);
  if (probe < 0) GTEST_SKIP() << "no " << mem;
  close(probe);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::vector<uint8_t> head = prefix("Mv30", 2, 1);
  head.resize(300);
  ASSERT_EQ(write(fds[1], head.data(), head.size()), 300);
  close(fds[1]);
  const std::string piped = "/proc/self/fd/" + std::to_string(fds[0]);
  const struct {
    const char* what;
    std::function<void()> read;
    std::string output;
  } cases[] = {
      {"fill_deflist, head", [&] { mix::fill_deflist(mem); }, "Error: Reading _head \n     : Invalid data\n"},
      {"fill_deflist, pipe", [&] { mix::fill_deflist(piped); },
       "Error: Cannot open file '" + piped + "' for LIST information.\n     : Permission denied\n"},
      {"read options, head", [&] { mix::read_options(mem); },
       "Error: Reading _head info from file '" + mem + "'.\n     : Invalid data\n"},
      {"check, head", [&] { mix::check_file(mem, mix::kCheckConfig); },
       "Error: Reading _head info from file '" + mem + "'.\n     : Invalid data\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(mixtest::fatal_output(c.read), c.output) << c.what;
  close(fds[0]);
  EXPECT_EQ(cfg.defaultlist, nullptr) << "a failed read loaded a list";
}

TEST_F(ConfigTest, ReadingOptionsChangesHeadOptionsAndCustomOnly) {
  load_old_list();
  cfg.sts[3] = sts_entry(5, 50);
  mix::config_path = "ELSE.MXL";
  mix::restore_mode = mix::RestoreMode::SavedBlock;
  std::vector<uint8_t> f = prefix("Mv30", 3, 1, {sts_entry(1, 10)});
  f[6] = 'D';
  f[206] = 0x3E;  // retain_bits
  f[220] = 100;   // factor
  f[222] = 0;     // slot 0 off
  f[223] = 30;    // weight 30
  f[401] = 9;     // slot 89 weight
  mixtest::write_file("O.MXL", f);
  const uint8_t* block = cfg.defaultlist;
  mix::read_options("O.MXL");
  EXPECT_EQ(cfg.head.model, 3);
  EXPECT_EQ(cfg.head.description[0][0], 'D');
  EXPECT_EQ(cfg.options_edit.retain_bits, 0x3E);
  EXPECT_EQ(cfg.options_edit.factor, 100);
  EXPECT_EQ(cfg.custom_edit[0].on, 0);
  EXPECT_EQ(cfg.custom_edit[0].weight, 30);
  EXPECT_EQ(cfg.custom_edit[89].weight, 9);
  EXPECT_EQ(cfg.sts[3].recsize, 50u);
  EXPECT_EQ(cfg.sts[0].recsize, 0u);
  EXPECT_EQ(cfg.defaultlist, block);
  EXPECT_EQ(list(), (std::vector<uint16_t>{11, 22, 33}));
  EXPECT_EQ(mix::config_path, "ELSE.MXL");
  EXPECT_EQ(mix::restore_mode, mix::RestoreMode::SavedBlock);
}

TEST_F(ConfigTest, ReadingOptionsDoesNotTestTheMagicAndKeepsWhatAShortFileLacks) {
  cfg.custom_edit[89] = {0, 12};
  std::vector<uint8_t> f = prefix("XXXX", 2, 1);
  f[210] = 0x10;
  f.resize(300);
  mixtest::write_file("SHORT.MXL", f);
  mix::read_options("SHORT.MXL");
  EXPECT_EQ(std::memcmp(cfg.head.magic.data(), "XXXX", 4), 0);
  EXPECT_EQ(cfg.options_edit.special_bits, 0x10);
  EXPECT_EQ(cfg.custom_edit[0].on, 0);      // byte 222, read
  EXPECT_EQ(cfg.custom_edit[89].weight, 12);  // byte 401, past the end
  EXPECT_EQ(mixtest::fatal_output([] { mix::read_options("NONE.MXL"); }),
            "Error: Cannot Read file 'NONE.MXL'.\n     : File not found\n");
}

const std::string kTop = "\xDB" + std::string(32, '\xDF') + "\xDB";
const std::string kBottom = "\xDB" + std::string(32, '\xDC') + "\xDB";

std::vector<std::string> lines() {
  std::vector<std::string> v;
  for (const auto& d : cfg.head.description) v.emplace_back(d.data(), strnlen(d.data(), d.size()));
  return v;
}

TEST_F(ConfigTest, CheckPutsTheBoxesIntoTheDescription) {
  std::vector<uint8_t> good = prefix("Mv30", 2, 1);
  std::memcpy(&good[6], "first", 5);
  std::memcpy(&good[128], "third", 5);
  mixtest::write_file("GOOD.MXL", good);
  std::vector<uint8_t> bad = good;
  bad[0] = 'X';
  mixtest::write_file("BAD.MXL", bad);
  std::vector<uint8_t> tiny = {'M', 'v', '3', '0'};  // right magic, nothing else
  mixtest::write_file("TINY4.MXL", tiny);

  const std::vector<std::string> invalid = {kTop, "\xDD INVALID .MXL FILE - Delete it! \xDE", kBottom};
  const std::vector<std::string> weights = {kTop, "\xDD  POSSIBLE Varisel weight file. \xDE", kBottom};
  for (const auto& l : invalid) ASSERT_EQ(l.size(), 34u);
  for (const auto& l : weights) ASSERT_EQ(l.size(), 34u);

  const struct {
    const char* path;
    int kind;
    std::vector<std::string> want;
  } cases[] = {
      {"GOOD.MXL", mix::kCheckConfig, {"first", "", "third"}},
      {"BAD.MXL", mix::kCheckConfig, invalid},
      // The weight file is never opened: a missing one is fine.
      {"NOSUCH.W", mix::kCheckWeights, weights},
  };
  for (const auto& c : cases) {
    mix::set_description(0, "stale");
    mix::check_file(c.path, c.kind);
    EXPECT_EQ(lines(), c.want) << c.path;
  }
  // A four-byte file with the right magic keeps the lines the read did not reach.
  mix::set_description(0, "kept");
  mix::check_file("TINY4.MXL", mix::kCheckConfig);
  EXPECT_EQ(lines()[0], "kept");
}

TEST_F(ConfigTest, CheckOfAnotherKindDoesNothing) {
  mix::set_description(1, "same");
  cfg.head.model = 77;
  for (int kind : {0, 3, -1}) {
    mix::check_file("NOSUCH.MXL", kind);
    EXPECT_EQ(lines()[1], "same");
    EXPECT_EQ(cfg.head.model, 77);
  }
  EXPECT_EQ(mixtest::fatal_output([] { mix::check_file("NOSUCH.MXL", mix::kCheckConfig); }),
            "Error: Cannot Read file 'NOSUCH.MXL'.\n     : File not found\n");
}

}  // namespace
