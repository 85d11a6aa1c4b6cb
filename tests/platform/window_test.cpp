// The window console: its painter, its keys, where the screen goes in the
// window, the choice between terminal and window, and (on a private X
// server) the close button.
#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/vga_font.h"
#include "platform/window.h"
#include "support/xvfb.h"

namespace {

struct Screen {
  std::vector<uint8_t> cells = std::vector<uint8_t>(pc::kMaxRows * pc::kCols * 2, 0);
  pc::Frame frame() const {
    pc::Frame f{};
    f.cells = cells.data();
    f.rows = pc::kMaxRows;
    f.cursor_visible = false;
    return f;
  }
  void set(int col, int row, uint8_t ch, uint8_t attr) {
    size_t i = (static_cast<size_t>(row - 1) * pc::kCols + (col - 1)) * 2;
    cells[i] = ch;
    cells[i + 1] = attr;
  }
};

uint32_t pixel(const pc::WindowPainter& p, int x, int y) { return p.pixels()[static_cast<size_t>(y) * pc::kScreenW + x]; }

// Whether cell (col, row) shows the glyph of ch in fg on bg.
bool shows(const pc::WindowPainter& p, int col, int row, uint8_t ch, uint32_t fg, uint32_t bg) {
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      bool ink = pc::kVgaFont[ch][y] & (0x80 >> x);
      if (pixel(p, (col - 1) * 8 + x, (row - 1) * 8 + y) != (ink ? fg : bg)) return false;
    }
  return true;
}

TEST(WindowFont, EveryCodeButTheBlanksHasInkAndTheBlocksFillTheirPart) {
  for (int ch = 0; ch < 256; ++ch) {
    bool ink = false;
    for (uint8_t r : pc::kVgaFont[ch]) ink |= r != 0;
    EXPECT_EQ(ink, ch != 0 && ch != 0x20 && ch != 0xFF) << std::hex << ch;
  }
  for (int y = 0; y < 8; ++y) EXPECT_EQ(pc::kVgaFont[0xDB][y], 0xFF);
  EXPECT_EQ(pc::kVgaFont[0xDF][0], 0xFF);
  EXPECT_EQ(pc::kVgaFont[0xDF][7], 0x00);
  EXPECT_EQ(pc::kVgaFont[0xDC][0], 0x00);
  EXPECT_EQ(pc::kVgaFont[0xDC][7], 0xFF);
  // A double line across the cell is two full rows.
  int full_rows = 0;
  for (uint8_t r : pc::kVgaFont[0xCD]) full_rows += r == 0xFF;
  EXPECT_EQ(full_rows, 2);
}

TEST(WindowPainter, CellsInTheirColoursBlinkAndTheCursorInItsScanLines) {
  Screen s;
  s.set(1, 1, 'A', 0x1E);         // yellow on blue
  s.set(80, 50, 0xDB, 0x0C);      // light red block in the last cell
  s.set(3, 2, 'B', 0xF0 | 0x0A);  // blinking light green on light grey
  pc::WindowPainter p;
  pc::Frame f = s.frame();
  p.paint(f, true, true);
  EXPECT_TRUE(shows(p, 1, 1, 'A', 0xFFFF55, 0x0000AA));
  EXPECT_TRUE(shows(p, 80, 50, 0xDB, 0xFF5555, 0x000000));
  EXPECT_TRUE(shows(p, 3, 2, 'B', 0x55FF55, 0xAAAAAA));
  EXPECT_TRUE(p.blinks());
  // Blink off: the cell shows its background only, and only its row changed.
  auto [first, last] = p.paint(f, false, true);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, 1);
  EXPECT_TRUE(shows(p, 3, 2, ' ', 0x55FF55, 0xAAAAAA));
  EXPECT_TRUE(shows(p, 1, 1, 'A', 0xFFFF55, 0x0000AA));
  // Nothing changed: nothing painted.
  auto none = p.paint(f, false, true);
  EXPECT_GT(none.first, none.second);

  // The cursor: scan lines 6 and 7 of its cell in the foreground; a block
  // cursor (0 to 7) fills it; nothing in its blink's off phase.
  f.cursor_visible = true;
  f.cursor_col = 1;
  f.cursor_row = 1;
  f.cursor_start = 6;
  f.cursor_end = 7;
  p.paint(f, true, true);
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(pixel(p, x, 6), 0xFFFF55u);
    EXPECT_EQ(pixel(p, x, 7), 0xFFFF55u);
  }
  EXPECT_EQ(pixel(p, 0, 0), 0x0000AAu);
  f.cursor_start = 0;
  p.paint(f, true, true);
  for (int y = 0; y < 8; ++y) EXPECT_EQ(pixel(p, 7, y), 0xFFFF55u) << y;
  p.paint(f, true, false);
  EXPECT_TRUE(shows(p, 1, 1, 'A', 0xFFFF55, 0x0000AA));
}

