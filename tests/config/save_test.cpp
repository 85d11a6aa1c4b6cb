#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/configfile.h"
#include "config_fixture.h"
#include "shell/log.h"
#include "support/fatal_catcher.h"
#include "wad/wad.h"

namespace {

using cfgtest::ConfigTest;
using cfgtest::files_here;
using mix::cfg;

std::vector<uint16_t> list() {
  std::vector<uint16_t> v;
  for (uint32_t i = 0; i < mix::defaultlist_count(); ++i) v.push_back(mix::defaultlist_at(i));
  return v;
}

uint32_t le32(const std::vector<uint8_t>& v, size_t at) {
  return static_cast<uint32_t>(v[at]) | static_cast<uint32_t>(v[at + 1]) << 8 |
         static_cast<uint32_t>(v[at + 2]) << 16 | static_cast<uint32_t>(v[at + 3]) << 24;
}

std::vector<uint8_t> prefix_of(const mix::Config& c) {
  std::vector<uint8_t> b(882);
  mix::head_write(c.head, b.data());
  mix::options_write(c.options_edit, b.data() + 206);
  mix::custom_write(c.custom_edit, b.data() + 222);
  return b;
}

// Writes fail once the file would pass n bytes (the disk is "full").
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t n) {
    getrlimit(RLIMIT_FSIZE, &old_);
    old_handler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit r = old_;
    r.rlim_cur = n;
    setrlimit(RLIMIT_FSIZE, &r);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_{};
  sighandler_t old_handler_;
};

class SaveTest : public ConfigTest {
 protected:
  // 27 maps, and lumps that are no map between them.
  void make_wad(int maps = 27) {
    mixtest::WadBuilder b = cfgtest::wad_of_maps(maps);
    b.lump("PLAYPAL", {1, 2, 3}).lump("THINGS2", std::vector<uint8_t>(10, 9));
    b.write("DOOM.WAD");
    mix::open_wad("DOOM.WAD");
    mix::find_sections();
  }
  // A configuration that is not the defaults, to see every block go out.
  void odd_config() {
    mix::set_option_defaults();
    cfg.options_edit.retain_bits = 0x2A;
    cfg.options_edit.maximum = {9, 8, 7, 6, 5, 4};
    cfg.options_edit.factor = 33;
    cfg.custom_edit[3] = {0, 9};
    cfg.custom_edit[89] = {1, 30};
    mix::set_description(0, "line one");
    mix::set_description(2, "line three");
    cfg.head.description[0][40] = 'Q';  // after the NUL: written as held
    cfg.head.reserved = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  }
  std::string save(const std::string& path, int model) {
    return mixtest::fatal_output([&] { mix::write_config_file(path, model); });
  }
};

TEST_F(SaveTest, TinyFileOf27Maps) {
  make_wad();
  odd_config();
  ASSERT_EQ(save("OUT.MXL", mix::kSaveTiny), "<no fatal error>");
  std::vector<uint16_t> parts = cfgtest::parts_in_wad("DOOM.WAD");
  std::vector<uint8_t> f = mixtest::read_file("OUT.MXL");
  ASSERT_EQ(f.size(), 882 + 2 * parts.size());

  mix::Config want = cfg;
  std::memcpy(want.head.magic.data(), "Mv30", 4);
  want.head.model = 2;
  want.head.saved_flag = 1;
  std::vector<uint8_t> p = prefix_of(want);
  EXPECT_TRUE(std::equal(p.begin(), p.begin() + 402, f.begin()));
  EXPECT_EQ(f[6 + 40], 'Q');
  EXPECT_EQ(f[190], 1);
  EXPECT_EQ(f[205], 16);

  // 27 entries copied from the directory, then 3 zero ones.
  for (int i = 0; i < 30; ++i) {
    size_t at = 402 + 16 * static_cast<size_t>(i);
    if (i < 27) {
      EXPECT_EQ(le32(f, at), mix::wad.things_sec[static_cast<size_t>(i)].filepos) << i;
      EXPECT_EQ(le32(f, at + 4), static_cast<uint32_t>(10 * (i % 7 + 1))) << i;
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[at + 8]), 8), std::string("THINGS\0\0", 8)) << i;
    } else {
      EXPECT_EQ(std::vector<uint8_t>(f.begin() + static_cast<long>(at), f.begin() + static_cast<long>(at) + 16),
                std::vector<uint8_t>(16, 0))
          << i;
    }
  }
  for (size_t k = 0; k < parts.size(); ++k) EXPECT_EQ(f[882 + 2 * k] | f[883 + 2 * k] << 8, parts[k]) << k;
}

