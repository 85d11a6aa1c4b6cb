/*
 * Checks how weight files become part weights. Text is split into entry lines of name and value,
 * each value turns into a number of hundredths, and a rule turns that number into an on flag and a
 * weight for one slot of the custom table. The plain tests run these stages on strings in memory.
 * The fixture tests write real files and send them through the import, which adds the log, the
 * error codes and the refusal of files it will not read. Most table checks begin with one same
 * weight in all slots, so an untouched slot can be told from a written one.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include <string>
#include <vector>

#include "config/config.h"
#include "engine/catalogue.h"
#include "engine/weights.h"
#include "engine_fixture.h"
#include "platform/files.h"
#include "shell/log.h"

namespace engtest {
namespace {

using WeightsTest = EngineTest;
using Custom = std::array<mix::CustomEntry, mix::kCustomSlots>;

// Starts each slot switched on. Applying a file turns unnamed classic slots off but leaves their
// weight, so the start weight w shows whether a slot was written or merely cleared.
Custom weights_of(uint8_t w) {
  Custom c;
  for (auto& e : c) e = mix::CustomEntry{1, w};
  return c;
}

TEST(WeightNumber, ValueTimesHundredInSinglePrecision) {
  // The product is rounded to single precision and then cut to a whole number. 2.1 is stored a
  // little low, so its product stays just under 210 and gives 209. 0.19 is stored low too, but its
  // product rounds up to 19; in double precision it would be cut to 18. A second point ends the
  // number, so "1.2.3" counts as 1.2, and results above 65535 are held there: 655.36 would be
  // 65536.
  const std::pair<const char*, uint16_t> cases[] = {
      {"", 0},        {".", 0},          {"0", 0},         {"0.009", 0},     {"0.01", 1},
      {".05", 5},     {"0.19", 19},      {"0.5", 50},      {"1", 100},       {"1.5", 150},
      {"2.1", 209},   {"2.55", 255},     {"3", 300},       {"1.2.3", 120},   {"655.34", 65534},
      {"655.36", 65535}, {"999999999", 65535}, {"00002", 200},
  };
  for (const auto& [value, number] : cases) EXPECT_EQ(mix::weight_number(value), number) << '"' << value << '"';
}

TEST(WeightRule, OffTenthsAndCeiling) {
  struct Case {
    uint16_t number;
    bool on;
    uint8_t weight;
  };
  // Zero means off, with weight 1. Other numbers are divided by ten, dropping the rest, and held
  // between 1 and 30: 19 gives 1, 299 gives 29, 9 is raised to 1 and 700 is lowered to 30.
  const Case cases[] = {{0, false, 1},  {1, true, 1},   {9, true, 1},    {10, true, 1},   {19, true, 1},
                        {20, true, 2},  {50, true, 5},  {209, true, 20}, {254, true, 25}, {299, true, 29},
                        {300, true, 30}, {700, true, 30}, {65535, true, 30}};
  for (const Case& c : cases) {
    // Both outputs start with values the case does not expect, so a rule that leaves one of them
    // unwritten fails.
    bool on = !c.on;
    uint8_t w = 0;
    mix::weight_rule(c.number, on, w);
    EXPECT_EQ(on, c.on) << c.number;
    EXPECT_EQ(w, c.weight) << c.number;
  }
}

TEST(WeightText, EntryLines) {
  struct Case {
    std::string text;
    std::vector<std::pair<std::string, std::string>> lines;  // name, value
  };
  // An entry line has a capital letter in its first column; a blank, a digit, a small letter or a
  // semicolon there yields no line. The name runs to a blank, a tab or a byte such as 0xB0, which
  // is why "IMP=4" is all name. The value takes digits and points, nine characters at most, and
  // ends at the first other character, so "IMP x2" keeps an empty value. The literal with 0xB1 is
  // split in two because the 4 would otherwise join the hex escape.
  const Case cases[] = {
      {"IMP 1.5\nBARON 0\n", {{"IMP", "1.5"}, {"BARON", "0"}}},
      {"imp 1.5\n", {}},
      {"IMPS 1.5\n", {{"IMPS", "1.5"}}},
      {"SHOTGUN .05 ; light\n", {{"SHOTGUN", ".05"}}},
      {"CYBORG", {{"CYBORG", ""}}},
      {"BARREL 2;x\n", {{"BARREL", "2"}}},
      {"; IMP 3\n  IMP 3\n3 IMP\n", {}},
      {"IMP\t\t2\r\n", {{"IMP", "2"}}},
      {"IMP\xB0\xB1" "4\n", {{"IMP", "4"}}},
      {"IMP=4\n", {{"IMP=4", ""}}},
      {"IMP x2\n", {{"IMP", ""}}},
      {"IMP 1234567890\n", {{"IMP", "123456789"}}},
      {"IMP 1.5abc\nDEMON 2 3\n", {{"IMP", "1.5"}, {"DEMON", "2"}}},
      {"\n\r\nZ\n", {{"Z", ""}}},
      {"", {}},
  };
  for (const Case& c : cases) {
    std::vector<mix::WeightLine> got = mix::parse_weight_text(c.text);
    // The loop below indexes the expected lines by the parsed count, so a different count has to
    // stop the test here.
    ASSERT_EQ(got.size(), c.lines.size()) << c.text;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].name, c.lines[i].first) << c.text;
      EXPECT_EQ(got[i].value, c.lines[i].second) << c.text;
    }
  }
}

TEST(WeightText, LongLinesAreReadInPiecesOf158) {
  // The second piece of a long line begins a line of its own.
  std::string text = "IMP 1.5" + std::string(151, ' ') + "BARON 2\n";
  // "IMP 1.5" is 7 characters and the blanks are 151, together 158, so BARON stands in the first
  // column of the second piece and counts as a name.
  std::vector<mix::WeightLine> got = mix::parse_weight_text(text);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].name, "BARON");
  EXPECT_EQ(got[1].value, "2");
  // A piece of exactly 158 characters leaves only the line end behind.
  text = "IMP 2" + std::string(153, ' ') + "\nDEMON 1\n";
  // 5 and 153 characters fill the piece, and the newline left over must not produce an empty entry
  // between the two lines.
  got = mix::parse_weight_text(text);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].name, "DEMON");
  // A comment reaches only to the end of its piece.
  text = ";" + std::string(157, 'x') + "SPIDER 3\n";
  // The semicolon and 157 letters use up the first piece, so SPIDER begins a fresh one outside the
  // comment.
  got = mix::parse_weight_text(text);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].name, "SPIDER");
}

TEST(WeightText, LargeInputsAreSplitInOnePass) {
  // One line of 1 MiB in pieces of exactly 158, each an entry line.
  std::string piece = "BARON 1";
  piece.resize(158, ' ');
  // 1048576 / 158 gives 6636 whole pieces; the division drops the remainder, so the text stays
  // just under 1 MiB.
  const size_t pieces = (size_t{1} << 20) / 158;
  std::string text;
  for (size_t i = 0; i < pieces; ++i) text += piece;
  text += "\n";
  std::vector<mix::WeightLine> got = mix::parse_weight_text(text);
  ASSERT_EQ(got.size(), pieces);
  EXPECT_EQ(got.back().name, "BARON");
  // The value 1 becomes the number 100, and a tenth of that is the weight 10.
  EXPECT_EQ(got.back().weight, 10);
  // One line of 1 MiB whose pieces after the first are no entry lines.
  text = "IMP 2" + std::string((size_t{1} << 20) - 5, 'a');
  // The first piece ends its value at the first 'a' and gives weight 20. The later pieces begin
  // with a small letter, so none of them is an entry.
  got = mix::parse_weight_text(text);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].weight, 20);
  // 1 MiB of short lines.
  text.clear();
  while (text.size() < (size_t{1} << 20)) text += "IMP 1\r\nDEMON .5\n";
  got = mix::parse_weight_text(text);
  // One round of the text is 7 + 9 = 16 bytes and holds two entry lines. 1 MiB is a multiple of
  // 16, so the text consists of whole rounds.
  ASSERT_EQ(got.size(), text.size() / 16 * 2);
  EXPECT_EQ(got[got.size() - 2].name, "IMP");
  EXPECT_EQ(got.back().value, ".5");
}

TEST(WeightText, KeywordsReachTheirSlots) {
  struct Case {
    const char* name;
    int slot;
  };
  // The whole name has to match: IMPS does not fall back to IMP. A name that is no keyword still
  // gives a line, marked with slot -1, which lets the import report it.
  const Case cases[] = {{"HUMAN", 6},     {"CACODEMN", 12}, {"CELLPACK", 28}, {"ENERCELL", 29},
                        {"BLUEBALL", 41}, {"MAP", 38},      {"BARREL", 89},   {"IMPS", -1},
                        {"MAPS", -1},     {"HUMANS", -1},   {"KEY", -1}};
  for (const Case& c : cases) {
    auto got = mix::parse_weight_text(std::string(c.name) + " 1\n");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].slot, c.slot) << c.name;
  }
}

TEST(WeightText, ImpAndBaron) {
  Custom c = weights_of(7);
  // IMP is slot 8 and BARON slot 13. The value 0 switches BARON off and also writes weight 1,
  // while a classic slot the text does not name goes off and keeps its 7.
  mix::apply_weight_lines(mix::parse_weight_text("IMP 1.5\nBARON 0\n"), c);
  for (int s = 0; s < mix::kCustomSlots; ++s) {
    if (s == 8) {
      EXPECT_EQ(c[8].on, 1);
      EXPECT_EQ(c[8].weight, 15);
    } else if (s == 13) {
      EXPECT_EQ(c[13].on, 0);
      EXPECT_EQ(c[13].weight, 1);
    } else {
      // DOOM II's slots are none of a weight file's business.
      EXPECT_EQ(c[static_cast<size_t>(s)].on, s < mix::kClassicSlots ? 0 : 1) << s;
      EXPECT_EQ(c[static_cast<size_t>(s)].weight, 7) << s;
    }
  }
}

TEST(WeightText, SettingsOfLines) {
  struct Case {
    const char* text;
    int slot;
    uint8_t on, weight;
  };
  // When a name is repeated the later line wins: 1 then 0 ends off with weight 1, 0 then 0.5 ends
  // on with weight 5. The last two texts name no known part, so slot 8 is only cleared and keeps
  // 7.
  const Case cases[] = {
      {"SHOTGUN .05 ; light\n", 16, 1, 1}, {"CYBORG\n", 14, 0, 1},     {"BARREL 2;x\n", 89, 1, 20},
      {"CHAINGUN 2.1\n", 17, 1, 20},      {"PLASMA 2.55\n", 19, 1, 25}, {"BFG9000 7\n", 21, 1, 30},
      {"CLIP 655.36\n", 22, 1, 30},       {"IMP 1\nIMP 0\n", 8, 0, 1},  {"IMP 0\nIMP 0.5\n", 8, 1, 5},
      {"imp 1.5\n", 8, 0, 7},             {"IMPS 1.5\n", 8, 0, 7},
  };
  for (const Case& k : cases) {
    Custom c = weights_of(7);
    mix::apply_weight_lines(mix::parse_weight_text(k.text), c);
    EXPECT_EQ(c[static_cast<size_t>(k.slot)].on, k.on) << k.text;
    EXPECT_EQ(c[static_cast<size_t>(k.slot)].weight, k.weight) << k.text;
  }
}

TEST(WeightText, PartsWithoutKeywordAreAlwaysOff) {
  std::string all;
  for (const auto& k : mix::weight_keywords) all += std::string(k.keyword.data()) + " 1\n";
  Custom c = weights_of(3);
  mix::apply_weight_lines(mix::parse_weight_text(all), c);
  int on = 0;
  for (int s = 0; s < mix::kClassicSlots; ++s) on += c[static_cast<size_t>(s)].on;
  // Each slot counts once, so two keywords that led to the same slot would lower this sum.
  EXPECT_EQ(on, 39);
  for (int s : {0, 1, 2, 3, 4, 5, 44, 60, 88}) EXPECT_EQ(c[static_cast<size_t>(s)].on, 0) << s;
}

TEST_F(WeightsTest, ImportLogsEveryEntryLine) {
  mixtest::write_file("W.W", {});
  std::string text = "IMP 1.5\nIMPS 1.5\nimp 2\nSHOTGUN .05 ; light\nCYBORG\n";
  mixtest::write_file("W.W", std::vector<uint8_t>(text.begin(), text.end()));
  ASSERT_TRUE(mix::log_open());
  Custom c = weights_of(4);
  std::vector<mix::WeightLine> lines;
  int err = -1;
  // The error starts at -1 so that a successful import has to set it to 0 itself.
  ASSERT_TRUE(mix::import_weight_file("W.W", c, &lines, err));
  mix::log_close();
  EXPECT_EQ(err, 0);
  EXPECT_EQ(lines.size(), 4u);
  // The number after the dash is the value in hundredths, not the weight: 1.5 is logged as 150 and
  // stored as 15. An unknown name is logged with 0 and a line of its own, and "imp 2" leaves no
  // trace because it is no entry line.
  EXPECT_EQ(log_text(),
            "W.W\n"
            "name:[     IMP] value:[  1.5] - 150\n"
            "name:[    IMPS] value:[  1.5] - 0\n"
            "unknown keyword IMPS: the line is ignored\n"
            "name:[ SHOTGUN] value:[  .05] - 5\n"
            "name:[  CYBORG] value:[     ] - 0\n");
  EXPECT_EQ(c[8].weight, 15);
  EXPECT_EQ(c[16].weight, 1);
}

TEST_F(WeightsTest, MissingFileChangesNothing) {
  Custom c = weights_of(9);
  int err = 0;
  EXPECT_FALSE(mix::import_weight_file("NONE.W", c, nullptr, err));
  EXPECT_EQ(err, pc::kErrNoFile);
  // Even a text without entry lines turns the classic slots off, so slots that are all still on
  // show that nothing was applied.
  for (const auto& e : c) {
    EXPECT_EQ(e.on, 1);
    EXPECT_EQ(e.weight, 9);
  }
}

TEST_F(WeightsTest, OnlyARegularFileOfAtMostOneMebibyteIsRead) {
  std::string fits = "IMP 1.5\n";
  // Blanks fill the file up to the limit exactly; they add no entry lines, so the IMP line alone
  // decides the result.
  fits.resize(static_cast<size_t>(mix::kWeightFileMax), ' ');
  mixtest::write_file("FITS.W", std::vector<uint8_t>(fits.begin(), fits.end()));
  Custom c = weights_of(9);
  int err = 0;
  ASSERT_TRUE(mix::import_weight_file("FITS.W", c, nullptr, err));
  EXPECT_EQ(c[8].weight, 15);

  std::string big = "BARON 3\n";
  // One byte over the limit must refuse the whole file; its valid BARON line may not take effect.
  big.resize(static_cast<size_t>(mix::kWeightFileMax) + 1, ' ');
  mixtest::write_file("BIG.W", std::vector<uint8_t>(big.begin(), big.end()));
  ASSERT_EQ(mkfifo("FIFO.W", 0600), 0);
  std::filesystem::create_directory("DIR.W");
  const std::pair<const char*, int> cases[] = {
      {"BIG.W", pc::kErrResultTooLarge},
      // Neither waits for a writer nor reads without end.
      {"FIFO.W", pc::kErrAccess},
      {"/dev/zero", pc::kErrAccess},
      {"DIR.W", pc::kErrAccess},
  };
  // The table is filled anew for each path, so a change made by one refused file cannot hide in
  // the next case.
  for (const auto& [path, want] : cases) {
    c = weights_of(9);
    EXPECT_FALSE(mix::import_weight_file(path, c, nullptr, err)) << path;
    EXPECT_EQ(err, want) << path;
    for (const auto& e : c) {
      EXPECT_EQ(e.on, 1) << path;
      EXPECT_EQ(e.weight, 9) << path;
    }
  }
}

}  // namespace
}  // namespace engtest
