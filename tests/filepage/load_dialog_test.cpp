// The load dialog's outcomes and refusals, the convert dialog and the weight
// file listing it shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/configfile.h"
#include "filepage_fixture.h"
#include "pages/dialogs.h"
#include "pages/filelist.h"
#include "platform/console.h"
#include "platform/input.h"
#include "shell/log.h"
#include "shell/nav.h"
#include "shell/resources.h"

namespace fptest {
namespace {

// The letters are sent as scan codes, since these are Alt combinations. A plain 'L' is a different
// input and cancels the dialog, as a test below shows.
constexpr uint8_t kAltL = 0x26, kAltR = 0x13, kAltA = 0x1E;
enum { kMxlload = 5, kMxlconv = 6, kMxlrsuc = 19, kMxlrandm = 20 };
const std::vector<pc::Tone> kBuzz = {{100, 90}, {80, 90}};
// The things of the small WAD's maps.
size_t kThings() { return toptest::wad_parts(toptest::small_wad().bytes()).size(); }

// Opens the dialog on a file of the browse directory, which is named in DOS form as the page would
// do. The result 1 means the page is left for another, 0 that it stays.
class LoadDialog : public FilePage {
 protected:
  std::string dos(const std::string& name) const { return mix::shell.browse_dir + "\\" + name; }
  int load(const std::string& name, int kind) { return mix::load_dialog(dos(name), kind, 0); }
};

TEST_F(LoadDialog, TinyLoadStartsARestoreWithTheFilesParts) {
  std::vector<uint8_t> b = config(1, "tiny");
  // Each part becomes the 16-bit value 0x0055, low byte first, so the list loaded from this file
  // cannot be mistaken for the one already in memory.
  for (size_t i = mix::kPrefixSize; i < b.size(); i += 2) b[i] = 0x55, b[i + 1] = 0;
  touch("T.MXL", b);
  user.scan(kAltL);
  // Leaving with 1 goes together with the navigation state below: the page is done, a restore is
  // due and the action is 3. The mode says where the restore takes its parts from.
  EXPECT_EQ(load("T.MXL", 1), 1);
  EXPECT_TRUE(mix::nav.page_done);
  EXPECT_TRUE(mix::nav.restore_run);
  EXPECT_EQ(mix::nav.action, 3);
  EXPECT_EQ(mix::restore_mode, mix::RestoreMode::DefaultList);
  EXPECT_EQ(mix::config_path, dir.file("T.MXL"));
  // A part takes two bytes, so the count is half of what follows the prefix.
  ASSERT_EQ(mix::defaultlist_count(), (b.size() - mix::kPrefixSize) / 2);
  for (uint32_t i = 0; i < mix::defaultlist_count(); ++i) EXPECT_EQ(mix::defaultlist_at(i), 0x55);
  EXPECT_FALSE(shows(kMxlload, 18, 18));
}

TEST_F(LoadDialog, HugeLoadByClickReadsNothingYetAndLogs) {
  mix::write_config_file(dir.file("H.MXL"), mix::kSaveHuge);
  mix::log_open();
  // The address and size are kept to show that loading a HUGE file replaces no list. Only the mode
  // and the path are set here, and the saved block is left for the restore.
  const uint8_t* list = mix::cfg.defaultlist;
  uint32_t bytes = mix::cfg.defaultlist_bytes;
  user.click(20, 21);
  EXPECT_EQ(load("H.MXL", 1), 1);
  EXPECT_EQ(mix::nav.action, 3);
  EXPECT_EQ(mix::restore_mode, mix::RestoreMode::SavedBlock);
  EXPECT_EQ(mix::cfg.defaultlist, list);
  EXPECT_EQ(mix::cfg.defaultlist_bytes, bytes);
  mix::log_close();
  // The log has the DOS form of the path, unlike the configuration path, which is kept in the
  // host's form.
  EXPECT_NE(log_text().find("HUGE - Load " + dos("H.MXL") + "\n"), std::string::npos) << log_text();
}

TEST_F(LoadDialog, ReadTakesTheOptionsAndStaysOnThePage) {
  std::vector<uint8_t> b = config(1, "read me");
  // Values are stored low byte first, so these two bytes read as 0x1234. The custom table begins
  // at byte 222 with two bytes a slot, the on flag and then the weight, which puts slot 5 at bytes
  // 232 and 233.
  b[206] = 0x34, b[207] = 0x12;  // retain_bits
  b[222 + 2 * 5] = 0, b[223 + 2 * 5] = 7;
  touch("R.MXL", b);
  user.scan(kAltR).wait();
  // The script ends while the success box waits for input. The exception leaves the call with the
  // box still on the screen, where it can be checked.
  EXPECT_THROW(load("R.MXL", 1), pc::ScriptExhausted);
  EXPECT_TRUE(shows(kMxlrsuc, 29, 22));

  // The interrupted call left its drawing and state behind, so the backend, the navigation and the
  // screen are reset before the same steps run to their end.
  hb = pc::HeadlessBackend();
  mix::nav = mix::Nav{};
  pc::con_attr(0x07);
  pc::con_clear();
  user.scan(kAltR).click(3, 3);
  EXPECT_EQ(load("R.MXL", 1), 0);
  EXPECT_EQ(mix::cfg.options_edit.retain_bits, 0x1234);
  EXPECT_EQ(mix::cfg.custom_edit[5].on, 0);
  EXPECT_EQ(mix::cfg.custom_edit[5].weight, 7);
  EXPECT_FALSE(mix::nav.page_done);
  // Read copies the options but does not make the file the current configuration.
  EXPECT_EQ(mix::config_path, "DEFAULT.MXL");
  // The screen under the box is back.
  EXPECT_EQ(pc::con_char_at(18, 18), ' ');
  EXPECT_EQ(pc::con_attr_at(64, 33), 0x07);
}

TEST_F(LoadDialog, ReadGivesTheSavedSeedBackOnTheTopBar) {
  // An extended file (a DOOM II slot off) with a seed; a classic one without.
  mix::cfg.custom_edit[mix::kClassicSlots] = mix::CustomEntry{0, 1};
  mix::cfg.choices.seed = 4321;
  mix::cfg.choices.from_original = false;
  mix::write_config_file(dir.file("SEEDED.MXL"), mix::kSaveTiny);
  mix::write_config_file(dir.file("CLASSIC.MXL"), mix::kSaveTiny, nullptr, mix::kWorkSave, true);
  struct Case {
    const char* name;
    uint16_t seed;
    bool from_original;
  };
  const Case cases[] = {{"SEEDED.MXL", 4321, false}, {"CLASSIC.MXL", 7, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hb = pc::HeadlessBackend();
    // Seed and origin start with values that differ from the extended file's. SEEDED must change
    // both to 4321 and false, while CLASSIC carries no seed and must leave 7 and true standing.
    mix::nav.seed = 7;
    mix::cfg.choices.from_original = true;
    pc::con_clear();
    user.scan(kAltR).click(3, 3);
    EXPECT_EQ(load(c.name, 1), 0);
    EXPECT_EQ(mix::nav.seed, c.seed);
    EXPECT_EQ(mix::cfg.choices.from_original, std::optional<bool>(c.from_original));
    // The top bar is checked only where the file brought a seed; its four digits stand in columns
    // 27 to 30.
    if (c.seed != 7) {
      std::string shown;
      for (int col = 27; col <= 30; ++col) shown += static_cast<char>(pc::con_char_at(col, 3));
      EXPECT_EQ(shown, "4321");
    }
  }
}

TEST_F(LoadDialog, CancelAndKeysThatDoNothing) {
  touch("C.MXL", config(1, "cancel me"));
  struct Case {
    const char* what;
    std::function<void(toptest::Person&)> script;
  } cases[] = {
      {"a plain key", [](auto& u) { u.key('L'); }},
      {"the close button", [](auto& u) { u.click(51, 31); }},
      {"an arrow, a click beside the buttons, then Esc",
       [](auto& u) { u.scan(pc::kScanUp).scan(pc::kScanF1).click(26, 21).click(30, 26).key(27); }},
  };
  for (const auto& c : cases) {
    pc::con_attr(0x07);
    pc::con_clear();
    c.script(user);
    EXPECT_EQ(load("C.MXL", 1), 0) << c.what;
    EXPECT_FALSE(mix::nav.page_done) << c.what;
    // An unused rest of the script would mean the dialog closed too early. In the last case the
    // arrow, F1 and both clicks must be consumed without effect before Esc closes it.
    EXPECT_TRUE(hb.script_done()) << c.what;
    // The path bar and the preview are drawn again.
    EXPECT_EQ(text_at(18, 42, static_cast<int>(mix::shell.browse_dir.size())), mix::shell.browse_dir) << c.what;
    EXPECT_EQ(text_at(16, 39, 9), "cancel me") << c.what;
    EXPECT_EQ(pc::con_attr_at(16, 39), 0x74) << c.what;
    hb = pc::HeadlessBackend();
  }
  // An extended key leaves the dialog open.
  user.scan(pc::kScanDown).wait();
  EXPECT_THROW(load("C.MXL", 1), pc::ScriptExhausted);
  EXPECT_TRUE(shows(kMxlload, 18, 18));
}

TEST_F(LoadDialog, RefusedFilesBuzzAndNeverLoad) {
  mix::write_config_file(dir.file("FULL.MXL"), mix::kSaveHuge);
  std::vector<uint8_t> huge = mixtest::read_file(dir.file("FULL.MXL"));
  // A single missing byte at the end has to be enough to refuse a HUGE file.
  std::vector<uint8_t> cut(huge.begin(), huge.end() - 1);
  std::vector<uint8_t> wrong = config(1, "x");
  // Changes one byte near the start, where the format is recognised; the rest of the file stays
  // valid.
  wrong[3] = '2';
  std::vector<uint8_t> short_tiny = config(1, "x");
  short_tiny.resize(881);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool invalid_box;
  } cases[] = {
      {"MAGIC.MXL", wrong, true},
      {"FLAG0.MXL", config(0, "flag 0"), false},
      {"FLAGNEG.MXL", config(0x80, "flag 128"), false},
      {"SHORT.MXL", short_tiny, true},
      {"CUT.MXL", cut, true},
      {"HEAD.MXL", std::vector<uint8_t>(wrong.begin(), wrong.begin() + 100), true},
  };
  // No input is scripted, so these files must be turned down before the dialog waits for a key;
  // otherwise the call would end in an exception. The two files with a bad flag buzz without the
  // INVALID box.
  for (const Case& c : cases) {
    touch(c.name, c.bytes);
    // A fresh navigation state keeps an earlier case from deciding the page_done check.
    mix::nav = mix::Nav{};
    EXPECT_EQ(load(c.name, 1), 0) << c.name;
    EXPECT_EQ(hb.tones(), kBuzz) << c.name;
    EXPECT_FALSE(mix::nav.page_done) << c.name;
    EXPECT_EQ(mix::config_path, "DEFAULT.MXL") << c.name;
    EXPECT_EQ(text_at(16, 40, 9) == "\xDD INVALID", c.invalid_box) << c.name;
    hb.clear_tones();
  }
  // A file that is gone by the time it is activated.
  EXPECT_EQ(load("GONE.MXL", 1), 0);
  EXPECT_EQ(hb.tones(), kBuzz);
  EXPECT_EQ(text_at(16, 40, 9), "\xDD INVALID");
}

// A restore from a file saved from another WAD would give the maps other
// things: Load refuses it with a box that says why; Read still takes its
// options.
TEST_F(LoadDialog, LoadRefusesAFileOfAnotherWad) {
  mix::write_config_file(dir.file("FULL.MXL"), mix::kSaveHuge);
  const std::vector<uint8_t> huge = mixtest::read_file(dir.file("FULL.MXL"));
  // The section table follows the head, the options and the custom table. Its entries are 16 bytes
  // with the section's length at byte 4, so the second map's length is at sts + 20.
  const size_t sts = mix::kHeadSize + mix::kOptionsSize + mix::kCustomSize;
  const uint32_t map2 = huge[sts + 16 + 4] | huge[sts + 16 + 5] << 8;
  // One map of the two: its second section gone from the table and the file.
  std::vector<uint8_t> one_map = huge;
  // Table and data have to shrink together: the entry is zeroed and the same number of bytes cut
  // from the end. A mismatch between them would make the file damaged instead of one for another
  // WAD.
  std::fill(one_map.begin() + sts + 16, one_map.begin() + sts + 32, 0);
  one_map.resize(one_map.size() - map2);
  // The second map a record shorter.
  std::vector<uint8_t> fewer = huge;
  // A thing takes 10 bytes, so the second map loses exactly one, and the file gets shorter by the
  // same 10.
  fewer[sts + 16 + 4] = static_cast<uint8_t>(map2 - 10), fewer[sts + 16 + 5] = static_cast<uint8_t>((map2 - 10) >> 8);
  fewer.resize(fewer.size() - 10);
  // A TINY list of one part more than the WAD has things.
  std::vector<uint8_t> longer = config(1, "longer");
  // One more 16-bit part: the list is then one longer than the number of things.
  longer.insert(longer.end(), {1, 0});
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string box;
  } cases[] = {
      {"ONE.MXL", one_map, "\xDD NOT FOR THIS WAD - 1 map in it, 2 in the WAD \xDE"},
      {"FEWER.MXL", fewer, "\xDD NOT FOR THIS WAD - map 2: " + std::to_string(map2 / 10 - 1) + " things, " +
                               std::to_string(map2 / 10) + " in the WAD \xDE"},
      {"LONGER.MXL", longer, "\xDD NOT FOR THIS WAD - " + std::to_string(kThings() + 1) + " parts, " +
                                 std::to_string(kThings()) + " things in the WAD \xDE"},
  };
  const uint8_t* list = mix::cfg.defaultlist;
  // The bytes are copied, since a refused load could overwrite the list in place and leave its
  // address and size unchanged.
  const std::vector<uint8_t> list_before(list, list + mix::cfg.defaultlist_bytes);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    touch(c.name, c.bytes);
    mix::nav = mix::Nav{};
    user.scan(kAltL);
    EXPECT_EQ(load(c.name, 1), 0);
    // The key was consumed, so these files do open the dialog; the refusal comes with the Load
    // command.
    EXPECT_TRUE(hb.script_done());
    EXPECT_EQ(hb.tones(), kBuzz);
    EXPECT_FALSE(mix::nav.page_done);
    EXPECT_FALSE(mix::nav.restore_run);
    EXPECT_EQ(mix::config_path, "DEFAULT.MXL");
    ASSERT_EQ(mix::cfg.defaultlist_bytes, list_before.size());
    EXPECT_TRUE(std::equal(list_before.begin(), list_before.end(), mix::cfg.defaultlist));
    // The box grows with its message: the text is on row 40 and the frame on rows 39 and 41, its
    // right end found from the text's length.
    EXPECT_EQ(text_at(16, 40, static_cast<int>(c.box.size())), c.box);
    EXPECT_EQ(text_at(16, 39, 2), "\xDB\xDF");
    EXPECT_EQ(pc::con_char_at(16 + static_cast<int>(c.box.size()) - 1, 41), 0xDB);
    EXPECT_FALSE(shows(kMxlload, 18, 18));
    hb.clear_tones();
  }
  hb = pc::HeadlessBackend();
  user.scan(kAltR).key(' ');
  // A value the file does not hold, so the 0 found after Read must have come from the file.
  mix::cfg.options_edit.retain_bits = 0x0042;
  EXPECT_EQ(load("LONGER.MXL", 1), 0);
  EXPECT_EQ(mix::cfg.options_edit.retain_bits, 0);
}