TEST(WindowPainter, PointerIsTheCellMaskedAsTheMouseDriverDoes) {
  Screen s;
  s.set(10, 5, 'x', 0x70);
  pc::Frame f = s.frame();
  f.pointer.shown = true;
  f.pointer.col = 10;
  f.pointer.row = 5;
  f.pointer.screen_mask = 0xFFFF;
  f.pointer.cursor_mask = 0x4F00;  // 0x70 ^ 0x4F = 0x3F: white on cyan
  pc::WindowPainter p;
  p.paint(f, true, true);
  EXPECT_TRUE(shows(p, 10, 5, 'x', 0xFFFFFF, 0x00AAAA));
  f.pointer.col = 11;
  auto [first, last] = p.paint(f, true, true);
  EXPECT_EQ(first, 4);
  EXPECT_EQ(last, 4);
  EXPECT_TRUE(shows(p, 10, 5, 'x', 0x000000, 0xAAAAAA));
}

TEST(WindowPlacement, WholeFactorThatFitsCentredAndNeverBelowOne) {
  struct Case {
    int w, h, scale, x, y;
  } cases[] = {
      {640, 400, 1, 0, 0},       {1279, 800, 1, 319, 200}, {1280, 800, 2, 0, 0},
      {1920, 1080, 2, 320, 140}, {2000, 1300, 3, 40, 50},  {300, 200, 1, 0, 0},
  };
  for (const Case& c : cases) {
    pc::Placement p = pc::place_screen(c.w, c.h);
    EXPECT_EQ(p.scale, c.scale) << c.w << "x" << c.h;
    EXPECT_EQ(p.x, c.x) << c.w << "x" << c.h;
    EXPECT_EQ(p.y, c.y) << c.w << "x" << c.h;
  }
}

TEST(WindowKeys, SameBytesAsTheTerminalGives) {
  struct Case {
    SDL_Keycode sym;
    uint16_t mod;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {SDLK_UP, 0, {0, 0x48}},       {SDLK_DOWN, 0, {0, 0x50}},          {SDLK_LEFT, 0, {0, 0x4B}},
      {SDLK_RIGHT, 0, {0, 0x4D}},    {SDLK_HOME, 0, {0, 0x47}},          {SDLK_END, 0, {0, 0x4F}},
      {SDLK_PAGEUP, 0, {0, 0x49}},   {SDLK_PAGEDOWN, 0, {0, 0x51}},      {SDLK_INSERT, 0, {0, 0x52}},
      {SDLK_DELETE, 0, {0, 0x53}},   {SDLK_F1, 0, {0, 0x3B}},            {SDLK_F10, 0, {0, 0x44}},
      {SDLK_F11, 0, {0, 0x85}},      {SDLK_F12, 0, {0, 0x86}},           {SDLK_RETURN, 0, {13}},
      {SDLK_KP_ENTER, 0, {13}},      {SDLK_ESCAPE, 0, {27}},             {SDLK_BACKSPACE, 0, {8}},
      {SDLK_TAB, 0, {9}},            {SDLK_TAB, KMOD_LSHIFT, {0, 0x0F}}, {SDLK_m, KMOD_LALT, {0, 0x32}},
      {SDLK_a, KMOD_RALT, {0, 0x1E}}, {SDLK_1, KMOD_LALT, {0, 0x78}},    {SDLK_0, KMOD_LALT, {0, 0x81}},
      {SDLK_c, KMOD_LCTRL, {3}},     {SDLK_KP_8, 0, {0, 0x48}},          {SDLK_KP_3, 0, {0, 0x51}},
      // Keys that type a character come as text; Num Lock makes the keypad type.
      {SDLK_a, 0, {}},               {SDLK_SPACE, 0, {}},                {SDLK_KP_8, KMOD_NUM, {}},
      {SDLK_a, KMOD_LSHIFT, {}},
  };
  for (const Case& c : cases) {
    std::deque<uint8_t> keys;
    EXPECT_EQ(pc::window_key(c.sym, c.mod, keys), !c.bytes.empty()) << c.sym;
    EXPECT_EQ(std::vector<uint8_t>(keys.begin(), keys.end()), c.bytes) << c.sym << " mod " << c.mod;
  }
}

