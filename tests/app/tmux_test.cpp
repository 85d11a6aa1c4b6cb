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
  t.keys("run", "x");
  ASSERT_TRUE(until([&] { return shows_box(t.screen("run"), art_rows("NOAFFIL")); })) << t.capture("run");
  t.keys("run", "y");
  ASSERT_TRUE(until([&] { return shows_art(t.screen("run"), art_rows("BUTTONBAR"), 44); })) << t.capture("run");
  t.keys("run", "F1");
  // Stopped in the pause after the first map.
  ASSERT_TRUE(until([&] { return mixtest::read_file(dir.file("DOOM.WAD")) != before; })) << t.capture("run");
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
