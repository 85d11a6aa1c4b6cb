// The program in a window of its own, on a private X server: what it shows
// is what the headless console holds, drawn cell by cell with the font, and
// keys and clicks sent through the server drive it to a run that writes
// what mxl randomize writes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/input.h"
#include "platform/vga_font.h"
#include "platform/window.h"
#include "session_fixture.h"
#include "support/child_process.h"
#include "support/fatal_catcher.h"
#include "support/xvfb.h"

namespace toptest {
namespace {

namespace fs = std::filesystem;

struct Cells {
  std::vector<uint8_t> bytes;  // kMaxRows * kCols * 2, pointer included
};

// Where the screenshot differs from the cells, as "(col,row)" of the first
// few cells; empty when it matches. A blinking cell may show either phase.
std::string differences(const mixtest::Shot& shot, const Cells& cells) {
  if (shot.pixels.empty()) return "no screenshot";
  const int scale = shot.width / pc::kScreenW;
  if (scale < 1 || shot.width != pc::kScreenW * scale || shot.height != pc::kScreenH * scale)
    return "window of " + std::to_string(shot.width) + " x " + std::to_string(shot.height) +
           " is no whole multiple of 640 x 400";
  std::string out;
  int bad = 0;
  for (int row = 0; row < pc::kMaxRows; ++row)
    for (int col = 0; col < pc::kCols; ++col) {
      const size_t i = (static_cast<size_t>(row) * pc::kCols + col) * 2;
      const uint8_t ch = cells.bytes[i], attr = cells.bytes[i + 1];
      const uint32_t fg = pc::kVgaPalette[attr & 15], bg = pc::kVgaPalette[(attr >> 4) & 7];
      auto matches = [&](bool hidden) {
        for (int y = 0; y < 8; ++y)
          for (int x = 0; x < 8; ++x) {
            const bool ink = !hidden && (pc::kVgaFont[ch][y] & (0x80 >> x));
            // Every screen pixel is a square of scale x scale.
            for (int dy = 0; dy < scale; ++dy)
              for (int dx = 0; dx < scale; ++dx)
                if (shot.at((col * 8 + x) * scale + dx, (row * 8 + y) * scale + dy) != (ink ? fg : bg)) return false;
          }
        return true;
      };
      if (matches(false) || ((attr & 0x80) && matches(true))) continue;
      if (++bad <= 5) out += "(" + std::to_string(col + 1) + "," + std::to_string(row + 1) + ") ";
    }
  if (bad > 5) out += "and " + std::to_string(bad - 5) + " more";
  return out;
}

class Window : public Session {
 protected:
  // A WAD where fit mode changes a run, and its default configuration.
  void prepare() {
    closet_wad().write(dir.file("DOOM.WAD"));
#ifdef MXL_EXE
    auto init = mixtest::run_program(dir.path(), MXL_EXE, "init --force");
    ASSERT_EQ(init.status, 0) << init.out << init.err;
#endif
  }
  // The cells the headless console shows when the script has run out.
  Cells headless(const std::function<void(Person&)>& script) {
    prepare();
    script(user);
    try {
      run_program({"mixlot"});
      ADD_FAILURE() << "the program ended before the script did";
    } catch (const pc::ScriptExhausted&) {
    }
    Cells c;
    c.bytes.assign(hb.last_frame().cells, hb.last_frame().cells + pc::kMaxRows * pc::kCols * 2);
    // Start afresh for the next one: the files as the fixture makes them.
    TearDown();
    SetUp();
    return c;
  }
};

TEST_F(Window, ShowsTheCellsOfTheHeadlessConsoleAndRunsAsMxlRandomizes) {
#ifndef MXL_EXE
  GTEST_SKIP() << "mxl is not built";
#else
  ASSERT_TRUE(mixtest::have_x_tools()) << "Xvfb, xdotool and xwd come with scripts/setup";
  // The fit mode box and the run button of page 1.
  constexpr int kFitCol = 4, kFitRow = 42, kRunCol = 10, kRunRow = 47;
  const Cells title = headless([](Person&) {});
  const Cells page1_as_started = headless([](Person& u) { u.key(13).key(13); });
  const Cells page1_down = headless([](Person& u) { u.key(13).key(13).scan(pc::kScanDown); });
  // While the button is held on the fit box: it has changed, the pointer
  // is hidden.
  const Cells fit_held = headless([](Person& u) { u.key(13).key(13).scan(pc::kScanDown).press(kFitCol, kFitRow); });
  const Cells page1 = headless([](Person& u) { u.key(13).key(13).scan(pc::kScanDown).click(kFitCol, kFitRow); });
  const Cells run_held = headless([](Person& u) {
    u.key(13).key(13).scan(pc::kScanDown).click(kFitCol, kFitRow).press(kRunCol, kRunRow);
  });
  const Cells run = headless([](Person& u) {
    u.key(13).key(13).scan(pc::kScanDown).click(kFitCol, kFitRow).click(kRunCol, kRunRow);
  });

  // The window's own play directory, made as for the headless runs.
  prepare();
  const std::string play = dir.file("win");
  fs::create_directory(play);
  for (const char* name : {"MIXLOT.BIN", "DOOM.WAD", "DEFAULT.MXL"}) fs::copy_file(dir.file(name), play + "/" + name);
  const std::vector<uint8_t> original = mixtest::read_file(dir.file("DOOM.WAD"));

  mixtest::Xvfb x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  setenv("DISPLAY", x.display().c_str(), 1);
  setenv("MIXLOT_DISPLAY", "window", 1);
  setenv("MIXLOT_SOUND", "off", 1);
  mixtest::Child child(play, MIXLOT_EXE, "</dev/null", 0);
  unsetenv("DISPLAY");
  unsetenv("MIXLOT_DISPLAY");
  unsetenv("MIXLOT_SOUND");

  // Each wait is long enough for a sanitizer build on a loaded machine and
  // ends in a failure that names what was not seen; a screenshot is taken
  // every 100 ms at most.
  constexpr int kShowsMs = 60000, kEveryMs = 100;
  std::string win;
  ASSERT_TRUE(mixtest::wait_until([&] { return !(win = x.window("MIXLOT")).empty(); }, kShowsMs, kEveryMs))
      << "no window";
  std::string why;
  int scale = 0;
  auto shows = [&](const Cells& cells) {
    return mixtest::wait_until(
        [&] {
          const mixtest::Shot shot = mixtest::screenshot(x, win);
          why = differences(shot, cells);
          if (why.empty()) scale = shot.width / pc::kScreenW;
          return why.empty();
        },
        kShowsMs, kEveryMs);
  };
  auto key = [&](const std::string& name) { x.run("xdotool key --window " + win + " " + name); };
  // The button pressed where cell (col, row) is (the pointer reports
  // pixels, 8 a cell), and released only once the press has shown what the
  // headless console showed: a press and release sent at once could both
  // pass between two of the program's looks at the mouse.
  auto click = [&](int col, int row, const Cells& held, const char* what) {
    x.run("xdotool mousemove --window " + win + " " + std::to_string(((col - 1) * 8 + 4) * scale) + " " +
          std::to_string(((row - 1) * 8 + 4) * scale) + " mousedown 1");
    const bool seen = shows(held);
    x.run("xdotool mouseup 1");
    return seen ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << what << " held: " << why;
  };

  ASSERT_TRUE(shows(title)) << "title: " << why;
  key("Return");
  // The disclaimer box stands at a random place: it is there when the
  // title is no longer all there is. A screen is shown only once the keys
  // typed before it are dropped, so a key sent then is taken.
  ASSERT_TRUE(mixtest::wait_until(
      [&] {
        const mixtest::Shot shot = mixtest::screenshot(x, win);
        return !shot.pixels.empty() && !differences(shot, title).empty();
      },
      kShowsMs, kEveryMs))
      << "no disclaimer";
  key("Return");
  ASSERT_TRUE(shows(page1_as_started)) << "page 1: " << why;
  key("Down");
  ASSERT_TRUE(shows(page1_down)) << "page 1 after Down: " << why;
  ASSERT_TRUE(click(kFitCol, kFitRow, fit_held, "the fit box"));
  ASSERT_TRUE(shows(page1)) << "page 1 after a click on the fit box: " << why;
  ASSERT_TRUE(click(kRunCol, kRunRow, run_held, "the run button"));
  ASSERT_TRUE(shows(run)) << "the run screen: " << why;
  // Esc until the window has gone: the first ends the run's wait, the next
  // leaves page 1, the last the good-bye picture.
  ASSERT_TRUE(mixtest::wait_until(
      [&] {
        if (x.window("MIXLOT").empty()) return true;
        key("Escape");
        usleep(300 * 1000);
        return false;
      },
      kShowsMs, 0))
      << "the window stays";
  ASSERT_TRUE(mixtest::wait_until([&] { return child.exited(); }, kShowsMs, 50))
      << "the window has gone but the program goes on";
  // What the program said, should it end otherwise than well.
  auto said = [&](const char* name) {
    const std::vector<uint8_t> b = mixtest::read_file(play + "/" + name);
    return std::string(b.begin(), b.end());
  };
  EXPECT_EQ(child.wait(), 0) << said(".child.out") << said(".child.err");

  mixtest::write_file(dir.file("ORIG.WAD"), original);
  const std::string randomize = "randomize --seed 0 --wad ORIG.WAD";
  auto fit = mixtest::run_program(dir.path(), MXL_EXE, randomize + " --fit --out FIT.WAD");
  ASSERT_EQ(fit.status, 0) << fit.out << fit.err;
  const std::vector<uint8_t> by_window = mixtest::read_file(play + "/DOOM.WAD");
  EXPECT_NE(by_window, original);
  EXPECT_EQ(by_window, mixtest::read_file(dir.file("FIT.WAD")));
  // The click on the box made the difference.
  auto plain = mixtest::run_program(dir.path(), MXL_EXE, randomize + " --out PLAIN.WAD");
  ASSERT_EQ(plain.status, 0) << plain.out << plain.err;
  EXPECT_NE(by_window, mixtest::read_file(dir.file("PLAIN.WAD")));
#endif
}

}  // namespace
}  // namespace toptest
