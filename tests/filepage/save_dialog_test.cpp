// The save dialog: the name field, the exist and type questions, the
// flashes, and the files it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/configfile.h"
#include "filepage_fixture.h"
#include "pages/dialogs.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/input.h"
#include "shell/nav.h"
#include "shell/resources.h"
#include "support/fatal_catcher.h"
#include "wad/journal.h"

namespace fptest {
namespace {

constexpr uint8_t kEnter = 13, kEsc = 27;
enum { kMxlsave = 7, kMxlexist = 18 };
constexpr size_t kThings = 16;  // the small WAD's records

using Script = std::function<void(toptest::Person&)>;

class SaveDialog : public FilePage {
 protected:
  // Keys typed one by one, then Enter.
  static Script line(const std::string& text) {
    return [text](toptest::Person& u) {
      for (char c : text) u.key(static_cast<uint8_t>(c));
      u.key(kEnter);
    };
  }
  std::vector<uint8_t> file(const std::string& name) const { return mixtest::read_file(dir.file(name)); }
  static uint16_t model_of(const std::vector<uint8_t>& b) { return static_cast<uint16_t>(b[4] | b[5] << 8); }
  static std::string desc_of(const std::vector<uint8_t>& b, int i) {
    return std::string(reinterpret_cast<const char*>(&b[6 + 61 * static_cast<size_t>(i)]));
  }
  // An existing HUGE file with its own description.
  void old_huge(const std::string& name) {
    mix::set_description(0, "old first");
    mix::set_description(1, "old second");
    mix::write_config_file(dir.file(name), mix::kSaveHuge);
    for (int i = 0; i < 3; ++i) mix::set_description(i, "");
  }
};

TEST_F(SaveDialog, NewTinyFileWithDescriptions) {
  mix::shell.browse_dir = "C:";  // the page shows another directory
  line("new1")(user);
  line("First line")(user);
  user.key(kEsc);  // the second line stays empty
  line("Third")(user);
  user.key('t');
  mix::save_dialog();
  std::vector<uint8_t> b = file("NEW1.MXL");
  ASSERT_EQ(b.size(), mix::kPrefixSize + 2 * kThings);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "Mv30");
  EXPECT_EQ(model_of(b), mix::kModelTiny);
  EXPECT_EQ(b[189], 1);
  EXPECT_EQ(desc_of(b, 0), "First line");
  EXPECT_EQ(desc_of(b, 1), "");
  EXPECT_EQ(desc_of(b, 2), "Third");
  EXPECT_EQ(toptest::wad_parts(mixtest::read_file(dir.file("DOOM.WAD"))).size(), kThings);
  // The screen under the box is back.
  EXPECT_FALSE(shows(kMxlsave, 10, 13));
  EXPECT_TRUE(hb.script_done());
}

TEST_F(SaveDialog, ADoomTwoSlotOffWritesTheExtendedFile) {
  mix::cfg.custom_edit[mix::kClassicSlots + 5] = mix::CustomEntry{0, 9};
  line("ext")(user);
  for (int i = 0; i < 3; ++i) user.key(kEsc);
  user.key('h');
  mix::save_dialog();
  std::vector<uint8_t> b = file("EXT.MXL");
  ASSERT_GE(b.size(), mix::kPrefixSize + mix::kExtHeadSize);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "Mv31");
  EXPECT_EQ(model_of(b), mix::kModelHuge);
  EXPECT_EQ(std::string(b.begin() + 882, b.begin() + 886), "MXLX");
  mix::set_option_defaults();
  mix::read_options(dir.file("EXT.MXL"));
  EXPECT_EQ(mix::cfg.custom_edit[mix::kClassicSlots + 5].on, 0);
  EXPECT_EQ(mix::cfg.custom_edit[mix::kClassicSlots + 5].weight, 9);
  EXPECT_TRUE(hb.script_done());
}

