// Whole sessions, start-up to shut-down, on the headless console.
#include <gtest/gtest.h>

#include <string>

#include "config/config.h"
#include "config/configfile.h"
#include "engine/run.h"
#include "pages/run_screen.h"
#include "platform/console.h"
#include "platform/input.h"
#include "shell/memory.h"
#include "shell/nav.h"
#include "shell/resources.h"
#include "app/startup.h"
#include "session_fixture.h"
#include "support/fatal_catcher.h"
#include "wad/wad.h"

namespace toptest {

namespace {

using pc::kScanF1;

// Title, disclaimer, Esc on page 1, the good-bye picture.
void quit_script(Person& user) { user.key('a').key('b').key(27).key('c'); }

// Builds the log lines expected for a WAD from its own header: the entry count at byte 4 and the
// directory offset at byte 8, both low byte first.
std::string header_line(const std::vector<uint8_t>& wad) {
  auto get32 = [&](size_t at) {
    return static_cast<unsigned long>(wad[at] | wad[at + 1] << 8 | wad[at + 2] << 16 |
                                      static_cast<uint32_t>(wad[at + 3]) << 24);
  };
  return "numinFAT : " + std::to_string(get32(4)) + "\nlocFAT   : " + std::to_string(get32(8)) + "\n";
}

// Has to be the very start of the log. The sizes include the allocator's own 16 bytes, so the
// first _defaultlist entry of 32 stands for 16 requested bytes.
const char kLoaded[] =
    "Allocated mem :   4016 - _bgbuf\n"
    "Allocated mem :   7696 - _tbuf\n"
    "Allocated mem :     32 - _defaultlist\n"
    "Allocated mem :    496 - _RANDOMBAR\n"
    "Allocated mem :    976 - _BUTTONBAR\n";

// Compared with the whole rest of the log after the WAD header lines, so both the order and the
// absence of any later line matter.
const char kReleased[] =
    "     free mem : _sbufo\n"
    "     free mem : _sbufx\n"
    "     free mem : _sbufp\n"
    "     free mem : _tbuf\n"
    "     free mem : _defaultlist\n"
    "     free mem : _RANDOMBAR\n"
    "     free mem : _BUTTONBAR\n"
    "     free mem : _PICKLST\n"
    "     free mem : _NOAFFIL\n"
    "     free mem : _RESDEF\n"
    "     free mem : _MXLLOAD\n"
    "     free mem : _MXLCONV\n"
    "     free mem : _MXLSAVE\n"
    "     free mem : _MXLEXIST\n"
    "     free mem : _MXLGET\n"
    "     free mem : _MXLRSUC\n"
    "     free mem : _bgbuf\n"
    "     free mem : _MXLRANDM\n";

// Checks the log in three pieces: a fixed beginning, a middle computed from small_wad, and a fixed
// end that must follow the middle directly.
TEST_F(Session, QuitAtOnceLeavesTheLogInLoadingAndReleaseOrder) {
  quit_script(user);
  std::string out = stdout_of([&] { EXPECT_EQ(run_program(), 0); });

  std::string log = log_text();
  EXPECT_EQ(log.rfind(kLoaded, 0), 0u) << log;
  // The images, then the default list replaced by DEFAULT.MXL's, then the WAD.
  const size_t parts = wad_parts(small_wad().bytes()).size();
  // small_wad has 10 + 6 = 16 things, so the new list takes 2 * 16 + 16 = 48 bytes. The number is
  // padded to six columns, here with four spaces.
  std::string middle = std::string("     free mem : _defaultlist\n") + "Allocated mem : " +
                       std::string(6 - std::to_string(2 * parts + 16).size(), ' ') + std::to_string(2 * parts + 16) +
                       " - _defaultlist\xC2\xB7" "fill_deflist()\n" + header_line(small_wad().bytes());
  size_t at = log.find(middle);
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.substr(at + middle.size()), kReleased);
  // _sbufp is the last block allocated before the first default list is given up, which places the
  // replacement after the image loading.
  EXPECT_NE(log.find("Allocated mem :   6256 - _sbufp\n     free mem : _defaultlist\n"), std::string::npos) << log;