// The page's fields show two digits: a file's maxima above 99 are read as 99.
TEST_F(LoadDialog, ReadKeepsMaximaInTheirRange) {
  std::vector<uint8_t> b = config(1, "maxima");
  // The six maxima are single bytes from byte 214 on. 100, 150 and 255 are lowered to 99, while
  // 99, 0 and 7 pass unchanged.
  const uint8_t maxima[6] = {99, 100, 150, 255, 0, 7};
  std::copy(maxima, maxima + 6, b.begin() + 214);
  touch("M.MXL", b);
  user.scan(kAltR).key(' ');
  EXPECT_EQ(load("M.MXL", 1), 0);
  const uint8_t want[6] = {99, 99, 99, 99, 0, 7};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(mix::cfg.options_edit.maximum[i], want[i]) << i;
}

// Takes the row before the column, the other way round from the fixture's text_at.
std::string row_text(int row, int col, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>(pc::con_char_at(col + i, row));
  return s;
}

std::string listed(const char* name, const char* value) {
  char b[64];
  // The name is padded to 8, then come 3 blanks and the value set right in 4, together the 15
  // characters that the row checks compare.
  std::snprintf(b, sizeof b, "%-8s   %4s", name, value);
  return b;
}

TEST_F(LoadDialog, ConvertListsTheKeywordLinesAndGoesToPageTwo) {
  // Five of the seven lines get a row. "imp 2" is no entry line, and IMPS is an entry but no
  // keyword, so it appears in the log alone.
  const std::string text = "IMP 1.5\nimp 2\nBARON 0\nSHOTGUN .05 ; light\nCYBORG\nIMPS 1\nBARREL 2;x\n";
  touch("V.W", std::vector<uint8_t>(text.begin(), text.end()));
  mix::log_open();
  for (auto& e : mix::cfg.custom_edit) e = mix::CustomEntry{1, 4};
  user.key('a').wait();
  EXPECT_THROW(load("V.W", 2), pc::ScriptExhausted);
  // The box waits with its listing: one row per keyword line from row 9.
  EXPECT_EQ(row_text(6, 27, 26), "SMASH Any Key to continue.");
  EXPECT_EQ(pc::con_attr_at(27, 6), 0x1B);
  struct Row {
    int row;
    std::string text, weight;
  } rows[] = {{9, listed("IMP", "1.5"), "  15"},
              {10, listed("BARON", "0"), " off"},
              {11, listed("SHOTGUN", ".05"), "   1"},
              {12, listed("CYBORG", ""), " off"},
              {13, listed("BARREL", "2"), "  20"},
              {14, std::string(15, ' '), "    "}};
  // The last row has to be blank, which shows that IMPS took none. The weight column has the
  // result of the rule, so .05 stands as 1 and an empty value as off.
  for (const Row& r : rows) {
    EXPECT_EQ(row_text(r.row, 27, 15), r.text) << r.row;
    EXPECT_EQ(row_text(r.row, 47, 4), r.weight) << r.row;
  }
  EXPECT_EQ(pc::con_attr_at(27, 9), 0x1E);
  // Every entry line goes to the debug log, a name that is no keyword too.
  mix::log_close();
  EXPECT_NE(log_text().find("name:[    IMPS] value:[    1] - 0\n"), std::string::npos) << log_text();
  EXPECT_NE(log_text().find(dir.file("V.W") + "\n"), std::string::npos) << log_text();

  hb = pc::HeadlessBackend();
  // The first, interrupted call may already have changed the table, so it is filled again before
  // the full run.
  for (auto& e : mix::cfg.custom_edit) e = mix::CustomEntry{1, 4};
  pc::con_attr(0x07);
  pc::con_clear();
  user.scan(kAltA).key('k');
  EXPECT_EQ(load("V.W", 2), 1);
  EXPECT_EQ(mix::nav.page, 2);
  for (int s = 0; s < mix::kCustomSlots; ++s) {
    const mix::CustomEntry& e = mix::cfg.custom_edit[static_cast<size_t>(s)];
    // The keywords with a value above zero, IMP, SHOTGUN and BARREL, are on. The other classic
    // slots go off and those beyond them stay on.
    int on = s == 8 || s == 16 || s == 89 || s >= mix::kClassicSlots ? 1 : 0;
    // BARON and CYBORG are off but have had weight 1 written. Slots the file does not name keep
    // the 4.
    int weight = s == 8 ? 15 : s == 16 ? 1 : s == 13 || s == 14 ? 1 : s == 89 ? 20 : 4;
    EXPECT_EQ(e.on, on) << s;
    EXPECT_EQ(e.weight, weight) << s;
  }
  // Box and dialog are gone.
  EXPECT_EQ(pc::con_char_at(24, 3), ' ');
  EXPECT_EQ(pc::con_attr_at(57, 48), 0x07);
}

