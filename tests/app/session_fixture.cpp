/*
 * Builds the WADs and configuration bytes that whole-program tests run on, and implements the
 * fixture that starts and ends a session inside the test process. SetUp puts the globals back,
 * installs the scripted console and writes the play files, so a test only has to queue input and
 * call run_program or start_to_loop. The program keeps its state in globals, so TearDown resets
 * them again and compares live memory with the count SetUp took. image and shows take their
 * expected cells from the built MIXLOT.BIN.
 */
#include "session_fixture.h"

#include <cstdio>

#include "config/config.h"
#include "config/configfile.h"
#include "engine/mixlot.h"
#include "pages/filelist.h"
#include "pages/pages.h"
#include "platform/backend.h"
#include "platform/console.h"
#include "shell/log.h"
#include "shell/memory.h"
#include "shell/nav.h"
#include "shell/resources.h"
#include "app/startup.h"
#include "support/map_builder.h"
#include "ui/ui.h"
#include "wad/wad.h"

namespace toptest {

namespace {

// y mirrors x, so thing(64, 3004) stands at (64, -64) and things with different x never share a
// spot.
mix::ThingRec thing(int16_t x, uint16_t part) { return mix::ThingRec{x, static_cast<int16_t>(-x), 90, part, mix::kThingEverySkill}; }

// Closing comes before the state structs are replaced, since fresh ones no longer refer to what
// was open. SetUp runs this too, so the closes also meet a program with nothing open.
void reset_globals() {
  mix::close_resources();
  mix::close_wad();
  mix::log_close();
  mix::reset_config();
  mix::reset_run_state();
  mix::reset_shell_state();
  mix::wad = mix::WadState{};
  mix::images = mix::ImageBuffers{};
  mix::res = mix::ResourceState{};
  mix::file_list = {};
  mix::last_drive = -1;
  mix::opt_cursor = 0;
  mix::parts_cursor = 0;
  pc::con_reset();
  mix::ui_reset();
}

}  // namespace

mixtest::WadBuilder small_wad() {
  mixtest::WadBuilder b;
  // Player start, monsters, a boss, items, a key and decorations.
  b.map("E1M1", {thing(0, 1), thing(64, 3004), thing(128, 9), thing(192, 3001), thing(256, 2011), thing(320, 2001),
                 thing(384, 13), thing(448, 2035), thing(512, 48), thing(576, 2014)});
  // One LINEDEFS record of the Doom format is 14 bytes. The lump goes in before E1M2 is added, so
  // it belongs to E1M1.
  b.lump("LINEDEFS", std::vector<uint8_t>(14, 0));
  b.map("E1M2", {thing(0, 1), thing(32, 3002), thing(96, 16), thing(160, 2008), thing(224, 2048), thing(288, 11)});
  return b;
}

mixtest::WadBuilder closet_wad() {
  mixtest::MapBuilder m;
  int a = m.sector(0, 128), b = m.sector(0, 128);
  // A line's front is on its right, so each room's walls run clockwise: (0, 0) to (0, 32) heads
  // north with the closet to the east.
  m.line(0, 0, 0, 32, a);
  m.line(0, 32, 32, 32, a);
  m.line(32, 0, 0, 0, a);
  // The opening between the rooms: heading south it has the closet, a, on its right and the hall,
  // b, on its left.
  m.line(32, 32, 32, 0, a, b);
  m.line(32, 32, 32, 512, b);
  m.line(32, 512, 544, 512, b);
  m.line(544, 512, 544, 0, b);
  m.line(544, 0, 32, 0, b);
  std::vector<mix::ThingRec> things;
  things.push_back({100, 100, 0, 1, 7});  // the player start
  for (int i = 0; i < 6; ++i) things.push_back({16, 16, 0, 2011, 7});
  // The last one, i = 29, stands at (486, 428), still inside the hall, which ends at (544, 512).
  for (int i = 0; i < 30; ++i)
    things.push_back({static_cast<int16_t>(80 + 14 * i), static_cast<int16_t>(80 + 12 * i), 90, 2012, 7});
  mixtest::WadBuilder w;
  m.add_to(w, "E1M1", things);
  m.add_to(w, "E1M2", things);
  return w;
}

std::vector<uint8_t> tiny_config(const std::vector<uint16_t>& parts) {
  std::vector<uint8_t> out(mix::kPrefixSize, 0);
  out[0] = 'M', out[1] = 'v', out[2] = '3', out[3] = '0';
  out[4] = static_cast<uint8_t>(mix::kModelTiny);
  // Parts are stored low byte first: 2011 is 0x07DB and becomes DB 07.
  for (uint16_t p : parts) {
    out.push_back(static_cast<uint8_t>(p));
    out.push_back(static_cast<uint8_t>(p >> 8));
  }
  return out;
}

std::vector<uint16_t> wad_parts(const std::vector<uint8_t>& bytes) {
  auto get32 = [&](size_t at) {
    return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24);
  };
  std::vector<uint16_t> parts;
  uint32_t n = get32(4), dir = get32(8);
  for (uint32_t i = 0; i < n; ++i) {
    // A directory entry is 16 bytes: the lump's offset, its size, then an 8-byte name.
    size_t e = dir + 16 * size_t{i};
    if (std::string(reinterpret_cast<const char*>(&bytes[e + 8]), 6) != "THINGS") continue;
    uint32_t pos = get32(e), size = get32(e + 4);
    // The bound stops before an incomplete record at the end of the lump. The Part is the 16-bit
    // value at byte 6 of a record.
    for (uint32_t r = 0; r + mix::kThingSize <= size; r += mix::kThingSize)
      parts.push_back(static_cast<uint16_t>(bytes[pos + r + 6] | bytes[pos + r + 7] << 8));
  }
  return parts;
}

