// The directory listing: what a scan takes, its order, its bounds, and the
// moves of the listed directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/startup.h"
#include "filepage_fixture.h"
#include "pages/filelist.h"
#include "platform/console.h"
#include "shell/nav.h"
#include "shell/random.h"
#include "shell/resources.h"

namespace fptest {
namespace {

using Listing = FilePage;

TEST_F(Listing, SortOrderKindsAndWhatIsLeftOut) {
  for (const char* f : {"b.MXL", "A.mxl", "!X.MXL", "W1.W", "low.w", "notes.txt", "DOOM2.WAD", "X.MXL.bak"}) touch(f);
  make_dir("sub");
  make_dir("-dash");
  make_dir("DIR.MXL");  // a directory is never a configuration file
  ::mkfifo(dir.file("PIPE.MXL").c_str(), 0644);
  mix::scan();
  // The order is by byte value: '!' comes before '/', '/' before capitals and capitals before
  // small letters, with the drive ahead of them all. Directories carry a leading slash, which
  // keeps them together. The text file, the WAD, the .bak name and the pipe are missing because
  // the list takes directories and regular files ending in .MXL or .W in either case.
  const std::vector<std::string> want = {" [C:]", "!X.MXL", "/-dash", "/.", "/..", "/DIR.MXL", "/sub",
                                         "A.mxl", "DEFAULT.MXL", "W1.W", "b.MXL", "low.w"};
  EXPECT_EQ(names(), want);
  // Looks a name up among the slots in use; -1 means it is not listed, which differs from both
  // kinds expected below.
  auto kind_of = [](const std::string& n) {
    for (int i = 0; i < mix::list_length; ++i)
      if (n == mix::file_list[static_cast<size_t>(i)].name.data()) return int{mix::file_list[static_cast<size_t>(i)].kind};
    return -1;
  };
  EXPECT_EQ(kind_of("A.mxl"), 1);
  EXPECT_EQ(kind_of("b.MXL"), 1);
  EXPECT_EQ(kind_of("W1.W"), 2);
  EXPECT_EQ(kind_of("low.w"), 2);
  EXPECT_EQ(mix::maxcol, 0);
  // The path bar shows the search.
  EXPECT_EQ(text_at(17, 42, 1), " ");
  // The 4 added to the length is for the "\*.*" that follows the directory.
  EXPECT_EQ(text_at(18, 42, static_cast<int>(mix::shell.browse_dir.size()) + 4), mix::shell.browse_dir + "\\*.*");
  EXPECT_EQ(pc::con_attr_at(18, 42), 0x47);
}

TEST_F(Listing, RootHasNoDotEntriesAndDrivesStayFirst) {
  // "C:" alone is the root, which has nothing above it, so neither dot entry may appear.
  mix::shell.browse_dir = "C:";
  mix::scan();
  std::vector<std::string> n = names();
  ASSERT_FALSE(n.empty());
  EXPECT_EQ(n[0], " [C:]");
  for (const std::string& s : n) {
    EXPECT_NE(s, "/.");
    EXPECT_NE(s, "/..");
  }
}

TEST_F(Listing, MaxcolIsTheLengthOverTwentySeven) {
  // The directory holds DEFAULT.MXL; the drive entry and "/.", "/.." count.
  struct Case {
    int files;  // more *.MXL files
    int maxcol;
  } cases[] = {{0, 0}, {22, 0}, {23, 1}, {49, 1}, {50, 2}, {77, 3}};
  // The files stay in the directory from case to case, so the counts in the table must rise and
  // each case creates just the missing ones.
  int made = 0;
  for (const Case& c : cases) {
    for (; made < c.files; ++made) touch("F" + std::to_string(made) + ".MXL");
    mix::scan();
    // The drive, the two dot entries and DEFAULT.MXL make the 4. With 22 files the length is 26
    // and maxcol 0, with 23 it is 27 and maxcol 1, and with 77 it is 81 and maxcol 3.
    EXPECT_EQ(mix::list_length, 4 + c.files) << c.files;
    EXPECT_EQ(mix::maxcol, c.maxcol) << c.files;
  }
}

TEST_F(Listing, AFullListStopsAtItsLastSlotKeepingTheDirectories) {
  // Counting from 1000 keeps four digits in each number up to 2099, so all these names are nine
  // characters long, which the check below relies on.
  for (int i = 0; i < 1100; ++i) touch("F" + std::to_string(1000 + i) + ".MXL");
  make_dir("sub");
  mix::scan();
  EXPECT_EQ(mix::list_length, mix::kFileSlots);
  EXPECT_EQ(mix::maxcol, 40);
  // The directories, the way out among them, come first; files fill the rest.
  EXPECT_STREQ(mix::file_list[0].name.data(), " [C:]");
  EXPECT_STREQ(mix::file_list[1].name.data(), "/.");
  EXPECT_STREQ(mix::file_list[2].name.data(), "/..");
  EXPECT_STREQ(mix::file_list[3].name.data(), "/sub");
  for (int i = 4; i < mix::kFileSlots; ++i) {
    std::string n = mix::file_list[static_cast<size_t>(i)].name.data();
    ASSERT_TRUE(n == "DEFAULT.MXL" || (n.size() == 9 && n[0] == 'F' && n.substr(5) == ".MXL")) << i << " " << n;
  }
  // The path bar says the list is not all.
  std::string bar = text_at(17, 42, 60);
  EXPECT_NE(bar.find(" - LIST FULL, more not shown"), std::string::npos) << bar;
  // The last columns draw without reading past the list.
  mix::draw_list(35);
  // Column 63 is the fifth shown, so a list drawn from column 35 has column 39 there. Row 37 is
  // the last of 27 rows, which makes the slot 39 * 27 + 26 = 1079.
  EXPECT_EQ(text_at(63, 37, 9), mix::file_list[1079].name.data());
  // A list that holds all says nothing of the kind.
  mix::shell.browse_dir += "\\sub";
  // The new directory is empty, so the warning left by the previous scan has to be gone from the
  // path bar.
  mix::scan();
  EXPECT_EQ(text_at(17, 42, 60).find("LIST FULL"), std::string::npos);
}

// More directories than the list holds: "/.." stays, the way out.
TEST_F(Listing, AListFullOfDirectoriesKeepsTheWayOut) {
  // A host directory is read in no set order, so the dot entries may turn up after the slots have
  // run out and still need their places.
  for (int i = 0; i < 1100; ++i) make_dir("D" + std::to_string(1000 + i));
  mix::scan();
  EXPECT_EQ(mix::list_length, mix::kFileSlots);
  EXPECT_STREQ(mix::file_list[1].name.data(), "/.");
  EXPECT_STREQ(mix::file_list[2].name.data(), "/..");
  EXPECT_NE(text_at(17, 42, 60).find("LIST FULL"), std::string::npos);
}

// A name that begins with a blank is a file like any other, not a drive.
TEST_F(Listing, AFileNamedWithALeadingBlankIsNoDrive) {
  touch(" LEAD.MXL");
  mix::scan();
  // By byte value 'L' comes before '[', so sorting the drive together with the files would put
  // this name first. The drive still holds slot 0.
  ASSERT_STREQ(mix::file_list[1].name.data(), " LEAD.MXL");
  EXPECT_FALSE(mix::is_drive(mix::file_list[1]));
  EXPECT_TRUE(mix::is_drive(mix::file_list[0]));
  mix::draw_list(0);
  // 0x7F is the colour of a configuration file; a drive would show 0x7E.
  EXPECT_EQ(pc::con_attr_at(7, 12), 0x7F);
}

TEST_F(Listing, PopUpCountsEachEntryTaken) {
  mix::rng_seed(1);
  // The pop-up's place is drawn from two random numbers, column first. The test draws the same
  // two, computes the place and seeds again, so the scan meets the same sequence.
  uint32_t r1 = mix::rng_next(), r2 = mix::rng_next();
  int px = static_cast<int>(r1 * 43 / 32768 + 1), py = static_cast<int>(r2 * 34 / 32768 + 1);
  mix::rng_seed(1);
  // The hook is a lambda without captures, so what it needs reaches it through static variables
  // set before the scan.
  static std::vector<std::string>* seen;
  static int spx, spy;
  std::vector<std::string> got;
  seen = &got;
  spx = px, spy = py;
  mix::on_scan_entry = [] {
    seen->push_back(text_at(spx + 14, spy + 2, 8) + "|" + text_at(spx + 14, spy + 3, 4));
    EXPECT_EQ(pc::con_attr_at(spx + 14, spy + 3), 0x0E);
    EXPECT_EQ(pc::con_char_at(spx, spy), mix::images.MXLGET[0]);
  };
  touch("A_LONG_NAME.MXL");
  pc::con_attr(0x07);
  pc::con_clear();
  mix::scan();
  // The hook sees the count before the entry is added, so the first shows 0. Names are cut to 8
  // characters, files come before directories, and the drive is not counted.
  const std::vector<std::string> want = {"A_LONG_N|   0", "DEFAULT.|   1", "/.      |   2", "/..     |   3"};
  EXPECT_EQ(got, want);
  // The screen under the pop-up comes back.
  EXPECT_EQ(pc::con_char_at(px, py), ' ');
  EXPECT_EQ(pc::con_attr_at(px + 24, py + 5), 0x07);
}

TEST_F(Listing, LongNamesShowCutAndKeepTheirFullName) {
  touch("a_very_long_configuration.MXL");
  make_dir("a_directory_with_a_long_name");
  touch("back\\slash.MXL");  // could not be told from a path
  mix::scan();
  // A name too long for its slot shows its first 12 characters and the mark 0xAF; for a directory
  // the slash is one of the 12. The file with a backslash in its name is left out.
  const std::vector<std::string> want = {" [C:]", "/.", "/..", "/a_directory\xAF", "DEFAULT.MXL", "a_very_long_\xAF"};
  EXPECT_EQ(names(), want);
  EXPECT_STREQ(mix::file_list[5].full.data(), "a_very_long_configuration.MXL");
  EXPECT_EQ(mix::entry_path(mix::file_list[5]), mix::shell.browse_dir + "\\a_very_long_configuration.MXL");
  // The move has to use the full name, as the shown one is cut. The 29 characters compared are the
  // backslash and the name's 28.
  EXPECT_TRUE(mix::change_dir(mix::file_list[3]));
  EXPECT_EQ(mix::shell.browse_dir.substr(mix::shell.browse_dir.size() - 29), "\\a_directory_with_a_long_name");
}

TEST_F(Listing, DrawShowsEachKindInItsColours) {
  touch("W1.W");
  make_dir("sub");
  mix::scan();
  mix::draw_list(0);
  struct Case {
    int row;
    const char* text;
    uint8_t attr;
  } cases[] = {{11, " [C:]        ", 0x7E}, {12, "\\.           ", 0x7C}, {14, "\\sub         ", 0x7C},
               {15, "DEFAULT.MXL  ", 0x7F}, {16, "W1.W         ", 0x78},
               {17, "\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA ", 0x70}};
  // Slot 0 is on row 11, with one row for each slot below it. A directory's slash is drawn as a
  // backslash, and a slot without an entry shows twelve 0xFA dots and a blank.
  for (const Case& c : cases) {
    EXPECT_EQ(text_at(7, c.row, 13), c.text) << c.row;
    EXPECT_EQ(pc::con_attr_at(7, c.row), c.attr) << c.row;
  }
  EXPECT_EQ(text_at(63, 37, 13), std::string(12, '\xFA') + " ");
  // The highlight covers the slot's 14 cells and goes again.
  mix::highlight(21, 11);
  EXPECT_EQ(pc::con_attr_at(20, 11), 0x07 ^ 0x30);
  EXPECT_EQ(pc::con_attr_at(21, 11), 0x70 ^ 0x30);
  EXPECT_EQ(pc::con_attr_at(33, 11), 0x70 ^ 0x30);
  EXPECT_EQ(pc::con_attr_at(34, 11), 0x07);
  EXPECT_EQ(text_at(21, 11, 13), std::string(12, '\xFA') + " ");
  mix::highlight(21, 11);
  EXPECT_EQ(pc::con_attr_at(20, 11), 0x07);
  EXPECT_EQ(pc::con_attr_at(21, 11), 0x70);
}

TEST_F(Listing, ADirectoryThatCannotBeListedKeepsTheWayOut) {
  mix::shell.browse_dir += "\\gone";
  mix::scan();
  const std::vector<std::string> want = {" [C:]", "/.."};
  EXPECT_EQ(names(), want);
  // The superuser can list a directory whatever its mode, so this half makes sense only for other
  // users.
  if (::geteuid() != 0) {
    make_dir("locked");
    ::chmod(dir.file("locked").c_str(), 0);
    // The five characters removed are "\gone", which brings the path back to the scratch
    // directory.
    mix::shell.browse_dir = mix::shell.browse_dir.substr(0, mix::shell.browse_dir.size() - 5) + "\\locked";
    mix::scan();
    EXPECT_EQ(names(), want);
    ::chmod(dir.file("locked").c_str(), 0755);
  }
}

TEST_F(Listing, ChangingDirectoryAndDrive) {
  // For a directory only the full name is filled in, for the drive only the shown name: these are
  // the fields the two moves work from.
  mix::FileEntry dot, up, sub, drive;
  std::snprintf(dot.full.data(), dot.full.size(), ".");
  std::snprintf(up.full.data(), up.full.size(), "..");
  std::snprintf(sub.full.data(), sub.full.size(), "sub");
  std::snprintf(drive.name.data(), drive.name.size(), " [C:]");
  struct Case {
    const char* from;
    const mix::FileEntry* entry;
    bool taken;
    const char* to;
  } cases[] = {
      {"C:\\a\\b", &dot, true, "C:\\a\\b"}, {"C:\\a\\b", &up, true, "C:\\a"}, {"C:\\a", &up, true, "C:"},
      {"C:", &up, true, "C:"},              {"C:", &sub, true, "C:\\sub"},  {"C:\\a", &sub, true, "C:\\a\\sub"},
  };
  // Going up from the root is accepted and stays at "C:". A step down from there adds the
  // backslash itself, so the path never holds two in a row.
  for (const Case& c : cases) {
    mix::shell.browse_dir = c.from;
    EXPECT_EQ(mix::change_dir(*c.entry), c.taken) << c.from;
    EXPECT_EQ(mix::shell.browse_dir, c.to) << c.from;
  }
  // 79 characters at most: "C:\" and 73 more, then "\sub" would pass it.
  mix::shell.browse_dir = "C:\\" + std::string(73, 'x');
  // 76 characters and the 4 of "\sub" make 80, one too many, and a refused move leaves the path as
  // it was. With 72 letters the sum is 79, which fits exactly.
  EXPECT_FALSE(mix::change_dir(sub));
  EXPECT_EQ(mix::shell.browse_dir.size(), 76u);
  mix::shell.browse_dir = "C:\\" + std::string(72, 'x');
  EXPECT_TRUE(mix::change_dir(sub));
  EXPECT_EQ(mix::shell.browse_dir.size(), 79u);
  mix::change_drive(drive);
  EXPECT_EQ(mix::shell.browse_dir, "C:");
}

// A working directory longer than the list's path may be: the file page
// starts in the deepest directory above it that fits, never in a path cut
// inside a name.
TEST(BrowseStart, ALongWorkingDirectoryStartsAboveIt) {
  const std::string fits = "C:\\" + std::string(76, 'a');  // 79 characters
  const std::pair<std::string, std::string> cases[] = {
      {"C:", "C:"},
      {"C:\\home\\you", "C:\\home\\you"},
      {fits, fits},
      {fits + "\\b", fits},
      {"C:\\" + std::string(40, 'a') + "\\" + std::string(40, 'b'), "C:\\" + std::string(40, 'a')},
      {"C:\\" + std::string(90, 'a'), "C:"},
  };
  // With two names of 40 letters the path has 84 characters, so the second name goes and 43
  // remain. A single name of 90 has only the root above it.
  for (const auto& [from, to] : cases) EXPECT_EQ(mix::browse_start(from), to) << from;
}

TEST(HostPath, DosFormToTheFileTree) {
  // The drive goes and backslashes become slashes. The root is "/" with or without its backslash,
  // and a name without a drive stays as it is, relative to the working directory.
  const std::pair<const char*, const char*> cases[] = {
      {"C:", "/"}, {"C:\\", "/"}, {"C:\\tmp", "/tmp"}, {"C:\\tmp\\A.MXL", "/tmp/A.MXL"}, {"plain.MXL", "plain.MXL"}};
  for (const auto& [dos, host] : cases) EXPECT_EQ(mix::host_path(dos), host) << dos;
}

}  // namespace
}  // namespace fptest