TEST_F(SaveDialog, TheSeedOnTheTopBarIsSavedWithTheOptions) {
  mix::cfg.custom_edit[mix::kClassicSlots + 5] = mix::CustomEntry{0, 9};
  mix::nav.seed = 4321;
  mix::cfg.choices.from_original = false;
  line("seeded")(user);
  for (int i = 0; i < 3; ++i) user.key(kEsc);
  user.key('t');
  mix::save_dialog();
  const mix::SavedChoices got = mix::read_options(dir.file("SEEDED.MXL"));
  EXPECT_EQ(got.seed, std::optional<uint16_t>(4321));
  EXPECT_EQ(got.from_original, std::optional<bool>(false));
  EXPECT_TRUE(hb.script_done());
}

TEST_F(SaveDialog, TheNameFieldAndTheFirstFlash) {
  user.key('a').key('.').key('*').key('b');
  user.wait();
  EXPECT_THROW(mix::save_dialog(), pc::ScriptExhausted);
  // The box with its shadow; the field and the flash are written over it.
  EXPECT_EQ(pc::con_char_at(10, 13), 0xC9);
  EXPECT_EQ(pc::con_char_at(71, 37), 0xBC);
  EXPECT_EQ(pc::con_char_at(72, 38), 0xB1);
  EXPECT_EQ(text_at(59, 16, 8), "AB      ");
  EXPECT_EQ(pc::con_attr_at(59, 16), 0x1F);
  EXPECT_EQ(text_at(15, 36, 36), std::string("Please enter a FILENAME.") + std::string(12, ' '));
  EXPECT_EQ(pc::con_attr_at(15, 36), 0x3F);
  // The flash took four pauses of 100 ms before the field.
  EXPECT_GE(hb.now_ms(), 400u);

  // Esc in the name closes the dialog and writes nothing.
  hb = pc::HeadlessBackend();
  pc::con_attr(0x07);
  pc::con_clear();
  user.key('x').key(kEsc);
  mix::save_dialog();
  EXPECT_FALSE(pc::f_exists(dir.file("X.MXL")));
  EXPECT_EQ(pc::con_char_at(9, 12), ' ');
  EXPECT_EQ(pc::con_attr_at(72, 38), 0x07);
}

TEST_F(SaveDialog, ExistingFileOverwriteUpdateOrCancel) {
  struct Case {
    const char* what;
    Script script;      // after the name
    bool written;
    uint16_t model;
    const char* line0;
  } cases[] = {
      {"U updates: HUGE again with the old description", [](auto& u) { u.key('u'); }, true, mix::kModelHuge,
       "old first"},
      {"the update button", [](auto& u) { u.click(35, 25); }, true, mix::kModelHuge, "old first"},
      {"O overwrites, TINY over the longer HUGE",
       [](auto& u) {
         u.key('o');
         line("new")(u);
         line("")(u);
         line("")(u);
         u.key('T');
       },
       true, mix::kModelTiny, "new"},
      {"the overwrite button, then the HUGE button",
       [](auto& u) {
         u.click(28, 22);
         line("big")(u);
         line("")(u);
         line("")(u);
         u.click(17, 30);
       },
       true, mix::kModelHuge, "big"},
      {"Esc at the question", [](auto& u) { u.key('x').scan(pc::kScanUp).key(kEsc); }, false, 0, nullptr},
      {"the question's Esc button", [](auto& u) { u.click(39, 30); }, false, 0, nullptr},
      {"Esc at the type question",
       [](auto& u) {
         u.key('O');
         line("typed")(u);
         line("")(u);
         line("")(u);
         u.key('x').key(kEsc);
       },
       false, 0, nullptr},
      {"the type question's Esc button",
       [](auto& u) {
         u.scan(0x18);  // Alt+O
         line("typed")(u);
         line("")(u);
         line("")(u);
         u.click(55, 36);
       },
       false, 0, nullptr},
  };
  for (const Case& c : cases) {
    old_huge("OLD.MXL");
    std::vector<uint8_t> before = file("OLD.MXL");
    line("old")(user);
    c.script(user);
    mix::save_dialog();
    std::vector<uint8_t> after = file("OLD.MXL");
    EXPECT_TRUE(hb.script_done()) << c.what;
    if (!c.written) {
      EXPECT_EQ(after, before) << c.what;
    } else {
      EXPECT_EQ(model_of(after), c.model) << c.what;
      EXPECT_EQ(after.size(), c.model == mix::kModelHuge ? before.size() : mix::kPrefixSize + 2 * kThings) << c.what;
      EXPECT_EQ(desc_of(after, 0), c.line0) << c.what;
    }
    hb = pc::HeadlessBackend();
  }
}

