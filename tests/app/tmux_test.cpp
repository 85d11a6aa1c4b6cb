// The README's first command, scripts/play, in a real terminal (tmux): it
// prepares a play directory from Freedoom's WAD and starts the program,
// which shows the title, the disclaimer, page 1 with its bars and the
// good-bye picture, and gives the terminal back as it found it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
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
#include "session_fixture.h"
#include "support/child_process.h"
#include "support/wad_builder.h"

namespace {

namespace fs = std::filesystem;

std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string sh(const std::string& cmd) { return mixtest::shell_output(cmd); }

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
  void start(const std::string& name, const std::string& command, int rows = 50) {
    sh(tmux() + " new-session -d -s " + name + " -x 80 -y " + std::to_string(rows) + " " + quote(command));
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

// A wait for a key drops the keys typed before it; one that comes just as
// the screen appears may go with them, so the key is typed again until the
// screen moves on.
bool press_until(Tmux& t, const std::string& name, const std::string& key, const std::function<bool()>& moved) {
  for (int tries = 0; tries < 30; ++tries) {
    t.keys(name, key);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < end) {
      if (moved()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  return moved();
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
  // HUGE, so that a restore can undo any run.
  std::vector<uint8_t> def = mixtest::read_file(play + "/DEFAULT.MXL");
  ASSERT_GT(def.size(), 882u);
  EXPECT_EQ(def[4], 3);

  ASSERT_TRUE(press_until(t, "play", "x", [&] { return shows_box(t.screen("play"), art_rows("NOAFFIL")); }))
      << t.capture("play");

  ASSERT_TRUE(press_until(t, "play", "y", [&] {
    auto s = t.screen("play");
    return shows_art(s, art_rows("RANDOMBAR"), 2, 3, 27, 30) && shows_art(s, art_rows("BUTTONBAR"), 44) &&
           cells_text(s[2], 27, 30) == "   0";
  })) << t.capture("play");

  t.keys("play", "Escape");
  ASSERT_TRUE(until([&] { return shows_art(t.screen("play"), art_rows("GOODBYE"), 2); })) << t.capture("play");

  ASSERT_TRUE(press_until(t, "play", "z", [&] { return t.capture("play").find("MIXLOT-EXIT:0") != std::string::npos; }))
      << t.capture("play");
  std::string after = t.capture("play");
  EXPECT_NE(after.find(" - WELCOME TO DOS -"), std::string::npos) << after;
  EXPECT_EQ(after.find("Memory Problem"), std::string::npos) << after;
  ASSERT_TRUE(until([&] { return fs::exists(dir.file("stty.after")) && fs::file_size(dir.file("stty.after")) > 0; }));
  auto before_modes = mixtest::read_file(dir.file("stty.before"));
  EXPECT_EQ(mixtest::read_file(dir.file("stty.after")), before_modes);
  EXPECT_EQ(t.flags("play"), fresh);
}

// The file page in a real terminal, from the README's first command: save a
// TINY and a HUGE file with descriptions, preview them, randomize, load each
// and restore, read the options of a file and see page 1 show them, convert
// a weight file and see page 2 show it, save over a file with update and
// with overwrite; mxl reads what the dialog wrote.
TEST(EndToEnd, FilePageSavesLoadsRestoresReadsAndConverts) {
  if (sh("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  if (mixtest::freedoom1_path().empty()) GTEST_SKIP() << "freedoom1.wad is not installed";
  mixtest::ScratchDir dir;
  std::string play = dir.file("play");
  fs::create_directories(play);
  const std::vector<uint8_t> original = mixtest::read_file(mixtest::freedoom1_path());
  // A file whose options keep the decorations, and a weight file.
  std::vector<uint8_t> opts(882, 0);
  std::memcpy(opts.data(), "Mv30", 4);
  opts[4] = 2;
  std::memcpy(&opts[6], "Keeps the decorations", 21);
  opts[189] = 1;
  opts[206] = 0x02;
  mixtest::write_file(play + "/OPTS.MXL", opts);
  const std::string weights = "; two monsters\nIMP 1.5\nBARON 0\n";
  mixtest::write_file(play + "/IMP.W", std::vector<uint8_t>(weights.begin(), weights.end()));

  Tmux t;
  t.start("fp", "MIXLOT_BUILD_DIR=" + quote(MIXLOT_BUILD_DIR) + " MIXLOT_PLAY_DIR=" + quote(play) + " " +
                    quote(std::string(MIXLOT_SOURCE_DIR) + "/scripts/play") + "; echo MIXLOT-EXIT:$?; exec sleep 600");
  auto screen = [&] { return t.screen("fp"); };
  auto row = [&](int r) {
    auto s = screen();
    return r >= 1 && static_cast<size_t>(r) <= s.size() ? s[static_cast<size_t>(r - 1)] : std::string();
  };
  auto has = [&](int r, const std::string& text) { return row(r).find(text) != std::string::npos; };
  auto type = [&](const std::string& text) { t.keys("fp", "-l " + quote(text)); };
  auto key = [&](const std::string& k) {
    t.keys("fp", k);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  };
  auto file_page = [&] { return has(42, "Listing") && has(42, "\\*.*"); };
  auto downs = [&](int n) {
    for (int i = 0; i < n; ++i) key("Down");
  };
  // A wait for a key or a click first drops the keys typed ahead, and one
  // typed just as it begins may go with them: type again until the screen
  // moves on (where it lands, the key does nothing).
  auto press_until = [&](const std::string& k, const std::function<bool()>& ok) {
    for (int i = 0; i < 20; ++i) {
      key(k);
      for (int w = 0; w < 20; ++w) {
        if (ok()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
    return false;
  };
  // The run screen's bar is full; then a key brings the page back.
  std::string bar;
  for (int i = 0; i < 50; ++i) bar += "\xE2\x96\x92";
  auto run_ends = [&] {
    EXPECT_TRUE(until([&] { return cells_text(row(5), 3, 52) == bar; })) << t.capture("fp");
    EXPECT_TRUE(press_until("k", file_page)) << t.capture("fp");
  };
  auto save = [&](const std::string& name, const std::vector<std::string>& lines, const std::string& after_name) {
    key("F2");
    ASSERT_TRUE(until([&] { return has(36, "Please enter a FILENAME."); })) << t.capture("fp");
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    type(name);
    key("Enter");
    for (const std::string& k : std::vector<std::string>{after_name})
      if (!k.empty()) key(k);
    if (!lines.empty()) {
      ASSERT_TRUE(until([&] { return has(36, "Enter in a description now. 3 Lines."); })) << t.capture("fp");
      std::this_thread::sleep_for(std::chrono::milliseconds(700));
      for (const std::string& l : lines) {
        if (!l.empty()) type(l);
        key("Enter");
      }
    }
  };

  ASSERT_TRUE(until([&] { return has(1, " MIXLOT v3.0") && shows_art(screen(), art_rows("TITLE"), 2); }))
      << t.capture("fp");
  ASSERT_TRUE(press_until("x", [&] { return shows_box(screen(), art_rows("NOAFFIL")); })) << t.capture("fp");
  ASSERT_TRUE(press_until("y", [&] { return has(3, "   0") && !shows_box(screen(), art_rows("NOAFFIL")); }))
      << t.capture("fp");
  key("Tab");
  ASSERT_TRUE(until(file_page)) << t.capture("fp");

  // Save TINY and HUGE.
  save("tiny1", {"Tiny file", "second line", "third"}, "");
  ASSERT_TRUE(until([&] { return has(36, "Choose a *.MXL save file type."); })) << t.capture("fp");
  key("t");
  ASSERT_TRUE(until([&] { return fs::exists(play + "/TINY1.MXL") && file_page() && has(17, "TINY1.MXL"); }))
      << t.capture("fp");
  save("huge1", {"Huge file", "", ""}, "");
  ASSERT_TRUE(until([&] { return has(36, "Choose a *.MXL save file type."); })) << t.capture("fp");
  key("h");
  ASSERT_TRUE(until([&] { return fs::exists(play + "/HUGE1.MXL") && file_page() && has(15, "HUGE1.MXL"); }))
      << t.capture("fp");
  // [C:] /. /.. DEFAULT.MXL HUGE1.MXL IMP.W OPTS.MXL TINY1.MXL; the cursor is on "/.".
  const std::vector<uint8_t> huge_copy = mixtest::read_file(play + "/HUGE1.MXL");
  EXPECT_GT(huge_copy.size(), 882u + 10u * 1000u);
  EXPECT_EQ(huge_copy[4], 3);

  // The preview shows each file's description.
  downs(3);
  EXPECT_TRUE(until([&] { return has(39, "Huge file"); })) << t.capture("fp");
  downs(3);
  EXPECT_TRUE(until([&] { return has(39, "Tiny file") && has(40, "second line") && has(41, "third"); }))
      << t.capture("fp");

  // Randomize, then restore from the HUGE file: the WAD comes back byte for byte.
  key("F1");
  run_ends();
  EXPECT_NE(mixtest::read_file(play + "/DOOM.WAD"), original);
  downs(4);
  key("Enter");
  ASSERT_TRUE(until([&] { return has(18, "Configuration file"); })) << t.capture("fp");
  key("M-l");
  run_ends();
  EXPECT_TRUE(mixtest::read_file(play + "/DOOM.WAD") == original) << "the HUGE restore";

  // Randomize again, then restore from the TINY file: every Part comes back.
  key("F1");
  run_ends();
  EXPECT_NE(mixtest::read_file(play + "/DOOM.WAD"), original);
  downs(7);
  key("Enter");
  ASSERT_TRUE(until([&] { return has(18, "Configuration file"); })) << t.capture("fp");
  key("M-l");
  run_ends();
  EXPECT_EQ(toptest::wad_parts(mixtest::read_file(play + "/DOOM.WAD")), toptest::wad_parts(original)) << "the TINY restore";

  // Read the options of a file; page 1 shows them.
  downs(6);
  key("Enter");
  ASSERT_TRUE(until([&] { return has(18, "Configuration file"); })) << t.capture("fp");
  key("M-r");
  ASSERT_TRUE(until([&] { return has(22, "Done"); })) << t.capture("fp");
  ASSERT_TRUE(press_until("k", [&] { return !has(22, "Done") && file_page(); })) << t.capture("fp");
  key("BTab");
  ASSERT_TRUE(until([&] { return cells_text(row(11), 4, 4) == "X"; })) << t.capture("fp");

  // Convert a weight file; page 2 shows it.
  key("Tab");
  ASSERT_TRUE(until(file_page)) << t.capture("fp");
  downs(5);
  key("Enter");
  ASSERT_TRUE(until([&] { return has(22, "Weight file"); })) << t.capture("fp");
  key("a");
  ASSERT_TRUE(until([&] { return has(6, "SMASH Any Key to continue."); })) << t.capture("fp");
  EXPECT_TRUE(has(9, "IMP") && has(9, "1.5") && has(9, "15")) << t.capture("fp");
  EXPECT_TRUE(has(10, "BARON") && has(10, "off")) << t.capture("fp");
  key("k");
  ASSERT_TRUE(until([&] { return has(19, "ON") && has(19, " 15 "); })) << t.capture("fp");
  EXPECT_TRUE(has(11, "OFF")) << t.capture("fp");
  EXPECT_TRUE(has(24, "OFF") && has(24, "  1 ")) << t.capture("fp");

  // Save over the files: update keeps TINY1's model and description, overwrite
  // makes HUGE1 a TINY file.
  key("BTab");
  ASSERT_TRUE(until(file_page)) << t.capture("fp");
  save("tiny1", {}, "u");
  ASSERT_TRUE(until([&] {
    auto b = mixtest::read_file(play + "/TINY1.MXL");
    return b.size() > 240 && b[222 + 16] == 1 && b[223 + 16] == 15 && file_page();
  })) << t.capture("fp");
  auto tiny = mixtest::read_file(play + "/TINY1.MXL");
  EXPECT_EQ(tiny[4], 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&tiny[6])), "Tiny file");
  save("huge1", {"Over written", "", ""}, "o");
  ASSERT_TRUE(until([&] { return has(36, "Choose a *.MXL save file type."); })) << t.capture("fp");
  key("t");
  ASSERT_TRUE(until([&] {
    auto b = mixtest::read_file(play + "/HUGE1.MXL");
    return b.size() > 10 && b[4] == 2 && file_page();
  })) << t.capture("fp");
  auto over = mixtest::read_file(play + "/HUGE1.MXL");
  EXPECT_EQ(over.size(), tiny.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&over[6])), "Over written");

  key("Escape");
  ASSERT_TRUE(until([&] { return shows_art(screen(), art_rows("GOODBYE"), 2); })) << t.capture("fp");
  ASSERT_TRUE(press_until("z", [&] { return t.capture("fp").find("MIXLOT-EXIT:0") != std::string::npos; }))
      << t.capture("fp");

  // mxl reads every file the dialog wrote, and a run takes its options.
  mixtest::write_file(dir.file("HUGE0.MXL"), huge_copy);
  const std::string mxl = quote(std::string(MIXLOT_BUILD_DIR) + "/mxl");
  for (const std::string& f : {play + "/TINY1.MXL", play + "/HUGE1.MXL", dir.file("HUGE0.MXL")}) {
    std::string out = sh(mxl + " info " + quote(f) + "; echo EXIT:$?");
    EXPECT_NE(out.find("EXIT:0"), std::string::npos) << f << "\n" << out;
  }
  EXPECT_NE(sh(mxl + " info " + quote(dir.file("HUGE0.MXL"))).find("Huge file"), std::string::npos);
  std::string run = sh("cd " + quote(play) + " && " + mxl + " randomize --seed 7 --options TINY1.MXL --pwad " +
                       quote(dir.file("OUT.WAD")) + "; echo EXIT:$?");
  EXPECT_NE(run.find("EXIT:0"), std::string::npos) << run;
  EXPECT_TRUE(fs::exists(dir.file("OUT.WAD")));
}

}  // namespace

namespace {

// Ctrl+C in the middle of a run of the program: the maps go back as they
// were, the terminal comes back, and the program ends by the signal.
TEST(EndToEnd, InterruptedRunIsUndoneAndTheTerminalComesBack) {
  if (sh("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  mixtest::ScratchDir dir;
  mixtest::write_file(dir.file("MIXLOT.BIN"), mixtest::read_file(std::string(MIXLOT_BUILD_DIR) + "/MIXLOT.BIN"));
  mixtest::WadBuilder b;
  for (int m = 1; m <= 3; ++m) {
    std::vector<mix::ThingRec> t;
    for (int16_t i = 0; i < 12; ++i) t.push_back({static_cast<int16_t>(64 * i), 0, 90, i % 2 ? uint16_t{3001} : uint16_t{2011}, 7});
    t[0].part = 1;
    b.map("E1M" + std::to_string(m), t);
  }
  b.write(dir.file("DOOM.WAD"));
  const std::vector<uint8_t> before = mixtest::read_file(dir.file("DOOM.WAD"));
  ASSERT_EQ(std::system(("cd " + quote(dir.path()) + " && " + quote(MXL_EXE) + " init >/dev/null").c_str()), 0);
  Tmux t;
  t.start("ref", "exec sleep 600");
  std::string fresh = t.flags("ref");
  // The shell that reports the status outlives the interrupt; a trap (not an
  // ignored signal) is not passed on to the program.
  t.start("run", "trap true INT; cd " + quote(dir.path()) + "; stty -g > stty.before; MIXLOT_RUN_PAUSE_MS=700 " +
                     quote(MIXLOT_EXE) +
                     "; echo MIXLOT-EXIT:$?; stty -g > stty.after; exec sleep 600");
  ASSERT_TRUE(until([&] { return shows_art(t.screen("run"), art_rows("TITLE"), 2); })) << t.capture("run");
  // A key that comes before the program waits for it is dropped: pressed
  // again until the screen moves on.
  auto press_until = [&](const char* key, const std::function<bool()>& moved) {
    for (int tries = 0; tries < 30; ++tries) {
      t.keys("run", key);
      auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (std::chrono::steady_clock::now() < end) {
        if (moved()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    return moved();
  };
  ASSERT_TRUE(press_until("x", [&] { return shows_box(t.screen("run"), art_rows("NOAFFIL")); })) << t.capture("run");
  ASSERT_TRUE(press_until("y", [&] { return shows_art(t.screen("run"), art_rows("BUTTONBAR"), 44); }))
      << t.capture("run");
  // Stopped in the pause after the first map.
  ASSERT_TRUE(press_until("F1", [&] { return mixtest::read_file(dir.file("DOOM.WAD")) != before; }))
      << t.capture("run");
  EXPECT_TRUE(fs::exists(dir.file("DOOM.WAD.UNDO")));
  t.keys("run", "C-c");
  ASSERT_TRUE(until([&] { return t.capture("run").find("MIXLOT-EXIT:") != std::string::npos; })) << t.capture("run");
  std::string after = t.capture("run");
  EXPECT_NE(after.find("MIXLOT-EXIT:130"), std::string::npos) << after;
  EXPECT_NE(after.find("'DOOM.WAD': the run was interrupted and undone; the WAD is as it was before it"),
            std::string::npos)
      << after;
  EXPECT_EQ(mixtest::read_file(dir.file("DOOM.WAD")), before);
  EXPECT_FALSE(fs::exists(dir.file("DOOM.WAD.UNDO")));
  ASSERT_TRUE(until([&] { return fs::exists(dir.file("stty.after")) && fs::file_size(dir.file("stty.after")) > 0; }));
  EXPECT_EQ(mixtest::read_file(dir.file("stty.after")), mixtest::read_file(dir.file("stty.before")));
  EXPECT_EQ(t.flags("run"), fresh);
}

}  // namespace

namespace {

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
  ASSERT_TRUE(press_until(t, "play", "x", [&] { return shows_box(t.screen("play"), art_rows("NOAFFIL")); }))
      << t.capture("play");
  ASSERT_TRUE(press_until(t, "play", "y", page1_up)) << t.capture("play");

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

// In a default terminal of 80 x 24 and with no desktop to open a window on,
// the refusal stays as it was and a second line says what would help.
using toptest::Session;

TEST_F(Session, SmallTerminalWithoutADisplaySaysWhatWouldHelp) {
  if (sh("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  Tmux t;
  t.start("small",
          "cd " + quote(dir.path()) + " && env -u DISPLAY -u WAYLAND_DISPLAY -u MIXLOT_DISPLAY MIXLOT_SOUND=off " +
              quote(MIXLOT_EXE) + "; echo MIXLOT-EXIT:$?; exec sleep 600",
          24);
  std::vector<std::string> screen;
  auto ended = [&] {
    // The help line is longer than the terminal is wide: its rows joined.
    screen = lines_of(sh(t.tmux() + " capture-pane -p -J -t small"));
    for (const std::string& l : screen)
      if (l.rfind("MIXLOT-EXIT:", 0) == 0) return true;
    return false;
  };
  ASSERT_TRUE(until(ended)) << t.capture("small");
  std::vector<std::string> tail;
  for (const std::string& l : screen)
    if (!l.empty()) tail.push_back(l);
  ASSERT_GE(tail.size(), 3u) << t.capture("small");
  EXPECT_EQ(tail[tail.size() - 3], "Sorry this program will only RUN with VGA cards capable of 50 line text mode.");
  EXPECT_EQ(tail[tail.size() - 2], "Make the terminal at least 80 x 50 (it has 80 x 24), or start MIXLOT on a desktop.");
  EXPECT_EQ(tail.back(), "MIXLOT-EXIT:1");
}

}  // namespace

namespace {

// The scrolls of page 2's list and page 3's columns in a real terminal:
// after each, the screen (colours too) is what the program draws when it
// paints every cell again, as it does after a resize (SIGWINCH).
TEST(EndToEnd, ScrolledListsShowWhatAFullRedrawShows) {
  if (sh("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  if (mixtest::freedoom1_path().empty()) GTEST_SKIP() << "freedoom1.wad is not installed";
  mixtest::ScratchDir dir;
  std::string play = dir.file("play");
  fs::create_directory(play);
  // Enough entries for the file page to scroll by columns.
  for (int i = 1; i <= 150; ++i) mixtest::write_file(play + "/W" + std::to_string(1000 + i * 7) + ".W", {});
  for (int i = 1; i <= 40; ++i) fs::create_directory(play + "/D" + std::to_string(i * 13));
  Tmux t;
  t.start("play", "MIXLOT_BUILD_DIR=" + quote(MIXLOT_BUILD_DIR) + " MIXLOT_PLAY_DIR=" + quote(play) + " " +
                      quote(std::string(MIXLOT_SOURCE_DIR) + "/scripts/play") + "; exec sleep 600");
  auto row = [&](int r) {
    auto s = t.screen("play");
    return s.size() >= static_cast<size_t>(r) ? s[static_cast<size_t>(r - 1)] : std::string();
  };
  auto coloured = [&] { return sh(t.tmux() + " capture-pane -e -p -t play"); };
  auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(400)); };
  // The screen as it stands, then as a full redraw paints it.
  auto expect_redraw_same = [&](const char* what) {
    settle();
    const std::string before = coloured();
    const std::string pid = rstrip(sh("pgrep -n -x mixlot -P \"$(" + t.tmux() + " display -p -t play '#{pane_pid}')\""));
    ASSERT_FALSE(pid.empty()) << what;
    sh("kill -WINCH " + pid);
    settle();
    const std::vector<std::string> was = lines_of(before), now = lines_of(coloured());
    ASSERT_EQ(now.size(), was.size()) << what;
    for (size_t r = 0; r < was.size(); ++r) EXPECT_EQ(was[r], now[r]) << what << ", row " << r + 1;
  };
  ASSERT_TRUE(until([&] { return shows_art(t.screen("play"), art_rows("TITLE"), 2); })) << t.capture("play");
  ASSERT_TRUE(press_until(t, "play", "x", [&] { return shows_box(t.screen("play"), art_rows("NOAFFIL")); }))
      << t.capture("play");
  ASSERT_TRUE(press_until(t, "play", "y", [&] { return row(10).find("Retain: these kinds keep") != std::string::npos; }))
      << t.capture("play");

  t.keys("play", "BTab");
  ASSERT_TRUE(until([&] { return row(41).find("Weapon") != std::string::npos; })) << t.capture("play");
  std::string down;
  for (int i = 0; i < 33; ++i) down += " Down";
  t.keys("play", down);  // to the last row and three rows on
  ASSERT_TRUE(until([&] { return row(41).find(mix::slot_entry(33).name.data()) != std::string::npos; }))
      << t.capture("play");
  expect_redraw_same("page 2, scrolled down");
  t.keys("play", "PPage Up Up");
  settle();
  expect_redraw_same("page 2, a page and rows back");

  t.keys("play", "Tab Tab");  // page 1, then page 3
  ASSERT_TRUE(until([&] { return row(9).find("Enter opens a file") != std::string::npos; })) << t.capture("play");
  t.keys("play", "Right Right Right Right Right Right");  // the cursor to the fifth column, then two scrolls
  settle();
  ASSERT_TRUE(until([&] { return row(10).find("\u2588\u2588\u2588\u2588\u2588") != std::string::npos &&
                                 row(10).find("\u25c4\u2588") == std::string::npos; }))
      << t.capture("play");
  expect_redraw_same("page 3, two columns on");
  t.keys("play", "Left Left Left Left Left Left");
  settle();
  expect_redraw_same("page 3, back");
  t.keys("play", "Escape");
}

}  // namespace
