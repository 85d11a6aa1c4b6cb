// Seeded random input over the whole program: keys, clicks and holds
// anywhere, across the pages, the dialogs and runs, in a play directory with
// broken files beside good ones. Whatever the user does, the program ends a
// sequence by waiting for more input, by quitting or by a fatal message;
// the WAD is either as it was or a run's result, and nothing outside the
// play directory changes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/startup.h"
#include "config/config.h"
#include "engine/catalogue.h"
#include "pages/filelist.h"
#include "pages/pages.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/input.h"
#include "shell/nav.h"
#include "support/fatal_catcher.h"
#include "session_fixture.h"

namespace toptest {

namespace {

namespace fs = std::filesystem;

// Cells the pages and dialogs act on (tabs, bars, boxes, slider, list,
// scroll track, dialog buttons), so that a random walk meets them often.
constexpr int kButtons[][2] = {
    {6, 5},   {40, 6},  {60, 6},  {40, 3},  {28, 3},  {70, 3},  {10, 46}, {60, 46}, {4, 11},  {4, 13},
    {4, 17},  {4, 23},  {36, 24}, {4, 40},  {8, 40},  {10, 40}, {7, 40},  {13, 40}, {30, 40}, {65, 40},
    {4, 42},  {20, 11}, {20, 25}, {49, 11}, {49, 41}, {49, 20}, {50, 11}, {4, 11},  {58, 27}, {70, 27},
    {64, 12}, {8, 13},  {8, 12},  {22, 13}, {36, 14}, {20, 10}, {61, 10}, {30, 10}, {60, 10}, {68, 9},
    {22, 21}, {25, 26}, {49, 31}, {33, 25}, {41, 27}, {30, 22}, {30, 25}, {41, 30}, {14, 22}, {14, 30},
    {57, 36},
};
constexpr uint8_t kScans[] = {
    pc::kScanUp, pc::kScanDown, pc::kScanLeft, pc::kScanRight, pc::kScanHome, pc::kScanEnd, pc::kScanPgUp,
    pc::kScanPgDn, pc::kScanShiftTab,
    // F1 to F10
    0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44,
    // Alt with A R B E H P F M N L O U T
    0x1E, 0x13, 0x30, 0x12, 0x23, 0x19, 0x21, 0x32, 0x31, 0x26, 0x18, 0x16, 0x14,
};
// Saving onto X or Y (a directory, a FIFO) ends the program with its message.
constexpr char kNames[][9] = {"NEW", "GOOD", "LONGNAME", "A1", "F101", "NEW", "GOOD", "LONGNAME", "A1", "X", "NEW", "GOOD", "A1", "F101", "Y"};

// Everything under a directory: path to size and bytes (a directory or a
// FIFO by its kind alone).
std::map<std::string, std::string> tree(const fs::path& root, const fs::path& skip) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path() == skip) {
      it.disable_recursion_pending();
      continue;
    }
    std::string what;
    if (it->is_regular_file()) {
      std::vector<uint8_t> b = mixtest::read_file(it->path().string());
      what.assign(b.begin(), b.end());
    } else {
      what = it->is_directory() ? "<dir>" : "<other>";
    }
    out[it->path().string()] = what;
  }
  return out;
}

class RandomInput : public Session, public ::testing::WithParamInterface<uint32_t> {
 protected:
  fs::path play;
  bool left_tree = false;
  std::vector<uint8_t> wad_before;
  std::map<std::string, std::string> outside_before;