TEST_F(SaveTest, WrittenAndReadBackGivesTheSameBlocks) {
  make_wad();
  for (int model : {mix::kSaveTiny, mix::kSaveHuge}) {
    odd_config();
    ASSERT_EQ(save("RT.MXL", model), "<no fatal error>");
    mix::Config written = cfg;
    cfg.head = mix::Head{};
    cfg.options_edit = mix::Options{};
    cfg.custom_edit = {};
    cfg.sts = {};
    ASSERT_EQ(mix::fill_deflist("RT.MXL"), 1);
    mix::read_options("RT.MXL");
    EXPECT_EQ(prefix_of(cfg), prefix_of(written)) << model;
    EXPECT_EQ(cfg.head.model, model == mix::kSaveHuge ? 3 : 2);
    for (int i = 0; i < 30; ++i) {
      // Past the WAD's maps the table's entries are empty.
      const mix::WadEntry e = i < mix::wad.map_count ? mix::wad.things_sec[static_cast<size_t>(i)] : mix::WadEntry{};
      EXPECT_EQ(cfg.sts[static_cast<size_t>(i)].location, e.filepos) << i;
      EXPECT_EQ(cfg.sts[static_cast<size_t>(i)].recsize, e.size) << i;
      EXPECT_EQ(cfg.sts[static_cast<size_t>(i)].name, e.name) << i;
    }
    // Both models give the same default list: the original part of every thing.
    EXPECT_EQ(list(), cfgtest::parts_in_wad("DOOM.WAD")) << model;
  }
}

TEST_F(SaveTest, HugeFileHoldsEveryLumpByteForByte) {
  // A lump with three bytes after its last whole record: HUGE keeps them,
  // TINY stores only the two records.
  mixtest::WadBuilder b = cfgtest::wad_of_maps(4);
  std::vector<uint8_t> odd = mixtest::things_bytes({{1, 1, 0, 2035, 7}, {2, 2, 0, 3001, 7}});
  odd.insert(odd.end(), {0xAB, 0xCD, 0xEF});
  b.lump("E9M9", {}).lump("THINGS", odd);
  b.write("DOOM.WAD");
  mix::open_wad("DOOM.WAD");
  ASSERT_EQ(save("H.MXL", mix::kSaveHuge), "<no fatal error>");
  std::vector<uint8_t> w = mixtest::read_file("DOOM.WAD"), f = mixtest::read_file("H.MXL");
  uint64_t lump_bytes = 0;
  std::vector<uint16_t> parts = cfgtest::parts_in_wad("DOOM.WAD", &lump_bytes);
  ASSERT_EQ(f.size(), 882 + lump_bytes);
  size_t at = 882;
  for (int i = 0; i < mix::wad.map_count; ++i) {
    const mix::WadEntry& e = mix::wad.things_sec[static_cast<size_t>(i)];
    EXPECT_TRUE(std::equal(w.begin() + e.filepos, w.begin() + e.filepos + e.size, f.begin() + static_cast<long>(at)))
        << "map " << i;
    at += e.size;
  }
  EXPECT_EQ(f[f.size() - 1], 0xEF);

  ASSERT_EQ(save("T.MXL", mix::kSaveTiny), "<no fatal error>");
  EXPECT_EQ(mixtest::read_file("T.MXL").size(), 882 + 2 * parts.size());
  ASSERT_EQ(mix::fill_deflist("H.MXL"), 1);
  EXPECT_EQ(list(), parts);
  EXPECT_EQ(list().back(), 3001);
}

TEST_F(SaveTest, TinyOverALongerHugeFileLeavesTheTinyLength) {
  make_wad();
  ASSERT_EQ(save("SAME.MXL", mix::kSaveHuge), "<no fatal error>");
  size_t huge = mixtest::read_file("SAME.MXL").size();
  ASSERT_EQ(save("SAME.MXL", mix::kSaveTiny), "<no fatal error>");
  std::vector<uint8_t> f = mixtest::read_file("SAME.MXL");
  EXPECT_LT(f.size(), huge);
  EXPECT_EQ(f.size(), 882 + 2 * cfgtest::parts_in_wad("DOOM.WAD").size());
  EXPECT_EQ(f[4], 2);
  EXPECT_EQ(files_here(), (std::vector<std::string>{"DOOM.WAD", "SAME.MXL"}));
}

