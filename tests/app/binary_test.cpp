// The program itself, run without a terminal: every refusal of start-up
// reaches standard output with status 1, the files untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "session_fixture.h"
#include "shell/resources.h"
#include "support/fatal_catcher.h"
#include "support/wad_builder.h"

namespace toptest {

namespace {

// Gives each test a scratch directory with a small WAD and a configuration made from that WAD's
// own parts. MIXLOT.BIN is only held in memory: a test that needs it on disk writes it, whole or
// damaged.
class Program : public ::testing::Test {
 protected:
  mixtest::ScratchDir dir;
  std::vector<uint8_t> bin = mixtest::read_file(std::string(MIXLOT_BUILD_DIR) + "/MIXLOT.BIN");
  void SetUp() override {
    ASSERT_FALSE(bin.empty());
    mixtest::WadBuilder wad = small_wad();
    wad.write(dir.file("DOOM.WAD"));
    mixtest::write_file(dir.file("DEFAULT.MXL"), tiny_config(wad_parts(wad.bytes())));
  }
  // The index stands at the start of the resource file, so record e begins at e *
  // kBinrecEntrySize. bin must not be empty, which SetUp asserts.
  mix::BinrecEntry entry(int e) const {
    mix::BinrecEntry be;
    mix::binrec_entry_read(bin.data() + static_cast<size_t>(e) * mix::kBinrecEntrySize, be);
    return be;
  }
};

TEST_F(Program, HelpVersionAndUnknownArgumentsAnswerWithoutStarting) {
  // err is compared whole, but out_has need only occur somewhere in the output. An empty out_has
  // matches anything, so for the refused arguments it is the banner check that speaks for standard
  // output. "-fileit" shows that case counts, and "--help --version" that a second argument is
  // refused even after a valid one.
  struct Case {
    const char* args;
    int status;
    const char* out_has;
    const char* err;
  } cases[] = {
      {"--help", 0, "Usage: mixlot [-FILEIT]\n       mixlot --help | --version\n", ""},
      {"--version", 0, "mixlot (MIXLOT) v3.0\n", ""},
      {"--bogus", 2, "", "mixlot: unknown argument '--bogus'\nUsage: mixlot [-FILEIT]\n       mixlot --help | --version\n"},
      {"-fileit", 2, "", "mixlot: unknown argument '-fileit'\nUsage: mixlot [-FILEIT]\n       mixlot --help | --version\n"},
      {"-FILEIT extra", 2, "", "mixlot: unknown argument 'extra'\nUsage: mixlot [-FILEIT]\n       mixlot --help | --version\n"},
      {"--help --version", 2, "", "mixlot: unknown argument '--version'\nUsage: mixlot [-FILEIT]\n       mixlot --help | --version\n"},
  };
  for (const Case& c : cases) {
    auto before = mixtest::read_file(dir.file("DOOM.WAD"));
    auto r = mixtest::run_program(dir.path(), MIXLOT_EXE, c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_NE(r.out.find(c.out_has), std::string::npos) << c.args << "\n" << r.out;
    EXPECT_EQ(r.out.find("MIXLOT v3.0 - DOOM Item Mixloter"), std::string::npos) << c.args << ": the program started";
    EXPECT_EQ(r.err, c.err) << c.args;
    EXPECT_EQ(mixtest::read_file(dir.file("DOOM.WAD")), before) << c.args;
  }
  // The help names what a user looks for.
  auto r = mixtest::run_program(dir.path(), MIXLOT_EXE, "--help");
  for (const char* word : {"-FILEIT", "MIXLOT_DISPLAY", "MIXLOT_SOUND", "DOOM.WAD", "Exit status"})
    EXPECT_NE(r.out.find(word), std::string::npos) << word;
}

TEST_F(Program, BadResourceFilesAreRefused) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* message;
  };
  std::vector<uint8_t> wrong = bin;
  // The size's low byte comes first in the record: 1080 is 0x438, and flipping bit 1 turns 0x38
  // into 0x3A.
  wrong[3 * mix::kBinrecEntrySize] ^= 2;  // NOAFFIL's recorded size, 1080 becomes 1082
  // Keeps the index whole and ends 100 bytes into the data of entry 9, so the failure comes from
  // reading an image and not from the index.
  std::vector<uint8_t> cut(bin.begin(), bin.begin() + entry(9).position + 100);
  const Case cases[] = {
      {"short index", std::vector<uint8_t>(bin.begin(), bin.begin() + 200),
       "Error: Reading _binrec info from file 'MIXLOT.BIN'.\n     : Invalid data\n"},
      {"wrong size", wrong,
       "Error: Wrong size of _NOAFFIL in file 'MIXLOT.BIN': 1082 bytes, not 1080 (36 x 15).\n Program Halted!\n"},
      // The file ends inside sbufo; MXLEXIST, read before it, lies further on.
      {"short image", cut, "Error: Reading _MXLEXIST info from file 'MIXLOT.BIN'.\n     : Invalid data\n"},
  };
  for (const Case& c : cases) {
    mixtest::write_file(dir.file("MIXLOT.BIN"), c.bytes);
    auto before = mixtest::read_file(dir.file("DOOM.WAD"));
    auto r = mixtest::run_program(dir.path(), MIXLOT_EXE, "-FILEIT");
    EXPECT_EQ(r.status, 1) << c.what;
    // Only the end of the output is compared, since other lines may precede the message. The size
    // test matters: with shorter output the subtraction would wrap and substr would throw.
    std::string tail = r.out.size() >= std::string(c.message).size()
                           ? r.out.substr(r.out.size() - std::string(c.message).size())
                           : r.out;
    EXPECT_EQ(tail, c.message) << c.what << "\n" << r.out;
    EXPECT_EQ(mixtest::read_file(dir.file("DOOM.WAD")), before) << c.what;
  }
}

TEST_F(Program, AThingsLumpOnTheHeaderIsRefusedAtStartUp) {
  mixtest::write_file(dir.file("MIXLOT.BIN"), bin);
  std::vector<uint8_t> w = mixtest::read_file(dir.file("DOOM.WAD"));
  // Header fields are little-endian: the count at byte 4, the directory's place at byte 8. Two
  // bytes of the count are enough for a WAD this small.
  uint32_t dir_at = static_cast<uint32_t>(w[8] | w[9] << 8 | w[10] << 16 | w[11] << 24);
  uint32_t count = static_cast<uint32_t>(w[4] | w[5] << 8);
  bool moved = false;
  for (uint32_t i = 0; i < count && !moved; ++i) {
    // An entry is 16 bytes: place at 0, size at 4, name at 8. Only the place is cleared, so the
    // lump keeps its size and now covers the header from byte 0.
    uint8_t* e = w.data() + dir_at + 16 * i;
    if (std::string(reinterpret_cast<char*>(e) + 8, 6) != "THINGS") continue;
    std::fill(e, e + 4, 0);  // filepos 0: a run would write over the header
    moved = true;
  }
  // Without a THINGS entry to move, the program would get an intact WAD and the checks below would
  // mean nothing.
  ASSERT_TRUE(moved);
  mixtest::write_file(dir.file("DOOM.WAD"), w);
  auto r = mixtest::run_program(dir.path(), MIXLOT_EXE);
  EXPECT_EQ(r.status, 1);
  // The first THINGS lump meets an empty map table, hence number 1. The message is matched in two
  // parts, leaving out the byte count and place between them.
  EXPECT_NE(r.out.find("Error: THINGS lump 1 ("), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(") overlaps the header of 'DOOM.WAD'.\n Program Halted!\n"), std::string::npos) << r.out;
  EXPECT_EQ(mixtest::read_file(dir.file("DOOM.WAD")), w);
}

TEST_F(Program, WithoutATerminalThereAreNoFiftyRows) {
  mixtest::write_file(dir.file("MIXLOT.BIN"), bin);
  // Nor a desktop to open a window on.
  const char* display = std::getenv("DISPLAY");
  // Copied because the pointer from getenv need not stay valid once the variable is unset.
  // Afterwards display serves only to tell whether it was set, so that an unset variable does not
  // come back as an empty one.
  const std::string saved = display ? display : "";
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  auto r = mixtest::run_program(dir.path(), MIXLOT_EXE);
  if (display) setenv("DISPLAY", saved.c_str(), 1);
  EXPECT_EQ(r.status, 1);
  // Drops the first line and compares all the rest. Without a newline find gives npos, npos + 1 is
  // 0, and the whole output is compared.
  EXPECT_EQ(r.out.substr(r.out.find('\n') + 1),
            "Sorry this program will only RUN with VGA cards capable of 50 line text mode.\n"
            "Start MIXLOT in a terminal of at least 80 x 50, or on a desktop.\n");
}

}  // namespace

}  // namespace toptest