  void SetUp() override {
    Session::SetUp();
    // The program runs a few levels down, so that a walk up the tree takes
    // a while; the levels above stand for the rest of the machine and must
    // not change.
    play = fs::path(dir.path()) / "UP" / "UP" / "PLAY";
    fs::create_directories(play);
    for (const char* f : {"MIXLOT.BIN", "DOOM.WAD", "DEFAULT.MXL"}) fs::rename(dir.file(f), play / f);
    std::vector<uint8_t> good = tiny_config(wad_parts(small_wad().bytes()));
    good[189] = 1;
    std::memcpy(&good[6], "good one", 8);
    mixtest::write_file(dir.file("KEEP.MXL"), good);
    put("GOOD.MXL", good);
    put("TRUNC.MXL", std::vector<uint8_t>(good.begin(), good.begin() + 300));
    std::vector<uint8_t> magic = good;
    magic[0] = 'X';
    put("MAGIC.MXL", magic);
    std::vector<uint8_t> unsaved = good;
    unsaved[189] = 0;
    put("UNSAVED.MXL", unsaved);
    put("EMPTY.MXL", {});
    // A HUGE model flag on a file without its sections.
    std::vector<uint8_t> huge = good;
    huge[4] = 1;
    put("HUGE.MXL", huge);
    fs::create_directory(play / "X.MXL");
    ::mkfifo((play / "Y.MXL").c_str(), 0644);
    const std::string w = "IMP 1.5\nBARON 0\nSHOTGUN .05 ; light\nCYBORG\n";
    put("GOOD.W", std::vector<uint8_t>(w.begin(), w.end()));
    put("BAD.W", {0xFF, 0x00, 'I', 'M', 'P', 0x01, '\n', '9', '9', '9', '9', '9', '9', '9', '9', '9'});
    put("EMPTY.W", {});
    // Options and custom list of any bytes, for Alt+R.
    std::vector<uint8_t> wild = good;
    for (size_t i = 206; i < 402; ++i) wild[i] = static_cast<uint8_t>(i * 37 % 7 == 0 ? 0xFF : i * 53);
    put("WILD.MXL", wild);
    std::vector<uint8_t> wild2 = good;
    for (size_t i = 206; i < 402; ++i) wild2[i] = static_cast<uint8_t>(i % 3 == 0 ? 0x80 : i % 3 == 1 ? 0 : 0x7F);
    put("WILD2.MXL", wild2);
    // A TINY file with too few Parts for the maps, and one with too many.
    std::vector<uint8_t> shorter(good.begin(), good.begin() + static_cast<long>(mix::kPrefixSize) + 6);
    put("SHORT.MXL", shorter);
    std::vector<uint8_t> longer = good;
    longer.resize(good.size() + 40, 0x11);
    put("LONG.MXL", longer);
    // Names the list cuts, shows as they are, or leaves out.
    put("a very long file name.MXL", good);
    put("lower.mxl", good);
    put("\xC3\xA9T\xC3\xA9.W", std::vector<uint8_t>(w.begin(), w.end()));
    put("BACK\\SLASH.MXL", good);
    // Enough entries for the list to scroll by columns.
    for (int i = 0; i < 150; ++i)
      put("F" + std::to_string(100 + i) + (i % 3 == 0 ? ".W" : ".MXL"),
          i % 5 == 0 ? good : i % 5 == 1 ? magic : std::vector<uint8_t>(static_cast<size_t>(i), 'W'));
    // A directory too deep for the path bar.
    fs::create_directories(play / std::string(60, 'D') / "IN");
    fs::create_directory(play / "SUB");
    mixtest::write_file((play / "SUB" / "IN.MXL").string(), good);
    ASSERT_EQ(::chdir(play.c_str()), 0);
    wad_before = mixtest::read_file((play / "DOOM.WAD").string());
    outside_before = tree(dir.path(), play);
    start_to_loop();
    mix::shell.browse_dir = mix::drive_path(pc::current_dir());
    // Browsing out of the scratch tree would list the rest of the machine,
    // which differs from run to run: the sequence ends there.
    const std::string inside = mix::drive_path(dir.path());
    static std::string g_inside;
    static pc::HeadlessBackend* g_hb;
    static bool* g_left;
    g_inside = inside;
    g_hb = &hb;
    g_left = &left_tree;
    mix::on_scan_entry = [] {
      if (mix::shell.browse_dir.rfind(g_inside, 0) == 0) return;
      g_hb->drop_script();
      *g_left = true;
    };
  }
  void TearDown() override {
    mix::on_scan_entry = nullptr;
    release();
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    Session::TearDown();
  }
  void put(const std::string& name, const std::vector<uint8_t>& b) const {
    mixtest::write_file((play / name).string(), b);
  }