TEST_F(SaveTest, EachSectionTakesAndGivesBackItsBlocksByName) {
  make_wad(2);  // sections of one and two records
  const struct {
    int model;
    const char* log;
  } cases[] = {
      {mix::kSaveTiny,
       "Allocated mem :     26 - _trecbuf\n"
       "Allocated mem :     18 - _bufbuf\n"
       "     free mem : _bufbuf\n"
       "     free mem : _trecbuf\n"
       "Allocated mem :     36 - _trecbuf\n"
       "Allocated mem :     20 - _bufbuf\n"
       "     free mem : _bufbuf\n"
       "     free mem : _trecbuf\n"},
      {mix::kSaveHuge,
       "Allocated mem :     26 - _trecbuf\n"
       "     free mem : _trecbuf\n"
       "Allocated mem :     36 - _trecbuf\n"
       "     free mem : _trecbuf\n"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(mix::log_open("SAVE.LOG"));
    std::string out = save("OUT.MXL", c.model);
    mix::log_close();
    EXPECT_EQ(out, "<no fatal error>");
    std::vector<uint8_t> log = mixtest::read_file("SAVE.LOG");
    EXPECT_EQ(std::string(log.begin(), log.end()), c.log) << c.model;
  }
}

TEST_F(SaveTest, TheMapTableIsRebuiltBeforeWriting) {
  make_wad(3);
  mix::wad.map_count = 0;  // stale
  mix::wad.things_sec = {};
  ASSERT_EQ(save("R.MXL", mix::kSaveTiny), "<no fatal error>");
  std::vector<uint8_t> f = mixtest::read_file("R.MXL");
  EXPECT_EQ(mix::wad.map_count, 3);
  EXPECT_EQ(le32(f, 402 + 16 * 2 + 4), 30u);
  EXPECT_EQ(f.size(), 882u + 2 * (1 + 2 + 3));
}

TEST_F(SaveTest, NoMapsGivesThePrefixAlone) {
  mixtest::WadBuilder().lump("PLAYPAL", {1}).write("DOOM.WAD");
  mix::open_wad("DOOM.WAD");
  ASSERT_EQ(save("E.MXL", mix::kSaveHuge), "<no fatal error>");
  std::vector<uint8_t> f = mixtest::read_file("E.MXL");
  ASSERT_EQ(f.size(), 882u);
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + 402, f.end()), std::vector<uint8_t>(480, 0));
}

int g_calls = 0, g_model = 0;
bool g_target_there = true;
void on_create(int model) {
  ++g_calls;
  g_model = model;
  g_target_there = std::filesystem::exists("CB.MXL");
}

TEST_F(SaveTest, AfterCreateRunsOnceBeforeTheFileIsInPlace) {
  make_wad(2);
  mix::write_config_file("CB.MXL", mix::kSaveHuge, on_create);
  EXPECT_EQ(g_calls, 1);
  EXPECT_EQ(g_model, mix::kSaveHuge);
  EXPECT_FALSE(g_target_there);
  EXPECT_TRUE(std::filesystem::exists("CB.MXL"));
}

TEST_F(SaveTest, AFailedWriteLeavesTheOldFileWhole) {
  make_wad();
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  const struct {
    rlim_t limit;
    int model;
    const char* output;
  } cases[] = {
      {100, mix::kSaveTiny, "Error: writing to the MXL file. - header\n     : Result too large\n"},
      {210, mix::kSaveTiny, "Error: writing to the MXL file. - options\n     : Result too large\n"},
      {300, mix::kSaveHuge, "Error: writing to the MXL file. - custom\n     : Result too large\n"},
      {500, mix::kSaveHuge, "Error: writing to the MXL file. - things_sec\n     : Result too large\n"},
      // Map sections of 2, 4 and 6 bytes pass 890 in the third.
      {890, mix::kSaveTiny, "Error: writing to the MXL file. - bufbuf\n     : Result too large\n"},
      {890, mix::kSaveHuge, "Error: writing to the out file. - trecbuf\n     : Result too large\n"},
  };
  for (const auto& c : cases) {
    mixtest::write_file("OUT.MXL", old);
    std::string out;
    {
      FileSizeLimit limit(c.limit);
      out = save("OUT.MXL", c.model);
    }
    EXPECT_EQ(out, c.output) << c.limit;
    EXPECT_EQ(mixtest::read_file("OUT.MXL"), old) << c.limit;
    EXPECT_EQ(files_here(), (std::vector<std::string>{"DOOM.WAD", "OUT.MXL"})) << c.limit;
  }
}

