// The mxl program itself, run as a user runs it.
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/configfile.h"
#include "config_fixture.h"
#include "wad/wad.h"
#include "support/fatal_catcher.h"

namespace {

using cfgtest::ConfigTest;
using cfgtest::files_here;

const std::string kMxl = MXL_PROGRAM;

mixtest::RunResult mxl(const std::string& args) { return mixtest::run_program(".", kMxl, args); }

size_t count_lines(const std::string& s) {
  size_t n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

uint32_t le32(const std::vector<uint8_t>& v, size_t at) {
  return static_cast<uint32_t>(v[at]) | static_cast<uint32_t>(v[at + 1]) << 8 |
         static_cast<uint32_t>(v[at + 2]) << 16 | static_cast<uint32_t>(v[at + 3]) << 24;
}

// What the save dialog writes for the start-up configuration of a WAD, built
// here from the WAD's bytes alone.
std::vector<uint8_t> expected_file(const std::string& wad, bool huge, const std::vector<std::string>& lines) {
  std::vector<uint8_t> w = cfgtest::slurp(wad);
  std::vector<uint8_t> f = {'M', 'v', '3', '0', static_cast<uint8_t>(huge ? 3 : 2), 0};
  for (size_t i = 0; i < 3; ++i) {
    std::string l = i < lines.size() ? lines[i] : "";
    l.resize(61, '\0');
    f.insert(f.end(), l.begin(), l.end());
  }
  f.push_back(1);
  f.resize(f.size() + 16 + 16, 0);
  for (int i = 0; i < 90; ++i) f.insert(f.end(), {1, 1});
  std::vector<uint8_t> sections;
  uint32_t n = le32(w, 4), dir = le32(w, 8);
  int maps = 0;
  for (uint32_t i = 0; i < n && maps < 30; ++i) {
    size_t e = dir + 16 * static_cast<size_t>(i);
    if (std::memcmp(&w[e + 8], "THINGS\0\0", 8) != 0) continue;
    ++maps;
    f.insert(f.end(), w.begin() + static_cast<long>(e), w.begin() + static_cast<long>(e) + 16);
    uint32_t pos = le32(w, e), size = le32(w, e + 4);
    if (huge)
      sections.insert(sections.end(), w.begin() + pos, w.begin() + pos + size);
    else
      for (uint32_t r = 0; r + 10 <= size; r += 10) sections.insert(sections.end(), {w[pos + r + 6], w[pos + r + 7]});
  }
  f.resize(882, 0);
  f.insert(f.end(), sections.begin(), sections.end());
  return f;
}

TEST_F(ConfigTest, MxlVersionAndHelp) {
  mixtest::RunResult v = mxl("--version");
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, "mxl (MIXLOT) v3.0\n");
  const struct {
    const char* args;
    const char* starts;
  } cases[] = {
      {"--help", "Usage: mxl VERB"},
      {"init --help", "Usage: mxl init [--wad PATH]"},
      {"init --wad X --help", "Usage: mxl init"},
      {"info --help", "Usage: mxl info PATH"},
      {"info -h", "Usage: mxl info PATH"},
      {"init --force -h", "Usage: mxl init"},
  };
  for (const auto& c : cases) {
    mixtest::RunResult r = mxl(c.args);
    EXPECT_EQ(r.status, 0) << c.args;
    EXPECT_EQ(r.out.rfind(c.starts, 0), 0u) << c.args << ": " << r.out;
    EXPECT_EQ(r.err, "") << c.args;
  }
  // The overview names every verb.
  mixtest::RunResult h = mxl("--help");
  EXPECT_NE(h.out.find("  init "), std::string::npos);
  EXPECT_NE(h.out.find("  info "), std::string::npos);
}

TEST_F(ConfigTest, MxlUsageErrorsExitWithTwoAndOneLine) {
  mixtest::WadBuilder().lump("PLAYPAL", {1}).write("DOOM.WAD");
  const std::vector<uint8_t> wad = mixtest::read_file("DOOM.WAD");
  const struct {
    const char* args;
    const char* says;
  } cases[] = {
      {"", "Usage: mxl VERB"},
      {"frobnicate", "unknown verb 'frobnicate'"},
      {"init --bogus", "unknown argument '--bogus'"},
      {"init --wad", "--wad needs a path"},
      {"init --out", "--out needs a path"},
      {"init --description", "--description needs a text"},
      {"init --description a --description b --description c --description d", "at most three"},
      {"init --description 0123456789012345678901234567890123456789012345678901234567890",
       "61 characters long; 60 is the most"},
      {"init --description \"$(printf 'tab\\there')\"", "control character"},
      {"init --description '\xE2\x80\x94'", "character that the PC character set lacks"},
      // --force never puts the configuration file in the WAD's place.
      {"init --force --out DOOM.WAD", "'DOOM.WAD' is the WAD being read and would be replaced"},
      {"init --out ./DOOM.WAD --wad DOOM.WAD", "'./DOOM.WAD' is the WAD being read"},
      // A value is no help request: "--help" there is a missing value.
      {"init --out --help", "--out needs a path"},
      {"init --wad --help --out X.MXL", "--wad needs a path"},
      {"init --description --force", "--description needs a text"},
      {"info", "which file?"},
      {"info A.MXL B.MXL", "one file at a time"},
      // An empty value (a script's unset variable) is no default name.
      {"init --out ''", "the value of --out is empty"},
      {"init --out=", "the value of --out is empty"},
      {"init --wad '' --out N.MXL", "the value of --wad is empty"},
      {"info ''", "the file's name is empty"},
      {"info A.MXL --wad ''", "the value of --wad is empty"},
      {"info A.MXL --wad=", "the value of --wad is empty"},
  };
  for (const auto& c : cases) {
    mixtest::RunResult r = mxl(c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
    if (std::strlen(c.args) > 0) {
      EXPECT_EQ(count_lines(r.err), 1u) << c.args << ": " << r.err;
    }
    EXPECT_EQ(r.out, "") << c.args;
  }
  EXPECT_EQ(files_here(), (std::vector<std::string>{"DOOM.WAD"}));
  EXPECT_EQ(mixtest::read_file("DOOM.WAD"), wad);
}

TEST_F(ConfigTest, MxlInitWritesWhatTheSaveDialogWrites) {
  cfgtest::wad_of_maps(27).lump("PLAYPAL", {1, 2}).write("doom.wad");  // found whatever its case
  mixtest::RunResult r = mxl("init --description 'Twenty-seven maps' --description '\xC3\xA9t\xC3\xA9 \xE2\x96\x93'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("DEFAULT.MXL: HUGE model"), std::string::npos) << r.out;
  // HUGE unless asked otherwise; "été ▓" in CP437.
  EXPECT_EQ(mixtest::read_file("DEFAULT.MXL"),
            expected_file("doom.wad", true, {"Twenty-seven maps", "\x82t\x82 \xB2"}));

  r = mxl("init --tiny --out T.MXL --wad doom.wad");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(mixtest::read_file("T.MXL"), expected_file("doom.wad", false, {}));
  r = mxl("init --huge --out H.MXL --wad doom.wad");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(mixtest::read_file("H.MXL"), expected_file("doom.wad", true, {}));
  // An empty description line is a line like any other.
  r = mxl("init --tiny --out E.MXL --wad doom.wad --description '' --description=two");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(mixtest::read_file("E.MXL"), expected_file("doom.wad", false, {"", "two"}));
  r = mxl("init --huge --tiny --out B.MXL");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--tiny and --huge exclude each other"), std::string::npos) << r.err;
}

TEST_F(ConfigTest, MxlInitKeepsAnExistingFileUnlessForced) {
  cfgtest::wad_of_maps(2).write("DOOM.WAD");
  mixtest::write_file("DEFAULT.MXL", {'o', 'l', 'd'});
  mixtest::RunResult r = mxl("init");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(count_lines(r.err), 1u);
  EXPECT_NE(r.err.find("--force"), std::string::npos);
  EXPECT_EQ(mixtest::read_file("DEFAULT.MXL"), (std::vector<uint8_t>{'o', 'l', 'd'}));
  r = mxl("init --force");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(mixtest::read_file("DEFAULT.MXL"), expected_file("DOOM.WAD", true, {}));
}

TEST_F(ConfigTest, MxlFailuresSayOneLineAndLeaveNothingHalfWritten) {
  cfgtest::wad_of_maps(20).write("DOOM.WAD");
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  mixtest::write_file("OLD.MXL", old);
  mixtest::write_file("RO.MXL", old);
  chmod("RO.MXL", 0444);
  const struct {
    std::string args;
    const char* says;
  } cases[] = {
      {"init --wad NOPE.WAD --out N.MXL", "mxl init: Error: Unable to open WAD file 'NOPE.WAD'. - No such file or directory"},
      {"init --force --out RO.MXL", "mxl init: Error: Cannot open/create file 'RO.MXL'. - Permission denied"},
      // The disk fills up in the middle of the sections.
      {"-c 'trap \"\" XFSZ; ulimit -f 2; exec \"" + kMxl + "\" init --huge --force --out OLD.MXL'",
       "mxl init: Error: writing to the out file. - trecbuf - File too large"},
      {"info NOPE.MXL", "mxl info: 'NOPE.MXL' is not a file"},
      {"info OLD.MXL", "mxl info: 'OLD.MXL' is not a MIXLOT configuration file"},
  };
  for (const auto& c : cases) {
    bool shell = c.args.rfind("-c", 0) == 0;
    mixtest::RunResult r = mixtest::run_program(".", shell ? "/bin/sh" : kMxl, c.args);
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_EQ(count_lines(r.err), 1u) << c.args << ": " << r.err;
    EXPECT_EQ(r.err.rfind(c.says, 0), 0u) << c.args << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.args;
    EXPECT_EQ(mixtest::read_file("OLD.MXL"), old);
    EXPECT_EQ(mixtest::read_file("RO.MXL"), old);
    EXPECT_EQ(files_here(), (std::vector<std::string>{"DOOM.WAD", "OLD.MXL", "RO.MXL"})) << c.args;
  }
}

TEST_F(ConfigTest, MxlFailsWhenItsOutputCannotBeWritten) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  cfgtest::wad_of_maps(2).write("DOOM.WAD");
  ASSERT_EQ(mxl("init").status, 0);
  for (const std::string args : {"info DEFAULT.MXL", "--help", "--version", "init --help", "init --force"}) {
    mixtest::RunResult r = mixtest::run_program(".", "/bin/sh", "-c 'exec \"" + kMxl + "\" " + args + " >/dev/full'");
    EXPECT_EQ(r.status, 1) << args;
    EXPECT_NE(r.err.find("cannot write the standard output: No space left on device"), std::string::npos)
        << args << ": " << r.err;
  }
}

TEST_F(ConfigTest, MxlInfoShowsWhatAnExtendedFileHolds) {
  cfgtest::wad_of_maps(3).write("DOOM.WAD");
  mix::open_wad("DOOM.WAD");
  mix::set_option_defaults();
  mix::cfg.custom_edit[100] = mix::CustomEntry{0, 5};
  mix::write_config_file("EXT.MXL", mix::kSaveHuge);
  mix::close_wad();
  mixtest::RunResult r = mxl("info EXT.MXL");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* want : {
           "Layout:       extended (Mv31): 3 maps, 22 custom slots past DOOM's 90, sections from byte 990\n",
           "  89  2035  Barrel                         on    1\n",
           "  90    65  Chaingunner                    on    1\n",
           " 100    70  Burning Barrel                 off   5\n",
           " 111    81  Pool of Brains                 on    1\n",
           "Sections (3 maps)",
           "Length:       as the section table asks (6 records)\n",
       })
    EXPECT_NE(r.out.find(want), std::string::npos) << want << "\n" << r.out;
  // --classic writes today's file; init never needs more for a DOOM WAD of
  // three maps.
  ASSERT_EQ(mxl("init --classic --out CLASSIC.MXL").status, 0);
  ASSERT_EQ(mxl("init --out PLAIN.MXL").status, 0);
  EXPECT_EQ(mixtest::read_file("CLASSIC.MXL"), mixtest::read_file("PLAIN.MXL"));
  r = mxl("info CLASSIC.MXL");
  EXPECT_NE(r.out.find("Layout:       classic (Mv30): at most 30 maps, DOOM's 90 custom slots\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("  90    65"), std::string::npos) << r.out;
  EXPECT_NE(mxl("init --help").out.find("--classic"), std::string::npos);
}

TEST_F(ConfigTest, MxlInfoReadsRight) {
  cfgtest::wad_of_maps(3).write("DOOM.WAD");
  ASSERT_EQ(mxl("init --huge --description 'Three maps' --description '' --description last").status, 0);
  // Options as the pages would leave them.
  std::vector<uint8_t> f = mixtest::read_file("DEFAULT.MXL");
  f[206] = 0x0A;            // retain decorations and monsters
  f[208] = 0x05;            // exclude ammunition and bosses
  f[210] = 0x08;            // factor in force
  f[212] = 0x41;            // maxima for ammunition and power-ups
  f[214] = 12;              // ammunition maximum
  f[219] = 3;               // power-up maximum
  f[220] = 25;              // factor
  f[222 + 2 * 89] = 0;      // Barrel off
  f[223 + 2 * 89] = 30;     // with weight 30
  mixtest::write_file("DEFAULT.MXL", f);
  mixtest::RunResult r = mxl("info DEFAULT.MXL");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  for (const char* want : {
           "Model:        HUGE",
           "Description 1: Three maps\n",
           "            2: \n",
           "            3: last\n",
           "Retain   0x000A  decorations, monsters\n",
           "Exclude  0x0005  ammunition, bosses\n",
           "Special  0x0008  randomization factor in force\n",
           "Maximum  0x0041  ammunition, power-ups\n",
           "ammunition 12, armour 0, bosses 0, monsters 0, health 0, power-ups 3\n",
           "Factor           25%\n",
           "   0    13  Red Keycard                    on    1\n",
           "  89  2035  Barrel                         off  30\n",
           "Sections (3 of 30 entries in use)",
           "Default list: 6 entries (12 bytes)\n",
           "Length:       as the section table asks (6 records)\n",
       })
    EXPECT_NE(r.out.find(want), std::string::npos) << want << "\n" << r.out;
  std::string sections = r.out.substr(r.out.find("Sections"));
  EXPECT_NE(sections.find("\n   3  "), std::string::npos) << sections;
  EXPECT_EQ(sections.find("\n   4  "), std::string::npos) << sections;
}

TEST_F(ConfigTest, MxlOnFreedoom) {
  std::string fd = mixtest::freedoom1_path();
  if (fd.empty()) GTEST_SKIP() << "Freedoom is not installed";
  // The classic file of today (its 36 maps would need the extension).
  mixtest::RunResult r = mxl("init --tiny --classic --wad '" + fd + "' --description 'Freedoom: Phase 1'");
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<uint8_t> want = expected_file(fd, false, {"Freedoom: Phase 1"});
  EXPECT_EQ(mixtest::read_file("DEFAULT.MXL"), want);
  std::vector<uint16_t> parts = cfgtest::parts_in_wad(fd);
  ASSERT_EQ(want.size(), 882 + 2 * parts.size());

  r = mxl("info DEFAULT.MXL");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const std::string& line : {std::string("Model:        TINY"), std::string("Description 1: Freedoom: Phase 1\n"),
                                  std::string("Sections (30 of 30 entries in use)"),
                                  "Default list: " + std::to_string(parts.size()) + " entries",
                                  std::string("Length:       as the section table asks")})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  // Freedoom has more than 30 maps: a classic file names the rest and does
  // not store them.
  r = mxl("init --classic --force --wad '" + fd + "' --out H.MXL");
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("after the 30th are not stored"), std::string::npos) << r.err;
  uint64_t lump_bytes = 0;
  cfgtest::parts_in_wad(fd, &lump_bytes);
  EXPECT_EQ(mixtest::read_file("H.MXL").size(), 882 + lump_bytes);
}

}  // namespace