  // A random script of n steps, as a person with a keyboard and a mouse
  // (and a cat on the keyboard) could make it.
  size_t script(uint32_t seed, int n) {
    std::mt19937 rng(seed);
    auto pick = [&](int k) { return static_cast<int>(rng() % static_cast<uint32_t>(k)); };
    size_t steps = 0;
    auto gap = [&] {
      // Mostly a person's pace, sometimes typed ahead.
      int g = pick(4) == 0 ? 0 : 20 + pick(300);
      if (g > 0) hb.pause(g), ++steps;
    };
    auto key = [&](uint8_t k) { gap(), hb.key(k), ++steps; };
    auto scan = [&](uint8_t s) { gap(), hb.scan(s), steps += 2; };
    auto text = [&](const std::string& s) {
      for (char c : s) key(static_cast<uint8_t>(c));
    };
    for (int i = 0; i < n; ++i) {
      int r = pick(100);
      if (r < 30) {
        scan(kScans[pick(static_cast<int>(std::size(kScans)))]);
      } else if (r < 36) {
        scan(static_cast<uint8_t>(pick(256)));
      } else if (r < 44) {
        const uint8_t plain[] = {9, 13, 13, 8, ' ', '?', 27};
        key(plain[pick(static_cast<int>(std::size(plain)))]);
      } else if (r < 52) {
        // Digits, letters of both cases and odd bytes.
        const int kind = pick(4);
        key(static_cast<uint8_t>(kind == 0   ? '0' + pick(10)
                                 : kind == 1 ? 'A' + pick(26)
                                 : kind == 2 ? 'a' + pick(26)
                                             : pick(256)));
      } else if (r < 68) {
        const auto& b = kButtons[pick(static_cast<int>(std::size(kButtons)))];
        gap();
        hb.click(b[0], b[1], pick(6) == 0 ? 2 : 1), steps += 2;
      } else if (r < 78) {
        gap();
        hb.click(1 + pick(80), 1 + pick(50), static_cast<uint16_t>(1 + pick(3))), steps += 2;
      } else if (r < 84) {
        // A hold, the pointer moving while the button is down.
        int col = 1 + pick(80), row = 1 + pick(50);
        gap();
        hb.press(col, row).pause(30 + pick(1500));
        if (pick(2)) hb.move(1 + pick(80), 1 + pick(50)), ++steps;
        hb.release(col, row), steps += 3;
      } else if (r < 87) {
        gap();
        hb.move(1 + pick(82) - 1, 1 + pick(52) - 1), ++steps;
      } else if (r < 93) {
        // A save as a user types it: a name, three lines, a model.
        scan(0x3C);
        text(kNames[pick(static_cast<int>(std::size(kNames)))]);
        key(13);
        const char answers[] = {'O', 'U', 27, 'x'};
        if (pick(3) == 0) key(static_cast<uint8_t>(answers[pick(4)]));
        for (int l = 0; l < 3; ++l) {
          std::string line(static_cast<size_t>(pick(70)), 'd');
          for (char& c : line) c = static_cast<char>(32 + pick(223));
          text(line);
          key(13);
        }
        const char model[] = {'T', 'H', 't', 27};
        key(static_cast<uint8_t>(model[pick(4)]));
      } else if (r < 97) {
        // To the file page and onto an entry, then its dialog's keys.
        gap();
        hb.click(60, 6), steps += 2;
        for (int m = pick(12); m > 0; --m) scan(pick(3) ? pc::kScanDown : pc::kScanRight);
        key(13);
        const uint8_t dialog[] = {0x26, 0x13, 0x1E};
        if (pick(2)) scan(dialog[pick(3)]);
        else key('a');
      } else {
        gap();
        hb.pause(pick(3000)), ++steps;
      }
    }
    return steps;
  }

