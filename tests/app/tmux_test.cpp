// The README's first command, scripts/play, in a real terminal (tmux): it
// prepares a play directory from Freedoom's WAD and starts the program,
// which shows the title, the disclaimer, page 1 with its bars and the
// good-bye picture, and gives the terminal back as it found it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/config.h"
#include "engine/catalogue.h"
#include "support/wad_builder.h"

namespace {

namespace fs = std::filesystem;

std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string sh(const std::string& cmd) {
  std::string out;
  if (FILE* p = ::popen((cmd + " 2>/dev/null").c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

std::string rstrip(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n')) s.pop_back();
  return s;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(rstrip(l));
  return v;
}

// The glyph rows of an art source, as the terminal shows them.
std::vector<std::string> art_rows(const std::string& name) {
  std::ifstream f(std::string(MIXLOT_SOURCE_DIR) + "/res/" + name + ".txt");
  std::vector<std::string> rows;
  bool glyphs = false;
  for (std::string l; std::getline(f, l);) {
    if (l == "glyphs") glyphs = true;
    else if (l == "colours" || l.rfind("fill", 0) == 0) glyphs = false;
    else if (glyphs && l.size() >= 2 && l.front() == '|') rows.push_back(rstrip(l.substr(1, l.size() - 2)));
  }
  return rows;
}

// One private tmux server; only it is ended afterwards.
class Tmux {
 public:
  Tmux() : sock_("mixlot-e2e-" + std::to_string(::getpid())) {}
  ~Tmux() { sh(tmux() + " kill-server"); }
  std::string tmux() const { return "tmux -L " + sock_ + " -f /dev/null"; }
  void start(const std::string& name, const std::string& command) {
    sh(tmux() + " new-session -d -s " + name + " -x 80 -y 50 " + quote(command));
  }
  std::string capture(const std::string& name) const { return sh(tmux() + " capture-pane -p -t " + name); }
  std::vector<std::string> screen(const std::string& name) const { return lines_of(capture(name)); }
  std::string flags(const std::string& name) const {
    return rstrip(sh(tmux() + " display-message -p -t " + name +
                     " '#{alternate_on} #{cursor_flag} #{mouse_any_flag} #{mouse_sgr_flag} #{keypad_cursor_flag}'"));
  }
  void keys(const std::string& name, const std::string& k) { sh(tmux() + " send-keys -t " + name + " " + k); }
  // A left click as the terminal reports it (SGR mouse), pressed and
  // released apart as a hand does.
  void click(const std::string& name, int col, int row) {
    std::string at = std::to_string(col) + ";" + std::to_string(row);
    sh(tmux() + " send-keys -t " + name + " -l \"$(printf '\\033[<0;" + at + "M')\"");
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    sh(tmux() + " send-keys -t " + name + " -l \"$(printf '\\033[<0;" + at + "m')\"");
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
  }

 private:
  std::string sock_;
};

// Waits, up to a generous limit, until the screen passes the test.
bool until(const std::function<bool()>& ok) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    if (ok()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return ok();
}

// The characters of a line, one string each.
std::vector<std::string> glyphs(const std::string& s) {
  std::vector<std::string> v;
  for (size_t k = 0; k < s.size();) {
    auto b = static_cast<unsigned char>(s[k]);
    size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    v.push_back(s.substr(k, n));
    k += n;
  }
  return v;
}

// The 80 cells of a captured line (its trailing blanks are not captured).
std::vector<std::string> cells(const std::string& s) {
  std::vector<std::string> v = glyphs(s);
  v.resize(80, " ");
  return v;
}

std::string cells_text(const std::string& line, size_t from, size_t to) {
  std::vector<std::string> c = cells(line);
  std::string out;
  for (size_t i = from; i <= to; ++i) out += c[i - 1];
  return out;
}

// Rows first_row.. of the screen show the art, cell for cell, except the
// columns from..to of the row skip_row (a field the program writes).
bool shows_art(const std::vector<std::string>& screen, const std::vector<std::string>& art, int first_row,
               int skip_row = 0, size_t from = 0, size_t to = 0) {
  if (art.empty() || screen.size() < first_row - 1 + art.size()) return false;
  for (size_t i = 0; i < art.size(); ++i) {
    const std::string& got = screen[first_row - 1 + i];
    if (static_cast<int>(i) + first_row != skip_row) {
      if (got != art[i]) return false;
      continue;
    }
    std::vector<std::string> a = cells(art[i]), g = cells(got);
    for (size_t c = 1; c <= 80; ++c)
      if ((c < from || c > to) && a[c - 1] != g[c - 1]) return false;
  }
  return true;
}

// The disclaimer lies anywhere; its rows stand one under the other.
bool shows_box(const std::vector<std::string>& screen, const std::vector<std::string>& box) {
  if (box.empty()) return false;
  std::vector<std::vector<std::string>> want;
  for (const std::string& b : box) want.push_back(glyphs(b));
  for (size_t r = 0; r + box.size() <= screen.size(); ++r)
    for (size_t col = 0; col + want[0].size() <= 80; ++col) {
      bool all = true;
      for (size_t i = 0; i < want.size() && all; ++i) {
        std::vector<std::string> got = cells(screen[r + i]);
        for (size_t k = 0; k < want[i].size() && all; ++k) all = col + k < 80 && got[col + k] == want[i][k];
      }
      if (all) return true;
    }
  return false;
}

TEST(EndToEnd, ReadmeFirstCommandPlaysAndGivesTheTerminalBack) {
  if (sh("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  if (mixtest::freedoom1_path().empty()) GTEST_SKIP() << "freedoom1.wad is not installed";
  mixtest::ScratchDir dir;
  std::string play = dir.file("play");
  Tmux t;
  t.start("ref", "exec sleep 600");
  std::string fresh = t.flags("ref");
  t.start("play", "stty -g > " + quote(dir.file("stty.before")) + "; MIXLOT_BUILD_DIR=" + quote(MIXLOT_BUILD_DIR) +
                      " MIXLOT_PLAY_DIR=" + quote(play) + " " + quote(std::string(MIXLOT_SOURCE_DIR) + "/scripts/play") +
                      "; echo MIXLOT-EXIT:$?; stty -g > " + quote(dir.file("stty.after")) + "; exec sleep 600");

  auto title_row = [&] {
    auto s = t.screen("play");
    return !s.empty() && s[0].rfind(" MIXLOT v3.0 - DOOM Item Mixloter", 0) == 0;
  };
  ASSERT_TRUE(until([&] { return title_row() && shows_art(t.screen("play"), art_rows("TITLE"), 2); }))
      << t.capture("play");
  // The play directory holds what the program needs.
  for (const char* f : {"DOOM.WAD", "DEFAULT.MXL", "MIXLOT.BIN"}) EXPECT_TRUE(fs::exists(play + "/" + f)) << f;

  t.keys("play", "x");
  ASSERT_TRUE(until([&] { return shows_box(t.screen("play"), art_rows("NOAFFIL")); })) << t.capture("play");

  t.keys("play", "y");
  ASSERT_TRUE(until([&] {
    auto s = t.screen("play");
    return shows_art(s, art_rows("RANDOMBAR"), 2, 3, 27, 30) && shows_art(s, art_rows("BUTTONBAR"), 44) &&
           cells_text(s[2], 27, 30) == "   0";
  })) << t.capture("play");

  t.keys("play", "Escape");
  ASSERT_TRUE(until([&] { return shows_art(t.screen("play"), art_rows("GOODBYE"), 2); })) << t.capture("play");

  t.keys("play", "z");
  ASSERT_TRUE(until([&] { return t.capture("play").find("MIXLOT-EXIT:0") != std::string::npos; })) << t.capture("play");
  std::string after = t.capture("play");
  EXPECT_NE(after.find(" - WELCOME TO DOS -"), std::string::npos) << after;
  EXPECT_EQ(after.find("Memory Problem"), std::string::npos) << after;
  ASSERT_TRUE(until([&] { return fs::exists(dir.file("stty.after")) && fs::file_size(dir.file("stty.after")) > 0; }));
  auto before_modes = mixtest::read_file(dir.file("stty.before"));
  EXPECT_EQ(mixtest::read_file(dir.file("stty.after")), before_modes);
  EXPECT_EQ(t.flags("play"), fresh);
}

// Options set on page 1 and the part list set on page 2, by keys and by
// clicks, then F1: the WAD comes out as mxl makes it from a configuration
// file holding the same options and list, and mxl info shows that file as
// the pages showed them.
TEST(EndToEnd, PagesGiveTheRunThatTheirConfigurationFileGives) {
#ifndef MXL_EXE
  GTEST_SKIP() << "mxl is not built";
#else
  if (sh("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  if (mixtest::freedoom1_path().empty()) GTEST_SKIP() << "freedoom1.wad is not installed";
  mixtest::ScratchDir dir;
  std::string play = dir.file("play");
  Tmux t;
  t.start("play", "MIXLOT_BUILD_DIR=" + quote(MIXLOT_BUILD_DIR) + " MIXLOT_PLAY_DIR=" + quote(play) + " " +
                      quote(std::string(MIXLOT_SOURCE_DIR) + "/scripts/play") + "; exec sleep 600");
  auto row = [&](int r) {
    auto s = t.screen("play");
    return s.size() >= static_cast<size_t>(r) ? s[static_cast<size_t>(r - 1)] : std::string();
  };
  auto text = [&](int r, size_t from, size_t to) { return cells_text(row(r), from, to); };
  // A person's pause between steps: a field's Enter is followed by a wait
  // for the button, which would take a click that came at once.
  auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); };
  auto page1_up = [&] { return row(10).find("Retain: these kinds keep") != std::string::npos; };
  auto page2_up = [&] { return row(10).find("Part") != std::string::npos && row(41).find("Weapon") != std::string::npos; };
  ASSERT_TRUE(until([&] { return shows_art(t.screen("play"), art_rows("TITLE"), 2); })) << t.capture("play");
  t.keys("play", "x");
  ASSERT_TRUE(until([&] { return shows_box(t.screen("play"), art_rows("NOAFFIL")); })) << t.capture("play");
  t.keys("play", "y");
  ASSERT_TRUE(until(page1_up)) << t.capture("play");

  // Page 1. Keys: the cursor to row 13 and Space (keep the monsters).
  t.keys("play", "Down Down Space");
  settle();
  ASSERT_TRUE(until([&] { return text(13, 3, 5) == "[X]"; })) << t.capture("play");
  t.click("play", 4, 17);        // promotion, now that monsters are kept
  t.click("play", 3, 26);        // a maximum for monsters
  t.keys("play", "M-e 7 Enter");  // of 7
  settle();
  t.click("play", 36, 23);       // the ammunition maximum's field, its box off
  t.keys("play", "1 2 Enter");
  settle();
  t.click("play", 5, 30);        // ammunition out of the list
  t.click("play", 40, 40);       // factor 50 on the slider
  t.keys("play", "Right");       // 51
  settle();
  t.keys("play", "Up Up Up Space");  // round to row 40: the factor in force
  settle();
  t.keys("play", "F10 1 2 3 4 Enter");
  settle();
  t.click("play", 29, 3);        // the seed field again, by the mouse
  t.keys("play", "2 0 2 4 Enter");
  settle();
  ASSERT_TRUE(until([&] {
    return text(3, 27, 30) == "2024" && text(40, 9, 11) == " 51" && text(40, 4, 4) == "X" && text(26, 36, 37) == " 7" &&
           text(23, 36, 37) == "12";
  })) << t.capture("play");
  for (int r : {13, 17, 26, 30, 40}) EXPECT_EQ(text(r, 4, 4), "X") << r;
  for (int r : {11, 12, 14, 15, 19, 20, 21, 23, 24, 25, 27, 28, 31, 32, 33, 34, 35, 36, 42}) EXPECT_EQ(text(r, 4, 4), " ") << r;

  // Page 2, by Shift+Tab.
  t.keys("play", "BTab");
  ASSERT_TRUE(until(page2_up)) << t.capture("play");
  t.keys("play", "Down Down Down Down Down Down Right Right Space");  // Former Human: OFF, weight 3
  settle();
  t.click("play", 20, 20);  // the cursor to Pink Demon
  t.click("play", 20, 20);  // and OFF
  t.click("play", 50, 20);  // weight 2
  t.click("play", 50, 20);  // 3
  t.click("play", 4, 20);   // 2
  t.click("play", 49, 26);  // the list from entry 45: the cursor on entry 54
  t.keys("play", "Space Right");
  settle();
  t.keys("play", "PgDn Left Space");  // the last entry: OFF, its weight stays 1
  settle();
  const std::string last = mix::catalogue[89 + 7].name.data();
  ASSERT_TRUE(until([&] { return text(41, 6, 8) == "OFF" && text(41, 18, 17 + last.size()) == last; }))
      << t.capture("play");
  EXPECT_EQ(text(41, 12, 14), "  1");

  // The same options and list, as a configuration file would hold them.
  mix::Options o;
  o.retain_bits = 0x08;
  o.special_bits = 0x18;
  o.maximum_bits = 0x08;
  o.maximum = {12, 0, 0, 7, 0, 0};
  o.exclude_bits = 0x01;
  o.factor = 51;
  std::array<mix::CustomEntry, mix::kCustomSlots> list{};
  list[6] = {0, 3};
  list[9] = {0, 2};
  list[54] = {0, 2};
  list[89] = {0, 1};
  std::vector<uint8_t> conf = mixtest::read_file(play + "/DEFAULT.MXL");
  ASSERT_GE(conf.size(), mix::kPrefixSize);
  mix::options_write(o, conf.data() + mix::kHeadSize);
  mix::custom_write(list, conf.data() + mix::kHeadSize + mix::kOptionsSize);
  std::string conf_path = dir.file("PAGES.MXL");
  mixtest::write_file(conf_path, conf);

  t.keys("play", "F1");
  ASSERT_TRUE(until([&] { return !page2_up(); })) << t.capture("play");
  // The end of the run waits for a key; one typed too soon is dropped, so
  // it is typed again until the page is back.
  ASSERT_TRUE(until([&] {
    if (page2_up()) return true;
    t.keys("play", "x");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return page2_up();
  })) << t.capture("play");
  t.keys("play", "Escape");
  ASSERT_TRUE(until([&] { return shows_art(t.screen("play"), art_rows("GOODBYE"), 2); })) << t.capture("play");
  t.keys("play", "z");

  std::string out = dir.file("MXL.WAD");
  std::string mxl = quote(MXL_EXE);
  sh(mxl + " randomize --seed 2024 --wad " + quote(mixtest::freedoom1_path()) + " --default " +
     quote(play + "/DEFAULT.MXL") + " --options " + quote(conf_path) + " --out " + quote(out));
  std::vector<uint8_t> ours = mixtest::read_file(play + "/DOOM.WAD"), theirs = mixtest::read_file(out);
  ASSERT_FALSE(theirs.empty());
  EXPECT_NE(ours, mixtest::read_file(mixtest::freedoom1_path())) << "the run changed nothing";
  EXPECT_TRUE(ours == theirs) << "the WAD of the pages' run differs from mxl's";

  std::string info = sh(mxl + " info " + quote(conf_path));
  for (const char* line : {"Retain   0x0008  monsters", "Exclude  0x0001  ammunition",
                           "Special  0x0018  randomization factor in force, monster promotion",
                           "Maximum  0x0008  monsters",
                           "Maxima           ammunition 12, armour 0, bosses 0, monsters 7, health 0, power-ups 0",
                           "Factor           51%\n", "Former Human                   off   3",
                           "Pink Demon                     off   2"})
    EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;
#endif
}

}  // namespace
