// The program run as a user runs it, in a directory of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/fatal_catcher.h"
#include "support/wad_builder.h"

namespace {

namespace fs = std::filesystem;

// A play directory with everything but the WAD: the resource file from the
// build and a small valid default configuration.
void prepare(const mixtest::ScratchDir& dir) {
  fs::path bin = fs::path(MIXLOT_BUILD_DIR) / "MIXLOT.BIN";
  // The resource file is copied only if the build made one; without this check copy_file would
  // throw before the program is even started.
  if (fs::exists(bin)) fs::copy_file(bin, dir.file("MIXLOT.BIN"));
  std::vector<uint8_t> mxl(882, 0);
  // The file is 882 bytes, starts with the characters Mv30, and is zero apart from the bytes set
  // here.
  mxl[0] = 'M', mxl[1] = 'v', mxl[2] = '3', mxl[3] = '0', mxl[4] = 2, mxl[189] = 1;
  mixtest::write_file(dir.file("DEFAULT.MXL"), mxl);
}

TEST(Startup, MissingWadIsFatal) {
  mixtest::ScratchDir dir;
  prepare(dir);
  auto r = mixtest::run_program(dir.path(), MIXLOT_EXE);
  EXPECT_EQ(r.status, 1);
  // The text is searched for within the output, since other start-up lines come before it. It ends
  // its lines with \r\n, and so does the added error line.
  EXPECT_NE(r.out.find("Error: Unable to open WAD file 'DOOM.WAD'.\r\n     : File not found\r\n"), std::string::npos)
      << r.out;
}

TEST(Startup, ReadOnlyWadIsFatal) {
  mixtest::ScratchDir dir;
  prepare(dir);
  mixtest::WadBuilder().map("E1M1", {{0, 0, 0, 1, 7}}).write(dir.file("DOOM.WAD"));
  chmod(dir.file("DOOM.WAD").c_str(), 0444);
  // Taken before the run, so the last check can show that the refused start left the WAD byte for
  // byte as it was.
  auto before = mixtest::read_file(dir.file("DOOM.WAD"));
  auto r = mixtest::run_program(dir.path(), MIXLOT_EXE);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Error: Unable to open WAD file 'DOOM.WAD'.\r\n     : Permission denied\r\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(mixtest::read_file(dir.file("DOOM.WAD")), before);
}

TEST(Startup, BannerFirstAndCorruptDirectoryNamed) {
  mixtest::ScratchDir dir;
  prepare(dir);
  // The header claims 1000 directory entries, far more than the file holds, so the directory would
  // reach past the end of the file.
  mixtest::WadBuilder().map("E1M1", {{0, 0, 0, 1, 7}}).numinfat(1000).write(dir.file("DOOM.WAD"));
  auto r = mixtest::run_program(dir.path(), MIXLOT_EXE);
  EXPECT_EQ(r.status, 1);
  // rfind with position 0 can match only at the very start, so this demands that the banner comes
  // before any other output.
  EXPECT_EQ(r.out.rfind("MIXLOT v3.0", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("runs past the end of 'DOOM.WAD'"), std::string::npos) << r.out;
}

TEST(Startup, DebugLogOnlyWithTheExactSwitch) {
  // Any other argument is refused (status 2) before anything is opened.
  struct Case {
    const char* args;
    bool log;
    int status;
  } cases[] = {{"", false, 1},         {"-fileit", false, 2}, {"-FILEITS", false, 2}, {"x -FILEIT", false, 2},
               {"-FILEIT", true, 1},   {"-FILEIT extra", false, 2}};
  // The switch must match in case and length and stand alone. Accepted runs still end with status
  // 1 because of the corrupt WAD, which keeps them apart from the refused ones with 2.
  for (const Case& c : cases) {
    mixtest::ScratchDir dir;
    prepare(dir);
    // A corrupt directory ends start-up right after the WAD header is read.
    mixtest::WadBuilder().map("E1M1", {}).locfat(1 << 20).write(dir.file("DOOM.WAD"));
    auto r = mixtest::run_program(dir.path(), MIXLOT_EXE, c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_EQ(fs::exists(dir.file("TEXT.@@@")), c.log) << c.args;
    EXPECT_EQ(r.out.find("Opening DEBUG infofile - TEXT.@@@") != std::string::npos, c.log) << c.args;
    if (c.log) {
      auto text = mixtest::read_file(dir.file("TEXT.@@@"));
      // 1 << 20 is 1048576, so the log shows the header's values as read, written before the bad
      // offset stops the run.
      EXPECT_NE(std::string(text.begin(), text.end()).find("numinFAT : 2\nlocFAT   : 1048576\n"), std::string::npos);
    }
  }
}

TEST(Startup, LogThatCannotBeCreatedIsNotFatal) {
  mixtest::ScratchDir dir;
  prepare(dir);
  // A directory with the log's name makes opening it for writing fail. No WAD is supplied, so the
  // error about opening it shows that start-up got past the log.
  fs::create_directory(dir.file("TEXT.@@@"));
  auto r = mixtest::run_program(dir.path(), MIXLOT_EXE, "-FILEIT");
  EXPECT_EQ(r.err, "Cannot open TEXT.@@@ file.\n");
  EXPECT_NE(r.out.find("Continuing BUT you may/will have problems.\n"), std::string::npos);
  // Start-up went on to the WAD.
  EXPECT_NE(r.out.find("Unable to open WAD file"), std::string::npos);
}

TEST(Startup, FreedoomMapsPastThirtyAreLeftOut) {
  std::string wad = mixtest::freedoom1_path();
  if (wad.empty()) GTEST_SKIP() << "freedoom1.wad is not installed";
  mixtest::ScratchDir dir;
  prepare(dir);
  fs::copy_file(wad, dir.file("doom.wad"));  // found whatever its case
  auto r = mixtest::run_program(dir.path(), MIXLOT_EXE);
  // The count is of all maps found: 36 - 30 = 6 left out. The run isn't judged by its status here.
  EXPECT_NE(r.out.find("36 maps; only the first 30 are used, 6 left out."), std::string::npos) << r.out;
}

}  // namespace