  EXPECT_EQ(mix::mem_live_bytes(), live_at_start);
  EXPECT_EQ(out.find("Memory Problem"), std::string::npos);
  // The farewell is 21 characters long including its two newlines, so nothing may be printed after
  // it.
  EXPECT_EQ(out.substr(out.size() - 21), " - WELCOME TO DOS -\n\n") << out;
  EXPECT_EQ(out.rfind("MIXLOT v3.0", 0), 0u) << out;
  // The console has been handed back, and no tone was played because no memory was left over.
  EXPECT_FALSE(hb.begun());
  EXPECT_TRUE(hb.tones().empty());
  EXPECT_TRUE(hb.script_done());
}

TEST_F(Session, EveryStepWaitsForItsKey) {
  // The title, the disclaimer and the good-bye picture each wait; a script
  // one key short ends in a wait that never returns.
  user.key('a').key('b').key(27);
  // The exception leaves run_program before its shut-down, so the last frame is still there to
  // examine and TearDown has to free the blocks.
  EXPECT_THROW(run_program(), pc::ScriptExhausted);
  EXPECT_TRUE(shows(16, 1, 2, true));
}

TEST_F(Session, ClicksServeAsWellAsKeys) {
  // One click for each key of quit_script. The third stands in for Esc on page 1, so its cell
  // matters.
  user.click(10, 10).click(70, 45).click(70, 3).click(1, 1);
  EXPECT_EQ(run_program({"mixlot"}), 0);
  EXPECT_TRUE(hb.script_done());
  EXPECT_EQ(mix::mem_live_bytes(), live_at_start);
}

// Runs once through the screens and once by calling the engine directly on the restored WAD, then
// compares the two files byte for byte.
TEST_F(Session, RandomizingRunChangesTheWadAsTheRunDriverDoes) {
  const std::vector<uint8_t> original = mixtest::read_file(dir.file("DOOM.WAD"));
  // Title, disclaimer, F1 on page 1, the key that ends the run, quit.
  user.key('a').key('b').scan(kScanF1).key('c').key(27).key('d');
  EXPECT_EQ(run_program(), 0);
  const std::vector<uint8_t> by_loop = mixtest::read_file(dir.file("DOOM.WAD"));
  EXPECT_NE(wad_parts(by_loop), wad_parts(original));
  EXPECT_EQ(by_loop.size(), original.size());

  // The same run without the screens: seed 0, the start-up option defaults.
  mixtest::write_file(dir.file("DOOM.WAD"), original);
  // The first run left its settings in the globals; configuration and nav go back to their
  // defaults so that the second run starts from the same seed, 0.
  mix::reset_config();
  mix::nav = mix::Nav{};
  mix::fill_deflist("DEFAULT.MXL");
  mix::set_option_defaults();
  mix::open_wad("DOOM.WAD");
  mix::find_sections();
  mix::startmixlot(mix::page_run_request());
  // The file is closed before it is read back for the comparison.
  mix::close_wad();
  mix::reset_config();
  EXPECT_EQ(mixtest::read_file(dir.file("DOOM.WAD")), by_loop);
}

// The batch tool and the program are one code path: a run started from the
// bottom bar gives the bytes mxl randomize gives for the same seed.
TEST_F(Session, RunFromTheLoopGivesWhatMxlRandomizeGives) {
#ifndef MXL_EXE
  GTEST_SKIP() << "mxl is not built";
#else
  const std::vector<uint8_t> original = mixtest::read_file(dir.file("DOOM.WAD"));
  // Gives the program and mxl the same DEFAULT.MXL. SetUp has already written one, hence --force.
  auto init = mixtest::run_program(dir.path(), MXL_EXE, "init --force");
  ASSERT_EQ(init.status, 0) << init.out << init.err;
  // Title, disclaimer, F9 for a new seed, then the run button, its end, quit.
  user.key('a').key('b').scan(pc::kScanF1 + 8).click(10, 47).key('c').key(27).key('d');
  EXPECT_EQ(run_program({"mixlot"}), 0);
  // nav still holds the seed after the program has returned, which is how the drawn value reaches
  // mxl's command line.
  const uint16_t seed = mix::nav.seed;
  EXPECT_NE(seed, 0) << "F9 drew a new seed";
  const std::vector<uint8_t> by_loop = mixtest::read_file(dir.file("DOOM.WAD"));
  EXPECT_NE(by_loop, original);

  // DOOM.WAD is already randomized by now, so mxl gets the saved bytes under another name.
  mixtest::write_file(dir.file("ORIG.WAD"), original);
  auto r = mixtest::run_program(dir.path(), MXL_EXE,
                                "randomize --seed " + std::to_string(seed) + " --wad ORIG.WAD --out MXL.WAD");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(mixtest::read_file(dir.file("MXL.WAD")), by_loop) << "seed " << seed;
#endif
}

// Each case gives the rows at start, whether the console can change them, whether the program
// accepts it, and the rows it must leave. With 30 rows it switches and ends at 50; with 28 it
// switches and ends at 25.
TEST_F(Session, ConsoleRowsAtStartDecideTheSwitchAndTheEnd) {
  struct Case {
    int rows;
    bool can_switch;
    bool runs;
    int rows_at_end;
  } cases[] = {
      {43, true, true, 50},   // below 44: switched; above 28: back to 50 rows
      {50, false, true, 50},  // never switched
      {30, true, true, 50},
      {28, true, true, 25},   // 28 or fewer: back to 80 x 25
      {25, true, true, 25},
      {45, true, false, 45},  // 44 to 49: not switched, refused as it is
      {49, true, false, 49},
      {25, false, false, 25},
  };
  for (const Case& c : cases) {
    // Ends the session that is open, the framework's own the first time round, and begins a fresh
    // one; the last is left for the framework to tear down.
    TearDown();
    SetUp();
    // Has to follow SetUp, which replaces the backend and with it any row setting.
    hb.set_rows(c.rows, c.can_switch);
    quit_script(user);
    std::string fatal;
    // The inner call returns the fatal message, or a fixed text when there was none; the outer one
    // collects what was printed.
    std::string out = stdout_of([&] { fatal = mixtest::fatal_output([&] { run_program({"mixlot"}); }); });
    if (c.runs) {
      EXPECT_EQ(fatal, "<no fatal error>") << c.rows;
      EXPECT_NE(out.find(" - WELCOME TO DOS -"), std::string::npos) << c.rows;
    } else {
      EXPECT_EQ(fatal, "Sorry this program will only RUN with VGA cards capable of 50 line text mode.\n") << c.rows;
    }
    EXPECT_EQ(hb.rows(), c.rows_at_end) << c.rows;
  }
}

// Each case has two reasons to fail, a missing file and an unsuitable console. Getting the file's
// message shows that loading is tried first.
TEST_F(Session, FailuresOfLoadingComeBeforeTheConsoleIsTaken) {
  struct Case {
    const char* remove;
    const char* message;
  } cases[] = {
      {"MIXLOT.BIN", "Error: Cannot open file 'MIXLOT.BIN' for BINARY information.\n     : File not found\r\n"},
      {"DOOM.WAD", "Error: Unable to open WAD file 'DOOM.WAD'.\r\n     : File not found\r\n"},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    std::remove(dir.file(c.remove).c_str());
    hb.set_rows(25, false);  // a console that could not run the program
    std::string fatal = mixtest::fatal_output([&] { run_program({"mixlot"}); });
    EXPECT_EQ(fatal, c.message) << c.remove;
    EXPECT_FALSE(hb.begun()) << c.remove;
  }
}

TEST_F(Session, MissingDefaultConfigurationIsNamed) {
  std::remove(dir.file("DEFAULT.MXL").c_str());
  std::string fatal = mixtest::fatal_output([&] { run_program({"mixlot"}); });
  // Only the beginning is compared; more text may follow it.
  EXPECT_EQ(fatal.rfind("Error: Cannot open file 'DEFAULT.MXL' for LIST information.\n     : File not found\n", 0), 0u)
      << fatal;
}

TEST_F(Session, FilesAreFoundWhateverTheirCase) {
  std::rename(dir.file("DEFAULT.MXL").c_str(), dir.file("default.mxl").c_str());
  std::rename(dir.file("MIXLOT.BIN").c_str(), dir.file("Mixlot.Bin").c_str());
  quit_script(user);
  EXPECT_EQ(run_program({"mixlot"}), 0);
}

// Both cases share one SetUp, so the shutdown of the first must leave the program fit to start
// again.
TEST_F(Session, MemoryLeftAllocatedIsReportedWithSixBeeps) {
  struct Case {
    bool leak;
  } cases[] = {{false}, {true}};
  for (const Case& c : cases) {
    start_to_loop();
    // Allocated after start_to_loop has taken its starting count, so shutdown sees it as extra:
    // 100 bytes plus 16 of the allocator's own give the 116 in the message.
    uint8_t* kept = c.leak ? mix::mem_alloc(100, "_kept") : nullptr;
    // Drops earlier tones so that only those of shutdown are compared.
    hb.clear_tones();
    std::string out = stdout_of([] { mix::shutdown(); });
    std::string banner_end = " - WELCOME TO DOS -\n\n";
    size_t at = out.find(banner_end);
    ASSERT_NE(at, std::string::npos) << out;
    std::string after = out.substr(at + banner_end.size());
    if (c.leak) {
      EXPECT_EQ(after,
                " Memory Problem ... Unable to free memory allocated by MIXLOT..\r\n"
                " - before : 0 - after : 116 -\r\n");
      const std::vector<pc::Tone> six(6, pc::Tone{700, 60});
      EXPECT_EQ(hb.tones(), six);
      // Freed by hand, since TearDown expects live memory to be back at its starting value.
      mix::mem_free(kept, "_kept");
    } else {
      EXPECT_EQ(after, "");
      EXPECT_TRUE(hb.tones().empty());
    }
  }
}

}  // namespace

}  // namespace toptest
