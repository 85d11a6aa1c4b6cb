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

TEST_F(Session, StartUpUndoesARunThatWasKilled) {
#ifndef MXL_EXE
  GTEST_SKIP() << "mxl is not built";
#else
  const std::vector<uint8_t> before = mixtest::read_file(dir.file("DOOM.WAD"));
  ASSERT_EQ(mixtest::run_program(dir.path(), MXL_EXE, "init --force").status, 0);
  {
    mixtest::Child c(dir.path(), MXL_EXE, "randomize --seed 3", 500);
    ASSERT_TRUE(mixtest::wait_until([&] { return mixtest::read_file(dir.file("DOOM.WAD")) != before; }));
    c.signal(SIGKILL);
    c.wait();
  }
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

}  // namespace
}  // namespace toptest
