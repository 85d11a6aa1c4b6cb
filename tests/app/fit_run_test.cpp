// Fit mode from page 1: the box set, a run from the page gives what
// mxl randomize --fit gives for the same seed.
#include <gtest/gtest.h>

#include <vector>

#include "platform/input.h"
#include "session_fixture.h"
#include "shell/nav.h"
#include "support/fatal_catcher.h"

namespace toptest {
namespace {

TEST_F(Session, RunFromPageOneInFitModeGivesWhatMxlRandomizeFitGives) {
#ifndef MXL_EXE
  GTEST_SKIP() << "mxl is not built";
#else
  closet_wad().write(dir.file("DOOM.WAD"));
  const std::vector<uint8_t> original = mixtest::read_file(dir.file("DOOM.WAD"));
  auto init = mixtest::run_program(dir.path(), MXL_EXE, "init --force");
  ASSERT_EQ(init.status, 0) << init.out << init.err;
  // Title, disclaimer, F9 for a new seed, Alt-M sets the fit mode box, then
  // the run button, its end, quit.
  user.key('a').key('b').scan(pc::kScanF1 + 8).scan(0x32).click(10, 47).key('c').key(27).key('d');
  EXPECT_EQ(run_program({"mixlot"}), 0);
  const uint16_t seed = mix::nav.seed;
  const std::vector<uint8_t> by_page = mixtest::read_file(dir.file("DOOM.WAD"));
  EXPECT_NE(by_page, original);

  mixtest::write_file(dir.file("ORIG.WAD"), original);
  const std::string run = "randomize --seed " + std::to_string(seed) + " --wad ORIG.WAD";
  auto fit = mixtest::run_program(dir.path(), MXL_EXE, run + " --fit --out FIT.WAD");
  ASSERT_EQ(fit.status, 0) << fit.out << fit.err;
  EXPECT_EQ(mixtest::read_file(dir.file("FIT.WAD")), by_page) << "seed " << seed;
  // And the box made a difference: the plain run puts things in the closet
  // that cannot stand there.
  auto plain = mixtest::run_program(dir.path(), MXL_EXE, run + " --out PLAIN.WAD");
  ASSERT_EQ(plain.status, 0) << plain.out << plain.err;
  EXPECT_NE(mixtest::read_file(dir.file("PLAIN.WAD")), by_page) << "seed " << seed;
#endif
}

}  // namespace
}  // namespace toptest