TEST(WindowKeys, TextBecomesCp437AndWhatItLacksIsDropped) {
  std::deque<uint8_t> keys;
  // e acute, light shade, euro sign, DEL, an emoji.
  pc::window_text("aZ 9\xC3\xA9\xE2\x96\x91\xE2\x82\xAC\x7F\xF0\x9F\x98\x80!", keys);
  EXPECT_EQ(std::vector<uint8_t>(keys.begin(), keys.end()),
            (std::vector<uint8_t>{'a', 'Z', ' ', '9', 0x82, 0xB0, '!'}));
  keys.clear();
  pc::window_text("\xC3", keys);   // broken off
  pc::window_text("\x80x", keys);  // no start byte
  EXPECT_EQ(std::vector<uint8_t>(keys.begin(), keys.end()), (std::vector<uint8_t>{'x'}));
}

TEST(DisplayChoice, TerminalWhenBigEnoughElseWindowElseTheTerminalWithHelp) {
  int tried = 0;
  auto opens = [&](std::string&) {
    ++tried;
    return true;
  };
  auto fails = [&](std::string& why) {
    ++tried;
    why = "no desktop display";
    return false;
  };
  pc::DisplayChoice c = pc::choose_display(nullptr, true, 120, 50, opens);
  EXPECT_EQ(c.kind, pc::DisplayKind::Terminal);
  EXPECT_EQ(tried, 0) << "no window is opened for a big terminal";
  EXPECT_EQ(c.why, "the terminal has 120 x 50");

  c = pc::choose_display(nullptr, true, 80, 24, opens);
  EXPECT_EQ(c.kind, pc::DisplayKind::Window);
  EXPECT_EQ(c.why, "the terminal has 80 x 24");
  c = pc::choose_display(nullptr, true, 200, 49, opens);
  EXPECT_EQ(c.kind, pc::DisplayKind::Window);
  c = pc::choose_display(nullptr, false, 0, 0, opens);
  EXPECT_EQ(c.kind, pc::DisplayKind::Window);
  EXPECT_EQ(c.why, "no terminal");

  c = pc::choose_display(nullptr, true, 80, 24, fails);
  EXPECT_EQ(c.kind, pc::DisplayKind::Terminal);
  EXPECT_EQ(c.help, "Make the terminal at least 80 x 50 (it has 80 x 24), or start MIXLOT on a desktop.\n");
  EXPECT_EQ(c.why, "the terminal has 80 x 24; no window: no desktop display");
  c = pc::choose_display(nullptr, false, 0, 0, fails);
  EXPECT_EQ(c.kind, pc::DisplayKind::None);
  EXPECT_EQ(c.help, "Start MIXLOT in a terminal of at least 80 x 50, or on a desktop.\n");
}

TEST(DisplayChoice, MixlotDisplayForcesOneInAnyCase) {
  int tried = 0;
  auto opens = [&](std::string&) {
    ++tried;
    return true;
  };
  auto fails = [](std::string& why) {
    why = "x11 not available";
    return false;
  };
  pc::DisplayChoice c = pc::choose_display("terminal", true, 80, 24, opens);
  EXPECT_EQ(c.kind, pc::DisplayKind::Terminal);
  EXPECT_EQ(tried, 0);
  EXPECT_EQ(c.why, "MIXLOT_DISPLAY=terminal");
  EXPECT_FALSE(c.help.empty());
  EXPECT_EQ(pc::choose_display("Terminal", false, 0, 0, opens).kind, pc::DisplayKind::None);

  c = pc::choose_display("WINDOW", true, 200, 60, opens);
  EXPECT_EQ(c.kind, pc::DisplayKind::Window);
  EXPECT_EQ(tried, 1);
  c = pc::choose_display("window", true, 200, 60, fails);
  EXPECT_EQ(c.kind, pc::DisplayKind::None) << "a forced window that does not open is not the terminal";
  EXPECT_EQ(c.why, "MIXLOT_DISPLAY=window; no window: x11 not available");
  EXPECT_FALSE(c.help.empty());

  // Anything else is no choice: the usual one, and the log says so.
  c = pc::choose_display("tty", true, 120, 50, opens);
  EXPECT_EQ(c.kind, pc::DisplayKind::Terminal);
  EXPECT_EQ(c.why, "MIXLOT_DISPLAY is not terminal or window; the terminal has 120 x 50");
}

