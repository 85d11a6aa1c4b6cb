// mxl randomize and mxl restore, run as a user runs them, against the
// engine run in this process.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/configfile.h"
#include "engine/balance.h"
#include "engine/run.h"
#include "engine/weights.h"
#include "engine_fixture.h"
#include "shell/le.h"
#include "shell/nav.h"
#include "support/fatal_catcher.h"
#include "support/map_builder.h"

namespace engtest {
namespace {

// Builds small WADs in a scratch directory, runs the mxl program on them as a child process and
// judges it by its exit status, its two output streams and the bytes and names of the files it
// leaves. Most tests start with setup(), which writes DOOM.WAD and then has mxl init make
// DEFAULT.MXL from it. Where expected bytes cannot be written by hand, the engine linked into this
// process makes them or reads them back. That side works on the globals of mix, so open_wad() and
// find_sections() must come before map_things().
const std::string kMxl = MXL_PROGRAM;

// Counts newline characters, so a last line without one is not counted: "a\nb" gives 1. A check
// for one line therefore also asks that the message ends with a newline.
size_t lines_in(const std::string& s) { return static_cast<size_t>(std::count(s.begin(), s.end(), '\n')); }

// The fixture's WAD has two maps of 11 and 8 records. Those counts and the part numbers are
// written out again in many tests (19 things in all, "map 1 has 11 things"), so a change to the
// maps here has to be carried through them.
class MxlRunTest : public EngineTest {
 protected:
  // The arguments are one string, and cases below rely on a shell to split and expand it: '' must
  // arrive as an empty argument and $(basename $PWD) as the directory's name. Bare file names rely
  // on the program running in the scratch directory.
  mixtest::RunResult mxl(const std::string& args) { return mixtest::run_program(dir.path(), kMxl, args); }