TEST_F(LoadDialog, ConvertCancelledOrUnreadableKeepsThePartList) {
  touch("V.W", {'I', 'M', 'P', ' ', '1', '\n'});
  for (auto& e : mix::cfg.custom_edit) e = mix::CustomEntry{1, 4};
  // A copy of the whole table, as a cancelled or failed conversion must leave the flags as well as
  // the weights.
  auto before = mix::cfg.custom_edit;
  struct Case {
    const char* what;
    const char* file;
    std::function<void(toptest::Person&)> script;
  } cases[] = {
      {"a key", "V.W", [](auto& u) { u.key('x'); }},
      {"the close button", "V.W", [](auto& u) { u.click(43, 27); }},
      {"an arrow, then Esc", "V.W", [](auto& u) { u.scan(pc::kScanUp).key(27); }},
      {"a file that is gone", "GONE.W", [](auto& u) { u.click(29, 25).click(30, 30, 2).click(30, 30); }},
  };
  for (const auto& c : cases) {
    mix::nav = mix::Nav{};
    c.script(user);
    EXPECT_EQ(load(c.file, 2), 0) << c.what;
    EXPECT_EQ(mix::nav.page, 1) << c.what;
    for (int i = 0; i < mix::kCustomSlots; ++i) {
      EXPECT_EQ(mix::cfg.custom_edit[static_cast<size_t>(i)].on, before[static_cast<size_t>(i)].on) << c.what;
      EXPECT_EQ(mix::cfg.custom_edit[static_cast<size_t>(i)].weight, before[static_cast<size_t>(i)].weight) << c.what;
    }
    EXPECT_TRUE(hb.script_done()) << c.what;
    hb = pc::HeadlessBackend();
  }
  // What the box says of a file it cannot read.
  user.key('a').wait();
  // The reason for the failure stands on the row below the heading, where the first keyword lines
  // would be.
  EXPECT_THROW(load("GONE.W", 2), pc::ScriptExhausted);
  EXPECT_EQ(row_text(9, 27, 29), "Cannot read this weight file:");
  EXPECT_EQ(row_text(10, 27, 14), "File not found");
}

TEST_F(LoadDialog, ManyKeywordLinesStayInsideTheBox) {
  std::string text;
  // Values run 1, 2, 3 in turn, so the sixtieth line is "IMP 3" and neighbouring rows can be told
  // apart.
  for (int i = 0; i < 60; ++i) text += "IMP " + std::to_string(i % 3 + 1) + "\n";
  text += "BARON 2\n";
  touch("MANY.W", std::vector<uint8_t>(text.begin(), text.end()));
  pc::con_attr(0x07);
  pc::con_clear();
  user.key('a').wait();
  EXPECT_THROW(load("MANY.W", 2), pc::ScriptExhausted);
  // The last line stands on the box's last listing row; row 48 is its frame.
  EXPECT_EQ(row_text(47, 27, 15), listed("BARON", "2"));
  EXPECT_EQ(row_text(46, 27, 15), listed("IMP", "3"));
  EXPECT_EQ(pc::con_char_at(27, 49), 0xB1);  // the shadow, not a line
  EXPECT_EQ(pc::con_char_at(27, 50), ' ');
}

}  // namespace
}  // namespace fptest