  // The WAD as a run may leave it: the same size and directory, every
  // lump but the THINGS as it was, and in the THINGS only Parts changed,
  // each one the catalogue knows or the one that was there.
  void wad_sound() const {
    std::vector<uint8_t> now = mixtest::read_file((play / "DOOM.WAD").string());
    ASSERT_EQ(now.size(), wad_before.size());
    auto get32 = [&](size_t at) {
      return static_cast<uint32_t>(wad_before[at] | wad_before[at + 1] << 8 | wad_before[at + 2] << 16 |
                                   wad_before[at + 3] << 24);
    };
    uint32_t count = get32(4), dir_at = get32(8);
    std::vector<bool> part_byte(now.size(), false);
    for (uint32_t i = 0; i < count; ++i) {
      size_t e = dir_at + 16 * size_t{i};
      if (std::memcmp(&wad_before[e + 8], "THINGS", 6) != 0) continue;
      uint32_t pos = get32(e), size = get32(e + 4);
      for (uint32_t r = 0; r + 10 <= size; r += 10) {
        size_t at = pos + r + 6;
        part_byte[at] = part_byte[at + 1] = true;
        uint16_t was = static_cast<uint16_t>(wad_before[at] | wad_before[at + 1] << 8);
        uint16_t is = static_cast<uint16_t>(now[at] | now[at + 1] << 8);
        bool known = std::any_of(mix::catalogue.begin(), mix::catalogue.end(),
                                 [is](const mix::PartInfo& p) { return p.part == is; });
        EXPECT_TRUE(is == was || known) << "part " << is << " at " << at;
      }
    }
    for (size_t i = 0; i < now.size(); ++i) {
      if (part_byte[i]) continue;
      ASSERT_EQ(now[i], wad_before[i]) << "byte " << i << " of DOOM.WAD";
    }
  }
};

TEST_P(RandomInput, NoSequenceBreaksTheProgramOrItsFiles) {
  size_t steps = 0;
  std::string how = "quit";
  {
    // A sequence that browsed out of the scratch tree goes on with the
    // next part of the script, back in the play directory, where the
    // program waited.
    for (int part = 0; part < 4; ++part) {
      left_tree = false;
      mix::shell.browse_dir = mix::drive_path(pc::current_dir());
      steps += script(GetParam() * 4 + static_cast<uint32_t>(part), 100);
      try {
        // A quit starts the loop again, as long as the script goes on.
        while (!hb.script_done()) mix::main_menu();
      } catch (const pc::ScriptExhausted&) {
        how = "waiting";
      } catch (const mix::FatalError& e) {
        how = "fatal: " + e.message.substr(0, 200);
        // A fatal ending is a message of one of the two forms, never a crash.
        bool error = e.message.find("Error: ") != std::string::npos;
        bool halted = e.message.find(" Program Halted!\n") != std::string::npos;
        EXPECT_TRUE(error || halted) << e.message;
        break;
      }
      if (!left_tree) break;
      how += " (left the tree)";
    }
  }
  RecordProperty("ended", how);
  if (std::getenv("MIXLOT_RANDOM_TRACE"))
    std::printf("ended %s, %zu of %zu steps left, wad %s, %s\n", how.c_str(), hb.steps_left(), steps,
                mixtest::read_file((play / "DOOM.WAD").string()) == wad_before ? "same" : "changed",
                mix::shell.browse_dir.c_str());
  // No loop spun: every empty poll waits on the input, so the polls are
  // bounded by the script's steps and the time that passed.
  EXPECT_LE(static_cast<uint64_t>(hb.polls()), 4 * steps + hb.now_ms() / 5 + 1000)
      << "polls " << hb.polls() << " in " << hb.now_ms() << " ms";
  EXPECT_EQ(pc::con_rows(), 50);
  EXPECT_GE(pc::con_col(), 1);
  EXPECT_LE(pc::con_col(), 81);
  EXPECT_GE(pc::con_row(), 1);
  EXPECT_LE(pc::con_row(), 50);
  wad_sound();
  EXPECT_EQ(tree(dir.path(), play), outside_before);
  // The broken files stay as they were.
  EXPECT_TRUE(fs::is_directory(play / "X.MXL"));
  EXPECT_TRUE(fs::is_fifo(play / "Y.MXL"));
  EXPECT_EQ(fs::file_size(play / "TRUNC.MXL"), 300u);
  EXPECT_EQ(fs::file_size(play / "EMPTY.MXL"), 0u);
}

// A fixed list; MIXLOT_RANDOM_SEEDS=n runs seeds 1 to n instead, to hunt.
std::vector<uint32_t> seeds() {
  if (const char* n = std::getenv("MIXLOT_RANDOM_SEEDS")) {
    std::vector<uint32_t> v(std::strtoul(n, nullptr, 10));
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint32_t>(i + 1);
    return v;
  }
  return {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377, 610, 987, 1597, 2584, 4181, 6765, 10946};
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomInput, ::testing::ValuesIn(seeds()));

}  // namespace
}  // namespace toptest