TEST_F(SaveTest, AReadOnlyTargetIsRefusedAndKept) {
  make_wad(2);
  mixtest::write_file("RO.MXL", {'k', 'e', 'e', 'p'});
  chmod("RO.MXL", 0444);
  EXPECT_EQ(save("RO.MXL", mix::kSaveTiny), "Error: Cannot open/create file 'RO.MXL'.\n     : Permission denied\n");
  EXPECT_EQ(mixtest::read_file("RO.MXL"), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
  EXPECT_EQ(files_here(), (std::vector<std::string>{"DOOM.WAD", "RO.MXL"}));
}

TEST_F(SaveTest, ACreateFailureNamesTheFile) {
  make_wad(2);
  EXPECT_EQ(save("NODIR/X.MXL", mix::kSaveTiny),
            "Error: Cannot open/create file 'NODIR/X.MXL'.\n     : File not found\n");
  EXPECT_EQ(files_here(), (std::vector<std::string>{"DOOM.WAD"}));
}

// Runs a save in a child process that is not the superuser (who may write
// anywhere); returns its fatal output.
std::string save_as_nobody(const std::string& path) {
  int fds[2];
  if (pipe(fds) != 0) return "<no pipe>";
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string out = "<could not drop privileges>";
    if (geteuid() != 0 || (setgid(65534) == 0 && setuid(65534) == 0))
      out = mixtest::fatal_output([&] { mix::write_config_file(path, mix::kSaveTiny); });
    ssize_t ignored = write(fds[1], out.data(), out.size());
    (void)ignored;
    _exit(0);
  }
  close(fds[1]);
  std::string out;
  char buf[256];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return out;
}

TEST_F(SaveTest, AReadOnlyDirectoryKeepsTheOldFile) {
  make_wad(2);  // the child uses the WAD handle opened here
  chmod(".", 0711);
  std::filesystem::create_directory("d");
  // The file itself may be written; whether its directory may decides.
  const struct {
    mode_t dir_mode;
    const char* output;
    bool replaced;
  } cases[] = {
      {0777, "<no fatal error>", true},
      {0555, "Error: Cannot open/create file 'd/OLD.MXL'.\n     : Permission denied\n", false},
  };
  for (const auto& c : cases) {
    chmod("d", 0755);
    mixtest::write_file("d/OLD.MXL", {'x'});
    chmod("d/OLD.MXL", 0666);
    chmod("d", c.dir_mode);
    std::string out = save_as_nobody("d/OLD.MXL");
    chmod("d", 0755);
    EXPECT_EQ(out, c.output) << std::oct << c.dir_mode;
    EXPECT_EQ(mixtest::read_file("d/OLD.MXL").size(), c.replaced ? 882u + 2 * 3 : 1u);
    std::vector<std::string> in_d;
    for (const auto& e : std::filesystem::directory_iterator("d")) in_d.push_back(e.path().filename().string());
    EXPECT_EQ(in_d, (std::vector<std::string>{"OLD.MXL"}));
  }
}

TEST_F(SaveTest, AWadCutShortUnderTheSaveIsAReadFailure) {
  // The directory before the lump, so the directory stays whole when the
  // file loses its end after the WAD was opened.
  std::vector<uint8_t> w(12, 0);
  auto put32 = [&](uint32_t x) {
    for (int i = 0; i < 4; ++i) w.push_back(static_cast<uint8_t>(x >> (8 * i)));
  };
  std::memcpy(w.data(), "IWAD", 4);
  w[4] = 1;
  w[8] = 12;
  put32(28);
  put32(30);
  for (char c : std::string("THINGS\0\0", 8)) w.push_back(static_cast<uint8_t>(c));
  std::vector<uint8_t> things = mixtest::things_bytes({{0, 0, 0, 1, 7}, {0, 0, 0, 9, 7}, {0, 0, 0, 58, 7}});
  w.insert(w.end(), things.begin(), things.end());
  mixtest::write_file("DOOM.WAD", w);
  mix::open_wad("DOOM.WAD");
  mixtest::write_file("KEEP.MXL", {'k'});
  std::filesystem::resize_file("DOOM.WAD", 40);
  for (int model : {mix::kSaveTiny, mix::kSaveHuge}) {
    EXPECT_EQ(save("KEEP.MXL", model), "     : SaveSection();\nError: Reading _trecbuf ...\n     : Invalid data\n");
    EXPECT_EQ(mixtest::read_file("KEEP.MXL"), (std::vector<uint8_t>{'k'}));
    EXPECT_EQ(files_here(), (std::vector<std::string>{"DOOM.WAD", "KEEP.MXL"}));
  }
}

}  // namespace