TEST(WindowDisplay, NoneWithoutADesktop) {
  const char* saved = std::getenv("DISPLAY");
  std::string keep = saved ? saved : "";
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("SDL_VIDEODRIVER");
  pc::WindowBackend w;
  std::string why;
  EXPECT_FALSE(w.open_display(why));
  EXPECT_NE(why.find("no desktop display"), std::string::npos) << why;
  if (saved) setenv("DISPLAY", keep.c_str(), 1);
}

// On a private X server: the close button is Esc for the page that polls,
// and a run, which only shows the screen, leaves it queued for the waits
// after it (which drop what came meanwhile, as they drop keys).
TEST(WindowDisplay, CloseIsEscAtThePollAndWaitsOutARun) {
  ASSERT_TRUE(mixtest::have_x_tools()) << "Xvfb comes with scripts/setup";
  mixtest::Xvfb x;
  ASSERT_FALSE(x.display().empty());
  setenv("DISPLAY", x.display().c_str(), 1);
  setenv("MIXLOT_SOUND", "off", 1);
  pc::WindowBackend w;
  std::string why;
  ASSERT_TRUE(w.open_display(why)) << why;
  EXPECT_EQ(w.driver(), "x11");
  w.begin();
  ASSERT_EQ(w.rows(), 50);
  Screen s;
  s.set(1, 1, 'M', 0x1F);
  std::deque<uint8_t> keys;
  pc::MouseState mouse;
  w.present(s.frame());
  w.poll(50, keys, mouse);  // whatever the window's opening brings
  keys.clear();

  SDL_Event quit{};
  quit.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&quit), 1);
  for (int i = 0; i < 5; ++i) {
    s.set(2 + i, 1, '#', 0x1F);
    w.present(s.frame());  // a run shows its progress
  }
  EXPECT_TRUE(keys.empty());
  w.poll(0, keys, mouse);
  EXPECT_EQ(std::vector<uint8_t>(keys.begin(), keys.end()), std::vector<uint8_t>{27});
  w.end();
  unsetenv("DISPLAY");
  unsetenv("MIXLOT_SOUND");
}

// Xlib has one error handler for the whole program, and SDL, as it closes,
// puts back the one it found when it started. An error that reaches the
// program (here on a connection of the test's own) ends it as Xlib does
// while the window is open, and is let go once the window has closed: SDL's
// last connection to close can hold one about a window that has gone.
TEST(WindowDisplay, XErrorsEndTheProgramWhileTheWindowIsOpenAndNotOnceItHasClosed) {
  ASSERT_TRUE(mixtest::have_x_tools()) << "Xvfb comes with scripts/setup";
  mixtest::Xvfb x;
  ASSERT_FALSE(x.display().empty());
  void* x11 = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(x11, nullptr) << "libX11 comes with SDL's X11 driver";
  auto open = reinterpret_cast<void* (*)(const char*)>(::dlsym(x11, "XOpenDisplay"));
  auto destroy = reinterpret_cast<int (*)(void*, unsigned long)>(::dlsym(x11, "XDestroyWindow"));
  auto sync = reinterpret_cast<int (*)(void*, int)>(::dlsym(x11, "XSync"));
  ASSERT_TRUE(open && destroy && sync);
  setenv("DISPLAY", x.display().c_str(), 1);
  setenv("MIXLOT_SOUND", "off", 1);
  struct Case {
    bool closed;
    int status;
    const char* says;
  };
  for (const Case& c : {Case{false, 1, "BadWindow"}, Case{true, 0, ""}}) {
    EXPECT_EXIT(
        {
          pc::WindowBackend w;
          std::string why;
          if (!w.open_display(why)) std::_Exit(3);
          w.begin();
          if (w.rows() != 50) std::_Exit(4);
          if (c.closed) w.end();
          void* d = open(x.display().c_str());
          if (!d) std::_Exit(5);
          // No client has a window of this id.
          destroy(d, 1);
          sync(d, 0);
          std::exit(0);
        },
        ::testing::ExitedWithCode(c.status), c.says)
        << (c.closed ? "after the close" : "while the window is open");
  }
  unsetenv("DISPLAY");
  unsetenv("MIXLOT_SOUND");
}

}  // namespace