TEST_F(SaveDialog, TheQuestionsOnTheScreen) {
  old_huge("OLD.MXL");
  line("old")(user);
  user.wait();
  EXPECT_THROW(mix::save_dialog(), pc::ScriptExhausted);
  EXPECT_TRUE(shows(kMxlexist, 26, 19));

  // After U: the save box again, with the name and the old description.
  hb = pc::HeadlessBackend();
  line("old")(user);
  user.key('u');
  mix::save_dialog();
  // The file was written: the last message said which model.
  EXPECT_EQ(model_of(file("OLD.MXL")), mix::kModelHuge);

  hb = pc::HeadlessBackend();
  line("old")(user);
  user.key('o').wait();
  EXPECT_THROW(mix::save_dialog(), pc::ScriptExhausted);
  EXPECT_EQ(text_at(59, 16, 12), "OLD.MXL     ");
  EXPECT_EQ(pc::con_attr_at(59, 16), 0x1E);
  EXPECT_EQ(text_at(15, 36, 36), std::string("Enter in a description now. 3 Lines.") );
  EXPECT_EQ(pc::con_attr_at(15, 36), 0x3F);

  hb = pc::HeadlessBackend();
  line("old")(user);
  user.key('o');
  line("a")(user);
  line("b")(user);
  line("c")(user);
  user.click(30, 30, 2).wait();
  EXPECT_THROW(mix::save_dialog(), pc::ScriptExhausted);
  EXPECT_EQ(text_at(15, 36, 30), "Choose a *.MXL save file type.");
  EXPECT_EQ(text_at(2, 4, 11), "[X:30 Y:30]");
  EXPECT_EQ(text_at(11, 17, 1), "a");
  EXPECT_EQ(text_at(11, 19, 1), "c");
}