  // Extra records go to the end of the first map, so the indexes of the first 11 stay the same:
  // maps_wad(1) has 12 records there, maps_wad(2) has 13. The other lumps hold short distinct
  // bytes, so that a lump lost or moved shows in a comparison. PLAYPAL and ENDOOM belong to no map
  // and must not turn up in a patch WAD.
  mixtest::WadBuilder maps_wad(int extra_record = 0) {
    mixtest::WadBuilder b;
    b.lump("PLAYPAL", {1, 2, 3, 4});
    std::vector<uint16_t> m1 = {1, 3001, 3004, 2007, 14, 13, 30, 2, 3, 4, 11};
    for (int k = 0; k < extra_record; ++k) m1.push_back(2001);
    b.lump("E1M1", {}).lump("THINGS", mixtest::things_bytes(things(m1))).lump("LINEDEFS", {9, 9});
    b.lump("SECTORS", {8});
    b.lump("E1M2", {}).lump("THINGS", mixtest::things_bytes(things({1, 9, 3005, 2011, 14, 6, 2035, 58})));
    b.lump("VERTEXES", {7, 7, 7});
    b.lump("ENDOOM", {5});
    return b;
  }
  // DOOM.WAD and its DEFAULT.MXL; the WAD is closed again.
  void setup(int extra_record = 0) {
    // The WAD has to be there first because init reads it. --force lets a test call setup() again
    // over an existing DEFAULT.MXL. A failed ASSERT in here leaves this helper only; the calling
    // test goes on.
    maps_wad(extra_record).write(dir.file("DOOM.WAD"));
    ASSERT_EQ(mxl("init --force").status, 0);
  }
  // Makes an options file out of DEFAULT.MXL, so setup() must have run. What follows the first 882
  // bytes is dropped, then the option bytes and one slot are overwritten in place.
  void write_busy_options(const std::string& name) {
    std::vector<uint8_t> f = mixtest::read_file(dir.file("DEFAULT.MXL"));
    f.resize(882);
    // These 16 bytes cover offsets 206 to 221. Byte 4 is the one in which the fit mode test sets
    // 0x20; 0x1F sets the five bits below and leaves fit mode off.
    const uint8_t opts[16] = {0x08, 0, 0, 0, 0x1F, 0, 0x01, 0, 1, 0, 0, 0, 0, 0, 50, 0};
    std::memcpy(f.data() + 206, opts, 16);
    // The slots are byte pairs that start right behind the options, at 206 + 16 = 222. Slot k is
    // at 222 + 2k, and the + 1 picks the second byte of the pair.
    f[222 + 2 * slot_of(3001) + 1] = 6;
    mixtest::write_file(dir.file(name), f);
  }
  // The run of this process on a copy of the WAD, as mxl is to make it.
  std::vector<uint8_t> in_process(const std::string& wad, uint16_t seed, const std::string& options,
                                  const std::string& weights) {
    // Works on a copy so that DOOM.WAD stays the common starting point of both runs. Callers use
    // one name again and again, and copy_file would fail on the second call without
    // overwrite_existing. The engine gets bare names while the copy uses full paths, so this
    // process must have the scratch directory as its working directory.
    std::filesystem::copy_file(dir.file("DOOM.WAD"), dir.file(wad), std::filesystem::copy_options::overwrite_existing);
    mix::config_path = "DEFAULT.MXL";
    EXPECT_EQ(mix::fill_deflist("DEFAULT.MXL"), 1);
    // The options are globals that outlive a call. The defaults go in before the optional file is
    // read, so that a case without an options file does not run with those of the case before.
    mix::set_option_defaults();
    if (!options.empty()) mix::read_options(options);
    int err = 0;
    // The weight file is imported into the same custom_edit list and after the options, so its
    // entries are applied on top of what the options file brought. Success is judged by the return
    // value; err is not looked at.
    if (!weights.empty()) {
      EXPECT_TRUE(mix::import_weight_file(weights, mix::cfg.custom_edit, nullptr, err));
    }
    // The sections must be found before the run, and the WAD is closed before its bytes are read
    // back, so that the file is compared in its finished state.
    mix::open_wad(wad);
    mix::find_sections();
    mix::nav.seed = seed;
    start_run();
    mix::close_wad();
    return mixtest::read_file(dir.file(wad));
  }
  // Gives bare names, without going into subdirectories. The iterator promises no order, hence the
  // sort; tests compare the list with a literal one to find outputs or temporary files left
  // behind.
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

// Each row pairs a command line with a piece of the message it must print. A usage fault exits
// with 2, where a run that fails on its files exits with 1, and it must be found before a file is
// written.
TEST_F(MxlRunTest, UsageFaults) {
  setup();
  // A name that shares no text with DOOM.WAD and still leads to it: the check for "the WAD itself"
  // has to compare files, not spellings.
  std::filesystem::create_symlink("DOOM.WAD", dir.file("TO_WAD"));
  // 10000 is the first value above the range and 12a a number with a tail. In the rows with --help
  // behind an option, the word is not taken as the value and does not call up the help either. An
  // empty value is tried both as '' and as a bare "=".
  const std::pair<const char*, const char*> cases[] = {
      {"randomize", "--seed is required"},
      {"randomize --seed", "--seed needs a value"},
      {"randomize --seed 10000", "from 0 to 9999"},
      {"randomize --seed 12a", "from 0 to 9999"},
      {"randomize --seed -1", "from 0 to 9999"},
      {"randomize --seed 1 --out A.WAD --pwad B.WAD", "exclude each other"},
      {"randomize --seed 1 --bogus", "unknown argument '--bogus'"},
      {"restore --out A.WAD --pwad B.WAD", "exclude each other"},
      {"restore --config", "--config needs a value"},
      {"restore --config --help", "--config needs a value"},
      {"randomize --seed --help", "--seed needs a value"},
      {"randomize --out --help --seed 1", "--out needs a value"},
      {"restore --seed 1", "unknown argument '--seed'"},
      {"randomize --seed 1 --pwad DOOM.WAD", "--pwad names the WAD itself"},
      {"randomize --seed 1 --pwad ./DOOM.WAD", "--pwad names the WAD itself"},
      {"randomize --seed 1 --out DEFAULT.MXL", "'DEFAULT.MXL' is an input of the run"},
      {"restore --pwad DOOM.WAD", "--pwad names the WAD itself"},
      {"randomize --seed 1 --out DOOM.WAD", "--out names the WAD itself"},
      {"randomize --seed 1 --out ./DOOM.WAD", "--out names the WAD itself"},
      {"randomize --seed 1 --out ../$(basename $PWD)/DOOM.WAD", "--out names the WAD itself"},
      {"randomize --seed 1 --out TO_WAD", "--out names the WAD itself"},  // a link to it
      {"restore --out ./DOOM.WAD", "--out names the WAD itself"},
      {"restore --out DEFAULT.MXL", "'DEFAULT.MXL' is the configuration file"},
      // An empty value is no default and no name: "--out ''" rewrote the WAD in place.
      {"randomize --seed 1 --out ''", "the value of --out is empty"},
      {"randomize --seed 1 --pwad ''", "the value of --pwad is empty"},
      {"randomize --seed 1 --pwad=", "the value of --pwad is empty"},
      {"randomize --seed 1 --wad ''", "the value of --wad is empty"},
      {"randomize --seed 1 --default ''", "the value of --default is empty"},
      {"randomize --seed 1 --options ''", "the value of --options is empty"},
      {"randomize --seed 1 --weights ''", "the value of --weights is empty"},
      {"randomize --seed ''", "the value of --seed is empty"},
      {"restore --out ''", "the value of --out is empty"},
      {"restore --pwad ''", "the value of --pwad is empty"},
      {"restore --config ''", "the value of --config is empty"},
      {"restore --wad=", "the value of --wad is empty"},
      {"check --wad ''", "the value of --wad is empty"},
      {"check --map ''", "the value of --map is empty"},
      {"check --original ''", "the value of --original is empty"},
  };
  // Both files are saved before the first case. The configuration is compared after each command,
  // which names the row at fault; the WAD is compared once after the loop.
  std::vector<uint8_t> before = mixtest::read_file(dir.file("DOOM.WAD"));
  std::vector<uint8_t> config = mixtest::read_file(dir.file("DEFAULT.MXL"));
  for (const auto& [args, text] : cases) {
    mixtest::RunResult r = mxl(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_EQ(mixtest::read_file(dir.file("DEFAULT.MXL")), config) << args;
    EXPECT_NE(r.err.find(text), std::string::npos) << args << ": " << r.err;
    EXPECT_EQ(lines_in(r.err), 1u) << args;
  }
  EXPECT_EQ(mixtest::read_file(dir.file("DOOM.WAD")), before);
}

// LL.WAD leads to sub/L.WAD and that to sub/T.WAD. Output has to follow the chain to its end:
// replacing LL.WAD or L.WAD by a plain file would leave T.WAD with its old three bytes and break
// the link.
TEST_F(MxlRunTest, OutputThroughALinkReplacesItsTargetAndKeepsTheLink) {
  namespace fs = std::filesystem;
  setup();
  fs::create_directory(dir.file("sub"));
  mixtest::write_file(dir.file("sub/T.WAD"), {1, 2, 3});
  // A link's text counts from the directory the link is in, so this one means sub/T.WAD. Resolved
  // from the working directory, it would wrongly give a T.WAD beside DOOM.WAD.
  fs::create_symlink("T.WAD", dir.file("sub/L.WAD"));  // relative to its own directory
  fs::create_symlink("sub/L.WAD", dir.file("LL.WAD"));  // a link to a link
  fs::create_symlink("NEW.MXL", dir.file("D.MXL"));     // dangling until init makes its target
  fs::create_symlink(dir.file("sub/C.MXL"), dir.file("ABS.MXL"));
  mixtest::write_file(dir.file("sub/C.MXL"), {4});
  std::vector<uint8_t> wad = mixtest::read_file(dir.file("DOOM.WAD"));

  ASSERT_EQ(mxl("randomize --seed 5 --out LL.WAD").status, 0);
  EXPECT_TRUE(fs::is_symlink(dir.file("LL.WAD")));
  EXPECT_TRUE(fs::is_symlink(dir.file("sub/L.WAD")));
  std::vector<uint8_t> copy = mixtest::read_file(dir.file("sub/T.WAD"));
  // A run changes records in place and adds none, so the size stays while the bytes differ.
  // Together the two checks show that the three old bytes are gone and that the copy was really
  // randomized.
  EXPECT_EQ(copy.size(), wad.size());
  EXPECT_NE(copy, wad);
  EXPECT_EQ(mixtest::read_file(dir.file("DOOM.WAD")), wad);

  ASSERT_EQ(mxl("init --out D.MXL").status, 0);
  EXPECT_TRUE(fs::is_symlink(dir.file("D.MXL")));
  EXPECT_EQ(mixtest::read_file(dir.file("NEW.MXL")), mixtest::read_file(dir.file("DEFAULT.MXL")));
  // The target sub/C.MXL already exists, so init needs --force here; NEW.MXL did not exist and the
  // call above does without. This link holds an absolute path, the others relative ones.
  ASSERT_EQ(mxl("init --force --out ABS.MXL").status, 0);
  EXPECT_TRUE(fs::is_symlink(dir.file("ABS.MXL")));
  EXPECT_EQ(mixtest::read_file(dir.file("sub/C.MXL")), mixtest::read_file(dir.file("DEFAULT.MXL")));
  // Nothing left beside the links or their targets.
  std::vector<std::string> sub;
  for (const auto& e : fs::directory_iterator(dir.file("sub"))) sub.push_back(e.path().filename().string());
  std::sort(sub.begin(), sub.end());
  EXPECT_EQ(sub, (std::vector<std::string>{"C.MXL", "L.WAD", "T.WAD"}));
}

// For four sets of options and three seeds each, the program's output must match byte for byte
// what the engine makes in this process. A difference means that mxl sets up the run in another
// way or another order than in_process() does.
TEST_F(MxlRunTest, OneCodePathWithTheProgram) {
  setup();
  write_busy_options("BUSY.MXL");
  std::string w = "IMP 3\nSHOTGUN 1\nCYBORG 0.5\n";
  mixtest::write_file(dir.file("MY.W"), std::vector<uint8_t>(w.begin(), w.end()));
  // args goes to the program, options and weights to in_process(). The two forms of a row must
  // name the same files, or the comparison means nothing.
  struct Case {
    std::string args, options, weights;
  };
  const Case cases[] = {
      {"", "", ""}, {" --options BUSY.MXL", "BUSY.MXL", ""}, {" --options BUSY.MXL --weights MY.W", "BUSY.MXL", "MY.W"},
      {" --weights MY.W", "", "MY.W"},
  };
  std::vector<uint8_t> original = mixtest::read_file(dir.file("DOOM.WAD"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    // 0 and 9999 are the two ends of the range --seed takes; 42 stands for the values between.
    for (uint16_t seed : {0, 42, 9999}) {
      std::vector<uint8_t> want = in_process("MINE.WAD", seed, c.options, c.weights);
      // Without this check two runs that both did nothing would agree and the test would pass.
      ASSERT_NE(want, original);
      mixtest::RunResult r = mxl("randomize --seed " + std::to_string(seed) + " --out OUT.WAD" + c.args);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(mixtest::read_file(dir.file("OUT.WAD")), want);
      EXPECT_EQ(mixtest::read_file(dir.file("DOOM.WAD")), original) << "--out leaves the WAD alone";
    }
  }
  // In place: the same bytes again.
  std::vector<uint8_t> want = in_process("MINE.WAD", 42, "BUSY.MXL", "");
  // want was made from a copy of DOOM.WAD just before this command overwrites it. In the other
  // order the copy would start from maps already randomized.
  mixtest::RunResult r = mxl("randomize --seed 42 --options BUSY.MXL");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(mixtest::read_file(dir.file("DOOM.WAD")), want);
  // An exact list: a temporary file or backup left by one of the runs would show up as an extra
  // name.
  EXPECT_EQ(files(), (std::vector<std::string>{"BUSY.MXL", "DEFAULT.MXL", "DOOM.WAD", "MINE.WAD", "MY.W", "OUT.WAD"}));
}

TEST_F(MxlRunTest, WeightsDecideTheParts) {
  setup();
  // Two keywords on the list leave the run just two parts to hand out, 3001 and 2001.
  std::string w = "IMP 3\nSHOTGUN 1\n";
  mixtest::write_file(dir.file("MY.W"), std::vector<uint8_t>(w.begin(), w.end()));
  ASSERT_EQ(mxl("randomize --seed 5 --weights MY.W").status, 0);
  mix::open_wad("DOOM.WAD");
  mix::find_sections();
  for (int m = 0; m < 2; ++m)
    for (const auto& t : map_things(m)) {
      // Parts outside the randomized kinds: 1 to 4, 11, 13 and 14 of the first map and 1, 6 and 14
      // of the second, ten records in all. The other nine, such as 3004, 30 or 58, must come out
      // as 3001 or 2001.
      bool kept = t.part <= 4 || t.part == 11 || t.part == 14 || t.part == 13 || t.part == 6;
      EXPECT_TRUE(kept || t.part == 3001 || t.part == 2001) << t.part;
    }
}

TEST_F(MxlRunTest, UnknownKeywordsAreNamedInAWarningAndTheRunGoesOn) {
  setup();
  // Of the six lines, two are known keywords, two are comments (one by its semicolon, one by its
  // lower case) and two are keywords that do not exist. IMPS begins like IMP, so a match on the
  // beginning alone would take it.
  std::string w = "IMP 3\nIMPS 2\n; a comment\nlower case is a comment\nSHOTGUN 1\nBFG9001 1\n";
  mixtest::write_file(dir.file("MY.W"), std::vector<uint8_t>(w.begin(), w.end()));
  // Just the two known lines of MY.W, "IMP 3" and "SHOTGUN 1", in the same order.
  mixtest::write_file(dir.file("KNOWN.W"), std::vector<uint8_t>{'I', 'M', 'P', ' ', '3', '\n', 'S', 'H', 'O', 'T', 'G',
                                                                  'U', 'N', ' ', '1', '\n'});
  mixtest::RunResult r = mxl("randomize --seed 5 --weights MY.W --out A.WAD");
  ASSERT_EQ(r.status, 0) << r.err;
  // The whole stream is compared, so the test also fails if a comment line draws a warning or the
  // warnings change their order.
  EXPECT_EQ(r.err,
            "mxl randomize: warning: 'MY.W': unknown keyword IMPS: the line is ignored\n"
            "mxl randomize: warning: 'MY.W': unknown keyword BFG9001: the line is ignored\n");
  // The ignored lines change nothing.
  mixtest::RunResult k = mxl("randomize --seed 5 --weights KNOWN.W --out B.WAD");
  ASSERT_EQ(k.status, 0) << k.err;
  EXPECT_EQ(k.err, "");
  EXPECT_EQ(mixtest::read_file(dir.file("A.WAD")), mixtest::read_file(dir.file("B.WAD")));
}

TEST_F(MxlRunTest, CountersArePrinted) {
  setup();
  mixtest::RunResult r = mxl("randomize --seed 3");
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(lines_in(r.out), 23u) << r.out;
  // rfind with position 0 can match at the very start only, so this asks whether the text begins
  // with the string. The same form is used for other outputs below.
  EXPECT_EQ(r.out.rfind("Randomized 2 maps with seed 3 into DOOM.WAD.\nMaps changed: E1M1 E1M2\n", 0), 0u) << r.out;
  size_t at = r.out.find("\n  things ");
  ASSERT_NE(at, std::string::npos) << r.out;
  // The search text is ten characters long, so at + 9 is its last blank; stoi skips that and the
  // padding after it. 19 is the 11 records of the first map plus the 8 of the second.
  EXPECT_EQ(std::stoi(r.out.substr(at + 9)), 19) << r.out;
  EXPECT_NE(r.out.find("\n  keys, barrels and player starts "), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
}

TEST_F(MxlRunTest, BalanceModeSummaryAndTheTotalsCheckReports) {
  setup();
  // Each row: map (first of three), skill, monsters, health, armour, ammunition.
  auto totals = [&]() {
    // Runs the check and turns its table into a lookup by map and skill, such as "E1M1 easy", with
    // the four totals in column order. It reads DOOM.WAD as it is at the time of the call, so it
    // is called once before and once after the run.
    mixtest::RunResult c = mxl("check --balance");
    EXPECT_EQ(c.status, 0) << c.err;
    std::map<std::string, std::array<uint64_t, 4>> out;
    std::istringstream in(c.out);
    std::string line, map;
    std::getline(in, line);
    EXPECT_EQ(line, "map      skill     monsters   health   armour  ammunition");
    while (std::getline(in, line)) {
      // The map name stands in the first of its three rows; the others have eight blanks there and
      // belong to the name read last. The remaining columns start at index 9, behind the name
      // column and one blank.
      if (line.compare(0, 8, "        ") != 0) map = line.substr(0, line.find(' '));
      std::istringstream f(line.substr(9));
      std::string skill;
      std::array<uint64_t, 4> v{};
      f >> skill >> v[0] >> v[1] >> v[2] >> v[3];
      out[map + " " + skill] = v;
    }
    return out;
  };
  const auto before = totals();
  // Two maps times three skills. A row the parser lost or keyed twice would change this number.
  ASSERT_EQ(before.size(), 6u);
  // E1M1: an Imp, a Former Human, a clip; E1M2: a Sergeant, a Cacodemon, a
  // Spectre, a stimpack; every thing on every skill.
  for (const char* skill : {"easy", "medium", "hard"}) {
    // The monsters' total is their hit points: 60 for the Imp and 20 for the Former Human make 80.
    EXPECT_EQ(before.at(std::string("E1M1 ") + skill), (std::array<uint64_t, 4>{80, 0, 0, 100}));
    // 30 for the Sergeant, 400 for the Cacodemon and 150 for the Spectre make 580; the stimpack is
    // the 10 under health.
    EXPECT_EQ(before.at(std::string("E1M2 ") + skill), (std::array<uint64_t, 4>{580, 10, 0, 0}));
  }

  mixtest::RunResult r = mxl("randomize --seed 3 --balance");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\nBalance: "), std::string::npos) << r.out;
  // The count of maps in front of "of 2 maps" is left out, since it depends on what the seed
  // brings about.
  EXPECT_NE(r.out.find(" of 2 maps within 10% of their own totals in every skill.\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n  E1M1     "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n  E1M2     "), std::string::npos) << r.out;
  // What the summary says of each total the WAD now holds out of its band.
  static const char* const kTotals[] = {"monsters", "health", "armour", "ammunition"};
  const auto after = totals();
  for (const auto& [key, now] : after)
    for (size_t k = 0; k < 4; ++k) {
      const uint64_t was = before.at(key)[k];
      // Totals within a tenth of the old ones need no line in the summary. For each of the others
      // the summary must give the new and the old figure, which ties its text to what a separate
      // check reads from the finished WAD.
      if (mix::within_tenth(now[k], was)) continue;
      // The key is a four-letter map name, a blank and the skill: "E1M1 easy" from index 5 on is
      // "easy".
      const std::string skill = key.substr(5);
      EXPECT_NE(r.out.find("    " + skill + " " + kTotals[k] + ": " + std::to_string(now[k]) + " for " +
                           std::to_string(was) + ": "),
                std::string::npos)
          << key << " " << kTotals[k] << "\n"
          << r.out;
    }
  // Without the mode the summary has no such lines.
  r = mxl("randomize --seed 3");
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out.find("Balance"), std::string::npos) << r.out;

  r = mxl("check --balance --original DOOM.WAD");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("--balance and --original exclude each other"), std::string::npos) << r.err;
}

// An extended configuration file (a DOOM II slot off asks for it) holding
// this seed with the options; nothing else changed.
void save_options_with_seed(const std::string& name, std::optional<uint16_t> seed) {
  // Runs in this process because a seed is put into the options directly. DOOM.WAD must exist; it
  // stays open with its sections found until the file is written, then it is closed so that mxl
  // finds it free.
  mix::open_wad("DOOM.WAD");
  mix::find_sections();
  mix::set_option_defaults();
  // The slot that makes the file an extended one. A classic file has no room for a seed, as mxl
  // info says of DEFAULT.MXL below, so without this line the seed could not be saved.
  mix::cfg.custom_edit[100] = {0, 1};
  mix::cfg.choices.seed = seed;
  mix::write_config_file(name, mix::kSaveTiny);
  mix::close_wad();
}

// The seed may come from the command line or from the options file. The test takes the saved one
// alone, the same number given by hand, a different one given over it, and files that hold none.
TEST_F(MxlRunTest, RandomizeTakesTheSeedSavedWithTheOptions) {
  setup();
  save_options_with_seed("SEEDED.MXL", 1234);
  const std::vector<uint8_t> wad = mixtest::read_file(dir.file("DOOM.WAD"));
  mixtest::RunResult saved = mxl("randomize --options SEEDED.MXL --out A.WAD");
  ASSERT_EQ(saved.status, 0) << saved.err;
  EXPECT_EQ(saved.out.rfind("Randomized 2 maps with seed 1234 into A.WAD.\n", 0), 0u) << saved.out;
  ASSERT_EQ(mxl("randomize --seed 1234 --options SEEDED.MXL --out B.WAD").status, 0);
  // The same seed with the same options by either way must give the same file; otherwise the saved
  // seed would be reported and not used, or used differently.
  EXPECT_EQ(mixtest::read_file(dir.file("A.WAD")), mixtest::read_file(dir.file("B.WAD")));
  // --seed wins over the saved one.
  mixtest::RunResult given = mxl("randomize --seed 5 --options SEEDED.MXL --out C.WAD");
  ASSERT_EQ(given.status, 0) << given.err;
  EXPECT_EQ(given.out.rfind("Randomized 2 maps with seed 5 into C.WAD.\n", 0), 0u) << given.out;
  EXPECT_NE(mixtest::read_file(dir.file("C.WAD")), mixtest::read_file(dir.file("A.WAD")));

  // A file without a seed (DEFAULT.MXL is classic), and none given.
  save_options_with_seed("UNSEEDED.MXL", std::nullopt);
  for (const char* name : {"DEFAULT.MXL", "UNSEEDED.MXL"}) {
    mixtest::RunResult none = mxl(std::string("randomize --options ") + name);
    // No seed from either side counts as a usage fault, hence 2 and not 1, and the message names
    // the file that was searched for one.
    EXPECT_EQ(none.status, 2) << name;
    EXPECT_NE(none.err.find(std::string("--seed is required: '") + name + "' holds no seed"), std::string::npos)
        << none.err;
  }
  // Runs with --out and the two refused ones came before; none may have touched the WAD.
  EXPECT_EQ(mixtest::read_file(dir.file("DOOM.WAD")), wad);

  mixtest::RunResult info = mxl("info SEEDED.MXL");
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("\n  Seed             1234\n  From original    not saved\n"), std::string::npos)
      << info.out;
  info = mxl("info DEFAULT.MXL");
  EXPECT_NE(info.out.find("\n  Seed             not saved (a classic file has no room for it)\n"), std::string::npos)
      << info.out;
}

TEST_F(MxlRunTest, RandomizeStartsFromTheRecordedMapsWhenAsked) {
  // init decides what the default file is set to, flag is what the command line adds, and
  // from_original says whether a run must then start from the recorded maps.
  struct Case {
    const char* init;
    const char* flag;
    bool from_original;
  };
  // HUGE default files start from the recorded maps unless told otherwise.
  const Case cases[] = {{"init --force", "", true},
                        {"init --force", " --no-from-original", false},
                        {"init --force --tiny", "", false},
                        {"init --force --tiny", " --from-original", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.init) + c.flag);
    // The case before left a randomized WAD. Each case needs the plain maps again before init
    // records them.
    maps_wad().write(dir.file("DOOM.WAD"));
    ASSERT_EQ(mxl(c.init).status, 0);
    ASSERT_EQ(mxl(std::string("randomize --seed 3") + c.flag).status, 0);
    // Seeds 3, 8 and 3 again. If each run starts from the recorded maps, the third repeats the
    // first. If a run starts from the WAD as it is, the third works on the result of seed 8 and
    // ends elsewhere.
    const std::vector<uint8_t> once = mixtest::read_file(dir.file("DOOM.WAD"));
    ASSERT_EQ(mxl(std::string("randomize --seed 8") + c.flag).status, 0);
    mixtest::RunResult again = mxl(std::string("randomize --seed 3") + c.flag);
    ASSERT_EQ(again.status, 0) << again.err;
    // Compares two truth values, so it fails both when the files should match and do not and when
    // they match and should not. The printed sentence is tested the same way next.
    EXPECT_EQ(mixtest::read_file(dir.file("DOOM.WAD")) == once, c.from_original);
    EXPECT_EQ(again.out.find("Started from the maps as DEFAULT.MXL recorded them: 2 maps had changed since.\n") !=
                  std::string::npos,
              c.from_original)
        << again.out;
  }
  mixtest::RunResult both = mxl("randomize --seed 3 --from-original --no-from-original");
  EXPECT_EQ(both.status, 2);
  EXPECT_NE(both.err.find("--from-original and --no-from-original exclude each other"), std::string::npos) << both.err;
}

TEST_F(MxlRunTest, ForcedRunOnAWadTheFileDoesNotFitSaysItStartsAsItIs) {
  // The default file records 12 things in the first map, then the WAD is replaced by one with 11.
  // The recorded maps cannot be laid over it, so the forced run works on what the WAD holds and
  // has to say why.
  setup(1);
  maps_wad().write(dir.file("DOOM.WAD"));
  mixtest::RunResult r = mxl("randomize --seed 3 --force");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\nThe maps are randomized as they are, not as 'DEFAULT.MXL' recorded them: map 1 has 12 "
                       "things there and 11 in the WAD\n"),
            std::string::npos)
      << r.out;
}

TEST_F(MxlRunTest, KindOfWadAndTheMapsChanged) {
  // MAP05 holds only records that stay: the run leaves it as it was.
  const struct {
    const char* what;
    std::vector<std::string> markers;
    const char* kind;
    // changed and section show which name a map gets. The third map is MAP31 by its marker if the
    // markers are of the MAPnn kind, but E1M3 by its place in the order otherwise, even where its
    // marker reads E2M1 or MAP31.
    const char* changed;
    const char* section;
  } cases[] = {
      {"DOOM II", {"MAP01", "MAP05", "MAP31"}, "a DOOM II WAD, its 3 maps named by their markers (MAP01 to MAP31)",
       "Maps changed: MAP01 MAP31\n", "THINGS    MAP31\n"},
      {"DOOM", {"E1M1", "E1M5", "E2M1"}, "a DOOM WAD, its 3 maps numbered by their order (E1M1 to E1M3)",
       "Maps changed: E1M1 E1M3\n", "THINGS    E1M3\n"},
      {"mixed", {"MAP01", "E1M5", "MAP31"},
       "a WAD whose map markers are not all MAPnn, its 3 maps numbered by their order (E1M1 to E1M3)",
       "Maps changed: E1M1 E1M3\n", "THINGS    E1M3\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    mixtest::WadBuilder b;
    // The second map gets parts 1, 14 and 11, which a run keeps, so it is missing from the list of
    // changed maps. The two others each hold parts that can change.
    b.map(c.markers[0], things({1, 3001, 2001}))
        .map(c.markers[1], things({1, 14, 11}))
        .map(c.markers[2], things({1, 9, 3005, 88}));
    b.write(dir.file("DOOM.WAD"));
    mixtest::RunResult r = mxl("init --force");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Read DOOM.WAD: " + std::string(c.kind) + ".\n"), std::string::npos) << r.out;
    r = mxl("info DEFAULT.MXL");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("WAD:          DOOM.WAD, " + std::string(c.kind) + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.section), std::string::npos) << r.out;
    r = mxl("randomize --seed 12 --pwad P.WAD");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(c.changed), std::string::npos) << r.out;
  }
  // Without a WAD info says so; a WAD of other maps names no section.
  std::filesystem::rename(dir.file("DOOM.WAD"), dir.file("OTHER.WAD"));
  mixtest::RunResult r = mxl("info DEFAULT.MXL");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("WAD:          none read"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("THINGS    "), std::string::npos) << r.out;
  // One map against the three sections of DEFAULT.MXL. Map names are given to the sections only if
  // the counts agree, so info must report the mismatch and print the sections without names.
  mixtest::WadBuilder().map("MAP01", {}).write(dir.file("ONE.WAD"));
  r = mxl("info DEFAULT.MXL --wad ONE.WAD");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("ONE.WAD, a DOOM II WAD, its 1 map named by their markers (MAP01)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("its 1 maps are not the 3 sections here"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("THINGS    "), std::string::npos) << r.out;
  const std::pair<const char*, const char*> faults[] = {
      {"info DEFAULT.MXL --wad", "--wad needs a path"},
      {"info DEFAULT.MXL --bogus", "unknown argument '--bogus'"},
      {"info --wad ONE.WAD", "which file?"},
  };
  for (const auto& [args, says] : faults) {
    r = mxl(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_NE(r.err.find(says), std::string::npos) << args << ": " << r.err;
  }
  r = mxl("info DEFAULT.MXL --wad NOPE.WAD");
  // The command line is well formed and only the file is missing, so this is 1, unlike the usage
  // faults above.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("'NOPE.WAD' is not a file"), std::string::npos) << r.err;
}

TEST_F(MxlRunTest, PatchWadHoldsTheMapsOnly) {
  setup();
  std::vector<uint8_t> original = mixtest::read_file(dir.file("DOOM.WAD"));
  // The same seed run on a whole copy gives the records the patch must hold; the patch is then
  // compared with a WAD put together from them.
  std::vector<uint8_t> want = in_process("MINE.WAD", 11, "", "");
  ASSERT_EQ(mxl("randomize --seed 11 --pwad PATCH.WAD").status, 0);
  EXPECT_EQ(mixtest::read_file(dir.file("DOOM.WAD")), original);
  // Expected: the map lumps of the WAD run in place, in the same order.
  mix::wad = mix::WadState{};
  mix::open_wad("MINE.WAD");
  mix::find_sections();
  std::vector<mix::ThingRec> m1 = map_things(0, "MINE.WAD"), m2 = map_things(1, "MINE.WAD");
  mix::close_wad();
  // The expected patch: the PWAD mark, then each map's marker and lumps in their old order.
  // PLAYPAL and ENDOOM are left out.
  mixtest::WadBuilder b("PWAD");
  b.lump("E1M1", {}).lump("THINGS", mixtest::things_bytes(m1)).lump("LINEDEFS", {9, 9}).lump("SECTORS", {8});
  b.lump("E1M2", {}).lump("THINGS", mixtest::things_bytes(m2)).lump("VERTEXES", {7, 7, 7});
  // Compares the whole file, so header, directory, lump order and padding must match as well as
  // the contents.
  EXPECT_EQ(mixtest::read_file(dir.file("PATCH.WAD")), b.bytes());
  // m1 comes from the run itself, so the comparison above would also hold if nothing had been
  // randomized. This rules that out.
  EXPECT_NE(mixtest::things_bytes(m1), mixtest::things_bytes(things({1, 3001, 3004, 2007, 14, 13, 30, 2, 3, 4, 11})))
      << "the run changed the map";
}

TEST_F(MxlRunTest, PatchWadNeedsMapMarkers) {
  mixtest::WadBuilder b;
  // A THINGS lump with no marker in front. init takes such a WAD, but a patch has to name the map
  // it replaces, so --pwad is refused and no PATCH.WAD may be left.
  b.lump("THINGS", mixtest::things_bytes(things({1, 3001})));
  b.write(dir.file("DOOM.WAD"));
  ASSERT_EQ(mxl("init").status, 0);
  mixtest::RunResult r = mxl("randomize --seed 1 --pwad PATCH.WAD");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("has no map marker"), std::string::npos) << r.err;
  EXPECT_EQ(files(), (std::vector<std::string>{"DEFAULT.MXL", "DOOM.WAD"}));
}

TEST_F(MxlRunTest, DefaultThatDoesNotFitIsRefused) {
  struct Case {
    const char* what;
    int extra_records;  // in the WAD that is randomized
    bool third_map;
    const char* message;
  };
  const Case cases[] = {
      {"another record count", 1, false, "map 1 has 11 things there and 12 in the WAD"},
      {"another map count", 0, true, "it holds 2 maps, the WAD 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Makes DEFAULT.MXL from the plain two maps anew in each round; the WAD is then exchanged for
    // one that differs by one record (12 against 11) or by one map (3 against 2).
    setup();
    mixtest::WadBuilder b = maps_wad(c.extra_records);
    if (c.third_map) b.map("E1M3", things({1, 3001}));
    b.write(dir.file("DOOM.WAD"));
    std::vector<uint8_t> before = mixtest::read_file(dir.file("DOOM.WAD"));
    mixtest::RunResult r = mxl("randomize --seed 1");
    // 1 and not 2: the command line is in order, the files do not go together. The message must
    // also name --force, which is then tried.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("'DEFAULT.MXL' does not fit 'DOOM.WAD'"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--force"), std::string::npos) << r.err;
    EXPECT_EQ(lines_in(r.err), 1u);
    EXPECT_EQ(mixtest::read_file(dir.file("DOOM.WAD")), before);
    r = mxl("randomize --seed 1 --force");
    EXPECT_EQ(r.status, 0) << r.err;
    // --force has to do the run, not just silence the message.
    EXPECT_NE(mixtest::read_file(dir.file("DOOM.WAD")), before);
  }
}

TEST_F(MxlRunTest, EmptyListChangesNothing) {
  setup();
  // The one entry names a kind that the run does not draw from, so the list to randomize from ends
  // up empty although the weight file is valid.
  std::string w = "; nothing on\nKEYCARD 1\n";
  mixtest::write_file(dir.file("NONE.W"), std::vector<uint8_t>(w.begin(), w.end()));
  std::vector<uint8_t> before = mixtest::read_file(dir.file("DOOM.WAD"));
  // In place, into a copy and into a patch: the refusal must come before the output is created, so
  // OUT.WAD may not appear in the listing, not even empty.
  for (const char* out : {"", " --out OUT.WAD", " --pwad OUT.WAD"}) {
    mixtest::RunResult r = mxl(std::string("randomize --seed 1 --weights NONE.W") + out);
    EXPECT_EQ(r.status, 1) << out;
    EXPECT_NE(r.err.find("the randomize-from list is empty"), std::string::npos) << r.err;
    EXPECT_EQ(mixtest::read_file(dir.file("DOOM.WAD")), before);
    EXPECT_EQ(files(), (std::vector<std::string>{"DEFAULT.MXL", "DOOM.WAD", "NONE.W"})) << out;
  }
}

TEST_F(MxlRunTest, FilesThatCannotServe) {
  setup();
  std::vector<uint8_t> bad = mixtest::read_file(dir.file("DEFAULT.MXL"));
  // A changed first byte makes the file unrecognizable, and clearing byte 189 below makes it count
  // as never saved completely. The two faults have different messages, so each gets its own file.
  bad[0] = 'X';
  mixtest::write_file(dir.file("BAD.MXL"), bad);
  std::vector<uint8_t> unsaved = mixtest::read_file(dir.file("DEFAULT.MXL"));
  unsaved[189] = 0;
  mixtest::write_file(dir.file("UNSAVED.MXL"), unsaved);
  // The rows are only strings, so files they name may still be written between here and the loop.
  // GONE files are never made. A failure on an input must give one line, status 1 and an untouched
  // WAD.
  const std::pair<const char*, const char*> cases[] = {
      {"randomize --seed 1 --default BAD.MXL", "'BAD.MXL' is not a configuration file"},
      {"randomize --seed 1 --default GONE.MXL", "GONE.MXL"},
      {"randomize --seed 1 --options BAD.MXL", "'BAD.MXL' is not a configuration file"},
      {"randomize --seed 1 --options UNSAVED.MXL", "'UNSAVED.MXL' was never saved completely"},
      {"randomize --seed 1 --options GONE.MXL", "No such file or directory"},
      {"randomize --seed 1 --weights GONE.W", "cannot read 'GONE.W': No such file or directory"},
      {"randomize --seed 1 --wad GONE.WAD", "GONE.WAD"},
      {"restore --config BAD.MXL", "'BAD.MXL' is not a configuration file"},
      {"restore --config UNSAVED.MXL", "'UNSAVED.MXL' was never saved completely"},
      {"restore --config GONE.MXL", "No such file or directory"},
      // Too short to hold options: they would stay the defaults.
      {"randomize --seed 1 --options EMPTY.MXL", "'EMPTY.MXL' is too short to be a configuration file"},
      {"randomize --seed 1 --options TWO.MXL", "'TWO.MXL' is too short to be a configuration file"},
      {"randomize --seed 1 --options CUT.MXL", "'CUT.MXL' is too short to be a configuration file"},
  };
  mixtest::write_file(dir.file("EMPTY.MXL"), {});
  mixtest::write_file(dir.file("TWO.MXL"), {'M', 'v'});
  std::vector<uint8_t> cut = mixtest::read_file(dir.file("DEFAULT.MXL"));
  // One byte less than the shortest length accepted, which tests the limit itself; the empty file
  // and the one of two bytes are far below it.
  cut.resize(mix::kPrefixSize - 1);
  mixtest::write_file(dir.file("CUT.MXL"), cut);
  std::vector<uint8_t> before = mixtest::read_file(dir.file("DOOM.WAD"));
  for (const auto& [args, text] : cases) {
    mixtest::RunResult r = mxl(args);
    EXPECT_EQ(r.status, 1) << args;
    EXPECT_NE(r.err.find(text), std::string::npos) << args << ": " << r.err;
    EXPECT_EQ(lines_in(r.err), 1u) << args << ": " << r.err;
    EXPECT_EQ(mixtest::read_file(dir.file("DOOM.WAD")), before) << args;
  }
}

// The WAD's directory right after its header, the lumps behind it: a legal
// layout, in which the file position after reading the directory is the
// first lump's.
std::vector<uint8_t> directory_first(const std::vector<uint8_t>& wad) {
  // A WAD header is 12 bytes: four of name, the number of entries at 4 and the directory's offset
  // at 8. The input must have its lumps from 12 on and its directory at the end, because just the
  // bytes between the two are copied as lumps.
  const uint32_t n = mix::le32(&wad[4]), dir = mix::le32(&wad[8]);
  std::vector<uint8_t> out(wad.begin(), wad.begin() + 12);
  mix::put_le32(&out[8], 12);
  out.insert(out.end(), wad.begin() + dir, wad.begin() + dir + 16 * n);
  // The directory of 16 bytes an entry is now in front of the lumps, so each offset grows by 16 *
  // n. With the nine lumps of maps_wad() that is 144, and a lump that began at 12 begins at 156.
  for (uint32_t i = 0; i < n; ++i) mix::put_le32(&out[12 + 16 * i], mix::le32(&wad[dir + 16 * i]) + 16 * n);
  out.insert(out.end(), wad.begin() + 12, wad.begin() + dir);
  return out;
}

// An open takes the lowest free descriptor. With 0, 1 or 2 closed at the start, a WAD could become
// standard output or error, and the program's own messages would be written into it.
TEST_F(MxlRunTest, ClosedStandardDescriptorsAreNeverTheFilesOfARun) {
  mixtest::write_file(dir.file("DOOM.WAD"), directory_first(maps_wad().bytes()));
  // Three defaults are recorded before the first run. ORIG.MXL brings the maps back after each
  // round, and TINY.MXL makes the first case print a warning while standard error is closed.
  ASSERT_EQ(mxl("init").status, 0);
  ASSERT_EQ(mxl("init --out ORIG.MXL").status, 0);
  ASSERT_EQ(mxl("init --tiny --out TINY.MXL").status, 0);
  write_busy_options("BUSY.MXL");  // the swap on: a TINY default is warned of on stderr
  const std::vector<uint8_t> before = mixtest::read_file(dir.file("DOOM.WAD"));
  const struct {
    const char* args;
    const char* closing;
  } cases[] = {
      {"randomize --seed 2 --options BUSY.MXL --default TINY.MXL", "2>&-"},
      {"randomize --seed 3", ">&-"},
      {"randomize --seed 4", "<&-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.closing);
    // The shell closes one descriptor (2>&- standard error, >&- standard output, <&- standard
    // input) and exec then puts mxl in its place, so mxl itself starts without it.
    mixtest::RunResult r = mixtest::run_program(dir.path(), "/bin/sh",
                                                std::string("-c 'exec \"") + kMxl + "\" " + c.args + " " + c.closing + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(mixtest::read_file(dir.file("DOOM.WAD")), before);
    // Only the THINGS lumps were rewritten: the HUGE file gives back the rest.
    ASSERT_EQ(mxl("restore --config ORIG.MXL").status, 0);
    // A restore writes back the maps' records and nothing else. Message text that had landed in
    // another lump, the header or the directory would still be there and fail this check.
    EXPECT_EQ(mixtest::read_file(dir.file("DOOM.WAD")), before);
  }
}

TEST_F(MxlRunTest, InputsThatAreNoRegularFilesAreRefusedAtOnce) {
  setup();
  // Opening a FIFO for reading normally waits until someone opens it for writing, which nobody
  // does here. The program has to look at the kind of file without getting stuck.
  ASSERT_EQ(mkfifo(dir.file("FIFO").c_str(), 0600), 0);
  std::filesystem::create_directory(dir.file("DIR.W"));
  // One byte over the limit, and blanks only, so that length is the sole reason to refuse it.
  std::string big(static_cast<size_t>(mix::kWeightFileMax) + 1, ' ');
  mixtest::write_file(dir.file("BIG.W"), std::vector<uint8_t>(big.begin(), big.end()));
  // /dev/zero never ends, so reading it to the end would not return. The texts are matched from
  // the start of the line, which also fixes the verb named in front.
  const std::pair<const char*, const char*> cases[] = {
      {"info FIFO", "mxl info: Error: Cannot open file 'FIFO' for LIST information. - Not a regular file"},
      {"init --wad FIFO --out N.MXL", "mxl init: Error: Unable to open WAD file 'FIFO'. - Not a regular file"},
      {"randomize --seed 1 --weights FIFO", "mxl randomize: cannot read 'FIFO': Not a regular file"},
      {"randomize --seed 1 --weights /dev/zero", "mxl randomize: cannot read '/dev/zero': Not a regular file"},
      {"randomize --seed 1 --weights DIR.W", "mxl randomize: cannot read 'DIR.W': Is a directory"},
      {"randomize --seed 1 --weights BIG.W", "mxl randomize: 'BIG.W' is longer than a weight file can be (1 MiB)"},
      {"randomize --seed 1 --default FIFO", "mxl randomize: Error: Cannot open file 'FIFO' for LIST information."},
      {"restore --config FIFO", "mxl restore: Error: Cannot Read file 'FIFO'. - Not a regular file"},
  };
  std::vector<uint8_t> before = mixtest::read_file(dir.file("DOOM.WAD"));
  for (const auto& [args, text] : cases) {
    // Bounded, should an open wait for a writer after all.
    mixtest::RunResult r =
        mixtest::run_program(dir.path(), "/bin/sh", "-c 'exec timeout 20 \"" + kMxl + "\" " + args + "'");
    EXPECT_EQ(r.status, 1) << args;
    EXPECT_EQ(r.err.rfind(text, 0), 0u) << args << ": " << r.err;
    EXPECT_EQ(lines_in(r.err), 1u) << args << ": " << r.err;
    EXPECT_EQ(mixtest::read_file(dir.file("DOOM.WAD")), before) << args;
  }
}

TEST_F(MxlRunTest, NamesWithControlCharactersArePrintedEscaped) {
  setup();
  // The literal is split because a hex escape takes in every hex digit that follows: "\x07B" in
  // one piece would be the single character 0x7B.
  const std::string esc = "A\x1B[2J\x07" "B";
  ASSERT_EQ(mkfifo(dir.file(esc + ".MXL").c_str(), 0600), 0);
  // The shell's printf makes the real control characters, while the expected texts hold a
  // backslash, an x and two digits. In the last row a newline in the name must come out as \x0A,
  // or the report would break into two lines.
  const std::pair<std::string, std::string> cases[] = {
      // A failure of mxl itself, and one of the engine (a fatal message).
      {"info \"$(printf 'A\\033[2J\\007B.W')\"", "mxl info: 'A\\x1B[2J\\x07B.W' is not a file"},
      {"restore --config \"$(printf 'A\\033[2J\\007B.MXL')\"",
       "mxl restore: Error: Cannot Read file 'A\\x1B[2J\\x07B.MXL'. - Not a regular file"},
      {"randomize --seed 1 --out \"$(printf 'N\\nL.WAD')\"", "Randomized 2 maps with seed 1 into N\\x0AL.WAD."},
  };
  for (const auto& [args, text] : cases) {
    mixtest::RunResult r = mxl(args);
    // Both streams are joined because the failures are reported on standard error and the
    // successful run on standard output.
    EXPECT_NE((r.err + r.out).find(text), std::string::npos) << args << ": " << r.err << r.out;
    EXPECT_EQ((r.err + r.out).find('\x1B'), std::string::npos) << args;
    EXPECT_EQ((r.err + r.out).find('\x07'), std::string::npos) << args;
  }
}

TEST_F(MxlRunTest, EngineFailureIsOneLineOnStandardError) {
  // A THINGS lump said to lie past the end of the file.
  mixtest::WadBuilder b;
  b.map("E1M1", things({1, 3001}));
  std::vector<uint8_t> w = b.bytes();
  // Two bytes of the little-endian offset are enough, as this WAD is far smaller than 64 KiB.
  uint32_t dir_at = static_cast<uint32_t>(w[8] | w[9] << 8);
  // Entry 1 starts 16 bytes into the directory and has its size at + 4. The lump's two records
  // take 20 bytes; 0xF0 claims 240, more than the little file has left.
  w[dir_at + 16 + 4] = 0xF0;  // the THINGS entry's size
  mixtest::write_file(dir.file("DOOM.WAD"), w);
  // The default comes from an intact WAD. It has two maps and the damaged one has a single map, so
  // --force is needed to get past the comparison and as far as the lump itself.
  maps_wad().write(dir.file("GOOD.WAD"));
  ASSERT_EQ(mxl("init --wad GOOD.WAD").status, 0);
  mixtest::RunResult r = mxl("randomize --seed 1 --force");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("mxl randomize: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("lies outside"), std::string::npos) << r.err;
  EXPECT_EQ(lines_in(r.err), 1u) << r.err;
  EXPECT_EQ(mixtest::read_file(dir.file("DOOM.WAD")), w);
}

TEST_F(MxlRunTest, EveryVerbRefusesAThingsLumpOverTheDirectory) {
  setup();
  // The last case needs this file, and it has to be made while the WAD is still whole, since init
  // is one of the verbs that must refuse the damaged one.
  ASSERT_EQ(mxl("init --huge --out ORIG.MXL").status, 0);
  std::vector<uint8_t> w = mixtest::read_file(dir.file("DOOM.WAD"));
  uint32_t dir_at = static_cast<uint32_t>(w[8] | w[9] << 8);
  // The second map's THINGS entry (directory entry 8) points at the directory.
  ASSERT_EQ(std::string(reinterpret_cast<char*>(w.data()) + dir_at + 16 * 6 + 8, 6), "THINGS");
  // An entry begins with its lump's offset, four bytes, lowest first. Counted from 0, entry 6
  // follows PLAYPAL, E1M1, THINGS, LINEDEFS, SECTORS and E1M2. Writing its 80 bytes of records
  // there would destroy the directory.
  for (int i = 0; i < 4; ++i) w[dir_at + 16 * 6 + static_cast<size_t>(i)] = static_cast<uint8_t>(dir_at >> (8 * i));
  mixtest::write_file(dir.file("DOOM.WAD"), w);
  // Taken after the damage and before the first verb. Each command must leave the same names, so
  // an output begun and then given up has to be gone.
  std::vector<std::string> before = files();
  for (const char* args : {"init --force", "init --huge --out NEW.MXL", "randomize --seed 3", "randomize --seed 3 --out C.WAD",
                           "randomize --seed 3 --pwad P.WAD", "restore", "restore --config ORIG.MXL --force"}) {
    mixtest::RunResult r = mxl(args);
    EXPECT_EQ(r.status, 1) << args;
    EXPECT_NE(r.err.find("THINGS lump 2 (80 bytes at " + std::to_string(dir_at) + ") overlaps the directory of"),
              std::string::npos)
        << args << ": " << r.err;
    EXPECT_EQ(lines_in(r.err), 1u) << args << ": " << r.err;
    EXPECT_EQ(mixtest::read_file(dir.file("DOOM.WAD")), w) << args;
    EXPECT_EQ(files(), before) << args;
  }
}

TEST_F(MxlRunTest, RestoreHugeAndTiny) {
  setup();
  write_busy_options("BUSY.MXL");
  // Both files must be made before the randomize below, as they record the maps the WAD holds at
  // that moment.
  ASSERT_EQ(mxl("init --huge --out ORIG.MXL").status, 0);
  ASSERT_EQ(mxl("init --tiny --out TINY.MXL").status, 0);
  std::vector<uint8_t> original = mixtest::read_file(dir.file("DOOM.WAD"));
  ASSERT_EQ(mxl("randomize --seed 8 --options BUSY.MXL").status, 0);
  std::vector<uint8_t> randomized = mixtest::read_file(dir.file("DOOM.WAD"));
  ASSERT_NE(randomized, original);

  mixtest::RunResult r = mxl("restore --config ORIG.MXL --out BACK.WAD");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("Restored 2 maps from ORIG.MXL (HUGE model) into BACK.WAD.\n", 0), 0u) << r.out;
  EXPECT_EQ(mixtest::read_file(dir.file("BACK.WAD")), original);
  EXPECT_EQ(mixtest::read_file(dir.file("DOOM.WAD")), randomized);

  // TINY: every record gets its part back where the swaps left it.
  r = mxl("restore --config TINY.MXL");
  ASSERT_EQ(r.status, 0) << r.err;
  mix::open_wad("DOOM.WAD");
  mix::find_sections();
  // Only the parts are compared. A TINY restore returns them in record order but leaves the
  // positions exchanged by the swaps as they are, so the bytes of the WAD need not match the
  // original.
  EXPECT_EQ(parts_of(map_things(0)), (std::vector<uint16_t>{1, 3001, 3004, 2007, 14, 13, 30, 2, 3, 4, 11}));
  EXPECT_EQ(parts_of(map_things(1)), (std::vector<uint16_t>{1, 9, 3005, 2011, 14, 6, 2035, 58}));
  mix::close_wad();

  // HUGE in place.
  ASSERT_EQ(mxl("restore --config ORIG.MXL").status, 0);
  // The HUGE file holds whole records, so it also brings back the positions that the TINY restore
  // had left changed.
  EXPECT_EQ(mixtest::read_file(dir.file("DOOM.WAD")), original);
}

TEST_F(MxlRunTest, RestoreRefusesAHugeFileCutShortAndForcedNeverWritesZeros) {
  setup();
  write_busy_options("BUSY.MXL");
  ASSERT_EQ(mxl("init --huge --out ORIG.MXL").status, 0);
  std::vector<uint8_t> original = mixtest::read_file(dir.file("DOOM.WAD"));
  ASSERT_EQ(mxl("randomize --seed 8 --options BUSY.MXL").status, 0);
  std::vector<uint8_t> randomized = mixtest::read_file(dir.file("DOOM.WAD"));
  ASSERT_NE(randomized, original);
  mix::open_wad("DOOM.WAD", mix::WadAccess::ReadOnly);
  mix::find_sections();
  // Copied out before the WAD is closed; the test uses offsets and sizes from here on. They fit
  // both versions, since a run moves no lump.
  const mix::WadEntry m1 = mix::wad.things_sec[0], m2 = mix::wad.things_sec[1];
  mix::close_wad();
  auto lump = [](const std::vector<uint8_t>& w, const mix::WadEntry& e) {
    return std::vector<uint8_t>(w.begin() + e.filepos, w.begin() + e.filepos + e.size);
  };
  // If the second map were the same before and after, a restore of part of it could not be told
  // from one that did nothing.
  ASSERT_NE(lump(randomized, m2), lump(original, m2));
  std::vector<uint8_t> huge = mixtest::read_file(dir.file("ORIG.MXL"));
  // The prefix only, and a cut inside the second map's block (its first
  // record and half the next).
  for (size_t cut : {size_t{882}, size_t{882} + m1.size + 15}) {
    SCOPED_TRACE(cut);
    // The forced restore of the round before has written to the WAD, so each round starts from the
    // randomized bytes again.
    mixtest::write_file(dir.file("DOOM.WAD"), randomized);
    mixtest::write_file(dir.file("T.MXL"), std::vector<uint8_t>(huge.begin(), huge.begin() + static_cast<long>(cut)));
    mixtest::RunResult r = mxl("restore --config T.MXL");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("'T.MXL' holds " + std::to_string(cut) + " bytes, but its section table asks for " +
                         std::to_string(huge.size())),
              std::string::npos)
        << r.err;
    EXPECT_EQ(mixtest::read_file(dir.file("DOOM.WAD")), randomized);

    r = mxl("restore --config T.MXL --force");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("warning"), std::string::npos) << r.err;
    std::vector<uint8_t> got = mixtest::read_file(dir.file("DOOM.WAD"));
    std::vector<uint8_t> want = randomized;
    // With 882 bytes the file holds no records and the WAD must stay as it was. The other cut is
    // 882 + 110 + 15 = 1007 bytes: the first map whole, and of the second one full record of 10
    // bytes. The 5 bytes of the broken record must not be used, nor be filled up with zeros.
    if (cut > 882) {
      std::vector<uint8_t> l1 = lump(original, m1);
      std::copy(l1.begin(), l1.end(), want.begin() + m1.filepos);
      std::copy(original.begin() + m2.filepos, original.begin() + m2.filepos + 10, want.begin() + m2.filepos);
    }
    EXPECT_EQ(got, want);
  }
}

TEST_F(MxlRunTest, ASwapWithOnlyATinyDefaultIsWarnedOf) {
  setup();
  // Must come before DEFAULT.MXL is used for more, as it is cut from that file. BUSY.MXL is used
  // for its options only and is not the default that a restore would work from.
  write_busy_options("BUSY.MXL");  // the swap of keys and player starts on
  ASSERT_EQ(mxl("init --tiny --out TINY.MXL").status, 0);
  const std::string warning = "a restore from it cannot undo the swap";
  const struct {
    const char* args;
    bool warns;
  } cases[] = {
      {"randomize --seed 2 --options BUSY.MXL --default TINY.MXL --out A.WAD", true},
      {"randomize --seed 2 --options BUSY.MXL --out A.WAD", false},  // DEFAULT.MXL is HUGE
      {"randomize --seed 2 --default TINY.MXL --out A.WAD", false},  // no swap
  };
  for (const auto& c : cases) {
    mixtest::RunResult r = mxl(c.args);
    EXPECT_EQ(r.status, 0) << c.args << ": " << r.err;
    // Tested in both directions: a warning missing in the first row fails, and so does one printed
    // where a HUGE default or the lack of a swap makes it pointless.
    EXPECT_EQ(r.err.find(warning) != std::string::npos, c.warns) << c.args << ": " << r.err;
    if (c.warns) {
      EXPECT_NE(r.err.find("'TINY.MXL' is TINY"), std::string::npos) << r.err;
    }
  }
  // The default found by its name.
  ASSERT_EQ(mxl("init --tiny --force").status, 0);
  // No --default is given, yet the warning has to name the DEFAULT.MXL that the run picked up by
  // itself.
  mixtest::RunResult r = mxl("randomize --seed 2 --options BUSY.MXL");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("'DEFAULT.MXL' is TINY: " + warning), std::string::npos) << r.err;
}

TEST_F(MxlRunTest, RestoreIntoAPatchWad) {
  setup();
  ASSERT_EQ(mxl("init --huge --out ORIG.MXL").status, 0);
  ASSERT_EQ(mxl("randomize --seed 8").status, 0);
  ASSERT_EQ(mxl("restore --config ORIG.MXL --pwad BACK.WAD").status, 0);
  mixtest::WadBuilder b("PWAD");
  // Written from the part lists of maps_wad() and not read from a file, so the patch is held
  // against the maps from before the run. Lumps outside the maps are left out.
  b.lump("E1M1", {}).lump("THINGS", mixtest::things_bytes(things({1, 3001, 3004, 2007, 14, 13, 30, 2, 3, 4, 11})));
  b.lump("LINEDEFS", {9, 9}).lump("SECTORS", {8});
  b.lump("E1M2", {}).lump("THINGS", mixtest::things_bytes(things({1, 9, 3005, 2011, 14, 6, 2035, 58})));
  b.lump("VERTEXES", {7, 7, 7});
  EXPECT_EQ(mixtest::read_file(dir.file("BACK.WAD")), b.bytes());
}

TEST_F(MxlRunTest, RestoreRefusesAHugeFileOfOtherMaps) {
  setup();
  ASSERT_EQ(mxl("init --huge --out ORIG.MXL").status, 0);
  // Two more records: 13 in the WAD against the 11 that were saved.
  maps_wad(2).write(dir.file("DOOM.WAD"));
  std::vector<uint8_t> before = mixtest::read_file(dir.file("DOOM.WAD"));
  mixtest::RunResult r = mxl("restore --config ORIG.MXL");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("'ORIG.MXL' does not fit 'DOOM.WAD': map 1 has 11 things there and 13 in the WAD"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(mixtest::read_file(dir.file("DOOM.WAD")), before);
  // Forced: the saved block is shorter than the lump; the rest of the lump
  // stays as it was.
  mix::open_wad("DOOM.WAD");
  mix::find_sections();
  std::vector<mix::ThingRec> old = map_things(0);
  mix::close_wad();
  r = mxl("restore --config ORIG.MXL --force");
  EXPECT_EQ(r.status, 0) << r.err;
  mix::open_wad("DOOM.WAD");
  mix::find_sections();
  std::vector<mix::ThingRec> got = map_things(0);
  mix::close_wad();
  ASSERT_EQ(got.size(), 13u);
  // Index 10 is the last record the saved block covers, and part 11 closes the first map's list.
  EXPECT_EQ(got[10].part, 11);
  // The two records past the saved block must not be zeros to begin with. Otherwise keeping them
  // would look the same as overwriting them with 20 zero bytes.
  ASSERT_NE(mixtest::things_bytes({old[11], old[12]}), std::vector<uint8_t>(20, 0));
  EXPECT_EQ(mixtest::things_bytes({got[11], got[12]}), mixtest::things_bytes({old[11], old[12]}));
}

// mxl check: a closet holding a cyberdemon and an imp, and a map without
// geometry.
TEST_F(MxlRunTest, CheckReportsTheThingsThatDoNotFit) {
  mixtest::MapBuilder m;
  m.room(0, 0, 64, 64, m.sector(0, 128));
  mixtest::WadBuilder w;
  // The room is 64 units wide. At its centre the Imp, with a radius of 20, reaches from 12 to 52
  // and fits; the cyberdemon, with a radius of 40, does not. The stimpack at x = 0 lies on the
  // wall itself and is still not counted, which gives 1 of 3.
  m.add_to(w, "E1M1", {{32, 32, 0, 16, 7}, {32, 32, 0, 3001, 7}, {0, 32, 0, 2011, 7}});
  w.map("E1M2", things({3001}));
  w.write(dir.file("DOOM.WAD"));

  mixtest::RunResult r = mxl("check");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("E1M1        1 of     3 things do not fit\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("E1M2     cannot be checked: no VERTEXES lump\n"), std::string::npos) << r.out;
  // The one thing of E1M2 is not in the total of 3, because a map that cannot be checked adds
  // nothing to the sums.
  EXPECT_NE(r.out.find("In all:     1 of     3 things in 1 maps do not fit; 1 maps cannot be checked.\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("#1 "), std::string::npos) << "the things are listed for one map only";

  // The name is taken in lower case too, and the output must equal that of "--map 1" below: a map
  // can be named by its marker or by its number.
  r = mxl("check --wad DOOM.WAD --map e1m1");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("  #1     Rocket Lauching Boss (16) at (32, 32) crosses a wall\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out, mxl("check --map 1").out);

  // Against itself nothing is changed, so nothing is reported.
  r = mxl("check --original DOOM.WAD");
  EXPECT_NE(r.out.find("In all:     0 of     3 things in 1 maps do not fit (of those changed)"), std::string::npos)
      << r.out;

  for (const char* bad : {"check --map E4M4", "check --wad NONE.WAD", "check --original NONE.WAD"}) {
    r = mxl(bad);
    EXPECT_EQ(r.status, 1) << bad;
    EXPECT_EQ(lines_in(r.err), 1u) << bad << ": " << r.err;
  }
}

// The threads that check the maps, set for one scope.
struct CheckThreads {
  // The variable is inherited by the mxl processes started while the object lives. The destructor
  // unsets it and does not bring back an earlier value, so objects of this type should not be
  // nested.
  explicit CheckThreads(int n) { setenv("MIXLOT_CHECK_THREADS", std::to_string(n).c_str(), 1); }
  ~CheckThreads() { unsetenv("MIXLOT_CHECK_THREADS"); }
};

// mxl check over many maps on several threads: maps that share geometry,
// maps that differ, and damaged maps among them print as on one thread.
TEST_F(MxlRunTest, CheckOnSeveralThreadsPrintsAsOneThreadDoes) {
  // A closet and two larger rooms; the same things misfit in each to a
  // different count.
  auto room = [](int size) {
    mixtest::MapBuilder m;
    m.room(0, 0, size, size, m.sector(0, 128));
    return m;
  };
  // a is used for five maps, b and c for two each, so maps with equal geometry are spread among
  // different and damaged ones.
  const mixtest::MapBuilder a = room(64), b = room(256), c = room(128);
  // Puts n things in a row from x = 16 at the given step, Imps and cyberdemons in turn. spread(3,
  // 16) gives 3001 at 16, 16 at 32 and 3001 at 48.
  auto spread = [](int n, int16_t step) {
    std::vector<mix::ThingRec> t;
    for (int i = 0; i < n; ++i)
      t.push_back(mix::ThingRec{static_cast<int16_t>(16 + step * i), 32, 0, static_cast<uint16_t>(i % 2 ? 16 : 3001), 7});
    return t;
  };
  mixtest::WadBuilder w;
  w.map("E1M1", things({3001}));
  a.add_to(w, "E1M2", spread(3, 16));
  a.add_to(w, "E1M3", spread(5, 8));
  b.add_to(w, "E1M4", spread(9, 24));
  w.hexen_map("E1M5", {mixtest::HexenThing{}});
  a.add_to(w, "E1M6", spread(4, 16));  // its VERTEXES lump is made to run past the end
  b.add_to(w, "E1M7", spread(12, 20));
  a.add_to(w, "E1M8", spread(2, 16));  // its first line is made to name a vertex it lacks
  c.add_to(w, "E1M9", spread(7, 16));
  c.add_to(w, "E2M1", spread(8, 12));
  w.udmf_map("E2M2", "namespace = \"doom\";\nthing { type = 3001; }\n");
  w.map("E2M3", things({3001, 16}));
  a.add_to(w, "E2M4", spread(6, 10));
  std::vector<uint8_t> bytes = w.bytes();
  const uint32_t at = mix::le32(bytes.data() + 8), entries = mix::le32(bytes.data() + 4);
  int maps_seen = 0;
  for (uint32_t i = 0; i < entries; ++i) {
    uint8_t* e = bytes.data() + at + 16 * i;
    // Names are padded with zeros to 8 bytes, and one of the full length has no zero at the end;
    // strnlen stops at 8 in either case.
    const std::string name(reinterpret_cast<const char*>(e + 8), strnlen(reinterpret_cast<const char*>(e + 8), 8));
    if (name == "THINGS") ++maps_seen;
    // A THINGS lump opens the count of its map, so 6 is E1M6 and 8 is E1M8. The UDMF map has no
    // such lump and comes later, so it does not shift them. A size equal to the whole file must
    // run past its end from whatever offset the lump has.
    if (maps_seen == 6 && name == "VERTEXES") mix::put_le32(e + 4, static_cast<uint32_t>(bytes.size()));
    if (maps_seen == 8 && name == "LINEDEFS") mix::put_le16(bytes.data() + mix::le32(e), 999);
  }
  ASSERT_EQ(maps_seen, 12);  // the UDMF map has none
  mixtest::write_file(dir.file("DOOM.WAD"), bytes);

  mixtest::RunResult one;
  {
    CheckThreads t(1);
    one = mxl("check");
  }
  ASSERT_EQ(one.status, 0) << one.err;
  // Each map's line is what a check of that map alone says.
  std::istringstream lines(one.out);
  std::string line;
  int checked = 0;
  // Line k of the full check is compared with the first line of a check of map k alone. A result
  // printed under the wrong map would show here, before thread counts are compared.
  for (int k = 1; k <= 13 && std::getline(lines, line); ++k) {
    mixtest::RunResult alone = mxl("check --map " + std::to_string(k));
    ASSERT_EQ(alone.status, 0) << alone.err;
    EXPECT_EQ(line, alone.out.substr(0, alone.out.find('\n'))) << "map " << k;
    if (line.find("cannot be checked") == std::string::npos) ++checked;
  }
  // Of 13 maps six cannot be checked: E1M1, E1M5, E1M6, E1M8, E2M2 and E2M3.
  EXPECT_EQ(checked, 7) << one.out;
  for (const char* want : {"E1M1     cannot be checked: no VERTEXES lump\n",
                           "E1M5     cannot be checked: a map of another format (BEHAVIOR lump)\n",
                           "E1M6     cannot be checked: VERTEXES lump lies outside the file\n",
                           "E1M8     cannot be checked: line 0 names a vertex, side or sector that is not there\n",
                           "E2M2     cannot be checked: no VERTEXES lump\n", "E2M3     cannot be checked: no VERTEXES lump\n",
                           "; 6 maps cannot be checked.\n"})
    EXPECT_NE(one.out.find(want), std::string::npos) << want << " in\n" << one.out;

  // Against an original where every other record of every other map had
  // another Part.
  std::vector<uint8_t> orig = bytes;
  for (uint32_t i = 0, m = 0; i < entries; ++i) {
    const uint8_t* e = orig.data() + at + 16 * i;
    // The comparison takes in the zero behind the name, so a longer name does not match. m goes up
    // only for THINGS lumps, because || stops at the first true part; lumps with an even count are
    // skipped.
    if (std::memcmp(e + 8, "THINGS\0", 7) != 0 || ++m % 2 == 0) continue;
    // A step of 20 bytes takes every second 10-byte record, and the part number is at offset 6 in
    // it. The test r + 10 keeps the write inside the lump.
    for (uint32_t r = 0; r + 10 <= mix::le32(e + 4); r += 20) mix::put_le16(orig.data() + mix::le32(e) + r + 6, 2001);
  }
  mixtest::write_file(dir.file("ORIG.WAD"), orig);
  mixtest::RunResult changed_one;
  {
    CheckThreads t(1);
    changed_one = mxl("check --original ORIG.WAD");
  }
  ASSERT_EQ(changed_one.status, 0) << changed_one.err;
  // Makes sure that --original really narrows the report. If it had no effect, the comparisons
  // below would just repeat the plain check.
  EXPECT_NE(changed_one.out, one.out);

  for (int n : {2, 3, 8}) {
    CheckThreads t(n);
    mixtest::RunResult r = mxl("check");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, one.out) << n << " threads";
    EXPECT_EQ(r.err, one.err) << n << " threads";
    r = mxl("check --original ORIG.WAD");
    EXPECT_EQ(r.out, changed_one.out) << n << " threads, --original";
  }
}

// The fit mode bit: named by mxl info, set by --fit, off by default.
TEST_F(MxlRunTest, FitModeIsNamedAndSetForTheRun) {
  setup();
  std::vector<uint8_t> f = mixtest::read_file(dir.file("DEFAULT.MXL"));
  f.resize(882);
  // Offset 206 is the start of the options and byte 4 the low byte of the word that info prints as
  // Special, so this reads 0x0020. Assigning the byte also clears its other bits.
  f[206 + 4] = 0x20;
  mixtest::write_file(dir.file("FIT.MXL"), f);
  mixtest::RunResult info = mxl("info FIT.MXL");
  EXPECT_NE(info.out.find("Special  0x0020  fit mode\n"), std::string::npos) << info.out;
  // The maps have no geometry: a fit run says so and writes what a plain
  // run writes.
  mixtest::RunResult fit = mxl("randomize --seed 5 --fit --out FIT.WAD");
  ASSERT_EQ(fit.status, 0) << fit.err;
  // Both maps of the fixture lack usable geometry, so the count is 2 and the fit run has nothing
  // to go by.
  EXPECT_NE(fit.out.find("fit: maps without usable geometry      2"), std::string::npos) << fit.out;
  ASSERT_EQ(mxl("randomize --seed 5 --out PLAIN.WAD").status, 0);
  EXPECT_EQ(mixtest::read_file(dir.file("FIT.WAD")), mixtest::read_file(dir.file("PLAIN.WAD")));
  // The same mode, now switched on by the saved bit and not by the flag; the result has to be the
  // plain one again.
  ASSERT_EQ(mxl("randomize --seed 5 --options FIT.MXL --out OPT.WAD").status, 0);
  EXPECT_EQ(mixtest::read_file(dir.file("OPT.WAD")), mixtest::read_file(dir.file("PLAIN.WAD")));
}

}  // namespace
}  // namespace engtest