std::string stdout_of(const std::function<void()>& f) {
  testing::internal::CaptureStdout();
  try {
    f();
  } catch (...) {
    // Fetching the text also ends the capture; without it standard output would stay redirected
    // after the throw.
    std::string lost = testing::internal::GetCapturedStdout();
    std::fputs(lost.c_str(), stdout);
    throw;
  }
  return testing::internal::GetCapturedStdout();
}

void Session::SetUp() {
  reset_globals();
  // Assigning keeps the same object, so the reference held by user stays valid while old script
  // steps and frames go.
  hb = pc::HeadlessBackend();
  pc::use_backend(&hb);
  live_at_start = mix::mem_live_bytes();
  auto bin = mixtest::read_file(std::string(MIXLOT_BUILD_DIR) + "/MIXLOT.BIN");
  ASSERT_FALSE(bin.empty()) << "the build makes MIXLOT.BIN";
  mixtest::write_file(dir.file("MIXLOT.BIN"), bin);
  mixtest::WadBuilder wad = small_wad();
  wad.write(dir.file("DOOM.WAD"));
  mixtest::write_file(dir.file("DEFAULT.MXL"), tiny_config(wad_parts(wad.bytes())));
}

void Session::TearDown() {
  // A session that ended on a fatal error leaves its blocks; give them back
  // so that every test starts as the program does.
  mix::free_images(&mix::cfg.defaultlist);
  reset_globals();
  pc::use_backend(nullptr);
  EXPECT_EQ(mix::mem_live_bytes(), live_at_start);
}

int Session::run_program(const std::vector<std::string>& args) {
  std::vector<std::string> copy = args;
  // The pointers lead into copy, which must not grow once they are taken. The closing null is not
  // counted in argc.
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  return mix::mixlot_main(static_cast<int>(args.size()), argv.data());
}

void Session::start_to_loop() {
  // Read before loading, because shutdown compares with it: a later reading would hide start-up
  // blocks that were never freed.
  mix::shell.free_at_start = mix::mem_live_bytes();
  mix::startup_load();
  pc::backend().begin();
  mix::shell.start_rows = pc::con_rows();
  mix::shell.screen_rows = pc::con_rows();
  mix::pointer_reset();
  mix::pointer_show(0);
  mix::title_frame();
  mix::pointer_show(1);
  pc::con_attr(0x70);
}

void Session::release() {
  mix::close_resources();
  mix::free_images(&mix::cfg.defaultlist);
  mix::close_wad();
  mix::log_close();
}

std::string Session::log_text() const {
  auto t = mixtest::read_file(dir.file("TEXT.@@@"));
  return std::string(t.begin(), t.end());
}

std::vector<uint8_t> Session::image(int entry) const {
  auto bin = mixtest::read_file(std::string(MIXLOT_BUILD_DIR) + "/MIXLOT.BIN");
  mix::BinrecEntry e;
  // The index entry gives the image's position in the file; its length comes from kScreenImages
  // under the same index.
  mix::binrec_entry_read(bin.data() + static_cast<size_t>(entry) * mix::kBinrecEntrySize, e);
  size_t n = mix::kScreenImages[static_cast<size_t>(entry)].bytes();
  return std::vector<uint8_t>(bin.begin() + e.position, bin.begin() + e.position + static_cast<long>(n));
}

bool Session::shows(int entry, int left, int top, bool shown) const {
  const mix::ScreenImage& s = mix::kScreenImages[static_cast<size_t>(entry)];
  std::vector<uint8_t> img = image(entry);
  const pc::PointerView& p = hb.last_frame().pointer;
  // i steps in the inner loop's header, so a cell skipped by continue still uses up its two bytes,
  // character then attribute.
  size_t i = 0;
  for (int row = top; row < top + s.rows; ++row)
    for (int col = left; col < left + s.cols; ++col, i += 2) {
      // The cell under a shown pointer is drawn changed on purpose.
      if (shown && p.shown && p.col == col && p.row == row) continue;
      uint8_t ch = shown ? hb.shown_char(col, row) : pc::con_char_at(col, row);
      uint8_t at = shown ? hb.shown_attr(col, row) : pc::con_attr_at(col, row);
      if (ch != img[i] || at != img[i + 1]) return false;
    }
  return true;
}

}  // namespace toptest