// A save that is refused or fails says why in the box and goes back to the
// page: the program goes on, no file is made or changed.
TEST_F(SaveDialog, ARefusedOrFailedSaveSaysWhyAndGoesOn) {
  old_huge("OLD.MXL");
  make_dir("DIR.MXL");
  const std::vector<uint8_t> old = file("OLD.MXL");
  const Script new_tiny = [](toptest::Person& u) {
    line("")(u);
    line("")(u);
    line("")(u);
    u.key('t');
  };
  const struct {
    const char* what;
    const char* name;
    Script script;  // after the name
    int lock;       // a kind of work holding the WAD (or, with a negative kind, OLD.MXL)
    bool disk_full;
    const char* says;
  } cases[] = {
      {"a run holds the WAD", "held", new_tiny, mix::kWorkRandomize, false,
       "Error: Cannot read the maps of 'DOOM.WAD'. - 'DOOM.WAD' is in use by a randomizing run"},
      {"mxl init holds the file", "old", [&](auto& u) { u.key('o'), new_tiny(u); }, -mix::kWorkInit, false,
       "Error: Cannot open/create file 'OLD.MXL'. - 'OLD.MXL' is in use by mxl init."},
      {"the disk is full", "full", new_tiny, 0, true, "Error: writing to the MXL file. - header"},
      // Refused before any question.
      {"a directory of that name", "dir", [](auto&) {}, 0, false, "'DIR.MXL' is a directory: save under another name."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int other = -1, holder = 0;
    if (c.lock != 0) {
      other = pc::f_open(c.lock > 0 ? "DOOM.WAD" : "OLD.MXL", pc::OpenMode::ReadWrite);
      ASSERT_TRUE(pc::f_lock(other, c.lock > 0 ? pc::LockMode::Exclusive : pc::LockMode::Exclusive,
                             c.lock > 0 ? c.lock : -c.lock, holder));
    }
    if (c.disk_full) pc::set_fault_hook([](pc::FileOp op, int) { return op == pc::FileOp::Write ? ENOSPC : 0; });
    line(c.name)(user);
    c.script(user);
    user.key(' ');  // the key that closes the box
    EXPECT_EQ(mixtest::fatal_output([] { mix::save_dialog(); }), "<no fatal error>");
    pc::set_fault_hook(nullptr);
    if (other >= 0) pc::f_close(other);
    EXPECT_TRUE(hb.script_done());
    // Why, over the description lines, in one text broken between words: the
    // last frame shown, while the box waited for its key.
    auto shown = [&](int col, int row, int n) {
      std::string t;
      for (int i = 0; i < n; ++i) t += static_cast<char>(hb.shown_char(col + i, row));
      return t;
    };
    std::string why = shown(11, 17, 60) + shown(11, 18, 60) + shown(11, 19, 60);
    std::string joined;
    for (size_t i = 0; i < why.size(); i += 60) {
      std::string row = why.substr(i, 60);
      row.erase(row.find_last_not_of(' ') + 1);
      if (!row.empty()) joined += (joined.empty() ? "" : " ") + row;
    }
    EXPECT_EQ(joined.rfind(c.says, 0), 0u) << joined;
    EXPECT_EQ(hb.tones(), (std::vector<pc::Tone>{{100, 90}, {80, 90}}));
    EXPECT_EQ(shown(15, 36, 28), "File NOT saved! Press a key.");
    // The box is gone.
    EXPECT_FALSE(shows(kMxlsave, 10, 13));
    EXPECT_EQ(file("OLD.MXL"), old);
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) left.push_back(e.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"DEFAULT.MXL", "DIR.MXL", "DOOM.WAD", "MIXLOT.BIN", "OLD.MXL"}));
    hb = pc::HeadlessBackend();
  }
}

// Update keeps the model and the description of a configuration file; a
// file that is none has neither and is saved as a new one.
TEST_F(SaveDialog, UpdateOnAFileThatIsNoConfigurationFileSavesANewOne) {
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"EMPTY", {}},
      {"SHORT", std::vector<uint8_t>(100, 'x')},
      {"FOREIGN", std::vector<uint8_t>(2000, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    touch(std::string(c.name) + ".MXL", c.bytes);
    mix::cfg.head.model = mix::kModelHuge;  // as the file previewed last left it
    line(c.name)(user);
    user.key('u');
    line("fresh")(user);
    line("")(user);
    line("")(user);
    user.key('t');
    mix::save_dialog();
    EXPECT_TRUE(hb.script_done());
    std::vector<uint8_t> b = file(std::string(c.name) + ".MXL");
    ASSERT_EQ(b.size(), mix::kPrefixSize + 2 * kThings);
    EXPECT_EQ(model_of(b), mix::kModelTiny);
    EXPECT_EQ(desc_of(b, 0), "fresh");
    EXPECT_EQ(desc_of(b, 1), "");
    hb = pc::HeadlessBackend();
  }
}

TEST_F(SaveDialog, TheSavingFlash) {
  line("flash")(user);
  line("")(user);
  line("")(user);
  line("")(user);
  user.key('h');
  mix::save_dialog();
  std::vector<uint8_t> b = file("FLASH.MXL");
  EXPECT_EQ(model_of(b), mix::kModelHuge);
  EXPECT_EQ(b.size(), mix::kPrefixSize + 10 * kThings);
  // The last frame shown is the saving message between two of its flashes.
  std::string shown;
  for (int c = 15; c < 15 + 36; ++c) shown += static_cast<char>(hb.shown_char(c, 36));
  EXPECT_EQ(shown, std::string("Now saving in a HUGE model MXL file."));
  EXPECT_EQ(hb.shown_attr(15, 36), 0x30);
}

}  // namespace
}  // namespace fptest
