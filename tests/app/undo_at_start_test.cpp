// A run killed half way leaves its undo file; the program's start-up puts
// the maps back before it reads them.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <string>

#include "app/startup.h"
#include "session_fixture.h"
#include "support/child_process.h"
#include "support/fatal_catcher.h"

namespace toptest {
namespace {

#ifdef MXL_EXE
// mxl init, then a run of mxl killed once it has written a map: its undo
// file stays beside the WAD.
void kill_a_run(const mixtest::ScratchDir& dir, const std::vector<uint8_t>& before) {
  ASSERT_EQ(mixtest::run_program(dir.path(), MXL_EXE, "init --force").status, 0);
  mixtest::Child c(dir.path(), MXL_EXE, "randomize --seed 3", 500);
  ASSERT_TRUE(mixtest::wait_until([&] { return mixtest::read_file(dir.file("DOOM.WAD")) != before; }));
  c.signal(SIGKILL);
  c.wait();
}
#endif

TEST_F(Session, StartUpUndoesARunThatWasKilled) {
#ifndef MXL_EXE
  GTEST_SKIP() << "mxl is not built";
#else
  const std::vector<uint8_t> before = mixtest::read_file(dir.file("DOOM.WAD"));
  ASSERT_NO_FATAL_FAILURE(kill_a_run(dir, before));
  ASSERT_TRUE(std::filesystem::exists(dir.file("DOOM.WAD.UNDO")));
  ASSERT_NE(mixtest::read_file(dir.file("DOOM.WAD")), before);
  std::string out = stdout_of([&] { start_to_loop(); });
  EXPECT_NE(out.find("'DOOM.WAD': a run that did not finish has been undone; its maps are as they were before it.\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(mixtest::read_file(dir.file("DOOM.WAD")), before);
  EXPECT_FALSE(std::filesystem::exists(dir.file("DOOM.WAD.UNDO")));
  release();
#endif
}

// What start-up says of an undo file names it as every message names a
// file: a directory whose name holds a terminal's control sequence (here one
// that sets the window's title) is shown escaped.
TEST_F(Session, StartUpShowsTheUndoFilesNameEscaped) {
#ifndef MXL_EXE
  GTEST_SKIP() << "mxl is not built";
#else
  namespace fs = std::filesystem;
  const std::string odd = "E\x1B]2;T\x07";
  fs::create_directory(dir.file(odd));
  fs::rename(dir.file("DOOM.WAD"), dir.file(odd + "/DOOM.WAD"));
  fs::create_symlink(odd + "/DOOM.WAD", dir.file("DOOM.WAD"));
  const std::vector<uint8_t> before = mixtest::read_file(dir.file("DOOM.WAD"));
  ASSERT_NO_FATAL_FAILURE(kill_a_run(dir, before));
  // Cut short, the undo file is named in what start-up says of it.
  const std::string undo = dir.file(odd + "/DOOM.WAD.UNDO");
  ASSERT_TRUE(fs::exists(undo));
  fs::resize_file(undo, 10);
  std::string out = stdout_of([&] { start_to_loop(); });
  EXPECT_NE(out.find("E\\x1B]2;T\\x07/DOOM.WAD.UNDO"), std::string::npos) << out;
  EXPECT_EQ(out.find('\x1B'), std::string::npos) << out;
  EXPECT_EQ(out.find('\x07'), std::string::npos) << out;
  release();
#endif
}

}  // namespace
}  // namespace toptest
